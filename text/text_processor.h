#pragma once

#include <string>
#include <string_view>

namespace parlova {

// Turns a raw transcript into finished text: spoken commands become characters, Czech gets its
// typography, sentences and lines get capitals. Stateless and safe to share between threads.
class TextProcessor {
public:
    std::string Process(std::string_view text, std::string_view language) const;
    std::string postProcessCzech(std::string_view text) const;
};

}  // namespace parlova
