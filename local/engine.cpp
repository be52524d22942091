// LocalRecognizer: one whisper.cpp context per loaded model, a whisper_state per recognition,
// and the turn that recognitions take on it.

#include <whisper.h>
#ifdef PARLOVA_GGML_BACKEND_DL
#include <ggml-backend.h>
#endif

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "local/engine.h"
#include "local/model_file.h"

namespace parlova {

using local_internal::EngineCall;
using local_internal::EngineOutcome;
using local_internal::Hooks;

namespace {

constexpr int64_t kSampleRate = WHISPER_SAMPLE_RATE;
// Shorter audio gets silence appended: the engine does nothing with less than 100 ms and is
// steadier with a second.
constexpr size_t kMinSamples = WHISPER_SAMPLE_RATE;
// How often a recognition waiting for its turn looks at its cancel flag.
constexpr auto kTurnPoll = std::chrono::milliseconds(20);
// The engine frees the state itself when it cannot allocate its decoder cache, and says so
// with this code.
constexpr int kStateFreedByEngine = -7;

const char* const kCancelled = "The recognition was cancelled";

// Whether the recognition this thread runs was asked to stop (engine.cpp's Job, below).
bool runningJobStopped();

// The engine reports on everything it does; only its errors are worth a line on stderr, and not
// those of a run it was asked to stop.
void engineLog(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_ERROR && !runningJobStopped()) {
        std::fputs(text, stderr);
    }
}

#ifdef PARLOVA_GGML_BACKEND_DL
// lib/parlova beside the program's bin/ once installed; the engine's own folder in a build tree.
std::string backendFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto installed = exe.parent_path().parent_path() / "lib" / "parlova";
        if (std::filesystem::is_directory(installed, ec)) {
            return installed.string();
        }
    }
    return PARLOVA_GGML_BACKEND_DIR;
}
#endif

void prepareEngine() {
    static std::once_flag once;
    std::call_once(once, [] {
        whisper_log_set(engineLog, nullptr);
#ifdef PARLOVA_GGML_BACKEND_DL
        // The portable build carries one CPU back end per processor generation and loads the
        // best one this processor runs, from Parlova's own folder only: never from the
        // working directory, where anyone could have put a library.
        ggml_backend_load_all_from_path(backendFolder().c_str());
#endif
    });
}

struct ContextDeleter {
    void operator()(whisper_context* c) const { whisper_free(c); }
};
using ContextPtr = std::unique_ptr<whisper_context, ContextDeleter>;

}  // namespace

struct LocalRecognizer::Impl {
    std::mutex mu;
    std::condition_variable cv;
    ContextPtr ctx;  // replaced only while holding the turn
    LocalOptions options;
    std::vector<int> suppressed;  // punctuation tokens of the loaded model
    bool busy = false;            // a recognition or a model swap holds the engine
    int inside = 0;               // threads in Load or Recognize
    std::atomic<bool> closing{false};
    Hooks hooks;

    // Waits for the engine. False when the caller gave up or the recogniser is closing.
    bool takeTurn(const std::atomic<bool>* cancel, bool evenWhenClosing = false) {
        std::unique_lock lock(mu);
        for (;;) {
            if ((closing && !evenWhenClosing) || (cancel && cancel->load())) {
                return false;
            }
            if (!busy) {
                busy = true;
                return true;
            }
            cv.wait_for(lock, kTurnPoll);
        }
    }
    // Counts a thread out of Load or Recognize when it leaves.
    struct Inside {
        Impl& impl;
        ~Inside() {
            {
                std::lock_guard lock(impl.mu);
                --impl.inside;
            }
            impl.cv.notify_all();
        }
    };

    void endTurn() {
        {
            std::lock_guard lock(mu);
            busy = false;
        }
        cv.notify_all();
    }
};

namespace {

struct Job {
    LocalRecognizer::Impl* impl;
    const std::atomic<bool>* cancel;
    bool stopped() const { return impl->closing.load() || (cancel && cancel->load()); }
};

// The recognition this thread is running, if any: the engine's log callback has no context.
thread_local const Job* runningJob = nullptr;

bool runningJobStopped() {
    return runningJob && runningJob->stopped();
}

bool onAbort(void* data) {
    return static_cast<Job*>(data)->stopped();
}

bool onEncoderBegin(whisper_context*, whisper_state*, void* data) {
    auto* job = static_cast<Job*>(data);
    if (job->impl->hooks.engineStarted) {
        job->impl->hooks.engineStarted();
    }
    return !job->stopped();
}

void onLogits(whisper_context*, whisper_state*, const whisper_token_data* tokens, int count,
              float* logits, void* data) {
    auto* impl = static_cast<LocalRecognizer::Impl*>(data);
    if (impl->hooks.filterLogits) {
        std::vector<int> ids(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            ids[static_cast<size_t>(i)] = tokens[i].id;
        }
        impl->hooks.filterLogits(logits, whisper_n_vocab(impl->ctx.get()), ids.data(), count);
    }
    // Last, so that nothing before it brings a mark back.
    if (!impl->options.modelPunctuation) {
        for (int id : impl->suppressed) {
            logits[id] = -INFINITY;
        }
    }
}

// The engine's tokens of a text; none when it cannot tokenise it (the prompt is a help, not a
// condition).
std::vector<int> tokensOf(whisper_context* ctx, const std::string& text) try {
    if (!ctx || text.empty()) {
        return {};
    }
    // Every byte is a token at worst.
    std::vector<whisper_token> tokens(text.size() + 1);
    const int n =
        whisper_tokenize(ctx, text.c_str(), tokens.data(), static_cast<int>(tokens.size()));
    tokens.resize(static_cast<size_t>(std::max(n, 0)));
    return {tokens.begin(), tokens.end()};
} catch (const std::exception&) {
    return {};
}

std::vector<int> punctuationTokens(whisper_context* ctx) {
    std::vector<int> ids;
    const int end = whisper_token_eot(ctx);
    for (int id = 0; id < end; ++id) {
        const char* text = whisper_token_to_str(ctx, id);
        if (text && local_internal::isPunctuationToken(text)) {
            ids.push_back(id);
        }
    }
    return ids;
}

}  // namespace

