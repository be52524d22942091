// The recorder's own behaviour: the data callback fed directly, the device's life across
// Start, Stop and Close, and the waits between them. The devices come from a scripted miniaudio
// backend (no capture thread; failures on cue) or from miniaudio's null backend (a real capture
// thread delivering silence).

#include "audio/audio_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_recorder_internal.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/audio/scripted_backend.h"

namespace parlova {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedBackend;

std::unique_ptr<AudioRecorder> newScriptedRecorder(ScriptedBackend& backend) {
    auto [recorder, err] =
        internal::NewAudioRecorderOn(ScriptedBackend::Backends(), backend.ContextConfig());
    EXPECT_FALSE(err) << err.message;
    return std::move(recorder);
}

// Hands a block of raw little-endian bytes to the recorder's data callback, as the capture
// thread would.
void feed(AudioRecorder& recorder, const std::vector<uint8_t>& bytes) {
    auto device = std::make_unique<ma_device>();
    device->pUserData = &recorder;
    internal::DataCallback(device.get(), nullptr, bytes.data(),
                           static_cast<ma_uint32>(bytes.size() / 2));
}

void feed(AudioRecorder& recorder, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        const auto u = static_cast<uint16_t>(s);
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    feed(recorder, bytes);
}

// Collects what the recorder reports, from whichever thread it reports on.
struct Levels {
    std::mutex mu;
    std::condition_variable arrived;
    std::vector<double> seen;

    void install(AudioRecorder& recorder) {
        recorder.LevelCallback = [this](double level) {
            std::lock_guard lock(mu);
            seen.push_back(level);
            arrived.notify_all();
        };
    }
    std::vector<double> get() {
        std::lock_guard lock(mu);
        return seen;
    }
    // Waits for at least `count` blocks; false after `limit` (a hang, not a slow machine).
    bool waitFor(size_t count, std::chrono::seconds limit = 20s) {
        std::unique_lock lock(mu);
        return arrived.wait_for(lock, limit, [&] { return seen.size() >= count; });
    }
};

std::vector<int16_t> repeat(std::initializer_list<int16_t> pattern, size_t times) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < times; ++i) {
        out.insert(out.end(), pattern);
    }
    return out;
}

