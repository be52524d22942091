// Weighs the voice detector against WebRTC's (the voice detection of its audio processing
// library, at each of its likelihood settings) on the synthesised dictation of the tests: per
// 10 ms frame, how often each agrees with the known timing, and how many of the gaps between
// phrases each finds. Run it before changing the detector or its settings.

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "dictation/voice_detector.h"
#include "tests/dictation/synthetic_speech.h"

namespace {

using parlova::test::DetectorScore;

constexpr double kGaps[] = {0.3, 1.5, 0.5, 0.8, 1.2, 0.4, 1.0, 0.6, 0.3, 0.7};

void print(const char* detector, const std::string& noise, const DetectorScore& score) {
    std::printf("%-22s %-22s %6.1f%% %4zu/%zu\n", detector, noise.c_str(), 100 * score.agreement,
                score.gaps - score.missedGaps.size(), score.gaps);
}

}  // namespace

int main() {
    namespace test = parlova::test;
    if (!test::Material().error.empty()) {
        std::fprintf(stderr, "%s\n", test::Material().error.c_str());
        return 1;
    }
    const char* likelihoods[] = {"webrtc very low", "webrtc low", "webrtc moderate", "webrtc high"};
    std::printf("%-22s %-22s %7s %s\n", "detector", "background", "agree", "gaps found");
    for (std::optional<double> noise : {std::optional<double>(), std::optional<double>(-50),
                                        std::optional<double>(-40), std::optional<double>(-30)}) {
        const auto rec = test::MakeRecording("gaps", kGaps, 60, noise);
        const std::string background =
            noise ? "pink noise " + std::to_string(static_cast<int>(*noise)) + " dBFS"
                  : "digital silence";
        parlova::VoiceDetector ours(test::kTestSampleRate);
        print("parlova", background,
              test::ScoreDetector(rec, ours.FrameSamples(), [&](std::span<const int16_t> frame) {
                  return ours.IsSpeech(frame);
              }));
        for (int likelihood = 0; likelihood < 4; ++likelihood) {
            std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
            webrtc::VoiceDetection* vad = apm->voice_detection();
            vad->Enable(true);
            vad->set_likelihood(static_cast<webrtc::VoiceDetection::Likelihood>(likelihood));
            vad->set_frame_size_ms(10);
            webrtc::AudioFrame frame;
            bool failed = false;
            const DetectorScore score = test::ScoreDetector(
                rec, test::kTestSampleRate / 100, [&](std::span<const int16_t> samples) {
                    frame.UpdateFrame(0, 0, samples.data(), samples.size(),
                                      static_cast<int>(test::kTestSampleRate),
                                      webrtc::AudioFrame::kNormalSpeech,
                                      webrtc::AudioFrame::kVadUnknown, 1);
                    failed |= apm->ProcessStream(&frame) != webrtc::AudioProcessing::kNoError;
                    return vad->stream_has_voice();
                });
            if (failed) {
                std::fprintf(stderr, "WebRTC's audio processing refused a frame\n");
                return 1;
            }
            print(likelihoods[likelihood], background, score);
        }
    }
    return 0;
}
