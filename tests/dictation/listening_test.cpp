// The listening cycle without a window: the real recorder on a miniaudio backend that the test
// feeds by hand, and a speech service played by the test, which sees every request and decides
// every answer.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <thread>

#include "audio/audio_recorder_internal.h"
#include "dictation/dictation.h"
#include "tests/support/audio/scripted_backend.h"
#include "text/text_processor.h"

namespace parlova {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ScriptedBackend;

constexpr int64_t kRate = 16000;

// One second of audio whose every sample carries the second's number, so any piece of a
// recording tells where it came from.
std::vector<int16_t> Seconds(int from, int count) {
    std::vector<int16_t> samples;
    for (int s = from; s < from + count; ++s) {
        samples.insert(samples.end(), kRate, static_cast<int16_t>(100 * (s + 1)));
    }
    return samples;
}

// A slow ramp: the first sample of any piece tells where in the recording the piece began (to
// within 8 samples), wherever the cuts fall.
std::vector<int16_t> Ramp(double seconds) {
    std::vector<int16_t> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(i / 8);
    }
    return samples;
}
size_t Offset(const std::vector<int16_t>& piece) {
    return piece.empty() ? 0 : static_cast<size_t>(piece.front()) * 8;
}
bool Covers(const std::vector<int16_t>& piece, double second) {
    const auto at = static_cast<size_t>(second * kRate);
    return Offset(piece) <= at && at < Offset(piece) + piece.size();
}

Error Failure(ErrorKind kind, int status = 0) {
    return Error{"failure " + std::to_string(status), kind, status};
}

// The speech service as the test plays it.
class Service {
public:
    struct Call {
        std::vector<int16_t> samples;
        std::string language;
        std::string hint;
        Clock::time_point at;
    };
    struct Reply {
        Result<std::string> result;
        bool hold = false;  // until Release(index) or the caller cancels
    };
    // Decides the reply to the call with this arrival index.
    std::function<Reply(size_t index, const Call&)> answer = [](size_t, const Call&) {
        return Reply{};
    };

