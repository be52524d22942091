#pragma once

#include <filesystem>

#include "dictation/dictation.h"

namespace parlova {

// The recogniser built into Parlova, as the app reaches it. Only the program links the engine
// (app/offline_engine.cpp); the window's tests go without one, or with a stand-in, so that they
// need no engine build.
class OfflineEngine {
public:
    virtual ~OfflineEngine() = default;

    // A recogniser for one dictation: the model file, and whether the model writes its own
    // punctuation. The model is loaded by the first segment that needs it and kept for the next
    // dictation.
    virtual Recognizer Bind(const std::filesystem::path& model, bool modelPunctuation) = 0;
    // Ends running recognitions and frees the model. Bindings made before only fail afterwards.
    virtual void Close() = 0;
};

}  // namespace parlova
