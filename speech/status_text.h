#pragma once

#include <string_view>

namespace parlova {

// The registry's reason phrase for an HTTP status code ("Forbidden" for 403); empty for a code
// it does not list.
std::string_view StandardReason(long code);

}  // namespace parlova
