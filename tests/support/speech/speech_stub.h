#pragma once

// A stand-in for the speech service, for tests and for trying the app without the real service.
//
//   parlova::SpeechStub stub;                         // HTTP on 127.0.0.1, a free port
//   setenv("PARLOVA_ENDPOINT", stub.Endpoint().c_str(), 1);
//   stub.Push(parlova::TranscriptAnswer("hello"));    // the next request gets this answer
//   ... run the code under test ...
//   auto requests = stub.Requests();                  // what arrived, in order
//
// Every request, whatever its method or path, is recorded and answered: by the responder when
// one is set, else by the next queued answer, else by the default answer (200 with an answer
// that holds no transcript). All members are thread-safe; the responder runs on the server's
// threads.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/speech/transcript_body.h"

namespace parlova {

// One part of a multipart/form-data request, as the server's form reader took it apart.
struct StubFormPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string data;
};

// One request as the stub received it.
struct StubRequest {
    size_t index = 0;  // 0 for the first request the stub received, then 1, 2, ...
    std::string method;
    std::string path;      // without the query
    std::string rawQuery;  // exactly as sent, without the '?'
    // The query pairs, decoded ('+' and %XX), in the order they were sent.
    std::vector<std::pair<std::string, std::string>> params;
    // Header names as sent. The server library keeps no arrival order: sorted by name.
    std::vector<std::pair<std::string, std::string>> headers;
    // The body; empty for a multipart form, whose parts are in `parts` (sorted by name).
    std::string body;
    std::vector<StubFormPart> parts;

    // The first value of a query pair or header; "" when absent. Header names ignore case.
    std::string Param(std::string_view name) const;
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    // The form part of that name; nullptr when absent.
    const StubFormPart* Part(std::string_view name) const;
};

// How the stub answers one request.
struct StubAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    // Wait this long before answering. Release() and Stop() cut the wait short.
    std::chrono::milliseconds delay{0};
    // Wait until Release() (for this request or for all) or Stop().
    bool hold = false;
    // Send the status line and headers, announce a body one byte longer than `body`, send
    // `body`, then close the connection: the client sees a broken exchange.
    bool drop = false;
};

StubAnswer TranscriptAnswer(std::string_view transcript);

class SpeechStub {
public:
    struct Tls {
        std::string certFile;  // PEM
        std::string keyFile;   // PEM, unencrypted
    };

    // Starts serving plain HTTP on 127.0.0.1 at a free port.
    SpeechStub();
    // Starts serving HTTPS with the given certificate.
    explicit SpeechStub(const Tls& tls);
    // Stops the server; answers still waiting are let go first.
    ~SpeechStub();

    SpeechStub(const SpeechStub&) = delete;
    SpeechStub& operator=(const SpeechStub&) = delete;

    // False when the server could not start (no free port, unusable certificate).
    bool Running() const;
    int Port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>": what PARLOVA_ENDPOINT takes.
    std::string Endpoint() const;

    // Queues an answer for the next request that finds the queue non-empty.
    void Push(StubAnswer answer);
    // The answer for requests that find the queue empty.
    void SetDefaultAnswer(StubAnswer answer);
    // While set (non-empty), decides every answer itself; the queue is left alone.
    void SetResponder(std::function<StubAnswer(const StubRequest&)> responder);

    // The requests recorded since the start or the last ClearRequests(), oldest first.
    std::vector<StubRequest> Requests() const;
    size_t RequestCount() const;
    // Forgets the recorded requests (indexes keep counting), for long runs such as benchmarks.
    void ClearRequests();
    // Waits until at least `count` requests have arrived in all, cleared ones included (a
    // request counts as soon as it is recorded, before any delay or hold). False on timeout.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

    // Lets every answer that is waiting now (hold or delay) go at once.
    void Release();
    // Lets the answer to the request with this index go (now, or as soon as it arrives).
    void Release(size_t index);

    // Stops serving; idempotent. Answers still waiting are let go first.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Writes a throwaway self-signed certificate for 127.0.0.1 and localhost (valid for two days)
// and its private key into `dir` as cert.pem and key.pem. Nothing is kept in the repository:
// tests make one per run. Returns nothing and fills `error` on failure.
std::optional<SpeechStub::Tls> MakeSelfSignedCertificate(const std::filesystem::path& dir,
                                                         std::string* error = nullptr);

}  // namespace parlova
