#include "speech/http_exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>

#include "speech/shown_body.h"
#include "speech/speech_settings.h"
#include "speech/speech_answer.h"
#include "speech/speech_redact.h"
#include "speech/speech_text.h"
#include "speech/status_text.h"
#include "speech/transfer_watch.h"

namespace parlova {

namespace {

// How often a waiting request looks at the cancel flag when nothing arrives from the network.
// libcurl's own idle wake-ups come only once a second, too slow for a window that is closing.
constexpr int kCancelPollMs = 50;

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(curl_slist* h) const { curl_slist_free_all(h); }
};
using EasyPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, CurlDeleter>;

// A multi handle with its one easy handle attached; detaches before either is freed.
class MultiTransfer {
public:
    explicit MultiTransfer(CURL* easy) : easy_(easy), multi_(curl_multi_init()) {
        if (multi_) {
            attached_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
        }
    }
    ~MultiTransfer() {
        if (attached_) {
            curl_multi_remove_handle(multi_, easy_);
        }
        if (multi_) {
            curl_multi_cleanup(multi_);
        }
    }
    MultiTransfer(const MultiTransfer&) = delete;
    MultiTransfer& operator=(const MultiTransfer&) = delete;

    bool ok() const { return attached_; }
    CURLM* get() const { return multi_; }

private:
    CURL* easy_;
    CURLM* multi_;
    bool attached_ = false;
};

// What the answer said so far. libcurl hands every header line to onHeader, interim 1xx answers
// (such as 100 Continue) and a proxy's CONNECT answer included, so each status line starts the
// record afresh and only the final one survives.
struct Exchange {
    const std::atomic<bool>* cancel = nullptr;
    std::string body;
    long status = 0;
    int major = 0;  // HTTP major version of the status line
    std::string reason;
    // The answer's Content-Encoding; Parlova asks for none, so any but "identity" is foreign.
    std::string encoding;
    bool headersDone = false;
    uint64_t received = 0;  // header and body bytes, for the stall rule
    bool tooLarge = false;  // the body went past kMaxAnswerBytes and the transfer was ended

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// libcurl calls back from C: nothing may be thrown through it, so a failed allocation ends the
// transfer (returning a short count) instead.
size_t onHeader(char* data, size_t size, size_t count, void* user) try {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    ex->received += n;
    if (line.substr(0, 5) == "HTTP/") {
        ex->headersDone = false;
        ex->status = 0;
        ex->reason.clear();
        ex->encoding.clear();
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
                ex->reason = std::string(speech_text::trim(rest.substr(3)));
            }
        }
    } else if (speech_text::isBlank(line) && ex->status >= 200) {
        ex->headersDone = true;
    } else if (const auto colon = line.find(':');
               colon != std::string_view::npos &&
               SameHeaderName(speech_text::trim(line.substr(0, colon)), "Content-Encoding")) {
        ex->encoding = std::string(speech_text::trim(line.substr(colon + 1)));
    }
    return n;
} catch (...) {
    return 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) try {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    ex->received += n;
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
        phrase = StandardReason(code);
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

Error ServiceError(std::string message, std::string_view secret, ErrorKind kind) {
    return Error{RedactSecret(message, secret), kind};
}

Error ApiError(const HttpAnswer& answer, std::string_view shown, std::string_view secret) {
    // The start of the body explains the failure; a service may send megabytes, which only swamp
    // the text area. Redacted first, then cut, so a key that straddles the cut leaves no piece.
    return Error{RedactSecret("API Error: " + answer.statusText + " - " +
                                  ShownBody(RedactSecret(shown, secret)),
                              secret),
                 ErrorKind::HttpStatus, static_cast<int>(answer.status)};
}

Result<HttpAnswer> PostRequest(const HttpPost& request) {
    auto failure = [&](std::string message,
                       ErrorKind kind = ErrorKind::Failure) -> Result<HttpAnswer> {
        return {{}, ServiceError(std::move(message), request.secret, kind)};
    };
    InitSpeechClient();
    if (initResult != CURLE_OK) {
        return failure(std::string("Cannot initialise the HTTP library: ") +
                       curl_easy_strerror(initResult));
    }
    const bool https = request.url.rfind("https:", 0) == 0;
    const bool useCaFile = https && !request.caFile.empty();
    if (useCaFile && !std::ifstream(request.caFile, std::ios::binary)) {
        const std::string where =
            request.caFileSource.empty() ? std::string() : " (set in " + request.caFileSource + ")";
        return failure(
            "Cannot read the CA certificate file " + ShownSetting(request.caFile) + where,
            ErrorKind::Settings);
    }

    // Every transport error starts so; an endpoint of megabytes is quoted short.
    const std::string posting = "Post \"" + ShownSetting(request.shownUrl) + "\": ";
    Exchange ex;
    ex.cancel = request.cancel;
    if (ex.cancelled()) {
        return failure(kTranscribeCancelled, ErrorKind::Cancelled);
    }
    EasyPtr easy(curl_easy_init());
    if (!easy) {
        return failure("Cannot create an HTTP client");
    }
    SlistPtr headers;
    for (const std::string& header : request.headers) {
        curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
        if (!grown) {
            return failure("Out of memory");
        }
        headers.release();
        headers.reset(grown);
    }
    // libcurl would add "Expect: 100-continue" to a body over 1 MB and then wait for an interim
    // answer that not every server sends; an empty value removes the header.
    curl_slist* grown = curl_slist_append(headers.get(), "Expect:");
    if (!grown) {
        return failure("Out of memory");
    }
    headers.release();
    headers.reset(grown);

    const TransferLimits& limits = request.limits;
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // An empty body still needs a valid pointer: libcurl reads it as "no body" only together
    // with the size.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // A redirect would carry the key to wherever it points; it is reported as an answer other
    // than 200 instead.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (useCaFile) {
        curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
    }
    if (request.loopback) {
        // A local service is reached directly: a proxy would get the key in clear.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    }
    // Signals cannot be used for timeouts in a program with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connectTimeout.count()));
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
    // The stall rule and the answer time are kept here rather than by libcurl's low-speed
    // check, which averages over the last few seconds only and cannot tell which rule ended
    // a request.
    CURLcode result = CURLE_OK;
    TransferWatch watch(limits, TransferWatch::Clock::now());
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
            curl_off_t sent = 0;
            curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
            const bool bodySent = static_cast<uint64_t>(sent) >= request.body.size();
            const std::string overLimit = watch.Check(
                TransferWatch::Clock::now(), static_cast<uint64_t>(sent) + ex.received, bodySent);
            if (!overLimit.empty()) {
                return failure(posting + overLimit, ErrorKind::Transport);
            }
            if (mc == CURLM_OK) {
                mc = curl_multi_poll(multi.get(), nullptr, 0, kCancelPollMs, nullptr);
            }
            if (mc != CURLM_OK) {
                return failure(posting + curl_multi_strerror(mc), ErrorKind::Transport);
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
        // libcurl may quote the URL it was given, whose query may carry the key.
        replaceAll(detail, request.url, ShownSetting(request.shownUrl));
        return failure(posting + detail, ErrorKind::Transport);
    };

    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    long connectCode = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (code == 0 && connectCode >= 300) {
        // The proxy answered the tunnel request itself (407 wants credentials, 403 forbids the
        // host); the service was never reached. Its status line is the one onHeader kept.
        return failure(posting + "the proxy refused the connection: " + statusText(connectCode, ex),
                       ErrorKind::Transport);
    }
    if (!ex.headersDone || code == 0) {
        if (result == CURLE_OK) {
            // Cannot happen with a complete exchange; guard against reporting it as success.
            return failure(posting + "incomplete answer", ErrorKind::Transport);
        }
        return transportError();
    }
    HttpAnswer answer;
    answer.status = code;
    answer.statusText = RedactSecret(statusText(code, ex), request.secret);
    answer.body = RedactSecret(ex.body, request.secret);
    if (ForeignEncoding(ex.encoding)) {
        // Parlova asks for no compression, so libcurl leaves the body as it came: compressed
        // bytes would read as an answer without speech, or as noise in an error text.
        const std::string what = "the " + ShownEncoding(ex.encoding) +
                                 " content encoding, which Parlova did not ask for";
        if (code != 200) {
            answer.body = "(an answer in " + what + ")";
            return {std::move(answer), {}};
        }
        return failure("The speech service answered in " + what + "; the answer cannot be read");
    }
    if (code != 200) {
        // Whatever part of the body arrived explains the failure best; a broken read of it
        // does not change the outcome.
        return {std::move(answer), {}};
    }
    if (ex.tooLarge) {
        return failure("The speech service's answer is larger than " +
                       std::to_string(kMaxAnswerBytes >> 20) + " MB; it was not read to the end");
    }
    if (result != CURLE_OK) {
        return transportError();
    }
    return {std::move(answer), {}};
}

}  // namespace parlova
