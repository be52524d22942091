#include "text/text_processor.h"

namespace parlova {

std::string TextProcessor::Process(std::string_view text, std::string_view) const {
    return std::string(text);
}

std::string TextProcessor::postProcessCzech(std::string_view text) const {
    return std::string(text);
}

}  // namespace parlova
