#pragma once

// One loaded model and one recognition on it, as the recogniser's engine thread runs them: the
// engine's parameters, its callbacks and its outcome. Internal to local/.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "local/engine.h"
#include "local/local.h"

namespace parlova::local_internal {

// A whisper.cpp context with what the recogniser keeps beside it.
class EngineModel {
public:
    ~EngineModel();
    EngineModel(const EngineModel&) = delete;
    EngineModel& operator=(const EngineModel&) = delete;

    // Checks the file, then reads it (seconds for the large models).
    static Result<std::unique_ptr<EngineModel>> Load(const std::filesystem::path& path,
                                                     const LocalOptions& options);

    const LocalOptions& options() const { return options_; }
    std::vector<int> tokenize(const std::string& text) const;
    int endOfText() const;
    int noSpeechToken() const;

    struct Context;  // the engine's context and the punctuation tokens of its vocabulary

private:
    EngineModel() = default;
    friend Result<std::string> runRecognition(EngineModel&, const struct EngineRequest&,
                                              const Hooks&, const std::atomic<bool>&);
    std::unique_ptr<Context> context_;
    LocalOptions options_;
};

// One segment, copied for the engine thread: the caller may be gone before the engine is.
struct EngineRequest {
    std::vector<int16_t> samples;
    std::string language;
    std::string hint;
    std::string previousText;
};

// Recognises the segment; `stop` reads true once the result is no longer wanted (then
// ErrorKind::Cancelled).
Result<std::string> runRecognition(EngineModel& model, const EngineRequest& request,
                                   const Hooks& hooks, const std::atomic<bool>& stop);

inline constexpr const char* kCancelledText = "The recognition was cancelled";

}  // namespace parlova::local_internal
