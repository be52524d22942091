#pragma once

// The clocks of one exchange against its TransferLimits. Internal to the speech module.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "speech/speech_service.h"

namespace parlova {

class TransferWatch {
public:
    using Clock = std::chrono::steady_clock;

    TransferWatch(const TransferLimits& limits, Clock::time_point start);

    // Called after each round of the transfer with the bytes moved so far, sent and received
    // together, and whether the whole request body has gone out. Returns why the request must
    // be abandoned ("The service took longer than 2 minutes to answer"), or an empty text.
    std::string Check(Clock::time_point now, uint64_t moved, bool bodySent);

private:
    TransferLimits limits_;
    Clock::time_point start_;
    Clock::time_point answerStart_{};
    bool bodySent_ = false;
    // (when, bytes moved by then), oldest first; the first one lies at or just before the
    // start of the stall window once the request is that old.
    std::deque<std::pair<Clock::time_point, uint64_t>> samples_;
};

// "2 minutes", "30 seconds", "1 second", "250 milliseconds".
std::string DurationText(std::chrono::milliseconds duration);

}  // namespace parlova
