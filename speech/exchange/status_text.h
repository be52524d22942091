#pragma once

// The texts of an HTTP answer's status and headers as error messages name them. Internal to the
// speech module.

#include <string>
#include <string_view>

namespace parlova {

// The registry's reason phrase for an HTTP status code ("Forbidden" for 403); empty for a code
// it does not list.
std::string_view StandardReason(long code);

// Whether two header names are the same, ignoring ASCII case.
bool SameHeaderName(std::string_view a, std::string_view b);

// Whether an answer's Content-Encoding is one Parlova did not ask for (it asks for none, so
// anything but "identity").
bool ForeignEncoding(std::string_view encoding);

// An encoding name as the server sent it, for an error text: short and printable.
std::string ShownEncoding(std::string_view name);

}  // namespace parlova
