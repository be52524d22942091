#pragma once

// The threads of the listening cycle: the recorder hand-over from one dictation to the next,
// following a recording into the segmenter, sending segments with their retries, and finishing
// a dictation once every segment is answered. dictation.cpp holds the calls the window makes;
// this is what they set going. Only dictation.cpp includes it.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "audio/audio_recorder.h"
#include "dictation/dictation.h"
#include "dictation/segmenter.h"
#include "text/text_processor.h"

namespace parlova {

namespace dictation_internal {

using Samples = std::shared_ptr<const std::vector<int16_t>>;

// How far before the limit a cut may go to find a pause.
constexpr std::chrono::milliseconds kPauseSearch{4000};

// A broken exchange or a busy service is worth another try; any other answer would come back
// the same.
inline bool isRetryable(const Error& err) {
    if (err.kind == ErrorKind::Transport) {
        return true;
    }
    return err.kind == ErrorKind::HttpStatus &&
           (err.httpStatus == 429 || (err.httpStatus >= 500 && err.httpStatus <= 599));
}

struct Segment {
    enum class State { Queued, Sending, Done, Failed };
    State state = State::Queued;
    // Held until the segment is recognised: a failed one keeps it for Retry.
    Samples samples;
    std::string transcript;
    Error error;
};

}  // namespace dictation_internal

using namespace dictation_internal;

// One dictation: its segments in recording order and what became of them. Guarded by the
// Listening's lock.
struct Dictation {
    uint64_t id = 0;
    // Fixed when the dictation starts, read by its threads without the lock.
    TextOptions options;
    std::string hint;
    bool stopRequested = false;
    // While Listen waits for this dictation's recorder to start, the outcome is handed to it
    // instead of being posted as an event.
    enum class Start { Pending, Started, Failed } start = Start::Pending;
    bool listenWaits = false;
    Error startError;
    std::vector<Segment> segments;
    int slots = 0;                     // sender threads running for this dictation
    std::vector<std::thread> senders;  // joined by the thread that finishes the dictation
};

struct Listening::Impl {
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    };

    AudioRecorder* recorder;
    ListeningConfig config;
    TextProcessor text;
    std::atomic<bool> cancel{false};

    mutable std::mutex mu;
    // Every wait here (the follower's pace, a retry's delay, a dictation's end) watches this.
    std::condition_variable changed;
    bool shuttingDown = false;
    uint64_t nextId = 1;
    // From a dictation's Start until its Stop has returned, the recorder is taken; later
    // dictations wait here for their turn, in order.
    bool recorderTaken = false;
    std::deque<std::shared_ptr<Dictation>> waitingForRecorder;
    std::shared_ptr<Dictation> current;  // the one the window is recording
    std::vector<std::shared_ptr<Dictation>> failed;
    Samples lastRecording;
    std::vector<DictationEvent> events;
    std::list<Worker> workers;

    Impl(AudioRecorder* r, ListeningConfig c) : recorder(r), config(std::move(c)) {}

    void post(DictationEvent event) {
        {
            std::lock_guard lock(mu);
            if (shuttingDown) {
                return;
            }
            events.push_back(std::move(event));
        }
        if (config.wake) {
            config.wake();
        }
    }

    std::string language() const { return config.language ? config.language() : "cs-CZ"; }

    Error startRecorder() {
        recorder->LevelCallback = config.level;
        return recorder->Start();
    }

    // Runs `body` on a thread of its own unless shutting down. Caller holds `mu`.
    bool launchLocked(std::function<void()> body) {
        if (shuttingDown) {
            return false;
        }
        Worker& w = workers.emplace_back();
        w.thread = std::thread([body = std::move(body), done = w.done] {
            body();
            done->store(true, std::memory_order_release);
        });
        return true;
    }

