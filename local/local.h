#pragma once

// The recogniser built into Parlova: whisper.cpp on this computer's processor, the catalogue
// of its models, and their download. Speech never leaves the computer; only a model download
// uses the network. Qt-free. Internal headers, for this folder, its tests and benchmark only:
// model_file.h (the model file's layout and its check), engine.h (the recogniser's inner steps
// and test seams), store_internal.h and transfer.h (the download's parts).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace parlova {

namespace local_internal {
class RecognizerAccess;
}

// ---- The models ------------------------------------------------------------------------------

// One of the official multilingual model files.
struct LocalModel {
    std::string_view name;      // "small": what the settings keep
    std::string_view fileName;  // "ggml-small.bin"
    uint64_t bytes;             // the file's size, near enough to show and to check free space
    std::string_view sha1;      // of the official file, as whisper.cpp's models/README.md lists it
    std::string_view noteEn;    // speed and accuracy in a plain word or two
    std::string_view noteCs;
};

// tiny, base, small, medium, large-v3-turbo: fastest and roughest first.
std::span<const LocalModel> LocalModels();
const LocalModel* FindLocalModel(std::string_view name);
// https://huggingface.co/ggerganov/whisper.cpp/resolve/main/<fileName>
std::string LocalModelUrl(const LocalModel& model);
// small; base on a machine with fewer than 4 physical cores, where small cannot keep up.
const LocalModel& RecommendedLocalModel(int physicalCores);
// The processor's physical cores (hyper-threads not counted), at least 1.
int PhysicalCores();

// What a model file holds, as far as Parlova can tell without running it.
struct LocalModelFile {
    std::filesystem::path path;
    std::string size;           // "tiny", "base", "small", "medium", "large"
    bool multilingual = false;  // false: English only
    uint64_t bytes = 0;
    const LocalModel* official = nullptr;  // the catalogue entry whose checksum it has, if any
};

struct DownloadProgress {
    uint64_t received = 0;      // bytes of the file there are, a resumed part included
    uint64_t total = 0;         // 0 while unknown
    double bytesPerSecond = 0;  // over the last few seconds
    double secondsLeft = -1;    // -1 while unknown
};

struct DownloadOptions {
    std::string url;     // empty: LocalModelUrl(model); tests point it at 127.0.0.1
    std::string caFile;  // extra CA certificates for https, as the speech services take them
    // Called on the downloading thread, a few times a second and once at the end.
    std::function<void(const DownloadProgress&)> progress;
    // Read while the download runs; true ends it (ErrorKind::Cancelled), keeping what arrived
    // for the next attempt to resume.
    const std::atomic<bool>* cancel = nullptr;
};

// The models in <data folder>/models/ (the data folder being $XDG_DATA_HOME/parlova, else
// ~/.local/share/parlova; the app passes it). Download and Check block: call them on a worker.
class ModelStore {
public:
    explicit ModelStore(std::filesystem::path dataFolder);

    std::filesystem::path Folder() const;                         // <data folder>/models
    std::filesystem::path PathOf(const LocalModel& model) const;  // Folder()/fileName
    // The model's file is in the folder. Only files that passed their checksum are put there.
    bool Has(const LocalModel& model) const;

    // Fetches the model into Folder(): https only (plain http for 127.0.0.1 and ::1, which also
    // bypass any proxy), certificates checked, the standard proxy variables honoured. A cut or
    // cancelled download leaves <fileName>.part, which the next call resumes with an HTTP
    // Range request. The finished file must have the catalogue's SHA-1; it is then moved into
    // place in one step. A file that fails the check is removed and the error names it.
    Result<std::filesystem::path> Download(const LocalModel& model,
                                           const DownloadOptions& options) const;

    // A model file the user already has: its layout is checked, and, with `checksum`, its
    // SHA-1 compared with the catalogue's (seconds for the large files).
    static Result<LocalModelFile> Check(const std::filesystem::path& file, bool checksum);

private:
    std::filesystem::path folder_;
};

// ---- Recognition -----------------------------------------------------------------------------

struct LocalOptions {
    int threads = 0;  // 0: PhysicalCores()
    // False (the default): the model's own punctuation and symbol tokens are suppressed, so the
    // text is words and the spoken commands make the marks. True: the model punctuates.
    bool modelPunctuation = false;
    // The encoder looks at the segment plus this much, instead of a whole 30 s window; that
    // makes it several times faster. Negative: always the whole window.
    std::chrono::milliseconds contextMargin{1000};
    // A result whose no-speech probability reaches this is dropped as invented. 1 or more: off.
    float dropNoSpeech = 0.6f;
    // When a pass looks unsure, the engine tries again at rising temperatures (up to five more
    // passes of several candidates each). Off: one pass, quicker on hard audio.
    bool fallback = true;