    Recognizer AsRecognizer() {
        return [this](const std::vector<int16_t>& samples, int64_t rate, const std::string& lang,
                      const std::string& hint,
                      const std::atomic<bool>* cancel) -> Result<std::string> {
            EXPECT_EQ(rate, kRate);
            std::unique_lock lock(mu_);
            const size_t index = calls_.size();
            calls_.push_back({samples, lang, hint, Clock::now()});
            ++inFlight_;
            mostInFlight_ = std::max(mostInFlight_, inFlight_);
            changed_.notify_all();
            Reply reply = answer(index, calls_.back());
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
    bool WaitForCalls(size_t count, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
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
    void SetUp() override {
        auto [recorder, err] =
            internal::NewAudioRecorderOn(ScriptedBackend::Backends(), backend_.ContextConfig());
        ASSERT_FALSE(err) << err.message;
        recorder_ = std::move(recorder);
    }
    void TearDown() override {
        listening_.reset();
        recorder_.reset();
    }

    // A second of audio per segment keeps the tests short; the rules are the same at 10 s.
    ListeningConfig Config() {
        ListeningConfig c;
        c.recognize = service_.AsRecognizer();
        c.segmentLimit = 1s;
        c.language = [this] {
            std::lock_guard lock(languageMu_);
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
        listening_ = std::make_unique<Listening>(recorder_.get(), std::move(config));
    }
    void Open() { Open(Config()); }
    void SetLanguage(std::string code) {
        std::lock_guard lock(languageMu_);
        language_ = std::move(code);
    }

    // What the capture thread does with a block.
    void Feed(const std::vector<int16_t>& samples) {
        auto device = std::make_unique<ma_device>();
        device->pUserData = recorder_.get();
        internal::DataCallback(device.get(), nullptr, samples.data(),
                               static_cast<ma_uint32>(samples.size()));
    }

    // Waits for the next event, as the window's wake-up would.
    std::optional<DictationEvent> NextEvent(std::chrono::milliseconds timeout = 20s) {
        const auto until = Clock::now() + timeout;
        for (;;) {
            if (pending_.empty()) {
                for (DictationEvent& e : listening_->TakeEvents()) {
                    pending_.push_back(std::move(e));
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
        Feed(samples);
        listening_->Stop();
        return id;
    }

    // Blocks fed before the device has started would be dropped, as a real device drops them.
    void WaitForDeviceStarts(long count) {
        for (;;) {
            const auto events = backend_.Events();
            if (std::count(events.begin(), events.end(), "device-start") >= count) {
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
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

    ScriptedBackend backend_;
    std::unique_ptr<AudioRecorder> recorder_;
    Service service_;
    std::unique_ptr<Listening> listening_;
    std::mutex languageMu_;
    std::string language_ = "cs-CZ";
    std::mutex eventsMu_;
    std::condition_variable woken_;
    int wakes_ = 0, seenWakes_ = 0;
    std::vector<DictationEvent> pending_;
};

// A recording no longer than the limit goes whole, as one request after Stop, exactly as
// captured: empty, short, or just under the limit.
TEST_F(ListeningTest, ARecordingWithinTheLimitIsOneRequest) {
    Open();
    service_.answer = [](size_t, const Service::Call&) {
        return Service::Reply{{"ahoj tečka", {}}};
    };
    const std::vector<int16_t> cases[] = {{}, {1, -1, 256}, Ramp(0.95)};
    size_t calls = 0;
    for (const auto& recording : cases) {
        SCOPED_TRACE(recording.size());
        Dictate(recording);
        auto e = NextEvent();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, DictationEvent::Kind::Text);
        EXPECT_EQ(e->text, "Ahoj.");
        ++calls;
        ASSERT_EQ(service_.Calls().size(), calls);
        EXPECT_EQ(service_.Calls().back().samples, recording);
    }
}

// A long dictation: segments go while recording goes on, never more than two out at once, the
// text comes in recording order whatever order the answers take, empty transcripts are left out,
// a command split by a cut still counts, and the text is finished in the language of the end.
TEST_F(ListeningTest, SegmentsGoWhileRecordingAndJoinInOrder) {
    Open();
    // The first segment ends in half a spoken command, the next ones begin with its other half;
    // the one that covers 2.5 s heard nothing.
    service_.answer = [](size_t, const Service::Call& call) {
        std::string transcript = Offset(call.samples) == 0 ? "první věta nový"
                                 : Covers(call.samples, 2.5)
                                     ? ""
                                     : "řádek " + std::to_string(Offset(call.samples));
        return Service::Reply{{transcript, {}}, true};
    };
    const std::vector<int16_t> recording = Ramp(5);
    const auto split = recording.begin() + 3 * kRate;
    auto [id, err] = listening_->Listen();
    ASSERT_FALSE(err) << err.message;
    Feed({recording.begin(), split});
    // Before Stop: two requests out, the others wait for one of them.
    ASSERT_TRUE(service_.WaitForCalls(2));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(service_.Calls().size(), 2u);
    Feed({split, recording.end()});
    SetLanguage("en-US");
    listening_->Stop();

    // Answers in reverse order of asking, as far as the limit of two lets them.
    for (size_t next = 2;; ++next) {
        service_.Release(next - 1);
        if (!service_.WaitForCalls(next + 1, 300ms)) {
            service_.Release(next - 2);
            service_.Release(next);
            break;
        }
        service_.Release(next - 2);
    }

    auto e = NextEvent();
    ASSERT_TRUE(e);
    const auto calls = InRecordingOrder(service_.Calls());
    ASSERT_GE(calls.size(), 5u);
    std::string joined;
    for (const auto& c : calls) {
        if (!Covers(c.samples, 2.5)) {
            joined.append(joined.empty() ? "" : " ")
                .append(Offset(c.samples) == 0 ? "první věta nový"
                                               : "řádek " + std::to_string(Offset(c.samples)));
        }
    }
    const std::string want = TextProcessor().Process(joined, "en-US");
    ASSERT_NE(want.find('\n'), std::string::npos) << "not a telling case: " << want;
    EXPECT_EQ(e->dictation, id);
    EXPECT_EQ(e->kind, DictationEvent::Kind::Text);
    EXPECT_EQ(e->text, want);
    EXPECT_EQ(service_.MostInFlight(), 2);
    EXPECT_EQ(Joined(calls), recording) << "the segments are not the recording";
    for (const auto& c : calls) {
        EXPECT_LE(c.samples.size(), static_cast<size_t>(kRate));
        EXPECT_FALSE(c.samples.empty());
    }
    const auto asked = service_.Calls();
    EXPECT_EQ(asked.front().language, "cs-CZ");
    EXPECT_EQ(asked.back().language, "en-US");
    EXPECT_FALSE(listening_->CanRetry());
    EXPECT_FALSE(NextEvent(100ms)) << "one outcome per dictation";
}

// A broken exchange, 429 and 5xx are tried twice more, after each delay; other failures come
// back at once. The outcome is the text when an attempt succeeds, else the last error.
TEST_F(ListeningTest, RetriesWhatATryAgainCanMend) {
    struct Case {
        const char* name;
        Error error;
        int failures;  // attempts that fail before one succeeds
        size_t wantCalls;
        bool wantText;
    };
    const Case cases[] = {
        {"transport, then success", Failure(ErrorKind::Transport), 1, 2, true},
        {"429 twice, then success", Failure(ErrorKind::HttpStatus, 429), 2, 3, true},
        {"500 always", Failure(ErrorKind::HttpStatus, 500), 9, 3, false},
        {"503 always", Failure(ErrorKind::HttpStatus, 503), 9, 3, false},
        {"403 is final", Failure(ErrorKind::HttpStatus, 403), 9, 1, false},
        {"400 is final", Failure(ErrorKind::HttpStatus, 400), 9, 1, false},
        {"a bad setting is final", Failure(ErrorKind::Failure), 9, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t base = service_.Calls().size();
        ListeningConfig config = Config();
        config.retryDelays = {30ms, 90ms};
        Open(config);
        service_.answer = [&](size_t index, const Service::Call&) {
            if (static_cast<int>(index - base) < c.failures) {
                return Service::Reply{{"", c.error}};
            }
            return Service::Reply{{"hotovo", {}}};
        };
        Dictate(Ramp(0.5));
        auto e = NextEvent();
        ASSERT_TRUE(e);
        auto calls = service_.Calls();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(base));
        ASSERT_EQ(calls.size(), c.wantCalls);
        for (size_t i = 1; i < calls.size(); ++i) {
            EXPECT_GE(calls[i].at - calls[i - 1].at, config.retryDelays[i - 1]) << "attempt " << i;
            EXPECT_EQ(calls[i].samples, calls[0].samples);
        }
        if (c.wantText) {
            EXPECT_EQ(e->kind, DictationEvent::Kind::Text);
            EXPECT_EQ(e->text, "Hotovo");
            EXPECT_FALSE(listening_->CanRetry());
        } else {
            EXPECT_EQ(e->kind, DictationEvent::Kind::Error);
            EXPECT_EQ(e->text, c.error.message);
            EXPECT_TRUE(listening_->CanRetry());
        }
        listening_.reset();
    }
}

// A segment that keeps failing makes the dictation's outcome its error, but nothing is lost:
// Retry sends only that segment again and then gives the whole text.
TEST_F(ListeningTest, RetrySendsOnlyTheFailedSegments) {
    ListeningConfig config = Config();
    config.retryDelays = {};
    Open(config);
    std::atomic<bool> serviceDown{true};
    auto transcript = [](const std::vector<int16_t>& piece) {
        return "část " + std::to_string(Offset(piece));
    };
    service_.answer = [&](size_t, const Service::Call& call) {
        if (Covers(call.samples, 1.5) && serviceDown) {
            return Service::Reply{{"", Failure(ErrorKind::HttpStatus, 502)}};
        }
        return Service::Reply{{transcript(call.samples), {}}};
    };
    const auto id = Dictate(Ramp(3));
    auto e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, DictationEvent::Kind::Error);
    EXPECT_EQ(e->dictation, id);
    EXPECT_EQ(e->text, "failure 502");
    ASSERT_TRUE(listening_->CanRetry());
    const size_t before = service_.Calls().size();
    ASSERT_GE(before, 3u);

    serviceDown = false;
    ASSERT_TRUE(listening_->Retry());
    EXPECT_FALSE(listening_->CanRetry());
    e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dictation, id);
    EXPECT_EQ(e->kind, DictationEvent::Kind::Text);
    auto calls = service_.Calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_TRUE(Covers(calls.back().samples, 1.5));
    calls.pop_back();
    std::string joined;
    for (const auto& c : InRecordingOrder(calls)) {
        joined.append(joined.empty() ? "" : " ").append(transcript(c.samples));
    }
    EXPECT_EQ(e->text, TextProcessor().Process(joined, "cs-CZ"));
    EXPECT_FALSE(listening_->Retry());
}

// The text options are asked for when a dictation starts and stay with it to the end, through
// a Retry too: its text is finished with them and each of its requests carries their spelling
// hint. Options changed meanwhile apply from the next dictation on.
TEST_F(ListeningTest, TextOptionsAreFixedWhenADictationStarts) {
    std::mutex optionsMu;
    TextOptions options{true, {{"parlová", "Parlova"}, {"kočka", "Kočka"}}};
    ListeningConfig config = Config();
    config.retryDelays = {};
    config.textOptions = [&] {
        std::lock_guard lock(optionsMu);
        return options;
    };
    Open(config);
    std::atomic<bool> serviceDown{true};
    service_.answer = [&](size_t, const Service::Call&) {
        if (serviceDown) {
            return Service::Reply{{"", Failure(ErrorKind::HttpStatus, 502)}};
        }
        return Service::Reply{{"tohle je parlová a v lese", {}}};
    };
    auto [id, err] = listening_->Listen();
    ASSERT_FALSE(err) << err.message;
    {
        std::lock_guard lock(optionsMu);
        options = {};  // saved in the Settings dialog while the first dictation records
    }
    Feed(Ramp(0.5));
    listening_->Stop();
    auto e = NextEvent();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->kind, DictationEvent::Kind::Error);
    serviceDown = false;
    ASSERT_TRUE(listening_->Retry());
    e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dictation, id);
    EXPECT_EQ(e->text, "Tohle je Parlova a\u00A0v\u00A0lese");

    Dictate(Ramp(0.5));
    e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "Tohle je parlová a v lese");

    const auto calls = service_.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].hint, "Parlova, Kočka");
    EXPECT_EQ(calls[1].hint, "Parlova, Kočka");
    EXPECT_EQ(calls[2].hint, "");
}

// Closing with segments queued, out, and waiting to be tried again: everything is abandoned at
// once, every thread joined, nothing reported. Without the cancellation this would wait an hour.
TEST_F(ListeningTest, ShutdownAbandonsEverything) {
    ListeningConfig config = Config();
    config.retryDelays = {1h, 1h};
    Open(config);
    service_.answer = [](size_t index, const Service::Call&) {
        if (index == 0) {
            return Service::Reply{{"", Failure(ErrorKind::HttpStatus, 503)}};
        }
        return Service::Reply{{"nikdy", {}}, true};
    };
    auto [id, err] = listening_->Listen();
    ASSERT_FALSE(err);
    Feed(Seconds(0, 6));
    ASSERT_TRUE(service_.WaitForCalls(2));  // one waits to retry, one is out, the rest queue
    // And a second dictation that waits for the first one's Stop.
    listening_->Stop();
    auto [second, err2] = listening_->Listen();
    ASSERT_FALSE(err2);

    listening_->Shutdown();
    EXPECT_TRUE(listening_->TakeEvents().empty());
    EXPECT_EQ(service_.Calls().size(), 2u);
    EXPECT_EQ(service_.Cancelled(), 1);
    EXPECT_FALSE(listening_->CanRetry());
}

// The recorder takes one recording at a time. A Listen while the previous Stop is still to
// come returns at once; the recording starts when that Stop has returned, and a start that then
// fails is reported as a microphone error.
TEST_F(ListeningTest, ALateStartWaitsForTheStopWithoutBlocking) {
    Open();
    service_.answer = [](size_t, const Service::Call& call) {
        return Service::Reply{
            {call.samples.front() == Seconds(0, 1).front() ? "první" : "druhá", {}}};
    };
    backend_.HoldUninit();
    const auto first = Dictate(Seconds(0, 1));
    backend_.WaitUntilUninitBlocked();
    // The first Stop hangs in the device; the window must not.
    auto [second, err] = listening_->Listen();
    ASSERT_FALSE(err);
    EXPECT_NE(second, first);
    backend_.ReleaseUninit();
    WaitForDeviceStarts(2);
    Feed(Seconds(4, 1));
    listening_->Stop();
    std::map<uint64_t, std::string> texts;
    for (int i = 0; i < 2; ++i) {
        auto e = NextEvent();
        ASSERT_TRUE(e);
        texts[e->dictation] = e->text;
    }
    EXPECT_EQ(texts[first], "První");
    EXPECT_EQ(texts[second], "Druhá");
    ASSERT_EQ(service_.Calls().size(), 2u);
    for (const auto& call : service_.Calls()) {
        EXPECT_TRUE(call.samples == Seconds(0, 1) || call.samples == Seconds(4, 1));
    }

    // Now the late start fails.
    backend_.HoldUninit();
    Dictate(Seconds(0, 1));
    backend_.WaitUntilUninitBlocked();
    backend_.SetStartResult(MA_ACCESS_DENIED);
    auto [third, err3] = listening_->Listen();
    ASSERT_FALSE(err3);
    backend_.ReleaseUninit();
    bool micError = false;
    for (int i = 0; i < 2; ++i) {
        auto e = NextEvent();
        ASSERT_TRUE(e);
        if (e->dictation == third) {
            micError =
                e->kind == DictationEvent::Kind::MicError && e->text.rfind("miniaudio: ", 0) == 0;
        }
    }
    EXPECT_TRUE(micError);
    listening_->Stop();  // the window's press after a failed start does nothing
    EXPECT_FALSE(NextEvent(100ms));
}

// The last recording is saved as 16-bit mono PCM in a RIFF/WAVE file; a folder that does not
// exist gives an error naming the file.
TEST_F(ListeningTest, SavesTheLastRecordingAsWav) {
    Open();
    EXPECT_FALSE(listening_->HasRecording());
    Dictate({1, -1, 256, -32768});
    ASSERT_TRUE(NextEvent());
    ASSERT_TRUE(listening_->HasRecording());

    std::string dir = (std::filesystem::temp_directory_path() / "parlova-wav-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/nahrávka.wav";
    ASSERT_FALSE(listening_->SaveRecording(path));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string want(
        "RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0"
        "\x02\0\x10\0data\x08\0\0\0\x01\0\xff\xff\0\x01\0\x80",
        52);
    EXPECT_EQ(bytes, want);

    const std::string missing = dir + "/no/such/folder/x.wav";
    Error err = listening_->SaveRecording(missing);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message.find(missing), std::string::npos) << err.message;
    EXPECT_NE(err.message.find("No such file"), std::string::npos) << err.message;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace parlova
