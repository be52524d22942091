// The built-in recogniser with a model of tiny's real shape and random weights: what reaches
// the engine, what comes back, and how a recognition ends when asked to.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "common/utf8.h"
#include "local/engine.h"
#include "local/local.h"
#include "test_audio.h"
#include "tests/support/local/test_model.h"

namespace parlova {
namespace {

using local_internal::EngineCall;
using local_internal::EngineOutcome;
using local_internal::Hooks;
using local_internal::RecognizerAccess;
using testing::PinkNoise;
using testing::TestModels;

constexpr auto kPatience = std::chrono::seconds(120);

// What the hooks saw, for the test thread to wait on and read.
struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<EngineCall> calls;
    std::vector<EngineOutcome> outcomes;
    bool started = false;

    Hooks hooks() {
        Hooks h;
        h.beforeRun = [this](const EngineCall& c) {
            {
                std::lock_guard lock(mu);
                calls.push_back(c);
            }
            cv.notify_all();
        };
        h.engineStarted = [this] {
            {
                std::lock_guard lock(mu);
                started = true;
            }
            cv.notify_all();
        };
        h.afterRun = [this](const EngineOutcome& o) {
            {
                std::lock_guard lock(mu);
                outcomes.push_back(o);
            }
            cv.notify_all();
        };
        return h;
    }
    // Until the engine is at work on the audio.
    bool waitForEngine() {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, kPatience, [&] { return started; });
    }
    // Until the engine has let go of a run (a caller that gave up returns before it does).
    bool waitForOutcome() {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, kPatience, [&] { return !outcomes.empty(); });
    }
};

std::string tinyModel() {
    auto [path, err] = TestModels::Tiny();
    EXPECT_FALSE(err) << err.message;
    return path;
}

// The tests run the engine on one thread with a single pass: the machine that runs them is
// shared, and a second thread waiting on a busy core costs more than it brings. The defaults
// are checked on their own.
LocalOptions quick() {
    LocalOptions o;
    o.threads = 1;
    o.fallback = false;
    return o;
}

std::unique_ptr<LocalRecognizer> loaded(LocalOptions options = quick(),
                                        const std::string& model = tinyModel()) {
    auto r = std::make_unique<LocalRecognizer>();
    const Error err = r->Load(model, options);
    EXPECT_FALSE(err) << err.message;
    return r;
}

bool validUtf8(const std::string& text) {
    return utf8::SanitizeUtf8(text) == text;
}

size_t punctuationTokensInVocabulary() {
    size_t marks = 0;
    for (const std::string& token : testing::TestVocabulary()) {
        marks += local_internal::isPunctuationToken(token) ? 1 : 0;
    }
    return marks;
}

TEST(LocalRecognizer, RecognisesASegmentToText) {
    auto r = loaded();
    Seen seen;
    RecognizerAccess::setHooks(*r, seen.hooks());
    auto [text, err] = r->Recognize(PinkNoise(2.0), 16000, "en-US", "", nullptr);
    ASSERT_FALSE(err) << err.message;
    // Random weights write random words; whatever they are, they come as clean text.
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(validUtf8(text)) << text;
    EXPECT_EQ(text.find_first_of(std::string("\0\n", 2)), std::string::npos);
    EXPECT_NE(text.front(), ' ');
    EXPECT_NE(text.back(), ' ');
    ASSERT_EQ(seen.outcomes.size(), 1u);
    EXPECT_EQ(seen.outcomes[0].code, 0);
}

