#pragma once

// Shared by the tests of the listening cycle without a window: a source that the test feeds by
// hand, and a speech service played by the test, which sees every request and decides every
// answer. The settings come the way the window gives them: a snapshot asked for by Listen and
// Retry, each time on the test's own thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dictation/dictation.h"
#include "tests/dictation/fed_source.h"
#include "text/text_processor.h"

namespace parlova::listening_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::FedSource;

inline constexpr int64_t kRate = FedSource::kRate;

// Audio whose every sample carries the number of its second, so any piece of a recording tells
// where it came from.
inline std::vector<int16_t> Seconds(int from, int count) {
    std::vector<int16_t> samples;
    for (int s = from; s < from + count; ++s) {
        samples.insert(samples.end(), kRate, static_cast<int16_t>(100 * (s + 1)));
    }
    return samples;
}
inline bool CoversSecond(const std::vector<int16_t>& piece, int second) {
    const int16_t mark = static_cast<int16_t>(100 * (second + 1));
    return !piece.empty() && piece.front() <= mark && mark <= piece.back();
}

// A slow ramp: the first sample of any piece tells where in the recording the piece began (to
// within 8 samples), wherever the cuts fall. Up to 16 s.
inline std::vector<int16_t> Ramp(double seconds) {
    std::vector<int16_t> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(i / 8);
    }
    return samples;
}
inline size_t Offset(const std::vector<int16_t>& piece) {
    return piece.empty() ? 0 : static_cast<size_t>(piece.front()) * 8;
}
inline bool Covers(const std::vector<int16_t>& piece, double second) {
    const auto at = static_cast<size_t>(second * kRate);
    return Offset(piece) <= at && at < Offset(piece) + piece.size();
}

inline Error Failure(ErrorKind kind, int status = 0) {
    return Error{"failure " + std::to_string(status), kind, status};
}

// The speech service as the test plays it.
class Service {
public:
    struct Call {
        std::vector<int16_t> samples;
        std::string language;
        std::string hint;
        std::string key;  // of the settings the request was made with
        Clock::time_point at;
    };
    struct Reply {
        Result<std::string> result;
        bool hold = false;  // until Release(index) or the caller cancels
    };
    // Decides the reply to the call with this arrival index. Set it while no request runs.
    std::function<Reply(size_t index, const Call&)> answer = [](size_t, const Call&) {
        return Reply{};
    };

    // The service bound to `key`, as the window binds the recogniser of a settings snapshot.
    Recognizer AsRecognizer(std::string key) {
        return [this, key](const std::vector<int16_t>& samples, int64_t rate,
                           const std::string& lang, const std::string& hint,
                           const std::atomic<bool>* cancel) -> Result<std::string> {
            EXPECT_EQ(rate, kRate);
            std::unique_lock lock(mu_);
            const size_t index = calls_.size();
            calls_.push_back({samples, lang, hint, key, Clock::now()});
            ++inFlight_;
            mostInFlight_ = std::max(mostInFlight_, inFlight_);
            changed_.notify_all();
            Reply reply = answer(index, calls_.back());
            // Looks at the cancel flag every few milliseconds, as a real client polls it.
            while (reply.hold && !released_.count(index) && !cancel->load()) {
                changed_.wait_for(lock, 5ms);
            }
            --inFlight_;
            if (cancel->load()) {
                ++cancelled_;
                return {"", Error{"cancelled", ErrorKind::Cancelled}};
            }
            return reply.result;
        };
    }

    void Release(size_t index) {
        std::lock_guard lock(mu_);
        released_.insert(index);
        changed_.notify_all();
    }
    // Waits until `done` holds for the calls so far.
    bool WaitUntil(const std::function<bool(const std::vector<Call>&)>& done,
                   std::chrono::milliseconds timeout = 30s) {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, timeout, [&] { return done(calls_); });
    }
    bool WaitForCalls(size_t count, std::chrono::milliseconds timeout = 30s) {
        return WaitUntil([&](const auto& calls) { return calls.size() >= count; }, timeout);
    }
    std::vector<Call> Calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }
    int MostInFlight() {
        std::lock_guard lock(mu_);
        return mostInFlight_;
    }
    int Cancelled() {
        std::lock_guard lock(mu_);
        return cancelled_;
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::set<size_t> released_;
    int inFlight_ = 0, mostInFlight_ = 0, cancelled_ = 0;
};

class ListeningTest : public ::testing::Test {
protected:
    void TearDown() override { listening_.reset(); }

