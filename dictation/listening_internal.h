#pragma once

// Inside the listening cycle; only the module's own .cpp files include this. One file per job:
//
//   dictation.cpp  the calls the window makes (Listen, Stop, Retry, ...)
//   workers.cpp    the cycle's threads: launching, reaping, joining at shutdown; events out
//   hand_over.cpp  the source from one dictation to the next
//   follow.cpp     a running recording into the segmenter, and its end at Stop
//   senders.cpp    the requests of a dictation, a few at once, their retries, cutting anew
//   finish.cpp     one outcome per dictation once every segment is answered
//
// Every thread is started by launchLocked (or, for senders, by fillSlotsLocked) and joined by
// reap, by the thread that finishes the dictation, or by Shutdown.

#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "dictation/dictation.h"
#include "text/text_processor.h"

namespace parlova {

namespace dictation_internal {

using Samples = std::shared_ptr<const std::vector<int16_t>>;

// How far before the limit a cut may go to find a pause.
inline constexpr std::chrono::milliseconds kPauseSearch{4000};

// A broken exchange or a busy service is worth another try; any other answer would come back
// the same.
bool isRetryable(const Error& err);

// How much of the segment the voice detector hears as speech, in its 10 ms frames.
std::chrono::milliseconds speechIn(const std::vector<int16_t>& samples, int64_t sampleRate);

struct Segment {
    enum class State { Queued, Sending, Done, Failed };
    State state = State::Queued;
    // Held until the segment is recognised: a failed one keeps it for Retry.
    Samples samples;
    std::string transcript;
    Error error;
};

// One dictation: its segments in recording order and what became of them. Guarded by the
// Listening's lock, except where a field says otherwise.
struct Dictation {
    uint64_t id = 0;
    // Asked by Listen; Retry puts a fresh one in before its senders start. Read by the
    // dictation's threads without the lock: only the window's thread writes it, and only while
    // none of them runs.
    DictationSettings settings;
    // The dictation's language, fixed once by its first request (Listening::Impl::languageOf).
    std::once_flag languageFixed;
    std::string language;
    bool stopRequested = false;
    // While Listen waits for this dictation's recording to start, the outcome is handed to it
    // instead of being posted as an event.
    enum class Start { Pending, Started, Failed } start = Start::Pending;
    bool listenWaits = false;
    Error startError;
    std::vector<Segment> segments;
    int slots = 0;                     // sender threads running for this dictation
    std::vector<std::thread> senders;  // joined by the thread that finishes the dictation
};

}  // namespace dictation_internal

struct Listening::Impl {
    using Dictation = dictation_internal::Dictation;
    using DictationPtr = std::shared_ptr<Dictation>;
    using Samples = dictation_internal::Samples;

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    };

    AudioSource* source;
    ListeningConfig config;
    TextProcessor text;
    std::atomic<bool> cancel{false};

    mutable std::mutex mu;
    // Every wait here (the follower's pace, a retry's delay, a dictation's end) watches this.
    std::condition_variable changed;
    bool shuttingDown = false;
    uint64_t nextId = 1;
    // From a dictation's Start until its Stop has returned, the source is taken; later
    // dictations wait here for their turn, in order.
    bool sourceTaken = false;
    std::deque<DictationPtr> waitingForSource;
    DictationPtr current;  // the one the window is recording
    std::vector<DictationPtr> failed;
    Samples lastRecording;
    std::vector<DictationEvent> events;
    std::list<Worker> workers;

    Impl(AudioSource* s, ListeningConfig c) : source(s), config(std::move(c)) {}

    // workers.cpp
    void post(DictationEvent event);
    // Runs `body` on a thread of its own unless shutting down. Caller holds `mu`.
    bool launchLocked(std::function<void()> body);
    // Joins the threads that have ended.
    void reap();
    // Joins every thread, including those launched while joining.
    void joinAll();

    // hand_over.cpp: gives the source to the next dictation that waits for it.
    void handOver();

    // follow.cpp: the life of a dictation from its Start to its outcome.
    void record(const DictationPtr& d);

    // senders.cpp
    void queueLocked(const DictationPtr& d, Samples samples);
    void fillSlotsLocked(const DictationPtr& d);
    void sendQueued(const DictationPtr& d);
    Result<std::string> recognise(Dictation& d, const std::vector<int16_t>& samples);
    // Cuts the failed segments that are longer than the dictation's (fresh) segment limit.
    void cutAnew(const DictationPtr& d);

    // finish.cpp
    void finish(const DictationPtr& d);
    // The dictation's language: the first call asks the window, later ones repeat its answer.
    const std::string& languageOf(Dictation& d);
};

}  // namespace parlova
