#pragma once

// Shared by the tests that dictate end to end: the real recorder on a PulseAudio virtual
// microphone, the real speech client against a stand-in service on 127.0.0.1, and the window
// driven with clicks.

#include <QClipboard>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/memory_keyring.h"
#include "tests/app/window_harness.h"
#include "tests/support/audio/virtual_mic.h"
#include "tests/support/speech/speech_stub.h"

namespace parlova::testing {

// A tone that no other recording contains, so a request body can be told apart by it.
inline std::vector<int16_t> Tone(double hz, double seconds) {
    std::vector<int16_t> samples(static_cast<size_t>(seconds * VirtualMic::kSampleRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / VirtualMic::kSampleRate;
        samples[i] = static_cast<int16_t>(std::lround(7000 * std::sin(2 * M_PI * hz * t)));
    }
    return samples;
}

// What the service answers when it heard nothing it could recognise.
inline StubAnswer NothingRecognised() {
    return StubAnswer{200, "{\"result\":[]}\n"};
}

// Whether the body, read as 16-bit little-endian samples, holds a quarter of a second of
// `signal` unaltered. Not the whole of it: on a loaded machine the sound server may drop a few
// milliseconds of the virtual microphone (it fills a late fifo with silence), which says nothing
// about the program. A stretch this long of a tone that no other recording holds still tells
// the requests apart, and any reordering, scaling or byte swap breaks it.
inline bool BodyCarries(const std::string& body, const std::vector<int16_t>& signal) {
    std::vector<int16_t> samples(body.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(body[2 * i]) |
                                          static_cast<uint8_t>(body[2 * i + 1]) << 8);
    }
    const size_t stretch = std::min<size_t>(signal.size(), VirtualMic::kSampleRate / 4);
    for (size_t from = 0; from + stretch <= signal.size(); from += VirtualMic::kChunkSamples) {
        const auto first = signal.begin() + static_cast<ptrdiff_t>(from);
        if (std::search(samples.begin(), samples.end(), first,
                        first + static_cast<ptrdiff_t>(stretch)) != samples.end()) {
            return true;
        }
    }
    return false;
}

// Waits until the recording that `recorder` is making holds the end of `signal`, played into
// the virtual microphone: its last tenth of a second followed by the silence after it, which
// only the end of a played signal looks like (a tone repeats itself). The microphone's writer
// keeps the fifo 300 ms ahead of the clock, and a busy machine's sound server may take longer
// still to hand the last blocks on. False after `timeout`: the server may also have replaced a
// few late milliseconds with silence, which BodyCarries allows, so a caller goes on either way.
inline bool WaitUntilCaptured(AudioRecorder& recorder, const std::vector<int16_t>& signal,
                              std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    const auto last =
        std::find_if(signal.rbegin(), signal.rend(), [](int16_t s) { return s != 0; });
    if (last == signal.rend()) {
        return true;  // silence cannot be told from the silence around it
    }
    const size_t end = signal.size() - static_cast<size_t>(last - signal.rbegin());
    const size_t stretch = std::min<size_t>(end, VirtualMic::kSampleRate / 10);
    std::vector<int16_t> pattern(signal.begin() + static_cast<ptrdiff_t>(end - stretch),
                                 signal.begin() + static_cast<ptrdiff_t>(end));
    pattern.resize(pattern.size() + (signal.size() - end) + VirtualMic::kChunkSamples / 2, 0);
    std::vector<int16_t> captured;
    size_t searched = 0;
    return QTest::qWaitFor(
        [&] {
            recorder.CopySince(captured.size(), captured);
            const size_t from = searched >= pattern.size() ? searched - pattern.size() + 1 : 0;
            searched = captured.size();
            return std::search(captured.begin() + static_cast<ptrdiff_t>(from), captured.end(),
                               pattern.begin(), pattern.end()) != captured.end();
        },
        static_cast<int>(timeout.count()));
}

// Starts the stand-in service and points the speech settings at it, with a key and a config
// folder of the tests' own (`configHome` where given, for settings that one test changes).
// Call it before any thread of ours starts: it sets the environment.
inline std::unique_ptr<SpeechStub> StartStandInService(const std::string& configHome = {}) {
    static const std::string shared = [] {
        std::string dir =
            (std::filesystem::temp_directory_path() / "parlova-window-XXXXXX").string();
        return std::string(::mkdtemp(dir.data()) != nullptr ? dir : "/nonexistent");
    }();
    const std::string& home = configHome.empty() ? shared : configHome;
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    // The history of these dictations stays out of the user's own.
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    ::setenv("PARLOVA_API_KEY", "window-test-key", 1);
    ::unsetenv("PARLOVA_CA_FILE");
    auto stub = std::make_unique<SpeechStub>();
    ::setenv("PARLOVA_ENDPOINT", stub->Endpoint().c_str(), 1);
    return stub;
}

// The window with a working recorder on a virtual microphone and the stand-in service as its
// endpoint. Skips where PulseAudio is missing.
class DictationTest : public WindowTest {
protected:
    void SetUp() override {
        if (!VirtualMic::PulseAudioInstalled()) {
            GTEST_SKIP() << VirtualMic::kNotInstalled;
        }
        stub_ = StartStandInService(configHome_);
        ASSERT_TRUE(stub_->Running());

        std::unique_ptr<KeyStore> keys = std::make_unique<KeyStore>();
        if (keyFromKeyring_) {
            ::unsetenv("PARLOVA_API_KEY");
            auto memory = std::make_unique<MemoryKeyring>(
                std::map<ServiceKind, std::string>{{ServiceKind::WebSpeech, kKeyringKey}});
            keyring_ = memory->Seen();
            keys = std::move(memory);
        }

        auto [mic, err] = VirtualMic::Start();
        ASSERT_FALSE(err) << err.message;
        mic_ = std::move(mic);
        auto recorder = MakeRecorder(NewAudioRecorder);
        ASSERT_NE(recorder, nullptr);
        Open(std::move(recorder), std::move(keys));
    }
    void TearDown() override {
        // The window goes first, as at exit: its workers are stopped before the service and
        // the sound server they talk to.
        WindowTest::TearDown();
        mic_.reset();
        stub_.reset();
    }

    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
    }
    // Listen, let the microphone carry `signal`, and leave the recording running.
    void RecordSignal(const std::vector<int16_t>& signal) {
        Click(ui().ListenBtn());
        ASSERT_TRUE(window()->State().IsListening) << Str(Text());
        mic_->Play(signal);
        const auto length =
            std::chrono::milliseconds(signal.size() * 1000 / VirtualMic::kSampleRate);
        ASSERT_TRUE(mic_->WaitUntilPlayed(length + std::chrono::seconds(20)));
        // The last blocks travel through the sound server before the press.
        ASSERT_NE(recorder_, nullptr);
        WaitUntilCaptured(*recorder_, signal);
    }
    // A whole dictation of `signal`: Listen, speak, Stop.
    void Dictate(const std::vector<int16_t>& signal) {
        RecordSignal(signal);
        Click(ui().ListenBtn());
    }
    bool TextBecomes(const std::string& want) {
        return WaitFor([&] { return Str(Text()) == want; });
    }
    static std::string Clipboard() { return Str(QApplication::clipboard()->text()); }

    static constexpr char kKeyringKey[] = "keyring-test-key";

    std::string configHome_;  // set before SetUp: settings and history of the test's own
    // Set before SetUp: the key comes from a keyring of the test's own (kKeyringKey for
    // web-speech) instead of the environment, and `keyring_` sees what it is asked.
    bool keyFromKeyring_ = false;
    std::shared_ptr<MemoryKeyring::State> keyring_;
    std::unique_ptr<SpeechStub> stub_;
    std::unique_ptr<VirtualMic> mic_;
};

}  // namespace parlova::testing
