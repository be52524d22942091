#include "speech/google_stt.h"

#include <curl/curl.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "speech/shown_body.h"
#include "speech/speech_answer.h"
#include "speech/speech_redact.h"
#include "speech/speech_settings.h"

namespace parlova {

namespace {

constexpr char kRecognizePath[] = "/speech-api/v2/recognize";

// How often a waiting request looks at the cancel flag when nothing arrives from the network.
// libcurl's own idle wake-ups come only once a second, too slow for a window that is closing.
constexpr int kCancelPollMs = 50;

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
    void operator()(curl_slist* h) const { curl_slist_free_all(h); }
    void operator()(char* s) const { curl_free(s); }
};
using EasyPtr = std::unique_ptr<CURL, CurlDeleter>;
using UrlPtr = std::unique_ptr<CURLU, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, CurlDeleter>;
using CurlStr = std::unique_ptr<char, CurlDeleter>;

// A multi handle with its one easy handle attached; detaches before either is freed.
class MultiTransfer {
public:
    explicit MultiTransfer(CURL* handle) : easy(handle), multi(curl_multi_init()) {
        if (multi) {
            attached = curl_multi_add_handle(multi, handle) == CURLM_OK;
        }
    }
    ~MultiTransfer() {
        if (attached) {
            curl_multi_remove_handle(multi, easy);
        }
        if (multi) {
            curl_multi_cleanup(multi);
        }
    }
    MultiTransfer(const MultiTransfer&) = delete;
    MultiTransfer& operator=(const MultiTransfer&) = delete;

    bool ok() const { return attached; }
    CURLM* get() const { return multi; }

private:
    CURL* easy;
    CURLM* multi;
    bool attached = false;
};

// --- the request -----------------------------------------------------------------------------

// Form encoding of a query component: letters, digits and -_.~ stay, a space becomes '+', every
// other byte is %XX in upper case.
std::string formEncode(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// The service expects its four pairs sorted by key.
std::string buildQuery(std::string_view key, std::string_view language) {
    return "client=chromium&key=" + formEncode(key) + "&lang=" + formEncode(language) +
           "&output=json";
}

// The request body: raw 16-bit little-endian PCM. On a little-endian machine the samples in
// memory already are exactly these bytes, so they are sent as they lie, without a copy of up to
// tens of megabytes; elsewhere the bytes are swapped into `storage`.
std::string_view bodyBytes(const std::vector<int16_t>& samples, std::string& storage) {
    if constexpr (std::endian::native == std::endian::little) {
        return {reinterpret_cast<const char*>(samples.data()), samples.size() * 2};
    } else {
        storage.resize(samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto v = static_cast<uint16_t>(samples[i]);
            storage[2 * i] = static_cast<char>(v & 0xFF);
            storage[2 * i + 1] = static_cast<char>(v >> 8);
        }
        return storage;
    }
}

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
        while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])) && digits < 5) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
            v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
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

// Loopback: 127.0.0.0/8, ::1 and the name localhost (which libcurl resolves to loopback by
// itself, without asking the resolver).
bool isLoopbackHost(std::string_view host) {
    std::string lower(host);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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

struct Target {
    std::string url;         // with the query, for libcurl only
    std::string urlNoQuery;  // for error texts
    bool loopback = false;
    bool https = false;
};

std::string curlUrlPart(CURLU* u, CURLUPart part, bool* present = nullptr) {
    char* raw = nullptr;
    const CURLUcode rc = curl_url_get(u, part, &raw, 0);
    CurlStr owned(raw);
    if (present) {
        *present = rc == CURLUE_OK;
    }
    return rc == CURLUE_OK && raw ? std::string(raw) : std::string();
}

Result<Target> resolveTarget(const SpeechSettings& s, const std::string& query) {
    const std::string where =
        s.endpointSource == "default" ? std::string() : " (set in " + s.endpointSource + ")";
    const std::string intro = "The speech service endpoint \"" + s.endpoint + "\"" + where;
    auto fail = [&](const std::string& why) -> Result<Target> {
        return {{}, Error{intro + " " + why}};
    };

    UrlPtr u(curl_url());
    if (!u) {
        return {{}, Error{"Out of memory"}};
    }
    const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, s.endpoint.c_str(), 0);
    if (rc != CURLUE_OK) {
        return fail(std::string("is not a valid URL (") + curl_url_strerror(rc) +
                    "); expected https://host or https://host:port");
    }
    const std::string scheme = curlUrlPart(u.get(), CURLUPART_SCHEME);
    if (scheme != "https" && scheme != "http") {
        return fail("must start with https://");
    }
    bool hasUser = false, hasQuery = false, hasFragment = false;
    curlUrlPart(u.get(), CURLUPART_USER, &hasUser);
    curlUrlPart(u.get(), CURLUPART_QUERY, &hasQuery);
    curlUrlPart(u.get(), CURLUPART_FRAGMENT, &hasFragment);
    const std::string path = curlUrlPart(u.get(), CURLUPART_PATH);
    if (hasUser || hasQuery || hasFragment || (!path.empty() && path != "/")) {
        return fail(
            "must be only a scheme, a host and optionally a port, such as "
            "https://www.google.com; the request path is added by Parlova");
    }
    Target t;
    t.https = scheme == "https";
    t.loopback = isLoopbackHost(curlUrlPart(u.get(), CURLUPART_HOST));
    if (!t.https && !t.loopback) {
        // The key travels in the query: in clear it would be readable on every hop.
        return fail(
            "uses plain http://, which is allowed only for a service on this computer "
            "(localhost, 127.x.x.x, ::1); use https://");
    }
    if (curl_url_set(u.get(), CURLUPART_PATH, kRecognizePath, 0) != CURLUE_OK) {
        return {{}, Error{"Out of memory"}};
    }
    t.urlNoQuery = curlUrlPart(u.get(), CURLUPART_URL);
    if (t.urlNoQuery.empty()) {
        return fail("is not a valid URL");
    }
    // Joined by hand: setting the query through the URL API would turn the upper-case hex
    // digits of the form encoding into lower case.
    t.url = t.urlNoQuery + "?" + query;
    return {std::move(t), {}};
}

