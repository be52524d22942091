#pragma once

// The listening cycle without a window: it hands the audio source from one dictation to the
// next, follows each recording while it is captured, cuts it into segments that the speech
// service takes whole, sends each segment as soon as it is complete, retries what failed on the
// way, joins the transcripts and hands one outcome per dictation to whoever shows it.
//
// This is the module's one public header; listening_internal.h is for its own .cpp files.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "text/text_processor.h"

namespace parlova {

class AudioRecorder;

// Recognises one piece of audio in one request to a speech service: mono 16-bit samples at
// `sampleRate`, the dictation's language code, its spelling hint (the words the user writes in
// a way of their own; empty for none) and a flag that reads true once the request should give
// up. Returns the raw transcript, possibly empty. Called on the cycle's sender threads, several
// at once: it must carry everything it needs (the service, its key, its endpoint) and never call
// back into the window.
using Recognizer = std::function<Result<std::string>(
    const std::vector<int16_t>& samples, int64_t sampleRate, const std::string& language,
    const std::string& hint, const std::atomic<bool>* cancel)>;

// What one dictation needs of the settings, made on the window's thread when the dictation
// starts and again when it is retried; the cycle's threads only read this copy.
struct DictationSettings {
    // Bound to the chosen service with its key and endpoint. Unset: every request fails with
    // an ErrorKind::Settings error.
    Recognizer recognize;
    // The longest audio the service transcribes in one request; longer recordings are cut.
    std::chrono::milliseconds segmentLimit{10000};
    // A segment in which the voice detector hears less speech than this is not sent, and its
    // transcript is empty. The built-in recogniser asks for it: given silence or noise, it writes
    // plausible text nobody said. 0: every segment is sent (the cloud services answer silence
    // with nothing).
    std::chrono::milliseconds minSpeech{0};
    // How the finished text is made, and the hint that goes with each request (SpellingHint of
    // the personal words).
    TextOptions textOptions;
    std::string spellingHint;
};

// Where the recordings come from: the recorder in the program (RecorderSource), samples fed by
// hand in tests. The cycle calls Start, then CopySince any number of times, then Stop, and
// never two of these at once; they may come from different threads of the cycle.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Begins a recording. `level` receives each captured block's level (0..1) until Stop, on
    // the thread that captures; it returns at once. A failed Start needs no Stop.
    virtual Error Start(const std::function<void(double)>& level) = 0;
    // Appends the samples of the running recording from offset `from` on (counted from its
    // first sample) and returns how many it appended.
    virtual size_t CopySince(size_t from, std::vector<int16_t>& out) = 0;
    // Ends the recording and hands over all of it.
    virtual std::vector<int16_t> Stop() = 0;
    virtual int64_t SampleRate() const = 0;
};

// The recorder as a source. The recorder must outlive it.
std::unique_ptr<AudioSource> RecorderSource(AudioRecorder& recorder);

struct ListeningConfig {
    // Asked by Listen and by Retry, on the thread that calls them (the window's), once each:
    // the dictation keeps what it returns, so a change of settings applies from the next
    // dictation on, and a Retry brings a key fixed meanwhile. Never asked by the cycle's
    // threads. Unset: the defaults, with no recogniser.
    std::function<DictationSettings()> settings;
    // The current language code. Asked once per dictation, on the thread that sends its first
    // request (for a recording within the segment limit that is right after Stop); the whole
    // dictation, a Retry included, is recognised and finished in that language. It must read
    // with synchronisation and return at once. Unset: "cs-CZ".
    std::function<std::string()> language;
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
        Retrying,  // a request failed and is about to be tried again: `attempt` of `attempts`
    };
    Kind kind = Kind::NoSpeech;
    std::string text;
    uint64_t dictation = 0;                    // the id that Listen returned
    ErrorKind errorKind = ErrorKind::Failure;  // with Error: what kind of failure it was
    std::string language;  // with Text and NoSpeech: the dictation's language code
    // With Error and MicError: the whole error (its cause, status and setting), from which the
    // window words the sentence the user reads; `text` is its message, the details.
    Error error{};
    int attempt = 0;   // with Retrying: the attempt about to be made (2 for the first retry)
    int attempts = 0;  // with Retrying: how many attempts there are in all
};

// The listening cycle. Listen, Stop, Retry, SaveRecording and TakeEvents belong to one thread
// (the window's); the work runs on threads of its own. The source may be null: then nothing is
// recorded and nothing is sent. It must outlive the Listening.
class Listening {
public:
    Listening(AudioSource* source, ListeningConfig config);
    // Shuts down (see Shutdown).
    ~Listening();
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

    // Starts a dictation with the settings of this moment and returns its id. The source takes
    // one recording at a time: while an earlier dictation's Stop is still to come, the start is
    // left to the thread that does that Stop, and a failure then arrives as a MicError event.
    // Otherwise the source starts on a thread of its own, and Listen waits a moment for it: a
    // failure within that moment is returned (and no dictation exists); a start that takes
    // longer (a sound server that does not answer) leaves Listen returning the id, and its
    // failure arrives as a MicError event.
    Result<uint64_t> Listen();
    // Ends the running dictation; its last segment goes once the source has stopped.
    void Stop();
    // Sends the failed segments of the latest failed dictation again, with the settings of this
    // moment (a failed segment longer than the new service takes is cut anew) and in the
    // dictation's own language; its whole text, or its error, arrives as an event. False when
    // nothing is left to retry.
    bool Retry();
    bool CanRetry() const;

    // Writes the last finished recording as a WAV file.
    Error SaveRecording(const std::string& path) const;
    bool HasRecording() const;

    // Everything that happened since the last call, oldest first.
    std::vector<DictationEvent> TakeEvents();

    // Cancels everything (queued requests, requests out, waits before a retry, a start left
    // waiting), joins every thread and drops their results. Idempotent. Afterwards nothing
    // calls the source any more; a recording still running is left to its owner (the
    // recorder's Close ends it).
    void Shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace parlova
