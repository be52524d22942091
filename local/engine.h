#pragma once

// The recogniser's inner steps, open to its tests and benchmarks: what each recognition hands
// the engine, how its prompt is put together, which tokens count as punctuation. Internal to
// local/.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "local/local.h"

namespace parlova::local_internal {

// What one recognition hands the engine, read back from the engine's parameters just before it
// runs, so a test sees what the engine got rather than what the recogniser meant to give it.
struct EngineCall {
    std::string language;  // "cs" or "en"
    std::string prompt;    // the prompt's tokens turned back into text
    int promptTokens = 0;
    int audioCtx = 0;  // encoder positions; 0 is the whole 30 s window
    int threads = 0;
    int maxTokens = 0;
    float noSpeechThold = 0;
    float logprobThold = 0;
    bool suppressNst = false;
    bool noTimestamps = false;
    float temperatureInc = 0;     // 0: no passes at higher temperatures
    size_t suppressedTokens = 0;  // punctuation and symbol tokens kept from the model's choice
    size_t samples = 0;           // after padding
};

// What came back: the engine's return code (0 ran to the end, anything else stopped early)
// and each segment as the engine gave it.
struct EngineSegment {
    std::string text;
    float noSpeech = 0;
};
struct EngineOutcome {
    int code = 0;
    std::vector<EngineSegment> segments;
};

struct Hooks {
    // The parameters are built and handed to beforeRun, and the engine is not run: the result
    // is ErrorKind::Cancelled.
    bool dryRun = false;
    // Before the engine runs, on the engine's thread.
    std::function<void(const EngineCall&)> beforeRun;
    // Once the engine has started on the audio, from inside it.
    std::function<void()> engineStarted;
    // After it returned.
    std::function<void(const EngineOutcome&)> afterRun;
    // Called at each decoding step before the recogniser's own filter (which has the last word),
    // with the tokens chosen so far: the benchmark forces a realistic number of tokens through
    // it.
    std::function<void(float* logits, int vocab, const int* tokens, int count)> filterLogits;
};

class RecognizerAccess {
public:
    static void setHooks(LocalRecognizer& recognizer, Hooks hooks);
    // The recogniser a service's bindings share.
    static LocalRecognizer& recognizerOf(LocalService& service);
    // The engine's tokens of `text` in the loaded model's vocabulary (empty when none loaded).
    static std::vector<int> tokenize(LocalRecognizer& recognizer, const std::string& text);
    static int endOfText(LocalRecognizer& recognizer);
    static int noSpeechToken(LocalRecognizer& recognizer);
};

// The prompt's token budget: what the engine takes at most (half the text context, 224).
inline constexpr int kPromptTokens = 224;

// Puts the prompt together from the tokens of the spelling hint and of the previous segment's
// text, hint first. Both are cut from the front when together they pass `budget`; the previous
// text keeps at least half of the budget when it needs it, since it leads into the segment.
// `startsWord` tells whether a token begins a word (its text starts with a space): after a cut
// the prompt starts at a word rather than in the middle of one.
std::vector<int> buildPrompt(const std::vector<int>& hint, const std::vector<int>& previous,
                             int budget, const std::function<bool(int)>& startsWord);

// The hint as it goes into the prompt. Without the model's punctuation its ", " separators
// become spaces, since the model copies the prompt's style.
std::string promptHint(std::string_view hint, bool modelPunctuation);

// True for a token the default keeps from the model: one that holds punctuation or a symbol
// (Unicode categories P and S). An apostrophe or hyphen inside a token that also has letters
// stays ("'s", "-li"), since it belongs to a word, not to the sentence.
bool isPunctuationToken(std::string_view token);

// The recogniser's language code for the dictation's: "cs" for "cs-CZ" (and any other Czech
// code), else "en".
std::string engineLanguage(std::string_view dictationLanguage);

// Encoder positions for a segment of `samples` at 16 kHz plus `margin`: 50 per second, rounded
// up to a multiple of 32, 0 (the whole window) when that reaches 30 s or the margin is negative.
int audioContext(size_t samples, std::chrono::milliseconds margin);

// The most tokens a segment may produce: far more than anyone speaks in it, so that a model
// repeating itself stops early.
int maxTokens(size_t samples);

// True when no sample of the segment rises above a whisper: nothing to recognise.
bool isSilent(const std::vector<int16_t>& samples);

// The text of the segments, those whose no-speech probability reaches `dropNoSpeech` left out;
// invalid UTF-8 replaced, spaces trimmed.
std::string keptText(const std::vector<EngineSegment>& segments, float dropNoSpeech);

}  // namespace parlova::local_internal
