#include "speech/google_stt.h"

namespace parlova {

GoogleSTT NewGoogleSTT(std::string language) { return GoogleSTT{std::move(language)}; }

Result<std::string> GoogleSTT::Transcribe(const std::vector<int16_t>&, int64_t) const {
    return {{}, Error{"not implemented"}};
}

}  // namespace parlova
