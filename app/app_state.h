#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace parlova {

// A value that one thread writes and others read whole: the UI thread switches the language
// while a recognition worker may be reading it.
template <class T>
class Guarded {
public:
    explicit Guarded(T value) : value_(std::move(value)) {}

    T Load() const {
        std::lock_guard lock(mu_);
        return value_;
    }
    void Store(T value) {
        std::lock_guard lock(mu_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mu_;
    T value_;
};

inline constexpr const char* kCzech = "cs-CZ";
inline constexpr const char* kEnglish = "en-US";

// What the whole shell shares. Only the UI thread writes it; workers read Language.
struct AppState {
    Guarded<std::string> Language{kCzech};
    bool IsListening = false;  // UI thread only

    // Czech exactly when the code is "cs-CZ"; every other code takes the English texts.
    bool IsCzech() const { return Language.Load() == kCzech; }
};

}  // namespace parlova
