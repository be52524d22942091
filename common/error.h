#pragma once

#include <string>

namespace parlova {

// The outcome of an operation that can fail: an empty message means success. Modules return
// this instead of throwing, so a failure always arrives with a text that can be shown.
struct Error {
    std::string message;
    explicit operator bool() const { return !message.empty(); }
};

template <class T>
struct Result {
    T value;
    Error error;
};

}  // namespace parlova