    // What the window's snapshot holds: the test's service behind the key of the moment, a
    // second of audio per segment (the rules are the same at 10 s, and the tests stay short),
    // and the text options of the moment.
    ListeningConfig Config() {
        ListeningConfig c;
        c.settings = [this] {
            // Only the window's thread may ask: a worker that did would read settings files and
            // wait for the keyring.
            EXPECT_EQ(std::this_thread::get_id(), testThread_) << "settings asked by a worker";
            std::lock_guard lock(settingsMu_);
            ++snapshots_;
            DictationSettings s;
            s.recognize = service_.AsRecognizer(key_);
            s.segmentLimit = segmentLimit_;
            s.minSpeech = minSpeech_;
            s.textOptions = options_;
            s.spellingHint = SpellingHint(options_.replacements);
            return s;
        };
        c.language = [this] {
            std::lock_guard lock(settingsMu_);
            ++languageReads_;
            return language_;
        };
        c.wake = [this] {
            std::lock_guard lock(eventsMu_);
            ++wakes_;
            woken_.notify_all();
        };
        c.retryDelays = {20ms, 60ms};
        c.followInterval = 5ms;
        return c;
    }
    void Open(ListeningConfig config) {
        listening_ = std::make_unique<Listening>(&source_, std::move(config));
    }
    void Open() { Open(Config()); }
    // Changes a setting the way the Settings dialog or the language button does.
    template <class F>
    void Change(F change) {
        std::lock_guard lock(settingsMu_);
        change();
    }
    int Snapshots() {
        std::lock_guard lock(settingsMu_);
        return snapshots_;
    }
    int LanguageReads() {
        std::lock_guard lock(settingsMu_);
        return languageReads_;
    }

    // What the capture thread does with a block.
    void Feed(const std::vector<int16_t>& samples) {
        EXPECT_TRUE(source_.Feed(samples)) << "fed while nothing records";
    }

    std::vector<DictationEvent> retrying_;  // the Retrying events NextEvent has passed over

    // Waits for the next event, as the window's wake-up would.
    std::optional<DictationEvent> NextEvent(std::chrono::milliseconds timeout = 30s) {
        const auto until = Clock::now() + timeout;
        for (;;) {
            if (pending_.empty()) {
                for (DictationEvent& e : listening_->TakeEvents()) {
                    // A retry under way is no outcome; tests that count them read retrying_.
                    (e.kind == DictationEvent::Kind::Retrying ? retrying_ : pending_)
                        .push_back(std::move(e));
                }
            }
            if (!pending_.empty()) {
                DictationEvent e = std::move(pending_.front());
                pending_.erase(pending_.begin());
                return e;
            }
            std::unique_lock lock(eventsMu_);
            if (woken_.wait_until(lock, until, [&] { return wakes_ > seenWakes_; })) {
                seenWakes_ = wakes_;
            } else if (Clock::now() >= until) {
                return std::nullopt;
            }
        }
    }

    // Listen, the audio, Stop.
    uint64_t Dictate(const std::vector<int16_t>& samples) {
        auto [id, err] = listening_->Listen();
        EXPECT_FALSE(err) << err.message;
        EXPECT_TRUE(source_.WaitUntilRecording());
        Feed(samples);
        listening_->Stop();
        return id;
    }

    // The requests' audio in recording order.
    static std::vector<Service::Call> InRecordingOrder(std::vector<Service::Call> calls) {
        std::stable_sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) {
            return Offset(a.samples) < Offset(b.samples);
        });
        return calls;
    }
    static std::vector<int16_t> Joined(const std::vector<Service::Call>& calls) {
        std::vector<int16_t> all;
        for (const auto& c : InRecordingOrder(calls)) {
            all.insert(all.end(), c.samples.begin(), c.samples.end());
        }
        return all;
    }
    static size_t SamplesAsked(const std::vector<Service::Call>& calls) {
        size_t n = 0;
        for (const auto& c : calls) {
            n += c.samples.size();
        }
        return n;
    }

    const std::thread::id testThread_ = std::this_thread::get_id();
    FedSource source_;
    Service service_;
    std::mutex settingsMu_;
    std::string key_ = "key";
    std::chrono::milliseconds segmentLimit_ = 1s;
    std::chrono::milliseconds minSpeech_ = 0ms;
    TextOptions options_;
    std::string language_ = "cs-CZ";
    int snapshots_ = 0, languageReads_ = 0;
    std::mutex eventsMu_;
    std::condition_variable woken_;
    int wakes_ = 0, seenWakes_ = 0;
    std::vector<DictationEvent> pending_;
    std::unique_ptr<Listening> listening_;  // last: it goes before what its threads use
};

}  // namespace parlova::listening_test