    void reap() {
        std::list<Worker> finished;
        {
            std::lock_guard lock(mu);
            for (auto it = workers.begin(); it != workers.end();) {
                auto next = std::next(it);
                if (it->done->load(std::memory_order_acquire)) {
                    finished.splice(finished.end(), workers, it);
                }
                it = next;
            }
        }
        for (Worker& w : finished) {
            w.thread.join();
        }
    }

    // Gives the recorder to the next dictation that waits for it, on this thread, which has
    // just returned from a Stop. A start that fails is reported and the next one tried.
    void handOver() {
        for (;;) {
            std::shared_ptr<Dictation> next;
            {
                std::lock_guard lock(mu);
                if (shuttingDown || waitingForRecorder.empty()) {
                    recorderTaken = false;
                    return;
                }
                next = std::move(waitingForRecorder.front());
                waitingForRecorder.pop_front();
            }
            Error err = startRecorder();
            std::unique_lock lock(mu);
            next->start = err ? Dictation::Start::Failed : Dictation::Start::Started;
            changed.notify_all();
            if (!err) {
                // Should this fail, the window is closing and Close releases the device.
                launchLocked([this, next] { record(next); });
                return;
            }
            if (current == next) {
                current.reset();
            }
            if (next->listenWaits) {
                next->startError = std::move(err);
                continue;
            }
            lock.unlock();
            post({DictationEvent::Kind::MicError, err.message, next->id, ErrorKind::Failure, {}});
        }
    }

    // Queues a segment and makes sure enough senders run. Caller holds `mu`.
    void queueLocked(const std::shared_ptr<Dictation>& d, Samples samples) {
        d->segments.push_back({Segment::State::Queued, std::move(samples), {}, {}});
        fillSlotsLocked(d);
    }

    void fillSlotsLocked(const std::shared_ptr<Dictation>& d) {
        const auto queued = std::count_if(d->segments.begin(), d->segments.end(), [](auto& s) {
            return s.state == Segment::State::Queued;
        });
        for (auto n = queued; n > 0 && d->slots < config.maxInFlight && !shuttingDown; --n) {
            ++d->slots;
            d->senders.emplace_back([this, d] { sendQueued(d); });
        }
    }

    // A sender: takes the dictation's queued segments in order until none is left.
    void sendQueued(const std::shared_ptr<Dictation>& d) {
        std::unique_lock lock(mu);
        for (;;) {
            auto it = std::find_if(d->segments.begin(), d->segments.end(),
                                   [](auto& s) { return s.state == Segment::State::Queued; });
            if (shuttingDown || it == d->segments.end()) {
                break;
            }
            const size_t index = static_cast<size_t>(it - d->segments.begin());
            it->state = Segment::State::Sending;
            const Samples samples = it->samples;
            lock.unlock();
            Result<std::string> result = recognise(*samples, d->hint);
            lock.lock();
            Segment& s = d->segments[index];
            if (result.error) {
                s.state = Segment::State::Failed;
                s.error = std::move(result.error);
            } else {
                s.state = Segment::State::Done;
                s.transcript = std::move(result.value);
                s.samples.reset();
            }
        }
        --d->slots;
        changed.notify_all();
    }

    // One segment's request, tried again after a broken exchange or a busy service.
    Result<std::string> recognise(const std::vector<int16_t>& samples, const std::string& hint) {
        for (size_t attempt = 0;; ++attempt) {
            Result<std::string> result =
                config.recognize(samples, recorder->sampleRate, language(), hint, &cancel);
            if (!result.error || !isRetryable(result.error) ||
                attempt >= config.retryDelays.size()) {
                return result;
            }
            std::unique_lock lock(mu);
            if (changed.wait_for(lock, config.retryDelays[attempt],
                                 [this] { return shuttingDown; })) {
                return result;  // closing: the result is dropped anyway
            }
        }
    }

