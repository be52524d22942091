#include "speech/exchange/http_exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>

#include "speech/exchange/answer_record.h"
#include "speech/exchange/status_text.h"
#include "speech/exchange/transfer_watch.h"
#include "speech/redact/speech_redact.h"
#include "speech/speech_settings.h"
#include "config/settings.h"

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

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<AnswerRecord*>(user)->cancelled() ? 1 : 0;
}

// "16 MB", or the bytes of a limit that is not whole megabytes.
std::string sizeText(size_t bytes) {
    constexpr size_t kMB = size_t{1} << 20;
    return bytes >= kMB && bytes % kMB == 0 ? std::to_string(bytes / kMB) + " MB"
                                            : std::to_string(bytes) + " bytes";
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

// What a failed libcurl transfer means for the user. libcurl's own timeout is only the
// connect timeout here (the stall and answer rules are TransferWatch's), so a timeout is a
// connection that was never made.
ErrorCause transportCause(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorCause::CannotConnect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return ErrorCause::Tls;
        case CURLE_PROXY:
            return ErrorCause::ProxyRefused;
        default:
            return ErrorCause::ConnectionLost;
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

Error ServiceError(ErrorCause cause, std::string message, std::string_view secret,
                   std::string setting) {
    return Error{RedactSecret(message, secret), KindOf(cause), 0, cause, std::move(setting)};
}

Error Redacted(Error error, std::string_view secret) {
    error.message = RedactSecret(error.message, secret);
    return error;
}

Result<HttpAnswer> PostRequest(const HttpPost& request) {
    auto failure = [&](ErrorCause cause, std::string message,
                       std::string setting = {}) -> Result<HttpAnswer> {
        return {{}, ServiceError(cause, std::move(message), request.secret, std::move(setting))};
    };
    InitSpeechClient();
    if (initResult != CURLE_OK) {
        return failure(
            ErrorCause::Unspecified,
            std::string("Cannot initialise the HTTP library: ") + curl_easy_strerror(initResult));
    }
    const bool https = request.url.rfind("https:", 0) == 0;
    const bool useCaFile = https && !request.caFile.empty();
    if (useCaFile && !std::ifstream(request.caFile, std::ios::binary)) {
        const std::string where =
            request.caFileSource.empty() ? std::string() : " (set in " + request.caFileSource + ")";
        return failure(
            ErrorCause::BadSetting,
            "Cannot read the CA certificate file " + ShownSetting(request.caFile) + where,
            std::string(SettingName(SettingKey::CaFile)));
    }

    // Every transport error starts so; an endpoint of megabytes is quoted short.
    const std::string posting = "Post \"" + ShownSetting(request.shownUrl) + "\": ";
    AnswerRecord ex;
    ex.cancel = request.cancel;
    ex.maxBody = request.limits.maxAnswerBytes;
    if (ex.cancelled()) {
        return failure(ErrorCause::Cancelled, kTranscribeCancelled);
    }
    EasyPtr easy(curl_easy_init());
    if (!easy) {
        return failure(ErrorCause::Unspecified, "Cannot create an HTTP client");
    }
    SlistPtr headers;
    for (const std::string& header : request.headers) {
        curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
        if (!grown) {
            return failure(ErrorCause::Unspecified, "Out of memory");
        }
        headers.release();
        headers.reset(grown);
    }
    // libcurl would add "Expect: 100-continue" to a body over 1 MB and then wait for an interim
    // answer that not every server sends; an empty value removes the header.
    curl_slist* grown = curl_slist_append(headers.get(), "Expect:");
    if (!grown) {
        return failure(ErrorCause::Unspecified, "Out of memory");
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
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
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
            return failure(ErrorCause::Unspecified, "Cannot create an HTTP client");
        }
        for (;;) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi.get(), &running);
            if (mc == CURLM_OK && running == 0) {
                break;
            }
            if (ex.cancelled()) {
                return failure(ErrorCause::Cancelled, kTranscribeCancelled);
            }
            curl_off_t sent = 0;
            curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
            const bool bodySent = static_cast<uint64_t>(sent) >= request.body.size();
            const std::string overLimit = watch.Check(
                TransferWatch::Clock::now(), static_cast<uint64_t>(sent) + ex.received, bodySent);
            if (!overLimit.empty()) {
                return failure(ErrorCause::TimedOut, posting + overLimit);
            }
            if (mc == CURLM_OK) {
                mc = curl_multi_poll(multi.get(), nullptr, 0, kCancelPollMs, nullptr);
            }
            if (mc != CURLM_OK) {
                return failure(ErrorCause::ConnectionLost, posting + curl_multi_strerror(mc));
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
        return failure(ErrorCause::Cancelled, kTranscribeCancelled);
    }

    auto transportError = [&]() {
        std::string detail = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(result);
        while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) {
            detail.pop_back();
        }
        // libcurl may quote the URL it was given, whose query may carry the key.
        replaceAll(detail, request.url, ShownSetting(request.shownUrl));
        return failure(transportCause(result), posting + detail);
    };

    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    long connectCode = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (code == 0 && connectCode >= 300) {
        // The proxy answered the tunnel request itself (407 wants credentials, 403 forbids the
        // host); the service was never reached. Its status line is the one onHeader kept.
        return failure(ErrorCause::ProxyRefused, posting + "the proxy refused the connection: " +
                                                     StatusText(connectCode, ex));
    }
    if (!ex.headersDone || code == 0) {
        if (result == CURLE_OK) {
            // Cannot happen with a complete exchange; guard against reporting it as success.
            return failure(ErrorCause::ConnectionLost, posting + "incomplete answer");
        }
        return transportError();
    }
    HttpAnswer answer;
    answer.status = code;
    answer.statusText = RedactSecret(StatusText(code, ex), request.secret);
    // The body is redacted only where it is handed on: one pass over up to 16 MB is enough.
    if (ForeignEncoding(ex.encoding)) {
        // Parlova asks for no compression, so libcurl leaves the body as it came: compressed
        // bytes would read as an answer without speech, or as noise in an error text.
        const std::string what = "the " + ShownEncoding(ex.encoding) +
                                 " content encoding, which Parlova did not ask for";
        if (code != 200) {
            answer.body = "(an answer in " + what + ")";
            return {std::move(answer), {}};
        }
        return failure(ErrorCause::MalformedAnswer,
                       "The speech service answered in " + what + "; the answer cannot be read");
    }
    if (code != 200) {
        // Whatever part of the body arrived explains the failure best; a broken read of it
        // does not change the outcome.
        answer.body = RedactSecret(ex.body, request.secret);
        return {std::move(answer), {}};
    }
    if (ex.tooLarge) {
        return failure(ErrorCause::AnswerTooLarge, "The speech service's answer is larger than " +
                                                       sizeText(ex.maxBody) +
                                                       "; it was not read to the end");
    }
    if (result != CURLE_OK) {
        return transportError();
    }
    answer.body = RedactSecret(ex.body, request.secret);
    return {std::move(answer), {}};
}

}  // namespace parlova
