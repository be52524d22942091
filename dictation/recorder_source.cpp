// The recorder as the cycle's audio source. The recorder reads its level receiver when it
// starts, and the cycle starts it only once the previous Stop has returned, so the receiver is
// never written under a running recording.

#include "audio/audio_recorder.h"
#include "dictation/dictation.h"

namespace parlova {

namespace {

class RecorderAdapter final : public AudioSource {
public:
    explicit RecorderAdapter(AudioRecorder& recorder) : recorder_(recorder) {}

    Error Start(const std::function<void(double)>& level) override {
        recorder_.LevelCallback = level;
        return recorder_.Start();
    }
    size_t CopySince(size_t from, std::vector<int16_t>& out) override {
        return recorder_.CopySince(from, out);
    }
    std::vector<int16_t> Stop() override { return recorder_.Stop(); }
    int64_t SampleRate() const override { return recorder_.sampleRate; }

private:
    AudioRecorder& recorder_;
};

}  // namespace

std::unique_ptr<AudioSource> RecorderSource(AudioRecorder& recorder) {
    return std::make_unique<RecorderAdapter>(recorder);
}

}  // namespace parlova