    // The life of a dictation from its Start: follows the capture into the segmenter and sends
    // each segment as it completes, then stops the recorder, sends the rest and finishes.
    void record(const std::shared_ptr<Dictation>& d) {
        const int64_t rate = recorder->sampleRate;
        // The service of this moment decides how long a segment may be; a change of service
        // takes effect at the next dictation.
        const std::chrono::milliseconds limit =
            config.currentSegmentLimit ? config.currentSegmentLimit() : config.segmentLimit;
        Segmenter segmenter({rate, limit, std::min(kPauseSearch, limit)});
        std::vector<int16_t> open;  // the samples after the last cut
        size_t openSince = 0;
        std::vector<int16_t> fresh;
        auto follow = [&](std::span<const int16_t> samples) {
            open.insert(open.end(), samples.begin(), samples.end());
            for (size_t cut : segmenter.Push(samples)) {
                const size_t length =
                    std::clamp(cut, openSince, openSince + open.size()) - openSince;
                auto segment = std::make_shared<const std::vector<int16_t>>(
                    open.begin(), open.begin() + static_cast<std::ptrdiff_t>(length));
                open.erase(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(length));
                openSince += length;
                std::lock_guard lock(mu);
                queueLocked(d, std::move(segment));
            }
        };

        {
            std::unique_lock lock(mu);
            while (!shuttingDown && !d->stopRequested) {
                changed.wait_for(lock, config.followInterval,
                                 [&] { return shuttingDown || d->stopRequested; });
                lock.unlock();
                fresh.clear();
                recorder->CopySince(segmenter.Fed(), fresh);
                follow(fresh);
                lock.lock();
            }
            if (shuttingDown) {
                lock.unlock();
                finish(d);  // joins the senders; Close releases the device
                return;
            }
        }

        std::vector<int16_t> whole = recorder->Stop();
        handOver();
        if (whole.size() > segmenter.Fed()) {
            follow(std::span<const int16_t>(whole).subspan(segmenter.Fed()));
        }
        auto recording = std::make_shared<const std::vector<int16_t>>(std::move(whole));
        {
            std::lock_guard lock(mu);
            lastRecording = recording;
            if (d->segments.empty()) {
                // Never cut: the recording goes whole, as one request, even when it is empty.
                queueLocked(d, recording);
            } else if (!open.empty()) {
                queueLocked(d, std::make_shared<const std::vector<int16_t>>(std::move(open)));
            }
        }
        finish(d);
    }

    // Waits for the dictation's senders, then hands out its one outcome: the error of its first
    // failed segment (keeping the dictation for Retry), or its whole text.
    void finish(const std::shared_ptr<Dictation>& d) {
        std::unique_lock lock(mu);
        changed.wait(lock, [&] { return d->slots == 0; });
        std::vector<std::thread> senders = std::move(d->senders);
        d->senders.clear();
        lock.unlock();
        for (std::thread& t : senders) {
            t.join();
        }
        lock.lock();
        if (shuttingDown) {
            return;
        }
        std::string joined;
        for (const Segment& s : d->segments) {
            if (s.state == Segment::State::Failed) {
                failed.push_back(d);
                const std::string message = s.error.message;
                const ErrorKind kind = s.error.kind;
                lock.unlock();
                post({DictationEvent::Kind::Error, message, d->id, kind, {}});
                return;
            }
            if (!s.transcript.empty()) {
                joined.append(joined.empty() ? "" : " ").append(s.transcript);
            }
        }
        lock.unlock();
        // Processed once, as a whole, so that a spoken command that a cut split in two still
        // counts and capitals follow on across the cuts.
        const std::string finishedFor = language();
        std::string finished = text.Process(joined, finishedFor, d->options);
        if (finished.empty()) {
            post({DictationEvent::Kind::NoSpeech, {}, d->id, ErrorKind::Failure, finishedFor});
        } else {
            post({DictationEvent::Kind::Text, std::move(finished), d->id, ErrorKind::Failure,
                  finishedFor});
        }
    }
};

}  // namespace parlova
