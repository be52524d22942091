#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "audio/audio_recorder.h"
#include "dictation/dictation.h"

namespace parlova {

// A source that sounds a note as it starts and as it stops recording: the start sound has
// played out before the source it wraps starts, and the stop sound plays once that has
// stopped, so neither is ever in a dictation. (The price: recording starts one short sound
// later, about 0.25 s, which is when a user starts speaking anyway.) Without a playback device
// the recording starts at once. Start and Stop run on the listening cycle's threads.
class CueSounds final : public AudioSource {
public:
    // `inner` must outlive this.
    explicit CueSounds(AudioSource& inner);

    // Whether the sounds play; on until told otherwise. Any thread.
    void SetEnabled(bool on) { enabled_ = on; }
    // Why the last sound could not play; empty when it did.
    std::string Problem() const { return player_.Problem(); }

    Error Start(const std::function<void(double)>& level) override;
    size_t CopySince(size_t from, std::vector<int16_t>& out) override {
        return inner_.CopySince(from, out);
    }
    std::vector<int16_t> Stop() override;
    int64_t SampleRate() const override { return inner_.SampleRate(); }

    // How long a start waits for its sound at most.
    static constexpr std::chrono::milliseconds kStartSoundBound{500};

private:
    AudioSource& inner_;
    CuePlayer player_;
    std::atomic<bool> enabled_{true};
};

}  // namespace parlova