// --- the response ----------------------------------------------------------------------------

// Phrases of the IANA status code registry, for answers that carry none of their own (HTTP/2
// and later have no reason phrase on the wire).
constexpr std::pair<long, std::string_view> kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

std::string_view standardReason(long code) {
    for (const auto& [c, phrase] : kReasonPhrases) {
        if (c == code) {
            return phrase;
        }
    }
    return {};
}

constexpr std::string_view kWhitespace = " \t\r\n\v\f";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(kWhitespace) - first + 1);
}

// What the answer said so far. libcurl hands every header line to onHeader, interim 1xx answers
// (such as 100 Continue) and a proxy's CONNECT answer included, so each status line starts the
// record afresh and only the final one survives.
struct Exchange {
    const std::atomic<bool>* cancel = nullptr;
    std::string body;
    long status = 0;
    int major = 0;  // HTTP major version of the status line
    std::string reason;
    bool headersDone = false;
    bool tooLarge = false;  // the body went past kMaxAnswerBytes and the transfer was ended

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// libcurl calls back from C: nothing may be thrown through it, so a failed allocation ends the
// transfer (returning a short count) instead.
size_t onHeader(char* data, size_t size, size_t count, void* user) try {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (line.substr(0, 5) == "HTTP/") {
        ex->headersDone = false;
        ex->status = 0;
        ex->reason.clear();
        const auto sp = line.find(' ');
        const std::string_view version = line.substr(5, sp == std::string_view::npos ? 0 : sp - 5);
        ex->major = version.empty() ? 0 : version.front() - '0';
        if (sp != std::string_view::npos) {
            std::string_view rest = line.substr(sp + 1);
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            long code = 0;
            size_t digits = 0;
            while (digits < rest.size() && digits < 3 && rest[digits] >= '0' &&
                   rest[digits] <= '9') {
                code = code * 10 + (rest[digits] - '0');
                ++digits;
            }
            if (digits == 3) {
                ex->status = code;
                ex->reason = std::string(trim(rest.substr(3)));
            }
        }
    } else if (trim(line).empty() && ex->status >= 200) {
        ex->headersDone = true;
    }
    return n;
} catch (...) {
    return 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) try {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (n > kMaxAnswerBytes - ex->body.size()) {
        // Keep what fits, for an error answer's text, and end the transfer.
        ex->body.append(data, kMaxAnswerBytes - ex->body.size());
        ex->tooLarge = true;
        return 0;
    }
    ex->body.append(data, n);
    return n;
} catch (...) {
    return 0;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(user)->cancelled() ? 1 : 0;
}

// "403 Forbidden": the server's own phrase where HTTP/1.x gave one, else the registry's, else
// just the number.
std::string statusText(long code, const Exchange& ex) {
    std::string text = std::to_string(code);
    std::string_view phrase;
    if (ex.major == 1 && ex.status == code && !ex.reason.empty()) {
        phrase = ex.reason;
    } else {
        phrase = standardReason(code);
    }
    if (!phrase.empty()) {
        text += ' ';
        text += phrase;
    }
    return text;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return;
    }
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

std::once_flag initOnce;
CURLcode initResult = CURLE_OK;

}  // namespace