TEST(DataCallback, ReportsTheLevelOfEachBlockAndKeepsItsSamples) {
    struct Case {
        const char* name;
        std::vector<int16_t> block;
        double level;
    };
    const Case cases[] = {
        {"silence", std::vector<int16_t>(160, 0), 0.0},
        {"rms 5000", repeat({5000, -5000}, 80), 0.5},
        {"rms 10000 reads as full", repeat({10000, -10000}, 80), 1.0},
        {"full scale is capped at 1", repeat({32767, -32767}, 80), 1.0},
        {"most negative sample", repeat({-32768}, 160), 1.0},
        {"single quiet sample", {1000}, 0.1},
        {"empty block", {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBackend backend;
        auto recorder = newScriptedRecorder(backend);
        Levels levels;
        levels.install(*recorder);
        ASSERT_FALSE(recorder->Start());
        feed(*recorder, c.block);
        EXPECT_EQ(recorder->Stop(), c.block);
        ASSERT_EQ(levels.get().size(), 1u);
        EXPECT_DOUBLE_EQ(levels.get()[0], c.level);
    }
}

TEST(DataCallback, ReadsSamplesAsSigned16BitLittleEndian) {
    ScriptedBackend backend;
    auto recorder = newScriptedRecorder(backend);
    ASSERT_FALSE(recorder->Start());
    feed(*recorder,
         std::vector<uint8_t>{0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12});
    EXPECT_EQ(recorder->Stop(), (std::vector<int16_t>{-32768, 32767, 1, -1, 0x1234}));
}

TEST(DataCallback, AppendsWithoutALevelReceiver) {
    ScriptedBackend backend;
    auto recorder = newScriptedRecorder(backend);
    ASSERT_FALSE(recorder->LevelCallback);
    ASSERT_FALSE(recorder->Start());
    feed(*recorder, std::vector<int16_t>{1, 2, 3});
    feed(*recorder, std::vector<int16_t>{4});
    EXPECT_EQ(recorder->Stop(), (std::vector<int16_t>{1, 2, 3, 4}));
}

TEST(DataCallback, DropsBlocksOutsideARecording) {
    ScriptedBackend backend;
    auto recorder = newScriptedRecorder(backend);
    Levels levels;
    levels.install(*recorder);

    feed(*recorder, std::vector<int16_t>{9, 9});  // before the first Start
    ASSERT_FALSE(recorder->Start());
    feed(*recorder, std::vector<int16_t>{1, 2});
    EXPECT_EQ(recorder->Stop(), (std::vector<int16_t>{1, 2}));
    feed(*recorder, std::vector<int16_t>{7, 7});  // after Stop
    EXPECT_EQ(levels.get().size(), 1u);
    EXPECT_TRUE(recorder->Stop().empty());
}

TEST(DataCallback, ARunningRecordingCanBeFollowed) {
    ScriptedBackend backend;
    auto recorder = newScriptedRecorder(backend);
    ASSERT_FALSE(recorder->Start());
    std::vector<int16_t> seen;
    EXPECT_EQ(recorder->CopySince(0, seen), 0u);
    feed(*recorder, std::vector<int16_t>{1, 2, 3});
    EXPECT_EQ(recorder->CopySince(seen.size(), seen), 3u);
    EXPECT_EQ(recorder->CopySince(seen.size(), seen), 0u);
    feed(*recorder, std::vector<int16_t>{4, 5});
    EXPECT_EQ(recorder->CopySince(seen.size(), seen), 2u);
    EXPECT_EQ(recorder->CopySince(99, seen), 0u);  // beyond the end: nothing, no harm
    // Following the recording takes nothing away from it.
    EXPECT_EQ(recorder->Stop(), seen);
    EXPECT_EQ(seen, (std::vector<int16_t>{1, 2, 3, 4, 5}));
}

TEST(DataCallback, EachRecordingHoldsOnlyItsOwnSamples) {
    ScriptedBackend backend;
    auto recorder = newScriptedRecorder(backend);

    ASSERT_FALSE(recorder->Start());
    feed(*recorder, std::vector<int16_t>{1, 2, 3});
    std::vector<int16_t> first = recorder->Stop();

    ASSERT_FALSE(recorder->Start());
    feed(*recorder, std::vector<int16_t>{4, 5});
    std::vector<int16_t> second = recorder->Stop();

    EXPECT_EQ(first, (std::vector<int16_t>{1, 2, 3}));  // untouched by the second recording
    EXPECT_EQ(second, (std::vector<int16_t>{4, 5}));
}

TEST(DataCallback, CalculatesTheRootMeanSquare) {
    EXPECT_EQ(internal::calculateRMS({}), 0.0);
    const std::vector<int16_t> block = {3, -4, 0, 0};  // sqrt((9 + 16) / 4)
    EXPECT_DOUBLE_EQ(internal::calculateRMS(block), 2.5);
}

TEST(Lifecycle, StopBeforeStartTouchesNoDevice) {
    ScriptedBackend backend;
    auto recorder = newScriptedRecorder(backend);
    EXPECT_TRUE(recorder->Stop().empty());
    EXPECT_EQ(backend.Events(), std::vector<std::string>{"context-init"});
}

TEST(Lifecycle, CloseReleasesARunningDeviceBeforeTheContextAndOnlyOnce) {
    ScriptedBackend backend;
    auto recorder = newScriptedRecorder(backend);
    ASSERT_FALSE(recorder->Start());
    recorder->Close();
    const std::vector<std::string> closed = {"context-init", "device-init",   "device-start",
                                             "device-stop",  "device-uninit", "context-uninit"};
    EXPECT_EQ(backend.Events(), closed);

    recorder->Close();
    recorder.reset();  // the destructor closes too, and finds nothing left
    EXPECT_EQ(backend.Events(), closed);
}

TEST(Lifecycle, DestructorReleasesDeviceAndContext) {
    ScriptedBackend backend;
    auto recorder = newScriptedRecorder(backend);
    ASSERT_FALSE(recorder->Start());
    recorder.reset();
    EXPECT_EQ(backend.LiveDevices(), 0);
    EXPECT_EQ(backend.Events().back(), "context-uninit");
}

TEST(Lifecycle, StartAfterCloseFailsWithoutADevice) {
    ScriptedBackend backend;
    auto recorder = newScriptedRecorder(backend);
    recorder->Close();
    Error err = recorder->Start();
    EXPECT_EQ(err.message,
              std::string("miniaudio: ") + ma_result_description(MA_INVALID_OPERATION));
    EXPECT_EQ(backend.LiveDevices(), 0);
}

// A device that cannot be had gets one more try on a context made anew (a sound server that was
// restarted leaves the old context useless). A failed Start holds no device either way.
TEST(Lifecycle, AFailedStartTriesOnceMoreOnAFreshContextAndHoldsNoDevice) {
    const std::string noDevice = std::string("miniaudio: ") + ma_result_description(MA_NO_DEVICE);
    const std::string notStarted =
        std::string("miniaudio: ") + ma_result_description(MA_FAILED_TO_START_BACKEND_DEVICE);
    struct Case {
        const char* name;
        ma_result init;
        int initFailures;
        ma_result start;
        std::string error;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"fails once, then the fresh context serves",
         MA_NO_DEVICE,
         1,
         MA_SUCCESS,
         "",
         {"context-init", "device-init-failed", "context-uninit", "context-init", "device-init",
          "device-start"}},
        {"never initialises",
         MA_NO_DEVICE,
         -1,
         MA_SUCCESS,
         noDevice,
         {"context-init", "device-init-failed", "context-uninit", "context-init",
          "device-init-failed"}},
        {"never starts",
         MA_SUCCESS,
         -1,
         MA_FAILED_TO_START_BACKEND_DEVICE,
         notStarted,
         {"context-init", "device-init", "device-start-failed", "device-uninit", "context-uninit",
          "context-init", "device-init", "device-start-failed", "device-uninit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBackend backend;
        auto recorder = newScriptedRecorder(backend);
        backend.SetInitResult(c.init, c.initFailures);
        backend.SetStartResult(c.start);
        Error err = recorder->Start();
        EXPECT_EQ(err.message, c.error);
        EXPECT_EQ(backend.Events(), c.events);
        EXPECT_EQ(backend.LiveDevices(), c.error.empty() ? 1 : 0);

        // Whatever happened, the next cycle works once the device does.
        recorder->Stop();
        backend.SetInitResult(MA_SUCCESS);
        backend.SetStartResult(MA_SUCCESS);
        ASSERT_FALSE(recorder->Start());
        feed(*recorder, std::vector<int16_t>{1, 2});
        EXPECT_EQ(recorder->Stop(), (std::vector<int16_t>{1, 2}));
        recorder->Close();
        EXPECT_EQ(backend.LiveDevices(), 0);
        EXPECT_EQ(backend.Events().back(), "context-uninit");
    }
}

// The listening cycle may press Listen again while the previous recording's worker is still
// inside Stop. The new device must not be made until the old one is gone.
TEST(Lifecycle, StartWaitsForAStopThatIsStillReleasingTheDevice) {
    ScriptedBackend backend;
    auto recorder = newScriptedRecorder(backend);
    ASSERT_FALSE(recorder->Start());
    feed(*recorder, std::vector<int16_t>{1, 2, 3});

    backend.HoldUninit();
    std::vector<int16_t> stopped;
    std::thread worker([&] { stopped = recorder->Stop(); });
    backend.WaitUntilUninitBlocked();

    Error started;
    std::thread listen([&] { started = recorder->Start(); });
    std::this_thread::sleep_for(100ms);  // room for a Start that does not wait to go wrong
    backend.ReleaseUninit();
    worker.join();
    listen.join();

    EXPECT_FALSE(started) << started.message;
    EXPECT_EQ(stopped, (std::vector<int16_t>{1, 2, 3}));
    const std::vector<std::string> expected = {"context-init", "device-init",   "device-start",
                                               "device-stop",  "device-uninit", "device-init",
                                               "device-start"};
    EXPECT_EQ(backend.Events(), expected);
    EXPECT_EQ(backend.LiveDevices(), 1);
}

TEST(Lifecycle, CloseWaitsForARunningStop) {
    ScriptedBackend backend;
    auto recorder = newScriptedRecorder(backend);
    ASSERT_FALSE(recorder->Start());
    feed(*recorder, std::vector<int16_t>{5, 6});

    backend.HoldUninit();
    std::vector<int16_t> stopped;
    std::thread worker([&] { stopped = recorder->Stop(); });
    backend.WaitUntilUninitBlocked();

    std::thread quit([&] { recorder->Close(); });
    std::this_thread::sleep_for(100ms);
    backend.ReleaseUninit();
    worker.join();
    quit.join();

    EXPECT_EQ(stopped, (std::vector<int16_t>{5, 6}));
    const std::vector<std::string> expected = {"context-init", "device-init",   "device-start",
                                               "device-stop",  "device-uninit", "context-uninit"};
    EXPECT_EQ(backend.Events(), expected);
}

// miniaudio's null backend runs a real capture thread that delivers silence at 16 kHz: the
// recorder's locking meets a live callback here.
TEST(NullBackend, RecordsSilenceAcrossCyclesAndClosesWhileRecording) {
    const ma_backend null[] = {ma_backend_null};
    auto [recorder, err] = internal::NewAudioRecorderOn(null, ma_context_config_init());
    ASSERT_FALSE(err) << err.message;
    ASSERT_EQ(internal::ContextBackend(*recorder), ma_backend_null);

    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        Levels levels;
        levels.install(*recorder);
        ASSERT_FALSE(recorder->Start());
        ASSERT_TRUE(levels.waitFor(3)) << "the null device delivered nothing";
        std::vector<int16_t> samples = runWithin(20s, "Stop", [&] { return recorder->Stop(); });
        EXPECT_FALSE(samples.empty());
        EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; }));
        const std::vector<double> seen = levels.get();
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](double l) { return l == 0.0; }));
    }

    Levels levels;
    levels.install(*recorder);
    ASSERT_FALSE(recorder->Start());
    ASSERT_TRUE(levels.waitFor(2));
    runWithin(20s, "Close", [&] {
        recorder->Close();
        return 0;
    });
}

