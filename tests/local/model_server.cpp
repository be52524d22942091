#include "model_server.h"

#include <httplib.h>

#include <thread>

namespace parlova::testing {

namespace {
constexpr size_t kPiece = 64 * 1024;
}

struct ModelServer::Impl {
    std::string file;
    std::unique_ptr<httplib::Server> owned;
    httplib::Server& server;
    bool https = false;
    int port = 0;
    mutable std::mutex mu{};
    std::vector<std::string> ranges{};
    std::atomic<bool> stopping{false};
    std::thread thread{};
};

ModelServer::ModelServer(std::string file) : ModelServer(std::move(file), "", "") {}

ModelServer::ModelServer(std::string file, const std::string& certFile,
                         const std::string& keyFile) {
    auto server = certFile.empty()
                      ? std::make_unique<httplib::Server>()
                      : std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
    httplib::Server& ref = *server;
    impl_.reset(new Impl{std::move(file), std::move(server), ref, !certFile.empty()});
    Impl& impl = *impl_;
    impl.server.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(Url());
    });
    // Plain http to another computer: a download must not follow it.
    impl.server.Get("/away", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://example.com/ggml-tiny.bin");
    });
    impl.server.Get("/model.bin", [this](const httplib::Request& req, httplib::Response& res) {
        Impl& s = *impl_;
        {
            std::lock_guard lock(s.mu);
            s.ranges.push_back(req.get_header_value("Range"));
        }
        if (const int code = status.load()) {
            res.status = code;
            std::string page = "no such model here";
            page.resize(errorBytes, '.');
            res.set_content(page, "text/plain");
            return;
        }
        if (ignoreRanges) {
            // The server library answers ranges by itself; a server that does not is one that
            // never looked at them.
            const_cast<httplib::Request&>(req).ranges.clear();
            res.status = 200;
        }
        const size_t cut = cutAfter.exchange(0);
        auto provide = [this, cut](size_t offset, size_t length, httplib::DataSink& sink) {
            const std::string& bytes = impl_->file;
            size_t n = std::min(length, kPiece);
            if (cut && offset + n > cut) {
                n = cut > offset ? cut - offset : 0;
                sink.write(bytes.data() + offset, n);
                return false;  // the connection is dropped mid-file
            }
            if (!sink.write(bytes.data() + offset, n)) {
                return false;
            }
            for (int waited = 0; waited < dripMs && !impl_->stopping; waited += 10) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return !impl_->stopping;
        };
        if (unknownLength) {
            res.set_chunked_content_provider(
                "application/octet-stream",
                [this, provide](size_t offset, httplib::DataSink& sink) {
                    if (offset >= impl_->file.size()) {
                        sink.done();
                        return true;
                    }
                    return provide(offset, impl_->file.size() - offset, sink);
                });
        } else {
            res.set_content_provider(s.file.size(), "application/octet-stream", provide);
        }
    });
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
    impl.thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl.server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ModelServer::~ModelServer() {
    impl_->stopping = true;
    impl_->server.stop();
    impl_->thread.join();
}

std::string ModelServer::Url(const std::string& path) const {
    return (impl_->https ? "https://127.0.0.1:" : "http://127.0.0.1:") +
           std::to_string(impl_->port) + path;
}

std::vector<std::string> ModelServer::Ranges() const {
    std::lock_guard lock(impl_->mu);
    return impl_->ranges;
}

}  // namespace parlova::testing
