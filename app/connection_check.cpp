#include "app/connection_check.h"

#include <cstdint>
#include <utility>

namespace parlova {

namespace {

// Half a second of silence: enough for every service to take the request as real audio.
constexpr size_t kTestSamples = 8000;

}  // namespace

ConnectionCheck::~ConnectionCheck() {
    Shutdown();
}

void ConnectionCheck::Start(const ServiceConfig& config, const std::string& language,
                            QObject* receiver, std::function<void(const Error&)> show) {
    int generation = 0;
    {
        std::lock_guard lock(mu_);
        generation = ++generation_;
        result_.reset();
    }
    receiver_ = receiver;
    show_ = std::move(show);
    workers_.emplace_back([this, config, language, generation] {
        const std::vector<int16_t> silence(kTestSamples, 0);
        auto [text, err] = SpeechService(config).Transcribe(silence, 16000, language, &cancel_);
        {
            std::lock_guard lock(mu_);
            if (generation != generation_ || cancel_.load()) {
                return;  // a newer test has started, or the window is closing
            }
            result_ = std::move(err);
        }
        // This object outlives the thread: it joins it before it goes.
        QMetaObject::invokeMethod(this, "applyResult", Qt::QueuedConnection);
    });
}

void ConnectionCheck::applyResult() {
    std::optional<Error> result;
    {
        std::lock_guard lock(mu_);
        result = std::exchange(result_, std::nullopt);
    }
    if (result && receiver_ && show_) {
        show_(*result);
    }
}

void ConnectionCheck::Shutdown() {
    cancel_.store(true);
    for (std::thread& t : workers_) {
        if (t.joinable()) {
            t.join();
        }
    }
    workers_.clear();
}

}  // namespace parlova
