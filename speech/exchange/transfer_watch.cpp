#include "speech/exchange/transfer_watch.h"

namespace parlova {

namespace {

// Samples closer together than this add nothing to a window of seconds; a fast transfer
// would otherwise leave thousands of them.
constexpr auto kSampleSpacing = std::chrono::milliseconds(20);

std::string counted(long long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

}  // namespace

std::string DurationText(std::chrono::milliseconds duration) {
    const long long ms = duration.count();
    if (ms != 0 && ms % 60000 == 0) {
        return counted(ms / 60000, "minute");
    }
    if (ms % 1000 == 0) {
        return counted(ms / 1000, "second");
    }
    return counted(ms, "millisecond");
}

TransferWatch::TransferWatch(const TransferLimits& limits, Clock::time_point start)
    : limits_(limits), start_(start) {
    samples_.emplace_back(start, 0);
}

std::string TransferWatch::Check(Clock::time_point now, uint64_t moved, bool bodySent) {
    if (bodySent && !bodySent_) {
        bodySent_ = true;
        answerStart_ = now;
    }
    if (bodySent_ && now - answerStart_ >= limits_.answerTime) {
        return "The service took longer than " + DurationText(limits_.answerTime) + " to answer";
    }
    if (now - samples_.back().first >= kSampleSpacing) {
        samples_.emplace_back(now, moved);
    }
    const Clock::time_point windowStart = now - limits_.stallTime;
    while (samples_.size() > 1 && samples_[1].first <= windowStart) {
        samples_.pop_front();
    }
    // Judged only over a whole window: the first seconds of a request say nothing yet.
    if (limits_.stallTime.count() <= 0 || samples_.front().first > windowStart) {
        return {};
    }
    const double seconds = std::chrono::duration<double>(now - samples_.front().first).count();
    const double rate = static_cast<double>(moved - samples_.front().second) / seconds;
    if (rate < static_cast<double>(limits_.stallBytesPerSecond)) {
        return "The connection moved under " + std::to_string(limits_.stallBytesPerSecond) +
               " bytes per second for " + DurationText(limits_.stallTime);
    }
    return {};
}

}  // namespace parlova
