#pragma once

// An audio source that a test feeds by hand, for driving the listening cycle without a sound
// server or an audio library: Feed plays the part of the capture thread, and a Start or a Stop
// can be made to fail or to hang the way a device does. Shared by the dictation, window and
// benchmark programs that are about the cycle rather than about capture.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "dictation/dictation.h"

namespace parlova::testing {

class FedSource final : public AudioSource {
public:
    static constexpr int64_t kRate = 16000;

    // What a capture thread does with a block: appends it to the running recording and reports
    // its level (the root mean square over 10000, at most 1). A block that arrives while no
    // recording runs is dropped, as a device that has not started drops it; returns whether it
    // was taken.
    bool Feed(const std::vector<int16_t>& block) {
        std::function<void(double)> level;
        {
            std::lock_guard lock(mu_);
            if (!running_) {
                return false;
            }
            samples_.insert(samples_.end(), block.begin(), block.end());
            level = level_;
        }
        if (level && !block.empty()) {
            double sum = 0;
            for (const int16_t s : block) {
                sum += static_cast<double>(s) * s;
            }
            level(std::min(1.0, std::sqrt(sum / static_cast<double>(block.size())) / 10000));
        }
        return true;
    }

    // The next Start fails with `error` (once).
    void FailNextStart(Error error) {
        std::lock_guard lock(mu_);
        startError_ = std::move(error);
    }
    // Stop hangs, as in a sound server that does not let go of the device, until ReleaseStop.
    void HoldStop() {
        std::lock_guard lock(mu_);
        holdStop_ = true;
    }
    void ReleaseStop() {
        std::lock_guard lock(mu_);
        holdStop_ = false;
        changed_.notify_all();
    }

    // Waits for a condition on the counters below; false when the timeout passes first.
    bool WaitForStarts(int count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return waitUntil(timeout, [&] { return starts_ >= count; });
    }
    // Until a recording runs (Listen leaves a slow start to a thread of the cycle's own).
    bool WaitUntilRecording(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return waitUntil(timeout, [&] { return running_; });
    }
    bool WaitUntilStopHeld(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return waitUntil(timeout, [&] { return stopsHeld_ > 0; });
    }
    // Until the cycle has copied the running recording up to `count` samples (or stopped it).
    bool WaitUntilCopied(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return waitUntil(timeout, [&] { return copied_ >= count || !running_; });
    }

    // AudioSource.
    Error Start(const std::function<void(double)>& level) override {
        std::lock_guard lock(mu_);
        ++starts_;
        changed_.notify_all();
        if (startError_) {
            return std::exchange(startError_, {});
        }
        running_ = true;
        level_ = level;
        samples_.clear();
        copied_ = 0;
        return {};
    }
    size_t CopySince(size_t from, std::vector<int16_t>& out) override {
        std::lock_guard lock(mu_);
        const size_t begin = std::min(from, samples_.size());
        out.insert(out.end(), samples_.begin() + static_cast<std::ptrdiff_t>(begin),
                   samples_.end());
        copied_ = std::max(copied_, samples_.size());
        changed_.notify_all();
        return samples_.size() - begin;
    }
    std::vector<int16_t> Stop() override {
        std::unique_lock lock(mu_);
        running_ = false;
        level_ = nullptr;
        if (holdStop_) {
            ++stopsHeld_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !holdStop_; });
            --stopsHeld_;
        }
        changed_.notify_all();
        return std::exchange(samples_, {});
    }
    int64_t SampleRate() const override { return kRate; }

private:
    template <class Done>
    bool waitUntil(std::chrono::milliseconds timeout, Done done) {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, timeout, done);
    }

    std::mutex mu_;
    std::condition_variable changed_;
    bool running_ = false;
    std::function<void(double)> level_;
    std::vector<int16_t> samples_;
    size_t copied_ = 0;
    int starts_ = 0;
    int stopsHeld_ = 0;
    bool holdStop_ = false;
    Error startError_;
};

}  // namespace parlova::testing