// What the engine is given, with the product's defaults: read back before the engine would run,
// and then not run, since only the parameters matter here.
TEST(LocalRecognizer, HandsTheEngineTheLanguagePromptAndLimits) {
    struct Case {
        const char* language;
        const char* hint;
        const char* previous;
        double seconds;
        LocalOptions options;
        const char* engineLanguage;
        const char* prompt;
        int audioCtx;
        bool punctuationSuppressed;
    };
    LocalOptions modelPunctuation;
    modelPunctuation.modelPunctuation = true;
    LocalOptions fullWindow;
    fullWindow.contextMargin = std::chrono::milliseconds(-1);
    const Case cases[] = {
        // 3 s and the 1 s margin: 200 positions, rounded up to 224 of the 1500.
        {"cs-CZ",
         "Parlova, Černá Hora",
         "dobrý den",
         3.0,
         {},
         "cs",
         " Parlova Černá Hora dobrý den",
         224,
         true},
        {"en-US", "", "", 3.0, {}, "en", "", 224, true},
        {"en-GB", "Kubernetes", "", 10.0, {}, "en", " Kubernetes", 576, true},
        // The model punctuating: the hint keeps its commas.
        {"cs-CZ", "Parlova, Brno", "", 3.0, modelPunctuation, "cs", " Parlova, Brno", 224, false},
        // 29.5 s and the margin pass the window: the whole of it.
        {"cs-CZ", "", "", 29.5, {}, "cs", "", 0, true},
        {"cs-CZ", "", "", 3.0, fullWindow, "cs", "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.hint + " / " + c.previous);
        auto r = loaded(c.options);
        Seen seen;
        Hooks hooks = seen.hooks();
        hooks.dryRun = true;
        RecognizerAccess::setHooks(*r, hooks);
        const auto samples = PinkNoise(c.seconds);
        auto [text, err] = r->Recognize(samples, 16000, c.language, c.hint, nullptr, c.previous);
        EXPECT_EQ(err.kind, ErrorKind::Cancelled) << err.message;
        EXPECT_TRUE(seen.outcomes.empty()) << "the engine ran";
        ASSERT_EQ(seen.calls.size(), 1u);
        const EngineCall& call = seen.calls[0];
        EXPECT_EQ(call.language, c.engineLanguage);
        EXPECT_EQ(call.prompt, c.prompt);
        EXPECT_EQ(call.audioCtx, c.audioCtx);
        EXPECT_EQ(call.threads, PhysicalCores());
        EXPECT_FLOAT_EQ(call.noSpeechThold, 0.6f);
        EXPECT_FLOAT_EQ(call.logprobThold, -1.0f);
        EXPECT_GT(call.temperatureInc, 0.0f);
        EXPECT_TRUE(call.suppressNst);
        EXPECT_TRUE(call.noTimestamps);
        EXPECT_EQ(call.samples, samples.size());
        EXPECT_EQ(call.maxTokens, local_internal::maxTokens(samples.size()));
        EXPECT_EQ(call.suppressedTokens,
                  c.punctuationSuppressed ? punctuationTokensInVocabulary() : 0u);
    }
}

TEST(LocalRecognizer, KeepsThePromptWithinWhatTheModelTakes) {
    auto r = loaded();
    Seen seen;
    Hooks hooks = seen.hooks();
    hooks.dryRun = true;
    RecognizerAccess::setHooks(*r, hooks);
    std::string hint, previous;
    for (int i = 0; i < 300; ++i) {
        hint += (i ? ", slovo" : "slovo") + std::to_string(i);
        previous += (i ? " věta" : "věta") + std::to_string(i);
    }
    auto result = r->Recognize(PinkNoise(2.0), 16000, "cs-CZ", hint, nullptr, previous);
    EXPECT_EQ(result.error.kind, ErrorKind::Cancelled);
    ASSERT_EQ(seen.calls.size(), 1u);
    const EngineCall& call = seen.calls[0];
    EXPECT_LE(call.promptTokens, local_internal::kPromptTokens);
    EXPECT_GE(call.promptTokens, local_internal::kPromptTokens - 8);
    // The newest words lead into the segment: the previous text's end is kept, its start and
    // the hint's start are cut, at a word.
    const std::string prompt = call.prompt;
    EXPECT_TRUE(prompt.ends_with(" věta299")) << prompt;
    EXPECT_EQ(prompt.find("věta0 "), std::string::npos);
    EXPECT_EQ(prompt.find("slovo0 "), std::string::npos);
    EXPECT_EQ(prompt.front(), ' ');
}

TEST(LocalRecognizer, SuppressesTheModelsPunctuationUnlessAskedNotTo) {
    // A decoder pushed hard towards "." and "," at every step.
    for (bool modelPunctuation : {false, true}) {
        SCOPED_TRACE(modelPunctuation ? "model punctuates" : "marks suppressed");
        LocalOptions options = quick();
        options.modelPunctuation = modelPunctuation;
        auto r = loaded(options);
        const std::vector<int> period = RecognizerAccess::tokenize(*r, ".");
        const std::vector<int> comma = RecognizerAccess::tokenize(*r, ",");
        ASSERT_EQ(period.size(), 1u);
        ASSERT_EQ(comma.size(), 1u);
        Hooks hooks;
        hooks.filterLogits = [&](float* logits, int, const int* tokens, int count) {
            logits[count % 2 ? period[0] : comma[0]] += 1000;
            (void)tokens;
        };
        RecognizerAccess::setHooks(*r, hooks);
        auto [text, err] = r->Recognize(PinkNoise(1.0), 16000, "cs-CZ", "", nullptr);
        ASSERT_FALSE(err) << err.message;
        if (modelPunctuation) {
            EXPECT_NE(text.find_first_of(".,"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find_first_of(".,"), std::string::npos) << text;
            EXPECT_FALSE(text.empty());
        }
    }
}

TEST(LocalRecognizer, DropsTextTheModelThinksNobodySaid) {
    auto [model, made] = TestModels::TinyNoSpeech();
    ASSERT_FALSE(made) << made.message;
    {
        auto r = loaded(quick(), model);
        ASSERT_EQ(RecognizerAccess::noSpeechToken(*r), testing::kNoSpeechToken);
        Seen seen;
        RecognizerAccess::setHooks(*r, seen.hooks());
        auto [text, err] = r->Recognize(PinkNoise(1.5), 16000, "cs-CZ", "", nullptr);
        ASSERT_FALSE(err) << err.message;
        EXPECT_EQ(text, "");
        // The engine itself kept the text: it was sure of its words.
        ASSERT_EQ(seen.outcomes.size(), 1u);
        ASSERT_FALSE(seen.outcomes[0].segments.empty());
        EXPECT_GE(seen.outcomes[0].segments[0].noSpeech, 0.6f);
        EXPECT_NE(seen.outcomes[0].segments[0].text.find(testing::kNoSpeechWord),
                  std::string::npos);
    }
    // With the filter off the same audio gives the invented words: the filter dropped them.
    LocalOptions keep = quick();
    keep.dropNoSpeech = 1.0f;
    auto r = loaded(keep, model);
    auto [text, err] = r->Recognize(PinkNoise(1.5), 16000, "cs-CZ", "", nullptr);
    ASSERT_FALSE(err) << err.message;
    EXPECT_NE(text.find("hlas"), std::string::npos) << text;
}

TEST(LocalRecognizer, SilenceNeverReachesTheEngine) {
    auto r = loaded();
    Seen seen;
    RecognizerAccess::setHooks(*r, seen.hooks());
    std::vector<int16_t> quiet(16000 * 2, 0);
    for (size_t i = 0; i < quiet.size(); i += 7) {
        quiet[i] = static_cast<int16_t>(i % 2 ? 20 : -20);  // a dithered digital silence
    }
    for (const auto& samples : {std::vector<int16_t>{}, std::vector<int16_t>(32000, 0), quiet}) {
        auto [text, err] = r->Recognize(samples, 16000, "cs-CZ", "hint", nullptr, "before");
        EXPECT_FALSE(err) << err.message;
        EXPECT_EQ(text, "");
    }
    EXPECT_TRUE(seen.calls.empty());
}

// A recognition long enough to be caught running: 30 s of noise through the whole window.
struct Running {
    std::unique_ptr<LocalRecognizer> recognizer;
    Seen seen;
    std::atomic<bool> cancel{false};
    std::future<Result<std::string>> result;

    Running() {
        LocalOptions options = quick();
        options.contextMargin = std::chrono::milliseconds(-1);
        recognizer = loaded(options);
        RecognizerAccess::setHooks(*recognizer, seen.hooks());
        result = std::async(std::launch::async, [this] {
            return recognizer->Recognize(PinkNoise(30.0), 16000, "cs-CZ", "", &cancel);
        });
    }
    ~Running() {
        if (result.valid()) {
            result.wait();
        }
        // A caller that gave up returns before the engine lets go of its run, and the engine
        // still reports to `seen`: the recogniser goes first, its engine thread with it.
        recognizer.reset();
    }
};

TEST(LocalRecognizer, CancelAndCloseEndARunningRecognition) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "Close" : "cancel flag");
        Running run;
        ASSERT_TRUE(run.seen.waitForEngine());
        if (close) {
            run.recognizer->Close();
            // Close returns only once the engine has let go of the model.
            EXPECT_FALSE(run.recognizer->Loaded());
        } else {
            run.cancel = true;
        }
        ASSERT_EQ(run.result.wait_for(kPatience), std::future_status::ready);
        const auto result = run.result.get();
        EXPECT_EQ(result.error.kind, ErrorKind::Cancelled) << result.error.message;
        // The engine was stopped in the middle, not left to finish: thirty seconds of noise
        // always come out as some words otherwise.
        ASSERT_TRUE(run.seen.waitForOutcome());
        std::lock_guard lock(run.seen.mu);
        ASSERT_EQ(run.seen.outcomes.size(), 1u);
        EXPECT_TRUE(run.seen.outcomes[0].segments.empty());
    }
}

