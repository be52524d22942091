#include "speech/exchange/endpoint.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/hex.h"
#include "speech/speech_settings.h"
#include "config/settings.h"

namespace parlova {

namespace {

struct UrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
    void operator()(char* s) const { curl_free(s); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using CurlStr = std::unique_ptr<char, UrlDeleter>;

bool parseIPv4(std::string_view s, uint8_t out[4]) {
    int part = 0;
    size_t i = 0;
    while (part < 4) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') {
            return false;
        }
        unsigned v = 0;
        size_t digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 4) {
            v = v * 10 + static_cast<unsigned>(s[i] - '0');
            ++i;
            ++digits;
        }
        if (v > 255) {
            return false;
        }
        out[part++] = static_cast<uint8_t>(v);
        if (part < 4) {
            if (i >= s.size() || s[i] != '.') {
                return false;
            }
            ++i;
        }
    }
    return i == s.size();
}

// True for every spelling of ::1 ("::1", "0:0:0:0:0:0:0:1", "0::1", ...).
bool isIPv6Loopback(std::string_view s) {
    std::vector<unsigned> head, tail;
    bool gap = false;
    size_t i = 0;
    if (s.substr(0, 2) == "::") {
        gap = true;
        i = 2;
    }
    while (i < s.size()) {
        unsigned v = 0;
        size_t digits = 0;
        while (i < s.size() && HexDigitValue(s[i]) >= 0 && digits < 5) {
            v = v * 16 + static_cast<unsigned>(HexDigitValue(s[i]));
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 4) {
            return false;
        }
        (gap ? tail : head).push_back(v);
        if (i == s.size()) {
            break;
        }
        if (s[i] != ':') {
            return false;
        }
        ++i;
        if (i < s.size() && s[i] == ':') {
            if (gap) {
                return false;
            }
            gap = true;
            ++i;
        } else if (i == s.size()) {
            return false;
        }
    }
    const size_t groups = head.size() + tail.size();
    if (groups > 8 || (!gap && groups != 8) || (gap && groups == 8)) {
        return false;
    }
    std::vector<unsigned> all = head;
    all.resize(8 - tail.size(), 0);
    all.insert(all.end(), tail.begin(), tail.end());
    return std::all_of(all.begin(), all.end() - 1, [](unsigned g) { return g == 0; }) &&
           all.back() == 1;
}

std::string urlPart(CURLU* u, CURLUPart part, bool* present = nullptr) {
    char* raw = nullptr;
    const CURLUcode rc = curl_url_get(u, part, &raw, 0);
    CurlStr owned(raw);
    if (present) {
        *present = rc == CURLUE_OK;
    }
    return rc == CURLUE_OK && raw ? std::string(raw) : std::string();
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
    std::string lower(host);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // libcurl resolves the name localhost to loopback by itself, without asking the resolver.
    if (lower == "localhost") {
        return true;
    }
    uint8_t v4[4];
    if (parseIPv4(lower, v4)) {
        return v4[0] == 127;
    }
    if (lower.size() > 2 && lower.front() == '[' && lower.back() == ']') {
        return isIPv6Loopback(std::string_view(lower).substr(1, lower.size() - 2));
    }
    return false;
}

Result<Target> ResolveEndpoint(ServiceKind service, const std::string& endpoint,
                               std::string_view source, std::string_view path) {
    const std::string value = endpoint.empty() ? std::string(DefaultEndpoint(service)) : endpoint;
    const std::string where =
        source.empty() ? std::string() : " (set in " + std::string(source) + ")";
    const std::string intro = "The speech service endpoint \"" + ShownSetting(value) + "\"" + where;
    auto fail = [&](const std::string& why) -> Result<Target> {
        return {{},
                Error{intro + " " + why, ErrorKind::Settings, 0, ErrorCause::BadSetting,
                      std::string(SettingName(SettingKey::Endpoint))}};
    };
    const bool baseOnly = service == ServiceKind::WebSpeech;
    const char* shape = baseOnly ? "https://host or https://host:port" : "https://host/path";

    UrlPtr u(curl_url());
    if (!u) {
        return {{}, Error{"Out of memory"}};
    }
    const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, value.c_str(), 0);
    if (rc != CURLUE_OK) {
        return fail(std::string("is not a valid URL (") + curl_url_strerror(rc) + "); expected " +
                    shape);
    }
    const std::string scheme = urlPart(u.get(), CURLUPART_SCHEME);
    if (scheme != "https" && scheme != "http") {
        return fail("must start with https://");
    }
    bool hasUser = false, hasQuery = false, hasFragment = false;
    urlPart(u.get(), CURLUPART_USER, &hasUser);
    urlPart(u.get(), CURLUPART_QUERY, &hasQuery);
    urlPart(u.get(), CURLUPART_FRAGMENT, &hasFragment);
    std::string basePath = urlPart(u.get(), CURLUPART_PATH);
    const bool extraPath = baseOnly && !basePath.empty() && basePath != "/";
    if (hasUser || hasQuery || hasFragment || extraPath) {
        return fail(baseOnly ? "must be only a scheme, a host and optionally a port, such as "
                               "https://www.google.com; the request path is added by Parlova"
                             : "must be a plain URL without user name, query or fragment, "
                               "such as " +
                                   std::string(DefaultEndpoint(service)));
    }
    Target t;
    t.https = scheme == "https";
    t.loopback = IsLoopbackHost(urlPart(u.get(), CURLUPART_HOST));
    if (!t.https && !t.loopback) {
        // The key would be readable on every hop of the way.
        return fail(
            "uses plain http://, which is allowed only for a service on this computer "
            "(localhost, 127.x.x.x, ::1); use https://");
    }
    while (!basePath.empty() && basePath.back() == '/') {
        basePath.pop_back();
    }
    const std::string fullPath = basePath + std::string(path);
    if (curl_url_set(u.get(), CURLUPART_PATH, fullPath.c_str(), 0) != CURLUE_OK) {
        return {{}, Error{"Out of memory"}};
    }
    t.url = urlPart(u.get(), CURLUPART_URL);
    if (t.url.empty()) {
        return fail("is not a valid URL");
    }
    return {std::move(t), {}};
}

}  // namespace parlova
