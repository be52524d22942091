#include "dictation/dictation.h"

#include "dictation/listening_impl.h"

namespace parlova {

namespace {

// How long Listen waits for the recorder's start before it leaves the outcome to an event.
// A sound server that answers opens a device within a few milliseconds.
constexpr auto kQuickStart = std::chrono::milliseconds(300);

}  // namespace

Listening::Listening(AudioRecorder* recorder, ListeningConfig config)
    : impl_(std::make_unique<Impl>(recorder, std::move(config))) {}

Listening::~Listening() {
    Shutdown();
}

Result<uint64_t> Listening::Listen() {
    impl_->reap();
    Impl& m = *impl_;
    if (m.recorder == nullptr) {
        return {0, {}};
    }
    auto d = std::make_shared<Dictation>();
    if (m.config.textOptions) {
        d->options = m.config.textOptions();
        d->hint = SpellingHint(d->options.replacements);
    }
    std::unique_lock lock(m.mu);
    d->id = m.nextId++;
    m.current = d;
    m.waitingForRecorder.push_back(d);
    if (m.recorderTaken) {
        // An earlier dictation still owes the recorder its Stop; the thread that does it
        // starts this one. The window does not wait.
        return {d->id, {}};
    }
    // The recorder starts on a thread of its own: a sound server that has stopped answering
    // keeps it for seconds, and the window must not wait that long. A start that ends
    // quickly, as nearly every one does, gives its failure here.
    m.recorderTaken = true;
    d->listenWaits = true;
    if (!m.launchLocked([&m] { m.handOver(); })) {
        m.waitingForRecorder.pop_back();
        m.recorderTaken = false;
        m.current.reset();
        return {0, {}};
    }
    m.changed.wait_for(lock, kQuickStart, [&] { return d->start != Dictation::Start::Pending; });
    d->listenWaits = false;
    if (d->start == Dictation::Start::Failed) {
        return {0, std::move(d->startError)};
    }
    return {d->id, {}};
}

void Listening::Stop() {
    std::lock_guard lock(impl_->mu);
    if (impl_->current) {
        impl_->current->stopRequested = true;
        impl_->current.reset();
        impl_->changed.notify_all();
    }
}

bool Listening::Retry() {
    impl_->reap();
    Impl& m = *impl_;
    std::lock_guard lock(m.mu);
    if (m.failed.empty() || m.shuttingDown) {
        return false;
    }
    std::shared_ptr<Dictation> d = std::move(m.failed.back());
    m.failed.pop_back();
    for (Segment& s : d->segments) {
        if (s.state == Segment::State::Failed) {
            s.state = Segment::State::Queued;
            s.error = {};
        }
    }
    return m.launchLocked([&m, d] {
        {
            std::lock_guard inner(m.mu);
            m.fillSlotsLocked(d);
        }
        m.finish(d);
    });
}

bool Listening::CanRetry() const {
    std::lock_guard lock(impl_->mu);
    return !impl_->failed.empty();
}

Error Listening::SaveRecording(const std::string& path) const {
    Samples recording;
    {
        std::lock_guard lock(impl_->mu);
        recording = impl_->lastRecording;
    }
    if (!recording) {
        return Error{"There is no recording to save yet"};
    }
    return WriteWav(path, *recording, impl_->recorder->sampleRate);
}

bool Listening::HasRecording() const {
    std::lock_guard lock(impl_->mu);
    return impl_->lastRecording != nullptr;
}

std::vector<DictationEvent> Listening::TakeEvents() {
    std::lock_guard lock(impl_->mu);
    return std::exchange(impl_->events, {});
}

void Listening::Shutdown() {
    Impl& m = *impl_;
    {
        std::lock_guard lock(m.mu);
        m.shuttingDown = true;
        m.events.clear();
        m.waitingForRecorder.clear();
        m.current.reset();
        m.failed.clear();
    }
    m.cancel.store(true);
    m.changed.notify_all();
    // A thread being joined may still have launched another before it saw the flag.
    for (;;) {
        std::list<Impl::Worker> workers;
        {
            std::lock_guard lock(m.mu);
            workers.swap(m.workers);
        }
        if (workers.empty()) {
            return;
        }
        for (Impl::Worker& w : workers) {
            w.thread.join();
        }
    }
}

}  // namespace parlova