TEST(LocalRecognizer, RecognitionsTakeTurnsAndAWaitingOneCanBeCalledOff) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "Close" : "cancel flag");
        Running run;
        ASSERT_TRUE(run.seen.waitForEngine());
        std::atomic<bool> cancelSecond{false};
        auto second = std::async(std::launch::async, [&] {
            return run.recognizer->Recognize(PinkNoise(1.0), 16000, "cs-CZ", "", &cancelSecond);
        });
        // It waits for its turn: the engine is still on the first.
        EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        EXPECT_EQ(run.seen.calls.size(), 1u);
        if (close) {
            run.recognizer->Close();
        } else {
            cancelSecond = true;
        }
        ASSERT_EQ(second.wait_for(kPatience), std::future_status::ready);
        EXPECT_EQ(second.get().error.kind, ErrorKind::Cancelled);
        run.cancel = true;
    }
}

TEST(LocalRecognizer, TwoCallersBothGetTheirText) {
    auto r = loaded();
    auto one = std::async(std::launch::async, [&] {
        return r->Recognize(PinkNoise(1.0, 1), 16000, "cs-CZ", "", nullptr);
    });
    auto two = std::async(std::launch::async, [&] {
        return r->Recognize(PinkNoise(1.0, 2), 16000, "en-US", "", nullptr);
    });
    for (auto* f : {&one, &two}) {
        ASSERT_EQ(f->wait_for(kPatience), std::future_status::ready);
        auto [text, err] = f->get();
        EXPECT_FALSE(err) << err.message;
        EXPECT_FALSE(text.empty());
    }
}