LocalRecognizer::LocalRecognizer() : impl_(std::make_unique<Impl>()) {}

LocalRecognizer::~LocalRecognizer() {
    Close();
}

bool LocalRecognizer::Loaded() const {
    std::lock_guard lock(impl_->mu);
    return impl_->ctx != nullptr;
}

Error LocalRecognizer::Load(const std::filesystem::path& model, LocalOptions options) {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.mu);
        impl.closing = false;
        ++impl.inside;
    }
    // Close waits for a load too: the engine cannot be stopped while it reads a model.
    Impl::Inside leave{impl};
    const auto checked = local_internal::checkModelFile(model.string());
    if (checked.error) {
        return checked.error;
    }
    prepareEngine();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    ContextPtr ctx;
    try {
        ctx.reset(whisper_init_from_file_with_params_no_state(model.string().c_str(), params));
    } catch (const std::exception& e) {
        return Error{"The model \"" + model.string() + "\" could not be loaded: " + e.what()};
    }
    if (!ctx) {
        return Error{"The model \"" + model.string() +
                     "\" could not be loaded; the computer may be short of memory"};
    }
    std::vector<int> suppressed = punctuationTokens(ctx.get());
    if (!impl.takeTurn(nullptr)) {
        return Error{kCancelled, ErrorKind::Cancelled};
    }
    {
        // Loaded() looks at the context without waiting for a turn.
        std::lock_guard lock(impl.mu);
        impl.ctx.swap(ctx);
        impl.options = options;
        impl.suppressed = std::move(suppressed);
    }
    impl.endTurn();
    return {};
}

