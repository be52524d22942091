// The listening cycle without a window: segments while recording, the order of the text, the
// retries, the hand-over of the source from one dictation to the next, shutting down, saving.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "tests/dictation/listening_harness.h"

namespace parlova::listening_test {
namespace {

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
// text comes in recording order whatever order the answers take, empty transcripts are left
// out, and a command split by a cut still counts.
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
    ASSERT_TRUE(source_.WaitUntilRecording());
    Feed({recording.begin(), split});
    // Before Stop: two requests out.
    ASSERT_TRUE(service_.WaitForCalls(2));
    Feed({split, recording.end()});
    listening_->Stop();

    // Answers in reverse order of asking, as far as the limit of two lets them: each release
    // lets the next request go, until the requests cover the whole recording.
    for (size_t next = 2;; ++next) {
        service_.Release(next - 1);
        ASSERT_TRUE(service_.WaitUntil([&](const auto& calls) {
            return calls.size() > next || SamplesAsked(calls) == recording.size();
        })) << SamplesAsked(service_.Calls());
        if (service_.Calls().size() <= next) {
            service_.Release(next - 2);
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
    const std::string want = TextProcessor().Process(joined, "cs-CZ");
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
        {"a bad setting is final", Failure(ErrorKind::Settings), 9, 1, false},
        {"any other failure is final", Failure(ErrorKind::Failure), 9, 1, false},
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
        retrying_.clear();
        Dictate(Ramp(0.5));
        auto e = NextEvent();
        ASSERT_TRUE(e);
        // Each retry is announced before its wait, numbered among the three attempts.
        ASSERT_EQ(retrying_.size(), c.wantCalls - 1);
        for (size_t i = 0; i < retrying_.size(); ++i) {
            EXPECT_EQ(retrying_[i].attempt, static_cast<int>(i) + 2);
            EXPECT_EQ(retrying_[i].attempts, 3);
            EXPECT_EQ(retrying_[i].error.kind, c.error.kind);
        }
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
            EXPECT_EQ(e->errorKind, c.error.kind);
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
    ASSERT_TRUE(source_.WaitUntilRecording());
    Feed(Seconds(0, 6));
    ASSERT_TRUE(service_.WaitForCalls(2));  // one waits to retry, one is out, the rest queue
    // And a second dictation that waits for the first one's Stop.
    listening_->Stop();
    auto [second, err2] = listening_->Listen();
    ASSERT_FALSE(err2);

    listening_->Shutdown();
    for (const DictationEvent& e : listening_->TakeEvents()) {
        EXPECT_EQ(e.kind, DictationEvent::Kind::Retrying) << "no outcome after Shutdown";
    }
    EXPECT_EQ(service_.Calls().size(), 2u);
    EXPECT_EQ(service_.Cancelled(), 1);
    EXPECT_FALSE(listening_->CanRetry());
}

// The source takes one recording at a time. A Listen while the previous Stop is still to come
// returns at once; the recording starts when that Stop has returned, and a start that then fails
// is reported as a microphone error.
TEST_F(ListeningTest, ALateStartWaitsForTheStopWithoutBlocking) {
    Open();
    service_.answer = [](size_t, const Service::Call& call) {
        return Service::Reply{
            {call.samples.front() == Seconds(0, 1).front() ? "první" : "druhá", {}}};
    };
    source_.HoldStop();
    const auto first = Dictate(Seconds(0, 1));
    ASSERT_TRUE(source_.WaitUntilStopHeld());
    // The first Stop hangs in the device; the window must not.
    auto [second, err] = listening_->Listen();
    ASSERT_FALSE(err);
    EXPECT_NE(second, first);
    source_.ReleaseStop();
    ASSERT_TRUE(source_.WaitForStarts(2));
    ASSERT_TRUE(source_.WaitUntilRecording());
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
    source_.HoldStop();
    Dictate(Seconds(0, 1));
    ASSERT_TRUE(source_.WaitUntilStopHeld());
    source_.FailNextStart(Error{"the microphone is gone"});
    auto [third, err3] = listening_->Listen();
    ASSERT_FALSE(err3);
    source_.ReleaseStop();
    bool micError = false;
    for (int i = 0; i < 2; ++i) {
        auto e = NextEvent();
        ASSERT_TRUE(e);
        if (e->dictation == third) {
            micError =
                e->kind == DictationEvent::Kind::MicError && e->text == "the microphone is gone";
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
}  // namespace parlova::listening_test