TEST(Log, PrintsEveryLibraryMessageFromContextCreationOn) {
    const ma_backend null[] = {ma_backend_null};
    ::testing::internal::CaptureStdout();
    {
        auto [recorder, err] = internal::NewAudioRecorderOn(null, ma_context_config_init());
        ASSERT_FALSE(err) << err.message;
        ASSERT_FALSE(recorder->Start());
        recorder->Stop();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    // miniaudio's messages end in a line break of their own, so each is followed by an empty
    // line; every other line is a message.
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.find("LOG: Attempting to initialize Null backend...\n\n"), std::string::npos)
        << out;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        std::string line = out.substr(start, end - start);
        EXPECT_TRUE(line.empty() || line.rfind("LOG: ", 0) == 0) << line;
        start = end + 1;
    }
}

// No sound server and no sound card: the default backends settle on ALSA, whose device cannot
// be opened. The recorder is still made; Start reports the library's error.
TEST(NoMicrophone, StartFailsWithTheLibrarysError) {
    if (hasCaptureHardware()) {
        GTEST_SKIP() << "this machine has a sound card; the no-microphone path needs none";
    }
    ScopedTempFolder folder;
    // Point libpulse at a socket that does not exist, so that no daemon is reached, and give it
    // private home and runtime folders in which any spawned daemon would leave its traces.
    ScopedEnv server("PULSE_SERVER", "unix:" + (folder.path() / "nowhere.sock").string());
    ScopedEnv home("HOME", folder.path().string());
    ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
    ScopedEnv display("DISPLAY", std::nullopt);

    auto [recorder, err] = NewAudioRecorder();
    ASSERT_FALSE(err) << err.message;
    Error started = recorder->Start();
    ASSERT_TRUE(started);
    EXPECT_EQ(started.message.rfind("miniaudio: ", 0), 0u) << started.message;
    EXPECT_GT(started.message.size(), std::string("miniaudio: ").size());
    EXPECT_TRUE(recorder->Stop().empty());
    recorder->Close();

    EXPECT_FALSE(std::filesystem::exists(folder.path() / "pulse"))
        << "a PulseAudio daemon was spawned";
}

}  // namespace
}  // namespace parlova
