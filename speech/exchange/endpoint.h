#pragma once

// Where a request goes: the endpoint setting checked and turned into the request URL. Internal
// to the speech module.

#include <string>
#include <string_view>

#include "common/error.h"
#include "speech/speech_service.h"

namespace parlova {

struct Target {
    std::string url;  // the endpoint with the service's path appended, no query
    bool loopback = false;
    bool https = false;
};

// The endpoint (DefaultEndpoint(service) when empty) with `path` appended. The web speech
// endpoint is a scheme, a host and optionally a port; the others may carry a path of their own
// (a base URL such as https://api.openai.com/v1). Plain http is refused unless the host is this
// computer. `source` names where the endpoint was set, for the error text; empty for none. A
// refusal is an ErrorCause::BadSetting error naming the setting "endpoint".
Result<Target> ResolveEndpoint(ServiceKind service, const std::string& endpoint,
                               std::string_view source, std::string_view path);

// 127.0.0.0/8, every spelling of ::1 (in brackets, as in a URL) and the name localhost.
bool IsLoopbackHost(std::string_view host);

}  // namespace parlova
