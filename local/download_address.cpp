// Which addresses a model download may use.

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "local/store_internal.h"

namespace parlova::local_internal {

namespace {

struct UrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
    void operator()(char* s) const { curl_free(s); }
};

}  // namespace

bool isLoopbackHost(std::string host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    for (char& c : host) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (host == "localhost") {
        return true;
    }
    unsigned char v4[4];
    if (inet_pton(AF_INET, host.c_str(), v4) == 1) {
        return v4[0] == 127;
    }
    unsigned char v6[16];
    if (inet_pton(AF_INET6, host.c_str(), v6) == 1) {
        static const unsigned char kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return std::memcmp(v6, kOne, 16) == 0;
    }
    return false;
}

Result<Address> checkAddress(const std::string& url) {
    auto fail = [&](const std::string& why) -> Result<Address> {
        return {{}, Error{why, ErrorKind::Settings}};
    };
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return fail("The model address \"" + url.substr(0, 200) + "\" is not a valid URL");
    }
    auto part = [&](CURLUPart which) {
        char* raw = nullptr;
        std::string value;
        if (curl_url_get(u.get(), which, &raw, 0) == CURLUE_OK && raw) {
            value = raw;
        }
        std::unique_ptr<char, UrlDeleter> owned(raw);
        return value;
    };
    Address a;
    a.url = url;
    const std::string scheme = part(CURLUPART_SCHEME);
    a.loopback = isLoopbackHost(part(CURLUPART_HOST));
    const std::string port = part(CURLUPART_PORT);
    a.shown = scheme + "://" + part(CURLUPART_HOST) + (port.empty() ? "" : ":" + port) +
              part(CURLUPART_PATH);
    if (scheme != "https" && !(scheme == "http" && a.loopback)) {
        return fail("The model address " + a.shown +
                    " must start with https:// (plain http is allowed only for this computer)");
    }
    return {a, {}};
}

}  // namespace parlova::local_internal
