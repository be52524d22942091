#include "app/cue_sounds.h"

namespace parlova {

CueSounds::CueSounds(AudioSource& inner) : inner_(inner) {}

Error CueSounds::Start(const std::function<void(double)>& level) {
    if (enabled_) {
        // Played out before the recording starts, or given up on: a sound server that does not
        // answer delays the start by this much at most.
        player_.PlayAndWait(CueSound::Start, kStartSoundBound);
    }
    return inner_.Start(level);
}

std::vector<int16_t> CueSounds::Stop() {
    std::vector<int16_t> all = inner_.Stop();
    if (enabled_) {
        player_.Play(CueSound::Stop);
    }
    return all;
}

}  // namespace parlova
