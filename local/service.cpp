// LocalService: the built-in recogniser as a dictation's speech service. One recogniser for the
// program, loaded when a dictation first needs it; each dictation's binding sends its segments
// in turn, each with the text of the one before.

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include "local/engine.h"
#include "local/engine_run.h"
#include "local/local.h"

namespace parlova {

namespace {

// How often a call waiting for its turn looks at its cancel flag, as the recogniser does.
constexpr auto kPoll = std::chrono::milliseconds(20);

Result<std::string> cancelled() {
    return {{},
            Error{local_internal::kCancelledText, ErrorKind::Cancelled, 0, ErrorCause::Cancelled}};
}

}  // namespace

struct LocalService::State {
    LocalRecognizer recognizer;
    std::mutex loadMu;  // one Load at a time; guards the two fields below
    std::filesystem::path loadedModel;
    LocalOptions loadedOptions;
    std::atomic<bool> closed{false};

    // The model and options a call asks for, in place once this returns without an error.
    Error ensureLoaded(const std::filesystem::path& model, const LocalOptions& options) {
        std::lock_guard lock(loadMu);
        if (closed) {
            return cancelled().error;
        }
        if (recognizer.Loaded() && loadedModel == model && loadedOptions == options) {
            return {};
        }
        if (Error err = recognizer.Load(model, options)) {
            // The user picks another model or fetches this one: a setting to fix.
            return Error{std::move(err.message), ErrorKind::Settings, 0, ErrorCause::BadSetting,
                         "local_model"};
        }
        loadedModel = model;
        loadedOptions = options;
        return {};
    }
};

// One dictation's calls: served in the order they took their tickets.
struct Turns {
    std::mutex mu;
    std::condition_variable cv;
    uint64_t next = 0;     // the ticket the next call takes
    uint64_t serving = 0;  // the ticket whose turn it is
    std::set<uint64_t> abandoned;
    std::string previousText;

    void advanceLocked() {
        ++serving;
        while (abandoned.erase(serving) > 0) {
            ++serving;
        }
        cv.notify_all();
    }
};

LocalService::LocalService() : state_(std::make_shared<State>()) {}

LocalService::~LocalService() {
    Close();
}

void LocalService::Close() {
    state_->closed = true;
    state_->recognizer.Close();
}

LocalSegmentRecognizer LocalService::Bind(std::filesystem::path model, LocalOptions options) {
    auto turns = std::make_shared<Turns>();
    return [state = state_, turns, model = std::move(model), options](
               const std::vector<int16_t>& samples, int64_t sampleRate, const std::string& language,
               const std::string& hint, const std::atomic<bool>* cancel) -> Result<std::string> {
        std::unique_lock lock(turns->mu);
        const uint64_t ticket = turns->next++;
        // The engine runs one recognition at a time anyway: waiting here costs nothing, and
        // the segment before has its text by the time this one starts.
        while (turns->serving != ticket) {
            if (state->closed || (cancel && cancel->load())) {
                turns->abandoned.insert(ticket);
                return cancelled();
            }
            turns->cv.wait_for(lock, kPoll);
        }
        const std::string previous = turns->previousText;
        lock.unlock();

        Result<std::string> result;
        if (cancel && cancel->load()) {
            result = cancelled();
        } else if (Error err = state->ensureLoaded(model, options)) {
            result.error = std::move(err);
        } else {
            result =
                state->recognizer.Recognize(samples, sampleRate, language, hint, cancel, previous);
        }
        if (result.error && state->closed) {
            result = cancelled();  // whatever Close cut short, it was Close
        }

        lock.lock();
        if (!result.error) {
            turns->previousText = result.value;  // an empty one too: the flow of speech broke
        }
        turns->advanceLocked();
        return result;
    };
}

namespace local_internal {

LocalRecognizer& RecognizerAccess::recognizerOf(LocalService& service) {
    return service.state_->recognizer;
}

}  // namespace local_internal

}  // namespace parlova
