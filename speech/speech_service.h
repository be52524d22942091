#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace parlova {

// The speech services Parlova can send a recording to. Each has its own request format, its
// own default endpoint and its own longest recording per request.
enum class ServiceKind {
    WebSpeech,    // "web-speech": the browser speech endpoint, key in the query (the default)
    CloudSpeech,  // "cloud-speech": the cloud recognition API, key in a header
    OpenAI,       // "openai": any server that speaks the OpenAI transcription API
};

inline constexpr ServiceKind kAllServices[] = {ServiceKind::WebSpeech, ServiceKind::CloudSpeech,
                                               ServiceKind::OpenAI};

// The name used in parlova.conf, PARLOVA_SERVICE and the keyring: "web-speech", ...
std::string_view ServiceName(ServiceKind service);
std::optional<ServiceKind> ServiceFromName(std::string_view name);
// The endpoint used when the setting is empty.
std::string_view DefaultEndpoint(ServiceKind service);
// The longest audio one request may carry; longer dictations are cut into segments.
std::chrono::milliseconds SegmentLimit(ServiceKind service);
// Whether a request without a key makes sense (a local server needs none).
bool KeyRequired(ServiceKind service);
// The transcription model, for services that take one.
inline constexpr char kDefaultModel[] = "whisper-1";

// The most of an answer that is read. Real answers are a few kilobytes; one past this is
// refused instead of being held in memory.
inline constexpr size_t kMaxAnswerBytes = size_t{16} << 20;

// Bounds on an exchange that is dead or dragged out, or swollen. The connect timeout covers TCP
// and TLS set-up. The stall rule abandons a request that moves fewer than `stallBytesPerSecond` on
// average over any `stallTime` (bytes sent and received both count, so a live upload, however
// long, keeps it alive). The answer time bounds the wait for the service's answer and its
// reading, from the moment the request body has been sent: the services answer within seconds,
// while a 55-second segment's 1.8 MB body may take minutes to send over a slow line and is
// never cut for that.
struct TransferLimits {
    std::chrono::milliseconds connectTimeout{15000};
    long stallBytesPerSecond = 100;
    std::chrono::milliseconds stallTime{30000};
    std::chrono::milliseconds answerTime{120000};
    // Past this many bytes of body the answer is cut off: a 200 answer is then an error, and a
    // failure answer shows the part that was read.
    size_t maxAnswerBytes = kMaxAnswerBytes;
};

// Everything one request needs, fixed when the service object is made.
struct ServiceConfig {
    ServiceKind service = ServiceKind::WebSpeech;
    std::string apiKey;
    std::string endpoint;  // empty: DefaultEndpoint(service)
    std::string model;     // empty: kDefaultModel (openai only)
    std::string caFile;    // empty: the system's store only
    // How the user spells words the service may hear (SpellingHint of the personal word list);
    // sent as the form's `prompt` where the service takes one (openai), when not empty.
    std::string prompt;
    TransferLimits limits;

    // Where the endpoint and the CA file came from ("PARLOVA_ENDPOINT", the config file's path,
    // "the Settings dialog"), so that an error about a bad value says where it was set. Empty
    // for a default.
    std::string endpointSource;
    std::string caFileSource;
    // An error met while gathering the settings (an unreadable config file). Transcribe returns
    // it instead of sending anything.
    Error loadError;
};

// The shape of a recogniser as a dictation uses it: samples in, transcript out. A non-empty
// `hint` stands in for the config's prompt.
using Recognizer = std::function<Result<std::string>(
    const std::vector<int16_t>& samples, int64_t sampleRate, const std::string& language,
    const std::string& hint, const std::atomic<bool>* cancel)>;

// The client of one service with its settings. Immutable once made; Transcribe may run on
// several threads at once.
class SpeechService {
public:
    explicit SpeechService(ServiceConfig config) : config_(std::move(config)) {}

    // Sends `samples` (mono, signed 16-bit, at `sampleRate`) in one request for the language
    // code `language` ("cs-CZ") and blocks until the exchange ends. Returns the transcript,
    // empty when nothing was recognised, or an error whose text never contains the key; its
    // cause tells the failures apart (ErrorCause::MissingKey before anything is sent, KeyRefused,
    // TimedOut, ...), and Settings errors name the setting ("api_key", "endpoint", "ca_file").
    // `cancel`, when given, is polled during the exchange: once it reads true the request is
    // abandoned promptly with an ErrorKind::Cancelled error.
    Result<std::string> Transcribe(const std::vector<int16_t>& samples, int64_t sampleRate,
                                   const std::string& language,
                                   const std::atomic<bool>* cancel = nullptr) const;

    std::chrono::milliseconds SegmentLimit() const;
    const ServiceConfig& Config() const { return config_; }
    // Transcribe as a plain callable, sharing this service's settings.
    Recognizer AsRecognizer() const;

private:
    ServiceConfig config_;
};

std::unique_ptr<SpeechService> NewSpeechService(ServiceConfig config);

// Whether `endpoint` is usable for `service`: a valid http(s) URL of the right shape, and plain
// http only for this computer. Returns the reason when not. An empty endpoint is fine (the
// default is used).
Error CheckEndpoint(ServiceKind service, std::string_view endpoint);

// How much of a setting's value an error text repeats: enough to recognise it, never a
// pasted megabyte.
inline constexpr size_t kShownSettingCharacters = 200;

// A setting's value as an error text quotes it: the password of a URL's user information
// replaced by "***", then cut after kShownSettingCharacters characters with "…".
std::string ShownSetting(std::string_view value);

// Prepares the HTTP library's process-wide state. Transcribe does this itself on first use, in
// a thread-safe way; calling it at start-up, before any thread exists, just moves that cost out
// of the first dictation.
void InitSpeechClient();

// The text of every error that Transcribe returns when `cancel` stopped it.
inline constexpr char kTranscribeCancelled[] = "The request was cancelled";

}  // namespace parlova