TEST(LocalRecognizer, RefusesWhatItCannotUse) {
    LocalRecognizer r;
    // Nothing loaded yet.
    auto none = r.Recognize(PinkNoise(1.0), 16000, "cs-CZ", "", nullptr);
    EXPECT_EQ(none.error.kind, ErrorKind::Settings) << none.error.message;

    const std::string folder = TestModels::Folder();
    // Two thirds of the model: a download that stopped.
    const std::string cut = folder + "/cut.bin";
    std::filesystem::copy_file(tinyModel(), cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 2 / 3);
    auto write = [&](const std::string& name, std::string_view bytes) {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    struct Case {
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {folder + "/missing.bin", "does not exist"},
        {folder, "is not a file"},
        {cut, "incomplete"},
        {write("text.bin", "not a model at all\n"), "is not a whisper.cpp model file"},
    };
    for (const Case& c : cases) {
        const Error err = r.Load(c.path);
        EXPECT_NE(err.message.find(c.says), std::string::npos) << err.message;
        EXPECT_NE(err.message.find(c.path), std::string::npos) << err.message;
        EXPECT_FALSE(r.Loaded());
    }
    ASSERT_FALSE(r.Load(tinyModel(), quick()));
    auto wrongRate = r.Recognize(PinkNoise(1.0), 44100, "cs-CZ", "", nullptr);
    EXPECT_NE(wrongRate.error.message.find("16 kHz"), std::string::npos);
}

}  // namespace
}  // namespace parlova
