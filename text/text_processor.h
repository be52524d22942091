#pragma once

#include <string>
#include <string_view>

namespace parlova {

// Turns a raw transcript into finished text: spoken commands ("tečka", "question mark") become
// characters, Czech gets its typography, sentences and lines get capitals. Stateless; one
// instance may be shared by any number of threads.
class TextProcessor {
public:
    // text: the transcript in UTF-8 (bytes that are not UTF-8 come out as U+FFFD); language:
    // "cs-CZ" selects Czech typography, any other code the English path. The result is empty
    // exactly when the text is.
    std::string Process(std::string_view text, std::string_view language) const;

    // The Czech step of Process on its own: no space before . , ? ! : ; and one after them,
    // „…“ for quotations and ‚…‘ for nested ones.
    std::string postProcessCzech(std::string_view text) const;
};

}  // namespace parlova
