#include "tests/support/speech/speech_stub.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace parlova {

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string formDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> splitQuery(std::string_view q) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start < q.size()) {
        const size_t amp = std::min(q.find('&', start), q.size());
        const std::string_view pair = q.substr(start, amp - start);
        start = amp + 1;
        if (pair.empty()) {
            continue;
        }
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            out.emplace_back(formDecode(pair), "");
        } else {
            out.emplace_back(formDecode(pair.substr(0, eq)), formDecode(pair.substr(eq + 1)));
        }
    }
    return out;
}

}  // namespace

std::string StubRequest::Param(std::string_view name) const {
    for (const auto& [k, v] : params) {
        if (k == name) {
            return v;
        }
    }
    return {};
}

std::string StubRequest::Header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (equalsIgnoreCase(k, name)) {
            return v;
        }
    }
    return {};
}

bool StubRequest::HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

const StubFormPart* StubRequest::Part(std::string_view name) const {
    for (const auto& p : parts) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

StubAnswer TranscriptAnswer(std::string_view transcript) {
    StubAnswer a;
    a.body = TranscriptBody(transcript);
    return a;
}

struct SpeechStub::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = -1;
    bool tls = false;
    std::atomic<bool> loopEnded{false};

    mutable std::mutex mu;
    mutable std::condition_variable cv;
    std::vector<StubRequest> requests;
    size_t cleared = 0;  // requests forgotten by ClearRequests()
    std::deque<StubAnswer> queue;
    StubAnswer defaultAnswer = [] {
        StubAnswer a;
        a.body = "{\"result\":[]}\n";
        return a;
    }();
    std::function<StubAnswer(const StubRequest&)> responder;
    std::set<size_t> released;
    uint64_t releaseAll = 0;  // bumped by Release()
    bool stopping = false;

    void start() {
        server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res);
        });
        server->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res);
        });
        port = server->bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            port = -1;
            return;
        }
        // The socket listens from here on, so clients may connect at once. Wait for the
        // server's loop all the same: a stop() that comes before the loop has begun is lost,
        // and the loop would then run forever.
        thread = std::thread([this] {
            server->listen_after_bind();
            loopEnded = true;
        });
        while (!server->is_running() && !loopEnded) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        StubRequest r;
        r.method = req.method;
        r.path = req.path;
        const size_t q = req.target.find('?');
        if (q != std::string::npos) {
            r.rawQuery = req.target.substr(q + 1);
        }
        r.params = splitQuery(r.rawQuery);
        for (const auto& [k, v] : req.headers) {
            // The server library adds a few of its own; they were never on the wire.
            if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" ||
                k == "LOCAL_PORT") {
                continue;
            }
            r.headers.emplace_back(k, v);
        }
        r.body = req.body;
        for (const auto& [name, file] : req.files) {
            r.parts.push_back({file.name, file.filename, file.content_type, file.content});
        }

        std::function<StubAnswer(const StubRequest&)> decide;
        StubAnswer answer;
        size_t index;
        // A Release() counts from the moment the request is seen: the test may release it as soon
        // as WaitForRequests has returned, before this handler comes to wait.
        uint64_t gen;
        {
            std::lock_guard lock(mu);
            gen = releaseAll;
            index = cleared + requests.size();
            r.index = index;
            requests.push_back(r);
            decide = responder;
            if (!decide) {
                if (!queue.empty()) {
                    answer = std::move(queue.front());
                    queue.pop_front();
                } else {
                    answer = defaultAnswer;
                }
            }
        }
        cv.notify_all();
        if (decide) {
            answer = decide(r);
        }

        if (answer.hold || answer.delay.count() > 0) {
            std::unique_lock lock(mu);
            auto let_go = [&] { return stopping || releaseAll != gen || released.count(index); };
            if (answer.hold) {
                cv.wait(lock, let_go);
            } else {
                cv.wait_for(lock, answer.delay, let_go);
            }
        }

        res.status = answer.status;
        if (!answer.drop) {
            res.set_content(answer.body, answer.contentType.c_str());
            return;
        }
        auto body = std::make_shared<std::string>(std::move(answer.body));
        res.set_content_provider(
            body->size() + 1, answer.contentType.c_str(),
            [body](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset < body->size()) {
                    sink.write(body->data() + offset, body->size() - offset);
                    return true;
                }
                return false;  // the announced last byte never comes: the server hangs up
            });
    }
};

