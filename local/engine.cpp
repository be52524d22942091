// LocalRecognizer: the callers, and the one engine thread that runs their recognitions in turn.
// A caller that gives up returns at once; the engine stops the abandoned run at its next step
// and goes on with the next one.

#include "local/engine.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "local/engine_run.h"

namespace parlova {

using local_internal::EngineModel;
using local_internal::EngineRequest;
using local_internal::kCancelledText;

namespace {

constexpr int64_t kSampleRate = 16000;
// How often a caller waiting for its result looks at its cancel flag.
constexpr auto kPoll = std::chrono::milliseconds(20);

// Work handed to the engine thread: a recognition, or a model to put in place. Shared between
// the caller and the engine, since either may be done with it first.
struct Task {
    EngineRequest request;
    std::unique_ptr<EngineModel> model;  // a swap: the new model in, the old one out
    bool swap = false;
    std::atomic<bool> stop{false};  // the caller gave up, or the recogniser is closing
    bool done = false;              // the fields below are set; under Impl::mu
    Result<std::string> result;
};

Result<std::string> cancelled() {
    return {{}, Error{kCancelledText, ErrorKind::Cancelled}};
}

}  // namespace

struct LocalRecognizer::Impl {
    std::mutex mu;
    std::condition_variable cv;
    std::unique_ptr<EngineModel> model;  // swapped by the engine thread, between recognitions
    std::deque<std::shared_ptr<Task>> queue;
    std::shared_ptr<Task> current;  // what the engine thread runs now
    std::thread engine;
    bool stopping = false;  // the engine thread ends once the queue is empty
    bool closing = false;   // Close is under way: callers give up
    int inside = 0;         // threads in Load or Recognize
    std::mutex closeMu;     // one Close at a time
    local_internal::Hooks hooks;

    // Under mu.
    void startEngine() {
        if (!engine.joinable()) {
            stopping = false;
            engine = std::thread([this] { loop(); });
        }
    }

    void loop() {
        std::unique_lock lock(mu);
        for (;;) {
            cv.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) {
                return;
            }
            current = std::move(queue.front());
            queue.pop_front();
            Task& task = *current;
            if (task.swap) {
                model.swap(task.model);
            } else {
                EngineModel* m = model.get();
                lock.unlock();
                Result<std::string> result;
                if (task.stop) {
                    result = cancelled();
                } else if (!m) {
                    result = {{},
                              Error{"No model is loaded for the built-in recogniser",
                                    ErrorKind::Settings}};
                } else {
                    result = local_internal::runRecognition(*m, task.request, hooks, task.stop);
                }
                lock.lock();
                task.result = std::move(result);
            }
            task.done = true;
            current.reset();
            cv.notify_all();
        }
    }

    // Counts a caller in for as long as it lives; Close waits for them all to leave.
    struct Inside {
        Impl& impl;
        explicit Inside(Impl& i) : impl(i) {
            std::lock_guard lock(impl.mu);
            ++impl.inside;
        }
        ~Inside() {
            // Told under the lock: once Close sees none left, nothing here is touched.
            std::lock_guard lock(impl.mu);
            --impl.inside;
            impl.cv.notify_all();
        }
    };

    // Hands the task to the engine and waits for it; false when the caller gave up first.
    bool run(const std::shared_ptr<Task>& task, const std::atomic<bool>* cancel) {
        std::unique_lock lock(mu);
        if (closing) {
            return false;
        }
        startEngine();
        queue.push_back(task);
        cv.notify_all();
        while (!task->done) {
            if (closing || (cancel && cancel->load())) {
                task->stop = true;
                return false;
            }
            cv.wait_for(lock, kPoll);
        }
        return true;
    }
};

LocalRecognizer::LocalRecognizer() : impl_(std::make_unique<Impl>()) {}

LocalRecognizer::~LocalRecognizer() {
    Close();
}

bool LocalRecognizer::Loaded() const {
    std::lock_guard lock(impl_->mu);
    return impl_->model != nullptr;
}

Error LocalRecognizer::Load(const std::filesystem::path& path, LocalOptions options) {
    Impl& impl = *impl_;
    Impl::Inside inside(impl);
    auto [model, err] = EngineModel::Load(path, options);
    if (err) {
        return err;
    }
    auto task = std::make_shared<Task>();
    task->swap = true;
    task->model = std::move(model);
    // A swap is not abandoned: it waits for the recognition before it, then takes no time.
    if (!impl.run(task, nullptr)) {
        return Error{kCancelledText, ErrorKind::Cancelled};
    }
    return {};
}

Result<std::string> LocalRecognizer::Recognize(const std::vector<int16_t>& samples,
                                               int64_t sampleRate, const std::string& language,
                                               const std::string& hint,
                                               const std::atomic<bool>* cancel,
                                               const std::string& previousText) {
    if (sampleRate != kSampleRate) {
        return {{},
                Error{"The built-in recogniser takes 16 kHz audio, not " +
                      std::to_string(sampleRate) + " Hz"}};
    }
    if (local_internal::isSilent(samples)) {
        return {};
    }
    Impl& impl = *impl_;
    Impl::Inside inside(impl);
    auto task = std::make_shared<Task>();
    task->request = {samples, language, hint, previousText};
    if (!impl.run(task, cancel)) {
        return cancelled();
    }
    std::lock_guard lock(impl.mu);
    return std::move(task->result);
}

void LocalRecognizer::Close() {
    Impl& impl = *impl_;
    std::lock_guard closeLock(impl.closeMu);
    std::thread engine;
    {
        std::lock_guard lock(impl.mu);
        impl.closing = true;
        for (const auto& task : impl.queue) {
            task->stop = true;
        }
        if (impl.current) {
            // The running recognition sees this at its next step.
            impl.current->stop = true;
        }
        impl.stopping = true;
        engine = std::move(impl.engine);
    }
    impl.cv.notify_all();
    if (engine.joinable()) {
        engine.join();
    }
    std::unique_ptr<EngineModel> gone;
    std::unique_lock lock(impl.mu);
    gone = std::move(impl.model);
    impl.cv.wait(lock, [&] { return impl.inside == 0; });
    impl.closing = false;
}

namespace local_internal {

void RecognizerAccess::setHooks(LocalRecognizer& recognizer, Hooks hooks) {
    std::lock_guard lock(recognizer.impl_->mu);
    recognizer.impl_->hooks = std::move(hooks);
}

std::vector<int> RecognizerAccess::tokenize(LocalRecognizer& recognizer, const std::string& text) {
    std::lock_guard lock(recognizer.impl_->mu);
    return recognizer.impl_->model ? recognizer.impl_->model->tokenize(text) : std::vector<int>{};
}

int RecognizerAccess::endOfText(LocalRecognizer& recognizer) {
    std::lock_guard lock(recognizer.impl_->mu);
    return recognizer.impl_->model ? recognizer.impl_->model->endOfText() : -1;
}

int RecognizerAccess::noSpeechToken(LocalRecognizer& recognizer) {
    std::lock_guard lock(recognizer.impl_->mu);
    return recognizer.impl_->model ? recognizer.impl_->model->noSpeechToken() : -1;
}

}  // namespace local_internal

}  // namespace parlova
