// The start and stop sounds through a real sound server: a private PulseAudio whose only sink
// is a room, heard by a listener (parec on the sink's monitor) and by Parlova's own recorder,
// which records that same monitor, as a microphone hears the speakers. The sounds must reach the
// room, and never the dictation the service is sent.

#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>

#include "app/cue_sounds.h"
#include "app/desktop_settings.h"
#include "tests/app/dictation_harness.h"
#include "tests/support/x11/x_session.h"

namespace parlova::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 16000;
constexpr size_t kWindow = kRate / 50;  // 20 ms
// The sounds' notes, and the user's voice in the room.
constexpr double kLow = 660;
constexpr double kHigh = 990;
constexpr double kVoice = 300;

std::vector<int16_t> Samples(const std::string& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return out;
}

// How many 20 ms windows of `samples` are mostly a tone of `hz`: the tone's share of the
// window's power (a pure tone gives about 0.5, one under a voice as loud about 0.2), in windows
// louder than the sound server's noise.
size_t WindowsOf(const std::vector<int16_t>& samples, double hz) {
    size_t count = 0;
    for (size_t from = 0; from + kWindow <= samples.size(); from += kWindow) {
        std::complex<double> sum;
        double power = 0;
        for (size_t i = 0; i < kWindow; ++i) {
            const double x = samples[from + i];
            power += x * x;
            sum += x * std::polar(1.0, -2 * M_PI * hz * static_cast<double>(i) / kRate);
        }
        if (power / kWindow > 300.0 * 300.0 && std::norm(sum) / (kWindow * power) > 0.1) {
            ++count;
        }
    }
    return count;
}

// Whether the last 0.3 s of `samples` are no louder than the sound server's noise.
bool QuietAtTheEnd(const std::vector<int16_t>& samples) {
    const size_t span = kRate * 3 / 10;
    if (samples.size() < span) {
        return false;
    }
    return std::all_of(samples.end() - static_cast<ptrdiff_t>(span), samples.end(),
                       [](int16_t s) { return std::abs(s) < 300; });
}

class CueSound : public DictationTest {
protected:
    void SetUp() override {
        DictationTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        folder_ = mic_->ServerAddress().substr(5);  // "unix:" + the socket's path
        folder_ = folder_.parent_path();
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"pactl", "load-module", "module-null-sink", "sink_name=room",
                                       "rate=16000", "channels=1"},
              std::vector<std::string>{"pactl", "set-default-sink", "room"},
              std::vector<std::string>{"pactl", "set-default-source", "room.monitor"}}) {
            int status = -1;
            RunToEnd(args, {}, &status);
            ASSERT_EQ(status, 0) << args[1];
        }
        listener_ = Child({"sh", "-c",
                           "exec parec -d room.monitor --raw --format=s16le --rate=16000 "
                           "--channels=1 --latency-msec=20 > " +
                               (folder_ / "room.raw").string()},
                          {});
        // The monitor delivers silence all the time: the listener is there once some arrived.
        ASSERT_TRUE(WaitFor([&] { return !Heard().empty(); }));
    }
    void TearDown() override {
        listener_ = Child();
        DictationTest::TearDown();
    }

    // What the listener has heard so far.
    std::vector<int16_t> Heard() const { return Samples(ReadFile(folder_ / "room.raw")); }

    // The user speaks into the room while Parlova listens: Listen, the voice, Stop; the text
    // arrives. Returns the dictation as the service got it.
    std::vector<int16_t> DictateInTheRoom() {
        const size_t before = stub_->RequestCount();
        stub_->Push(TranscriptAnswer("ahoj"));
        Click(ui().ListenBtn());
        EXPECT_TRUE(window()->State().IsListening);
        // Longer than the start sound and the wait for it: the recording starts inside it.
        const fs::path voice = folder_ / "voice.raw";
        std::string bytes;
        for (int16_t s : Tone(kVoice, 1.5)) {
            bytes += static_cast<char>(s & 0xFF);
            bytes += static_cast<char>((s >> 8) & 0xFF);
        }
        WriteBytes(voice, bytes);
        int status = -1;
        RunToEnd({"pacat", "--playback", "-d", "room", "--raw", "--format=s16le", "--rate=16000",
                  "--channels=1", voice.string()},
                 {}, &status);
        EXPECT_EQ(status, 0);
        Click(ui().ListenBtn());
        EXPECT_TRUE(TextBecomes("Ahoj")) << Str(Text());
        const auto requests = stub_->Requests();
        if (requests.size() != before + 1) {
            ADD_FAILURE() << requests.size() << " requests";
            return {};
        }
        return Samples(requests.back().body);
    }
    static void WriteBytes(const fs::path& file, const std::string& bytes) {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    fs::path folder_;
    Child listener_;
};

TEST_F(CueSound, TheSoundsReachTheRoomButNeverTheDictation) {
    const std::vector<int16_t> dictation = DictateInTheRoom();
    // The stop sound plays once the recording has stopped, which may be after the text came.
    // Each sound holds each note for three or four windows: five of each are both sounds.
    std::vector<int16_t> heard;
    ASSERT_TRUE(WaitFor([&] {
        heard = Heard();
        return WindowsOf(heard, kLow) >= 5 && WindowsOf(heard, kHigh) >= 5;
    })) << "the room heard "
        << WindowsOf(heard, kLow) << " and " << WindowsOf(heard, kHigh)
        << " windows of the two notes";
    EXPECT_GE(WindowsOf(heard, kVoice), 20u);
    EXPECT_GE(WindowsOf(dictation, kVoice), 10u) << "the voice is in the dictation";
    EXPECT_EQ(WindowsOf(dictation, kLow), 0u);
    EXPECT_EQ(WindowsOf(dictation, kHigh), 0u);

    // Turned off, as the Settings dialog does: once the room is quiet again, it hears the voice
    // and nothing more.
    DesktopSettings settings = window()->CurrentDesktopSettings();
    settings.sound = false;
    ASSERT_FALSE(window()->ApplyDesktopSettings(settings));
    ASSERT_TRUE(WaitFor([&] { return QuietAtTheEnd(Heard()); }));
    const size_t from = Heard().size();
    auto since = [&] {
        const std::vector<int16_t> all = Heard();
        return std::vector<int16_t>(all.begin() + static_cast<ptrdiff_t>(from), all.end());
    };
    DictateInTheRoom();
    // By the time the room is quiet after the voice, the stop sound would have come.
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<int16_t> heardSince = since();
        return WindowsOf(heardSince, kVoice) >= 20 && QuietAtTheEnd(heardSince);
    }));
    EXPECT_EQ(WindowsOf(since(), kLow), 0u);
    EXPECT_EQ(WindowsOf(since(), kHigh), 0u);
}

}  // namespace
}  // namespace parlova::testing