SpeechStub::SpeechStub() : impl(std::make_unique<Impl>()) {
    impl->server = std::make_unique<httplib::Server>();
    impl->start();
}

SpeechStub::SpeechStub(const Tls& tls) : impl(std::make_unique<Impl>()) {
    auto server = std::make_unique<httplib::SSLServer>(tls.certFile.c_str(), tls.keyFile.c_str());
    impl->tls = true;
    if (!server->is_valid()) {
        return;
    }
    impl->server = std::move(server);
    impl->start();
}

SpeechStub::~SpeechStub() {
    Stop();
}

bool SpeechStub::Running() const {
    return impl->port > 0;
}

int SpeechStub::Port() const {
    return impl->port;
}

std::string SpeechStub::Endpoint() const {
    return std::string(impl->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl->port);
}

void SpeechStub::Push(StubAnswer answer) {
    std::lock_guard lock(impl->mu);
    impl->queue.push_back(std::move(answer));
}

void SpeechStub::SetDefaultAnswer(StubAnswer answer) {
    std::lock_guard lock(impl->mu);
    impl->defaultAnswer = std::move(answer);
}

void SpeechStub::SetResponder(std::function<StubAnswer(const StubRequest&)> responder) {
    std::lock_guard lock(impl->mu);
    impl->responder = std::move(responder);
}

std::vector<StubRequest> SpeechStub::Requests() const {
    std::lock_guard lock(impl->mu);
    return impl->requests;
}

size_t SpeechStub::RequestCount() const {
    std::lock_guard lock(impl->mu);
    return impl->requests.size();
}

void SpeechStub::ClearRequests() {
    std::lock_guard lock(impl->mu);
    impl->cleared += impl->requests.size();
    impl->requests.clear();
}

bool SpeechStub::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl->mu);
    return impl->cv.wait_for(lock, timeout,
                             [&] { return impl->cleared + impl->requests.size() >= count; });
}

void SpeechStub::Release() {
    {
        std::lock_guard lock(impl->mu);
        ++impl->releaseAll;
    }
    impl->cv.notify_all();
}

void SpeechStub::Release(size_t index) {
    {
        std::lock_guard lock(impl->mu);
        impl->released.insert(index);
    }
    impl->cv.notify_all();
}

void SpeechStub::Stop() {
    {
        std::lock_guard lock(impl->mu);
        impl->stopping = true;
    }
    impl->cv.notify_all();
    if (impl->server) {
        impl->server->stop();
    }
    if (impl->thread.joinable()) {
        impl->thread.join();
    }
}

std::optional<SpeechStub::Tls> MakeSelfSignedCertificate(const std::filesystem::path& dir,
                                                         std::string* error) {
    auto fail = [&](const std::string& what) -> std::optional<SpeechStub::Tls> {
        if (error) {
            *error = what;
        }
        return std::nullopt;
    };
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) {
        return fail("cannot create a key or certificate");
    }
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()),
                     static_cast<long>(std::chrono::system_clock::now().time_since_epoch().count() &
                                       0x7FFFFFFF));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    const std::pair<int, const char*> extensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_subject_key_identifier, "hash"},
        {NID_authority_key_identifier, "keyid:always"},
        {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
    };
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext) {
            return fail("cannot add a certificate extension");
        }
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        return fail("cannot sign the certificate");
    }

    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    SpeechStub::Tls tls{(dir / "cert.pem").string(), (dir / "key.pem").string()};
    FILE* c = std::fopen(tls.certFile.c_str(), "wb");
    if (!c) {
        return fail("cannot write " + tls.certFile);
    }
    const bool certOk = PEM_write_X509(c, cert.get()) == 1;
    std::fclose(c);
    FILE* k = std::fopen(tls.keyFile.c_str(), "wb");
    if (!k) {
        return fail("cannot write " + tls.keyFile);
    }
    const bool keyOk =
        PEM_write_PrivateKey(k, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(k);
    if (!certOk || !keyOk) {
        return fail("cannot write the certificate files");
    }
    return tls;
}

}  // namespace parlova
