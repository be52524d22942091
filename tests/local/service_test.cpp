// The built-in recogniser as a dictation's service: which file a model setting names, the
// model loaded when first needed and again when the settings change, each segment prompted with
// the text of the one before, and Close ending the calls that run and wait.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "local/engine.h"
#include "local/local.h"
#include "test_audio.h"
#include "tests/support/local/test_model.h"

namespace parlova {
namespace {

using local_internal::EngineCall;
using local_internal::Hooks;
using local_internal::RecognizerAccess;
using testing::PinkNoise;
using testing::TestModels;

constexpr auto kPatience = std::chrono::seconds(120);

// One engine thread and a single pass, as in the recogniser's own tests: the machine is shared.
LocalOptions quick() {
    LocalOptions o;
    o.threads = 1;
    o.fallback = false;
    return o;
}

std::string tinyModel() {
    auto [path, err] = TestModels::Tiny();
    EXPECT_FALSE(err) << err.message;
    return path;
}

// What reached the engine, for the test thread to wait on.
struct Calls {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<EngineCall> seen;
    bool running = false;

    Hooks hooks(bool dryRun = false) {
        Hooks h;
        h.dryRun = dryRun;
        h.beforeRun = [this](const EngineCall& c) {
            std::lock_guard lock(mu);
            seen.push_back(c);
        };
        h.engineStarted = [this] {
            {
                std::lock_guard lock(mu);
                running = true;
            }
            cv.notify_all();
        };
        return h;
    }
    bool waitUntilRunning() {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, kPatience, [&] { return running; });
    }
};

TEST(LocalService, NamesTheModelFileOfASetting) {
    const ModelStore store("/data/parlova");
    const std::string recommended(RecommendedLocalModel(PhysicalCores()).fileName);
    const struct {
        const char* setting;
        std::filesystem::path file;
    } cases[] = {
        {"small", "/data/parlova/models/ggml-small.bin"},
        {"large-v3-turbo", "/data/parlova/models/ggml-large-v3-turbo.bin"},
        {"", "/data/parlova/models/" + recommended},
        {"/home/jana/ggml-small-cs.bin", "/home/jana/ggml-small-cs.bin"},
        {"Small", "Small"},  // not a catalogue name: a file of that name, which Load then checks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(LocalModelPath(c.setting, store), c.file);
    }
}

// Loaded by the first call, kept while the settings stay, replaced when they change: the
// punctuation switch reaches the engine's list of suppressed tokens.
TEST(LocalService, LoadsTheModelWhenFirstNeededAndAgainWhenTheSettingsChange) {
    Calls calls;  // outlives the service, whose engine reports to it
    LocalService service;
    RecognizerAccess::setHooks(RecognizerAccess::recognizerOf(service), calls.hooks(true));
    EXPECT_FALSE(RecognizerAccess::recognizerOf(service).Loaded());

    LocalOptions punctuating = quick();
    punctuating.modelPunctuation = true;
    for (const LocalOptions& options : {quick(), quick(), punctuating}) {
        auto recognize = service.Bind(tinyModel(), options);
        // A dry run stops before the engine, as a cancelled recognition.
        EXPECT_EQ(recognize(PinkNoise(1.0), 16000, "cs-CZ", "Parlova", nullptr).error.kind,
                  ErrorKind::Cancelled);
    }
    ASSERT_EQ(calls.seen.size(), 3u);
    EXPECT_EQ(calls.seen[0].language, "cs");
    EXPECT_NE(calls.seen[0].prompt.find("Parlova"), std::string::npos) << calls.seen[0].prompt;
    EXPECT_GT(calls.seen[0].suppressedTokens, 0u);
    EXPECT_EQ(calls.seen[1].suppressedTokens, calls.seen[0].suppressedTokens);
    EXPECT_EQ(calls.seen[2].suppressedTokens, 0u);

    // A model that cannot be loaded is a setting to fix, and says which file.
    const std::string missing = TestModels::Folder() + "/ggml-none.bin";
    const auto [text, err] =
        service.Bind(missing, quick())(PinkNoise(1.0), 16000, "en-US", "", nullptr);
    EXPECT_EQ(err.kind, ErrorKind::Settings);
    EXPECT_EQ(err.setting, "local_model");
    EXPECT_NE(err.message.find(missing), std::string::npos) << err.message;
}

// A segment sent while the one before is still being recognised waits for its text, which
// leads its prompt; another dictation's binding starts afresh.
TEST(LocalService, EachSegmentIsPromptedWithTheTextBeforeIt) {
    Calls calls;  // outlives the service, whose engine reports to it
    LocalService service;
    RecognizerAccess::setHooks(RecognizerAccess::recognizerOf(service), calls.hooks());
    auto dictation = service.Bind(tinyModel(), quick());

    auto first = std::async(std::launch::async,
                            [&] { return dictation(PinkNoise(1.0), 16000, "en-US", "", nullptr); });
    ASSERT_TRUE(calls.waitUntilRunning());
    auto second = std::async(std::launch::async, [&] {
        return dictation(PinkNoise(1.0, 8), 16000, "en-US", "", nullptr);
    });
    const auto one = first.get();
    const auto two = second.get();
    ASSERT_FALSE(one.error) << one.error.message;
    ASSERT_FALSE(two.error) << two.error.message;
    ASSERT_FALSE(one.value.empty());  // random weights write some words for noise

    auto next = service.Bind(tinyModel(), quick());
    ASSERT_FALSE(next(PinkNoise(1.0), 16000, "en-US", "", nullptr).error);

    std::lock_guard lock(calls.mu);
    ASSERT_EQ(calls.seen.size(), 3u);
    EXPECT_EQ(calls.seen[0].prompt, "");
    // The prompt is cut to what the model takes, from the front.
    const std::string& prompt = calls.seen[1].prompt;
    const std::string tail =
        one.value.substr(one.value.size() - std::min<size_t>(20, one.value.size()));
    EXPECT_NE(prompt.find(tail), std::string::npos) << prompt << " / " << one.value;
    EXPECT_EQ(calls.seen[2].prompt, "");
}

TEST(LocalService, CloseEndsTheRunningAndTheWaitingCalls) {
    Calls calls;  // outlives the service, whose engine reports to it
    LocalService service;
    RecognizerAccess::setHooks(RecognizerAccess::recognizerOf(service), calls.hooks());
    LocalOptions whole = quick();
    whole.contextMargin = std::chrono::milliseconds(-1);  // the whole window: slow enough
    auto dictation = service.Bind(tinyModel(), whole);

    auto running = std::async(std::launch::async, [&] {
        return dictation(PinkNoise(30.0), 16000, "cs-CZ", "", nullptr);
    });
    ASSERT_TRUE(calls.waitUntilRunning());
    auto waiting = std::async(
        std::launch::async, [&] { return dictation(PinkNoise(1.0), 16000, "cs-CZ", "", nullptr); });
    service.Close();
    ASSERT_EQ(running.wait_for(kPatience), std::future_status::ready);
    ASSERT_EQ(waiting.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(running.get().error.kind, ErrorKind::Cancelled);
    EXPECT_EQ(waiting.get().error.kind, ErrorKind::Cancelled);
    // A dictation that outlives the service gets nothing more from it, and loads nothing.
    EXPECT_EQ(dictation(PinkNoise(1.0), 16000, "cs-CZ", "", nullptr).error.kind,
              ErrorKind::Cancelled);
    EXPECT_FALSE(RecognizerAccess::recognizerOf(service).Loaded());
}

}  // namespace
}  // namespace parlova
