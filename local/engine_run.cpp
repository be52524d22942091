// One whisper.cpp context per loaded model and one whisper_state per recognition: the engine's
// parameters, its callbacks, its outcome.

#include "local/engine_run.h"

#include <whisper.h>
#ifdef PARLOVA_GGML_BACKEND_DL
#include <ggml-backend.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "local/model_file.h"

namespace parlova::local_internal {

namespace {

// Shorter audio gets silence appended: the engine does nothing with less than 100 ms and is
// steadier with a second.
constexpr size_t kMinSamples = WHISPER_SAMPLE_RATE;
// The engine frees the state itself when it cannot allocate its decoder cache, and says so
// with this code.
constexpr int kStateFreedByEngine = -7;

// The stop flag of the recognition this thread runs, if any: the engine's log callback has no
// context of its own.
thread_local const std::atomic<bool>* runningStop = nullptr;

// The engine reports on everything it does; only its errors are worth a line on stderr, and not
// those of a run it was asked to stop.
void engineLog(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_ERROR && !(runningStop && runningStop->load())) {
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
        if (text && isPunctuationToken(text)) {
            ids.push_back(id);
        }
    }
    return ids;
}

}  // namespace

struct EngineModel::Context {
    whisper_context* ctx = nullptr;
    std::vector<int> suppressed;
    ~Context() {
        if (ctx) {
            whisper_free(ctx);
        }
    }
};

EngineModel::~EngineModel() = default;

Result<std::unique_ptr<EngineModel>> EngineModel::Load(const std::filesystem::path& path,
                                                       const LocalOptions& options) {
    const auto checked = checkModelFile(path.string());
    if (checked.error) {
        return {nullptr, checked.error};
    }
    prepareEngine();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    std::unique_ptr<EngineModel> model(new EngineModel);
    model->context_ = std::make_unique<Context>();
    model->options_ = options;
    try {
        model->context_->ctx =
            whisper_init_from_file_with_params_no_state(path.string().c_str(), params);
    } catch (const std::exception& e) {
        return {nullptr,
                Error{"The model \"" + path.string() + "\" could not be loaded: " + e.what()}};
    }
    if (!model->context_->ctx) {
        return {nullptr, Error{"The model \"" + path.string() +
                               "\" could not be loaded; the computer may be short of memory"}};
    }
    model->context_->suppressed = punctuationTokens(model->context_->ctx);
    return {std::move(model), {}};
}

std::vector<int> EngineModel::tokenize(const std::string& text) const {
    return tokensOf(context_->ctx, text);
}

int EngineModel::endOfText() const {
    return whisper_token_eot(context_->ctx);
}

int EngineModel::noSpeechToken() const {
    return whisper_token_nosp(context_->ctx);
}

namespace {

// What the engine's callbacks see of one recognition.
struct Job {
    whisper_context* ctx;
    const std::vector<int>* suppressed;  // null: the model punctuates
    const Hooks* hooks;
    const std::atomic<bool>* stop;
};

bool onAbort(void* data) {
    return static_cast<Job*>(data)->stop->load();
}

bool onEncoderBegin(whisper_context*, whisper_state*, void* data) {
    auto* job = static_cast<Job*>(data);
    if (job->hooks->engineStarted) {
        job->hooks->engineStarted();
    }
    return !job->stop->load();
}

void onLogits(whisper_context*, whisper_state*, const whisper_token_data* tokens, int count,
              float* logits, void* data) {
    auto* job = static_cast<Job*>(data);
    if (job->hooks->filterLogits) {
        std::vector<int> ids(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            ids[static_cast<size_t>(i)] = tokens[i].id;
        }
        job->hooks->filterLogits(logits, whisper_n_vocab(job->ctx), ids.data(), count);
    }
    // Last, so that nothing before it brings a mark back.
    if (job->suppressed) {
        for (int id : *job->suppressed) {
            logits[id] = -INFINITY;
        }
    }
}

Result<std::string> fail(std::string message, ErrorKind kind = ErrorKind::Failure) {
    return {{}, Error{std::move(message), kind}};
}

}  // namespace

Result<std::string> runRecognition(EngineModel& model, const EngineRequest& request,
                                   const Hooks& hooks, const std::atomic<bool>& stop) {
    whisper_context* ctx = model.context_->ctx;
    const LocalOptions& o = model.options_;
    const std::vector<int16_t>& samples = request.samples;

    std::vector<float> audio(std::max(samples.size(), kMinSamples), 0.0f);
    for (size_t i = 0; i < samples.size(); ++i) {
        audio[i] = static_cast<float>(samples[i]) / 32768.0f;
    }
    const std::string lang = engineLanguage(request.language);
    auto startsWord = [ctx](int id) {
        const char* text = whisper_token_to_str(ctx, id);
        return text && text[0] == ' ';
    };
    const std::string hint = promptHint(request.hint, o.modelPunctuation);
    const std::vector<int> prompt =
        buildPrompt(tokensOf(ctx, hint.empty() ? "" : " " + hint),
                    tokensOf(ctx, request.previousText.empty() ? "" : " " + request.previousText),
                    kPromptTokens, startsWord);
    std::vector<whisper_token> promptTokens(prompt.begin(), prompt.end());

    Job job{ctx, o.modelPunctuation ? nullptr : &model.context_->suppressed, &hooks, &stop};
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
    p.audio_ctx = audioContext(samples.size(), o.contextMargin);
    p.max_tokens = maxTokens(samples.size());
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
    if (job.suppressed || hooks.filterLogits) {
        p.logits_filter_callback = onLogits;
        p.logits_filter_callback_user_data = &job;
    }
    p.abort_callback = onAbort;
    p.abort_callback_user_data = &job;
    p.encoder_begin_callback = onEncoderBegin;
    p.encoder_begin_callback_user_data = &job;

    if (hooks.beforeRun) {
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
            p.logits_filter_callback && job.suppressed ? job.suppressed->size() : 0;
        call.samples = audio.size();
        hooks.beforeRun(call);
    }
    if (stop || hooks.dryRun) {
        return fail(kCancelledText, ErrorKind::Cancelled);
    }

    whisper_state* state = nullptr;
    try {
        state = whisper_init_state(ctx);
    } catch (const std::exception&) {
        state = nullptr;
    }
    if (!state) {
        return fail("The built-in recogniser could not start; the computer may be short of memory");
    }
    EngineOutcome outcome;
    try {
        runningStop = &stop;
        outcome.code =
            whisper_full_with_state(ctx, state, p, audio.data(), static_cast<int>(audio.size()));
        runningStop = nullptr;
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
        runningStop = nullptr;
        whisper_free_state(state);
        return fail(std::string("The built-in recogniser failed: ") + e.what());
    }
    if (outcome.code != kStateFreedByEngine) {
        whisper_free_state(state);
    }
    if (hooks.afterRun) {
        hooks.afterRun(outcome);
    }
    if (stop) {
        return fail(kCancelledText, ErrorKind::Cancelled);
    }
    if (outcome.code != 0) {
        return fail("The built-in recogniser failed (engine error " + std::to_string(outcome.code) +
                    ")");
    }
    return {keptText(outcome.segments, o.dropNoSpeech), {}};
}

}  // namespace parlova::local_internal
