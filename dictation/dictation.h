#pragma once

// The listening cycle without a window: it hands the recorder from one dictation to the next,
// follows each recording while it is captured, cuts it into segments that the speech service
// takes whole, sends each segment as soon as it is complete, retries what failed on the way,
// joins the transcripts and hands one outcome per dictation to whoever shows it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "text/text_processor.h"

namespace parlova {

class AudioRecorder;

// Recognises one piece of audio in one request to a speech service: mono 16-bit samples at
// `sampleRate`, the language code of the moment, the dictation's spelling hint (the words the
// user writes in a way of their own; empty for none) and a flag that reads true once the
// request should give up. Returns the raw transcript, possibly empty.
using Recognizer = std::function<Result<std::string>(
    const std::vector<int16_t>& samples, int64_t sampleRate, const std::string& language,
    const std::string& hint, const std::atomic<bool>* cancel)>;

struct ListeningConfig {
    Recognizer recognize;
    // The longest audio the service transcribes in one request; longer recordings are cut.
    std::chrono::milliseconds segmentLimit{10000};
    // When set, asked at the start of each dictation (on its own thread) instead, so that a
    // service chosen meanwhile brings its own limit.
    std::function<std::chrono::milliseconds()> currentSegmentLimit;
    // The current language code, read whenever a request is sent and when the text is
    // finished. Called from worker threads: it must read with synchronisation.
    std::function<std::string()> language;
    // Asked by Listen, on the window's thread, once per dictation: that dictation's text is
    // finished with these options and its requests carry the SpellingHint of their personal
    // words, so a change of settings applies from the next dictation on. Unset: the defaults.
    std::function<TextOptions()> textOptions;
    // Called on the capture thread with each block's level (0..1); must return at once.
    std::function<void(double)> level;
    // Called from any thread when TakeEvents has something new. It carries nothing: the data
    // waits in the Listening, behind its lock.
    std::function<void()> wake;
    // How long a failed request waits before each further attempt; one attempt per entry.
    std::vector<std::chrono::milliseconds> retryDelays{std::chrono::seconds(1),
                                                       std::chrono::seconds(3)};
    // Requests of one dictation that may be out at once; the rest queue.
    int maxInFlight = 2;
    // How often a running recording is looked at for new samples.
    std::chrono::milliseconds followInterval{60};
};

// What the window is told.
struct DictationEvent {
    enum class Kind {
        Text,      // the finished text of a dictation: for the text area and the clipboard
        NoSpeech,  // a dictation in which nothing was recognised
        Error,     // a dictation that failed; `text` is the error's message
        MicError,  // a start that had to wait for an earlier Stop failed; `text` is the error
    };
    Kind kind = Kind::NoSpeech;
    std::string text;
    uint64_t dictation = 0;                    // the id that Listen returned
    ErrorKind errorKind = ErrorKind::Failure;  // with Error: what kind of failure it was
    std::string language;  // with Text: the language code the text was finished for
};

// Writes mono 16-bit samples as a WAV file (RIFF, PCM). The error names the file and the cause.
Error WriteWav(const std::string& path, std::span<const int16_t> samples, int64_t sampleRate);

// The listening cycle. Listen, Stop, Retry, SaveRecording and TakeEvents belong to one thread
// (the window's); the work runs on threads of its own. The recorder may be null: then nothing
// is recorded and nothing is sent.
class Listening {
public:
    Listening(AudioRecorder* recorder, ListeningConfig config);
    // Shuts down (see Shutdown).
    ~Listening();
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

    // Starts a dictation and returns its id. The recorder takes one recording at a time: while
    // an earlier dictation's Stop is still to come, the start is left to the thread that does
    // that Stop, and a failure then arrives as a MicError event. Otherwise the recorder starts
    // on a thread of its own, and Listen waits a moment for it: a failure within that moment
    // is returned (and no dictation exists); a start that takes longer (a sound server that
    // does not answer) leaves Listen returning the id, and its failure arrives as a MicError
    // event.
    Result<uint64_t> Listen();
    // Ends the running dictation; its last segment goes once the recorder has stopped.
    void Stop();
    // Sends the failed segments of the latest failed dictation again; its whole text, or its
    // error, arrives as an event. False when nothing is left to retry.
    bool Retry();
    bool CanRetry() const;

    // Writes the last finished recording as a WAV file.
    Error SaveRecording(const std::string& path) const;
    bool HasRecording() const;

    // Everything that happened since the last call, oldest first.
    std::vector<DictationEvent> TakeEvents();

    // Cancels everything (queued requests, requests out, waits before a retry, a start left
    // waiting), joins every thread and drops their results. Idempotent. Afterwards the recorder
    // is idle and may be closed.
    void Shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace parlova