    bool operator==(const LocalOptions&) const = default;
};

// The built-in recogniser. Load once, then Recognize any number of segments, from any threads:
// they run in turn on the recogniser's engine thread, each with all the cores and a
// whisper_state of its own. A caller whose cancel flag is set returns within 20 ms (the engine
// drops the run at its next step); Close (or the destructor) ends every call the same way and
// returns once the engine has let go of the model.
class LocalRecognizer {
public:
    LocalRecognizer();
    ~LocalRecognizer();
    LocalRecognizer(const LocalRecognizer&) = delete;
    LocalRecognizer& operator=(const LocalRecognizer&) = delete;

    // Reads the model into memory (seconds for the large ones) on the calling thread; the file
    // is checked first. Loading another model replaces it once running recognitions are over.
    Error Load(const std::filesystem::path& model, LocalOptions options = {});
    bool Loaded() const;

    // Recognises one segment: mono 16-bit samples at `sampleRate` (16 kHz only), the dictation's
    // language ("cs-CZ" recognises Czech, anything else English), its spelling hint and the text of
    // the segment before it (both go into the prompt, trimmed from the front to what the model
    // takes), and a flag that reads true once the caller gives up (then ErrorKind::Cancelled). The
    // transcript may be empty: silence, or text the model most likely made up.
    Result<std::string> Recognize(const std::vector<int16_t>& samples, int64_t sampleRate,
                                  const std::string& language, const std::string& hint,
                                  const std::atomic<bool>* cancel,
                                  const std::string& previousText = {});

    // Ends running and waiting recognitions (ErrorKind::Cancelled), waits for a Load under way,
    // and frees the model. Later calls fail until the next Load.
    void Close();

    struct Impl;  // opaque

private:
    friend class local_internal::RecognizerAccess;
    std::unique_ptr<Impl> impl_;
};

// ---- As a dictation's speech service ---------------------------------------------------------

// The value of the service setting that picks the built-in recogniser.
inline constexpr char kLocalServiceName[] = "local";

// What a dictation with the built-in recogniser asks of the listening cycle (its
// DictationSettings). Segments of at most 10 s: the last one is recognised after Stop, and at
// the real-time factors measured on an idle two-core machine with the context cut to the
// segment (base 0.16, small 0.49) it comes within 1.6 s and 5 s; longer ones would give the
// model more context but keep the user waiting that much longer. And at least 300 ms of speech
// heard in a segment before it is sent: given silence or noise, the model writes text nobody
// said.
inline constexpr std::chrono::milliseconds kLocalSegmentLimit{10000};
inline constexpr std::chrono::milliseconds kLocalMinSpeech{300};

// The model file the model setting names: a catalogue name ("small") is its file in `store`,
// anything else a path as the user gave it; empty is the recommended model for this machine.
std::filesystem::path LocalModelPath(std::string_view setting, const ModelStore& store);

// Recognises one segment for a dictation; the same shape as the dictation cycle's Recognizer:
// samples, sample rate, language code, spelling hint, cancel flag.
using LocalSegmentRecognizer =
    std::function<Result<std::string>(const std::vector<int16_t>&, int64_t, const std::string&,
                                      const std::string&, const std::atomic<bool>*)>;

// The one built-in recogniser of the program, handed to each dictation as its recogniser. The
// model stays loaded from one dictation to the next.
class LocalService {
public:
    LocalService();
    ~LocalService();  // Close
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // A recogniser for one dictation, with `model` and `options`. The model is loaded by the
    // first call that needs it (seconds, on the calling thread; a call that finds another model
    // or other options loaded replaces it), and a model that cannot be loaded is that call's
    // error (ErrorKind::Settings, setting "local_model"). The calls of one binding take turns
    // in the order they come, each with the text of the one before as part of its prompt. It
    // may outlive the service: after Close it only fails (ErrorKind::Cancelled).
    LocalSegmentRecognizer Bind(std::filesystem::path model, LocalOptions options);

    // Ends running calls (ErrorKind::Cancelled) and frees the model, as LocalRecognizer::Close.
    void Close();

    struct State;  // opaque, shared with the bindings

private:
    friend class local_internal::RecognizerAccess;
    std::shared_ptr<State> state_;
};

}  // namespace parlova
