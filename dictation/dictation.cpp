// The calls the window makes, on its own thread. What they set going is in the files that
// listening_internal.h lists.

#include "dictation/dictation.h"

#include <utility>

#include "common/wav.h"
#include "dictation/listening_internal.h"

namespace parlova {

using dictation_internal::Dictation;
using dictation_internal::Segment;

namespace {

// How long Listen waits for the source's start before it leaves the outcome to an event.
// A sound server that answers opens a device within a few milliseconds.
constexpr auto kQuickStart = std::chrono::milliseconds(300);

}  // namespace

Listening::Listening(AudioSource* source, ListeningConfig config)
    : impl_(std::make_unique<Impl>(source, std::move(config))) {}

Listening::~Listening() {
    Shutdown();
}

Result<uint64_t> Listening::Listen() {
    impl_->reap();
    Impl& m = *impl_;
    if (m.source == nullptr) {
        return {0, {}};
    }
    auto d = std::make_shared<Dictation>();
    // Asked here, on the window's thread, and nowhere else: the dictation's threads read only
    // this copy, so none of them waits for a settings file or a keyring.
    if (m.config.settings) {
        d->settings = m.config.settings();
    }
    std::unique_lock lock(m.mu);
    d->id = m.nextId++;
    m.current = d;
    m.waitingForSource.push_back(d);
    if (m.sourceTaken) {
        // An earlier dictation still owes the source its Stop; the thread that does it starts
        // this one. The window does not wait.
        return {d->id, {}};
    }
    // The source starts on a thread of its own: a sound server that has stopped answering
    // keeps it for seconds, and the window must not wait that long. A start that ends quickly,
    // as nearly every one does, gives its failure here.
    m.sourceTaken = true;
    d->listenWaits = true;
    if (!m.launchLocked([&m] { m.handOver(); })) {
        m.waitingForSource.pop_back();
        m.sourceTaken = false;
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
    {
        std::lock_guard lock(m.mu);
        if (m.failed.empty() || m.shuttingDown) {
            return false;
        }
    }
    // The settings of this moment, asked outside the lock: a key fixed since the failure
    // applies to what is sent again. Only this thread takes from `failed`, so there is still
    // one to retry below.
    DictationSettings fresh = m.config.settings ? m.config.settings() : DictationSettings{};
    std::lock_guard lock(m.mu);
    std::shared_ptr<Dictation> d = std::move(m.failed.back());
    m.failed.pop_back();
    // None of the dictation's threads runs now: the one that finished it has joined its
    // senders, and new ones start only after this.
    d->settings = std::move(fresh);
    for (Segment& s : d->segments) {
        if (s.state == Segment::State::Failed) {
            s.state = Segment::State::Queued;
            s.error = {};
        }
    }
    return m.launchLocked([&m, d] {
        m.cutAnew(d);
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
    Impl::Samples recording;
    {
        std::lock_guard lock(impl_->mu);
        recording = impl_->lastRecording;
    }
    if (!recording) {
        return Error{"There is no recording to save yet"};
    }
    return WriteWav(path, *recording, impl_->source->SampleRate());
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
        m.waitingForSource.clear();
        m.current.reset();
        m.failed.clear();
    }
    m.cancel.store(true);
    m.changed.notify_all();
    m.joinAll();
}

}  // namespace parlova