void InitSpeechClient() {
    // curl_global_init must run once before any other libcurl call; call_once makes concurrent
    // first dictations wait for the one that does it. There is deliberately no matching
    // curl_global_cleanup: workers may still be inside libcurl while the process ends.
    std::call_once(initOnce, [] { initResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
}

GoogleSTT NewGoogleSTT(std::string language) {
    return GoogleSTT{std::move(language)};
}

Result<std::string> GoogleSTT::Transcribe(const std::vector<int16_t>& samples, int64_t sampleRate,
                                          const std::atomic<bool>* cancel) const {
    InitSpeechClient();
    if (initResult != CURLE_OK) {
        return {{},
                Error{std::string("Cannot initialise the HTTP library: ") +
                      curl_easy_strerror(initResult)}};
    }

    auto [settings, settingsErr] = LoadSpeechSettings();
    if (settingsErr) {
        return {{}, settingsErr};
    }
    const std::string& key = settings.apiKey;
    // Every text that leaves this function goes through here.
    auto failure = [&](std::string message, ErrorKind kind = ErrorKind::Failure,
                       int status = 0) -> Result<std::string> {
        return {{}, Error{RedactSecret(message, key), kind, status}};
    };

    if (key.empty()) {
        const std::string file = settings.configPath.empty()
                                     ? std::string("parlova.conf in your configuration folder")
                                     : settings.configPath;
        return failure(
            "No API key for the speech service. Set the environment variable "
            "PARLOVA_API_KEY, or put a line api_key=YOUR_KEY into " +
            file + ".");
    }
    if (sampleRate <= 0) {
        return failure("Invalid sample rate " + std::to_string(sampleRate));
    }

    // Not a structured binding: the lambdas below capture it, which clang 14 does not allow.
    auto resolved = resolveTarget(settings, buildQuery(key, language));
    if (resolved.error) {
        return failure(resolved.error.message);
    }
    const Target target = std::move(resolved.value);
    const bool useCaFile = target.https && !settings.caFile.empty();
    if (useCaFile && !std::ifstream(settings.caFile, std::ios::binary)) {
        return failure("Cannot read the CA certificate file " + settings.caFile + " (set in " +
                       settings.caFileSource + ")");
    }

    std::string bodyStorage;
    const std::string_view body = bodyBytes(samples, bodyStorage);
    const std::string contentType = "Content-Type: audio/l16; rate=" + std::to_string(sampleRate);

    Exchange ex;
    ex.cancel = cancel;
    if (ex.cancelled()) {
        return failure(kTranscribeCancelled, ErrorKind::Cancelled);
    }

    EasyPtr easy(curl_easy_init());
    if (!easy) {
        return failure("Cannot create an HTTP client");
    }
    SlistPtr headers(curl_slist_append(nullptr, contentType.c_str()));
    // libcurl would add "Expect: 100-continue" to a body over 1 MB and then wait for an interim
    // answer that not every server sends; an empty value removes the header.
    curl_slist* more = headers ? curl_slist_append(headers.get(), "Expect:") : nullptr;
    if (!more) {
        return failure("Out of memory");
    }

    const TransferLimits limits = CurrentTransferLimits();
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, target.url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // An empty recording still needs a valid pointer: libcurl reads it as "no body" only
    // together with the size.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // A redirect would carry the key, which is part of the URL, to wherever it points; it is
    // reported as an answer other than 200 instead.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (useCaFile) {
        curl_easy_setopt(h, CURLOPT_CAINFO, settings.caFile.c_str());
    }
    if (target.loopback) {
        // A local service is reached directly: a proxy would get the key in clear.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    }
    // Signals cannot be used for timeouts in a program with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.stallBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTime.count()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    // The multi interface drives the one transfer so that the cancel flag is looked at several
    // times a second even while nothing moves on the network.
    CURLcode result = CURLE_OK;
    {
        MultiTransfer multi(h);
        if (!multi.ok()) {
            return failure("Cannot create an HTTP client");
        }
        for (;;) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi.get(), &running);
            if (mc == CURLM_OK && running == 0) {
                break;
            }
            if (ex.cancelled()) {
                return failure(kTranscribeCancelled, ErrorKind::Cancelled);
            }
            if (mc == CURLM_OK) {
                mc = curl_multi_poll(multi.get(), nullptr, 0, kCancelPollMs, nullptr);
            }
            if (mc != CURLM_OK) {
                return failure("Post \"" + target.urlNoQuery + "\": " + curl_multi_strerror(mc),
                               ErrorKind::Transport);
            }
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                result = msg->data.result;
            }
        }
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && ex.cancelled()) {
        return failure(kTranscribeCancelled, ErrorKind::Cancelled);
    }

    auto transportError = [&]() {
        std::string detail = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(result);
        while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) {
            detail.pop_back();
        }
        // libcurl may quote the URL it was given; the query carries the key.
        replaceAll(detail, target.url, target.urlNoQuery);
        return failure("Post \"" + target.urlNoQuery + "\": " + detail, ErrorKind::Transport);
    };

    if (!ex.headersDone) {
        if (result == CURLE_OK) {
            // Cannot happen with a complete exchange; guard against reporting it as success.
            return failure("Post \"" + target.urlNoQuery + "\": incomplete answer",
                           ErrorKind::Transport);
        }
        return transportError();
    }
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200) {
        // Whatever part of the body arrived explains the failure best; a broken read of it
        // does not change the outcome. Its start is enough: redacted first, then cut.
        return failure(
            "API Error: " + statusText(code, ex) + " - " + ShownBody(RedactSecret(ex.body, key)),
            ErrorKind::HttpStatus, static_cast<int>(code));
    }
    if (ex.tooLarge) {
        return failure("The speech service's answer is larger than " +
                       std::to_string(kMaxAnswerBytes >> 20) + " MB; it was not read to the end");
    }
    if (result != CURLE_OK) {
        return transportError();
    }
    return {RedactSecret(FirstTranscript(ex.body), key), {}};
}

}  // namespace parlova