Result<std::string> LocalRecognizer::Recognize(const std::vector<int16_t>& samples,
                                               int64_t sampleRate, const std::string& language,
                                               const std::string& hint,
                                               const std::atomic<bool>* cancel,
                                               const std::string& previousText) {
    Impl& impl = *impl_;
    auto fail = [](std::string message, ErrorKind kind = ErrorKind::Failure) {
        return Result<std::string>{{}, Error{std::move(message), kind}};
    };
    if (sampleRate != kSampleRate) {
        return fail("The built-in recogniser takes 16 kHz audio, not " +
                    std::to_string(sampleRate) + " Hz");
    }
    if (local_internal::isSilent(samples)) {
        return {};
    }
    {
        std::lock_guard lock(impl.mu);
        ++impl.inside;
    }
    Impl::Inside leave{impl};
    if (!impl.takeTurn(cancel)) {
        return fail(kCancelled, ErrorKind::Cancelled);
    }
    struct Turn {
        Impl& impl;
        ~Turn() { impl.endTurn(); }
    } turn{impl};
    whisper_context* ctx = impl.ctx.get();
    if (!ctx) {
        return fail("No model is loaded for the built-in recogniser", ErrorKind::Settings);
    }
    const LocalOptions& o = impl.options;

    std::vector<float> audio(std::max(samples.size(), kMinSamples), 0.0f);
    for (size_t i = 0; i < samples.size(); ++i) {
        audio[i] = static_cast<float>(samples[i]) / 32768.0f;
    }
    const std::string lang = local_internal::engineLanguage(language);
    auto startsWord = [ctx](int id) {
        const char* text = whisper_token_to_str(ctx, id);
        return text && text[0] == ' ';
    };
    const std::string shownHint = local_internal::promptHint(hint, o.modelPunctuation);
    const std::vector<int> prompt =
        local_internal::buildPrompt(tokensOf(ctx, shownHint.empty() ? "" : " " + shownHint),
                                    tokensOf(ctx, previousText.empty() ? "" : " " + previousText),
                                    local_internal::kPromptTokens, startsWord);
    std::vector<whisper_token> promptTokens(prompt.begin(), prompt.end());

    Job job{&impl, cancel};
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.n_threads = o.threads > 0 ? o.threads : PhysicalCores();
    p.language = lang.c_str();
    p.detect_language = false;
    p.translate = false;
    p.no_context = true;
    p.no_timestamps = true;
    p.single_segment = true;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_special = false;
    p.print_timestamps = false;
    p.audio_ctx = local_internal::audioContext(samples.size(), o.contextMargin);
    p.max_tokens = local_internal::maxTokens(samples.size());
    p.prompt_tokens = promptTokens.empty() ? nullptr : promptTokens.data();
    p.prompt_n_tokens = static_cast<int>(promptTokens.size());
    p.suppress_blank = true;
    p.suppress_nst = true;
    p.no_speech_thold = 0.6f;
    p.logprob_thold = -1.0f;
    if (!o.fallback) {
        p.temperature_inc = 0.0f;
    }
    // Punctuation goes through a list made once per model: the engine's own pattern setting
    // runs a regular expression over the whole vocabulary at every token.
    if (!o.modelPunctuation || impl.hooks.filterLogits) {
        p.logits_filter_callback = onLogits;
        p.logits_filter_callback_user_data = &impl;
    }
    p.abort_callback = onAbort;
    p.abort_callback_user_data = &job;
    p.encoder_begin_callback = onEncoderBegin;
    p.encoder_begin_callback_user_data = &job;

    if (impl.hooks.beforeRun) {
        EngineCall call;
        call.language = p.language;
        for (int i = 0; i < p.prompt_n_tokens; ++i) {
            call.prompt += whisper_token_to_str(ctx, p.prompt_tokens[i]);
        }
        call.promptTokens = p.prompt_n_tokens;
        call.audioCtx = p.audio_ctx;
        call.threads = p.n_threads;
        call.maxTokens = p.max_tokens;
        call.noSpeechThold = p.no_speech_thold;
        call.logprobThold = p.logprob_thold;
        call.suppressNst = p.suppress_nst;
        call.noTimestamps = p.no_timestamps;
        call.temperatureInc = p.temperature_inc;
        call.suppressedTokens =
            p.logits_filter_callback && !o.modelPunctuation ? impl.suppressed.size() : 0;
        call.samples = audio.size();
        impl.hooks.beforeRun(call);
    }
    if (job.stopped()) {
        return fail(kCancelled, ErrorKind::Cancelled);
    }

    whisper_state* state = nullptr;
    try {
        state = whisper_init_state(ctx);
    } catch (const std::exception&) {
        state = nullptr;
    }
    if (!state) {
        return fail(
            "The built-in recogniser could not start; the computer may be short of "
            "memory");
    }
    EngineOutcome outcome;
    try {
        runningJob = &job;
        outcome.code =
            whisper_full_with_state(ctx, state, p, audio.data(), static_cast<int>(audio.size()));
        runningJob = nullptr;
        if (outcome.code == 0) {
            const int n = whisper_full_n_segments_from_state(state);
            for (int i = 0; i < n; ++i) {
                const char* text = whisper_full_get_segment_text_from_state(state, i);
                outcome.segments.push_back(
                    {text ? text : "",
                     whisper_full_get_segment_no_speech_prob_from_state(state, i)});
            }
        }
    } catch (const std::exception& e) {
        runningJob = nullptr;
        whisper_free_state(state);
        return fail(std::string("The built-in recogniser failed: ") + e.what());
    }
    if (outcome.code != kStateFreedByEngine) {
        whisper_free_state(state);
    }
    if (impl.hooks.afterRun) {
        impl.hooks.afterRun(outcome);
    }
    if (job.stopped()) {
        return fail(kCancelled, ErrorKind::Cancelled);
    }
    if (outcome.code != 0) {
        return fail("The built-in recogniser failed (engine error " + std::to_string(outcome.code) +
                    ")");
    }
    return {local_internal::keptText(outcome.segments, o.dropNoSpeech), {}};
}

void LocalRecognizer::Close() {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.mu);
        impl.closing = true;
    }
    impl.cv.notify_all();
    // The running recognition sees the flag at its next step and gives its turn back.
    if (impl.takeTurn(nullptr, true)) {
        ContextPtr gone;
        {
            std::lock_guard lock(impl.mu);
            gone.swap(impl.ctx);
            impl.suppressed.clear();
        }
        impl.endTurn();
    }
    std::unique_lock lock(impl.mu);
    impl.cv.wait(lock, [&] { return impl.inside == 0; });
}

namespace local_internal {

void RecognizerAccess::setHooks(LocalRecognizer& recognizer, Hooks hooks) {
    recognizer.impl_->hooks = std::move(hooks);
}

std::vector<int> RecognizerAccess::tokenize(LocalRecognizer& recognizer, const std::string& text) {
    return tokensOf(recognizer.impl_->ctx.get(), text);
}

int RecognizerAccess::endOfText(LocalRecognizer& recognizer) {
    return recognizer.impl_->ctx ? whisper_token_eot(recognizer.impl_->ctx.get()) : -1;
}

int RecognizerAccess::noSpeechToken(LocalRecognizer& recognizer) {
    return recognizer.impl_->ctx ? whisper_token_nosp(recognizer.impl_->ctx.get()) : -1;
}

}  // namespace local_internal

}  // namespace parlova
