#include "tests/support/speech/phrase_listener.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace parlova {

namespace {

constexpr size_t kRate = 16000;
// A phrase is found by any stretch of this length taken from it, so that a block lost at its
// beginning does not hide it.
constexpr size_t kStretch = kRate / 10;
constexpr size_t kStep = kRate / 50;
// Occurrences whose starts lie closer than this are one (a lost block shifts a start a little).
constexpr size_t kSameStart = kRate / 2;

uint64_t keyAt(const int16_t* s) {
    uint64_t key = 0;
    for (int i = 0; i < 4; ++i) {
        key = key << 16 | static_cast<uint16_t>(s[i]);
    }
    return key;
}

bool quiet(const int16_t* s) {
    return std::all_of(s, s + 4, [](int16_t v) { return std::abs(v) < 16; });
}

}  // namespace

PhraseListener::PhraseListener(std::vector<Phrase> phrases, std::chrono::milliseconds heard)
    : phrases_(std::move(phrases)),
      heardSamples_(static_cast<size_t>(heard.count()) * kRate / 1000) {}

std::string PhraseListener::Transcribe(const std::string& body) const {
    std::vector<int16_t> samples(body.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(body[2 * i]) |
                                          static_cast<uint8_t>(body[2 * i + 1]) << 8);
    }
    // Where each run of four samples occurs, so that a stretch is looked up, not searched for.
    std::unordered_map<uint64_t, std::vector<size_t>> where;
    for (size_t i = 0; i + 4 <= samples.size(); ++i) {
        if (!quiet(&samples[i])) {
            where[keyAt(&samples[i])].push_back(i);
        }
    }

    std::vector<std::pair<size_t, const std::string*>> heard;  // start, words
    for (const Phrase& phrase : phrases_) {
        const std::vector<int16_t>& audio = phrase.audio;
        std::vector<long> starts;
        for (size_t o = 0; o + kStretch <= audio.size(); o += kStep) {
            if (quiet(&audio[o])) {
                continue;
            }
            auto it = where.find(keyAt(&audio[o]));
            if (it == where.end()) {
                continue;
            }
            for (size_t p : it->second) {
                if (p + kStretch > samples.size() ||
                    !std::equal(audio.begin() + static_cast<long>(o),
                                audio.begin() + static_cast<long>(o + kStretch),
                                samples.begin() + static_cast<long>(p))) {
                    continue;
                }
                const long start = static_cast<long>(p) - static_cast<long>(o);
                const bool known = std::any_of(starts.begin(), starts.end(), [&](long s) {
                    return std::labs(s - start) < static_cast<long>(kSameStart);
                });
                if (!known) {
                    starts.push_back(start);
                }
            }
        }
        for (long start : starts) {
            // A phrase that began before this request was heard in an earlier one; one that
            // begins after the first seconds is not heard at all.
            if (start >= -static_cast<long>(kStep) && start < static_cast<long>(heardSamples_)) {
                heard.emplace_back(static_cast<size_t>(std::max(start, 0L)), &phrase.words);
            }
        }
    }
    std::sort(heard.begin(), heard.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string words;
    for (const auto& [start, text] : heard) {
        words.append(words.empty() ? "" : " ").append(*text);
    }
    return words;
}

std::function<StubAnswer(const StubRequest&)> PhraseListener::Responder(
    std::function<void(const StubRequest&, StubAnswer&)> decorate) const {
    return [self = *this, decorate = std::move(decorate)](const StubRequest& request) {
        StubAnswer answer = TranscriptAnswer(self.Transcribe(request.body));
        if (decorate) {
            decorate(request, answer);
        }
        return answer;
    };
}

}  // namespace parlova
