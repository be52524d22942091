// The recogniser's small decisions that need no engine: the prompt, the punctuation tokens,
// the language, the encoder's context, what counts as silence and what text is kept.

#include <utf8proc.h>

#include <algorithm>
#include <cmath>

#include "common/utf8.h"
#include "local/engine.h"

namespace parlova::local_internal {

namespace {

// Encoder positions per second of audio: 1500 for a 30 s window.
constexpr int kPositionsPerSecond = 50;
constexpr int kSampleRate = 16000;
// The loudest sample of a segment of "silence": about -60 dBFS, below any microphone's own
// noise. Such a segment is not worth the engine's time.
constexpr int kSilentPeak = 32;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::vector<int> buildPrompt(const std::vector<int>& hint, const std::vector<int>& previous,
                             int budget, const std::function<bool(int)>& startsWord) {
    const size_t total = static_cast<size_t>(std::max(budget, 0));
    // The previous text keeps at least half when it needs it; the hint gets the rest.
    const size_t besideHint = total > hint.size() ? total - hint.size() : 0;
    const size_t keepPrevious = std::min(previous.size(), std::max(total / 2, besideHint));
    const size_t keepHint = std::min(hint.size(), total - keepPrevious);

    // The last `keep` tokens of `tokens`, starting at a word when a cut was made.
    auto tail = [&](const std::vector<int>& tokens, size_t keep, std::vector<int>& out) {
        size_t from = tokens.size() - keep;
        if (from > 0) {
            size_t word = from;
            while (word < tokens.size() && !startsWord(tokens[word])) {
                ++word;
            }
            // A text without a word start after the cut keeps its piece as it is.
            if (word < tokens.size()) {
                from = word;
            }
        }
        out.insert(out.end(), tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.end());
    };
    std::vector<int> prompt;
    tail(hint, keepHint, prompt);
    tail(previous, keepPrevious, prompt);
    return prompt;
}

std::string promptHint(std::string_view hint, bool modelPunctuation) {
    std::string out(hint);
    if (!modelPunctuation) {
        for (size_t pos = out.find(", "); pos != std::string::npos; pos = out.find(", ", pos)) {
            out.erase(pos, 1);
        }
    }
    return out;
}

bool isPunctuationToken(std::string_view token) {
    bool letters = false;
    bool wordMarks = false;  // apostrophes and hyphens: part of a word when letters are near
    bool marks = false;
    for (size_t pos = 0; pos < token.size();) {
        size_t length = 1;
        const char32_t c = utf8::DecodeAt(token, pos, length);
        const bool invalid = c == utf8::kReplacementCharacter && length == 1;
        pos += length;
        if (invalid) {
            // A piece of a character that other tokens complete: it tells nothing by itself.
            continue;
        }
        if (c == U'\'' || c == U'\u2019' || c == U'-') {
            wordMarks = true;
            continue;
        }
        switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
            case UTF8PROC_CATEGORY_LU:
            case UTF8PROC_CATEGORY_LL:
            case UTF8PROC_CATEGORY_LT:
            case UTF8PROC_CATEGORY_LM:
            case UTF8PROC_CATEGORY_LO:
                letters = true;
                break;
            case UTF8PROC_CATEGORY_PC:
            case UTF8PROC_CATEGORY_PD:
            case UTF8PROC_CATEGORY_PS:
            case UTF8PROC_CATEGORY_PE:
            case UTF8PROC_CATEGORY_PI:
            case UTF8PROC_CATEGORY_PF:
            case UTF8PROC_CATEGORY_PO:
            case UTF8PROC_CATEGORY_SM:
            case UTF8PROC_CATEGORY_SC:
            case UTF8PROC_CATEGORY_SK:
            case UTF8PROC_CATEGORY_SO:
                marks = true;
                break;
            default:
                break;
        }
    }
    return marks || (wordMarks && !letters);
}

std::string engineLanguage(std::string_view dictationLanguage) {
    const bool czech = dictationLanguage.size() >= 2 &&
                       (dictationLanguage[0] == 'c' || dictationLanguage[0] == 'C') &&
                       (dictationLanguage[1] == 's' || dictationLanguage[1] == 'S') &&
                       (dictationLanguage.size() == 2 || dictationLanguage[2] == '-' ||
                        dictationLanguage[2] == '_');
    return czech ? "cs" : "en";
}

int audioContext(size_t samples, std::chrono::milliseconds margin) {
    if (margin.count() < 0) {
        return 0;
    }
    const double seconds =
        static_cast<double>(samples) / kSampleRate + static_cast<double>(margin.count()) / 1000.0;
    const int positions = static_cast<int>(std::ceil(seconds * kPositionsPerSecond));
    const int rounded = (positions + 31) / 32 * 32;
    return rounded >= 30 * kPositionsPerSecond ? 0 : rounded;
}

int maxTokens(size_t samples) {
    // Quick Czech speech is about 8 tokens a second; twice that, and some room for a short one.
    const double seconds = static_cast<double>(samples) / kSampleRate;
    return std::min(220, 16 + static_cast<int>(std::ceil(seconds * 16)));
}

bool isSilent(const std::vector<int16_t>& samples) {
    return std::all_of(samples.begin(), samples.end(),
                       [](int16_t s) { return std::abs(static_cast<int>(s)) <= kSilentPeak; });
}

std::string keptText(const std::vector<EngineSegment>& segments, float dropNoSpeech) {
    std::string joined;
    for (const EngineSegment& s : segments) {
        if (s.noSpeech >= dropNoSpeech) {
            continue;
        }
        joined += s.text;
    }
    const std::string clean = utf8::SanitizeUtf8(joined);
    // One space between words, none at the ends: segments come with a leading space each.
    std::string out;
    bool space = false;
    for (char c : clean) {
        if (isSpace(c)) {
            space = !out.empty();
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        out += c;
    }
    return out;
}

}  // namespace parlova::local_internal
