#pragma once

// A stand-in for the recognition itself: it is taught a set of phrases (their exact audio and
// their words) and answers a request, like the real service, from the first seconds of the
// request only. A phrase counts in the request in which it begins, so a phrase that a cut splits
// is heard once, and phrases come out in the order they were spoken.
//
//   PhraseListener listener(phrases);             // audio and words of each phrase
//   stub.SetResponder(listener.Responder());      // or listener.Transcribe(body) by hand
//
// The audio must arrive as it was played, sample for sample, as it does through the virtual
// microphone (a block lost here and there on a loaded machine does no harm).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/speech/speech_stub.h"

namespace parlova {

class PhraseListener {
public:
    struct Phrase {
        std::vector<int16_t> audio;  // 16 kHz mono
        std::string words;
    };

    explicit PhraseListener(std::vector<Phrase> phrases,
                            std::chrono::milliseconds heard = std::chrono::seconds(10));

    // The words of the phrases that begin in the first `heard` of the request body (16-bit
    // little-endian samples at 16 kHz), in spoken order, joined with spaces.
    std::string Transcribe(const std::string& body) const;

    // Answers each request with Transcribe's words; `decorate` may change the answer (fail it,
    // hold it) before it goes. Copies the listener: it may outlive this object.
    std::function<StubAnswer(const StubRequest&)> Responder(
        std::function<void(const StubRequest&, StubAnswer&)> decorate = {}) const;

private:
    std::vector<Phrase> phrases_;
    size_t heardSamples_;
};

}  // namespace parlova
