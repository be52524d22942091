// What a dictation takes from the window and keeps: the settings snapshot of Listen (and a
// fresh one at Retry), and the language of its first request.

#include <cmath>
#include <map>

#include "tests/dictation/listening_harness.h"
#include "tests/dictation/synthetic_speech.h"

namespace parlova::listening_test {
namespace {

// A dictation has one language, the one of the moment its first request goes. A switch while it
// runs applies from the next dictation on: its later requests, its Retry and its finished text
// (Czech quotation marks around a quotation that a cut split) keep the first one, and the event
// says which. The language is asked for once per dictation.
TEST_F(ListeningTest, ADictationKeepsTheLanguageOfItsFirstRequest) {
    ListeningConfig config = Config();
    config.retryDelays = {};
    Open(config);
    std::atomic<bool> serviceDown{true};
    std::atomic<bool> secondDictation{false};
    const std::vector<int16_t> recording = Ramp(3);
    service_.answer = [&](size_t, const Service::Call& call) {
        if (secondDictation) {
            return Service::Reply{{"uvozovky ahoj uvozovky", {}}};
        }
        if (Covers(call.samples, 2.0) && serviceDown) {
            return Service::Reply{{"", Failure(ErrorKind::HttpStatus, 502)}};
        }
        std::string transcript;
        if (Offset(call.samples) == 0) {
            transcript = "řekl uvozovky ahoj";
        } else if (Covers(call.samples, 2.9)) {
            transcript = "uvozovky a odešel";
        }
        return Service::Reply{{transcript, {}}};
    };
    const std::string czech =
        TextProcessor().Process("řekl uvozovky ahoj uvozovky a odešel", "cs-CZ");
    ASSERT_NE(czech.find("„ahoj“"), std::string::npos) << "not a telling case: " << czech;

    auto [id, err] = listening_->Listen();
    ASSERT_FALSE(err) << err.message;
    ASSERT_TRUE(source_.WaitUntilRecording());
    Feed({recording.begin(), recording.begin() + 3 * kRate / 2});
    ASSERT_TRUE(service_.WaitForCalls(1));
    Change([&] { language_ = "en-US"; });
    Feed({recording.begin() + 3 * kRate / 2, recording.end()});
    listening_->Stop();
    auto e = NextEvent();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->kind, DictationEvent::Kind::Error) << e->text;

    serviceDown = false;
    ASSERT_TRUE(listening_->Retry());
    e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dictation, id);
    EXPECT_EQ(e->kind, DictationEvent::Kind::Text);
    EXPECT_EQ(e->text, czech);
    EXPECT_EQ(e->language, "cs-CZ");
    const auto calls = service_.Calls();
    ASSERT_GE(calls.size(), 3u);
    for (const auto& c : calls) {
        EXPECT_EQ(c.language, "cs-CZ");
    }

    // The next dictation is English.
    secondDictation = true;
    Dictate(Ramp(0.5));
    e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, TextProcessor().Process("uvozovky ahoj uvozovky", "en-US"));
    EXPECT_EQ(e->text.find("„"), std::string::npos) << e->text;
    EXPECT_EQ(e->language, "en-US");
    EXPECT_EQ(service_.Calls().back().language, "en-US");
    EXPECT_EQ(LanguageReads(), 2);
}

// Retry asks for the settings again: a key fixed after the failure goes with every segment that
// is sent again, and a service that takes less audio per request gets the failed segments cut
// anew, still the whole recording in order.
TEST_F(ListeningTest, RetryTakesTheSettingsOfItsMoment) {
    Change([&] {
        key_ = "";
        segmentLimit_ = 2s;
    });
    Open();
    service_.answer = [](size_t, const Service::Call& call) {
        if (call.key.empty()) {
            return Service::Reply{{"", Error{"No API key", ErrorKind::Settings}}};
        }
        return Service::Reply{{"část " + std::to_string(Offset(call.samples)), {}}};
    };
    const std::vector<int16_t> recording = Ramp(3.5);
    const auto id = Dictate(recording);
    auto e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, DictationEvent::Kind::Error);
    EXPECT_EQ(e->errorKind, ErrorKind::Settings);
    ASSERT_TRUE(listening_->CanRetry());
    const auto failed = service_.Calls();
    ASSERT_TRUE(std::any_of(failed.begin(), failed.end(), [](const auto& c) {
        return c.samples.size() > kRate;
    })) << "not a telling case: no piece is longer than the shorter limit";

    Change([&] {
        key_ = "fixed";
        segmentLimit_ = 1s;
    });
    ASSERT_TRUE(listening_->Retry());
    e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dictation, id);
    ASSERT_EQ(e->kind, DictationEvent::Kind::Text) << e->text;
    std::vector<Service::Call> retried = service_.Calls();
    retried.erase(retried.begin(), retried.begin() + static_cast<std::ptrdiff_t>(failed.size()));
    EXPECT_GT(retried.size(), failed.size());
    std::string joined;
    for (const auto& c : InRecordingOrder(retried)) {
        EXPECT_EQ(c.key, "fixed");
        EXPECT_LE(c.samples.size(), static_cast<size_t>(kRate));
        EXPECT_FALSE(c.samples.empty());
        joined.append(joined.empty() ? "" : " ")
            .append("část " + std::to_string(Offset(c.samples)));
    }
    EXPECT_EQ(Joined(retried), recording);
    EXPECT_EQ(e->text, TextProcessor().Process(joined, "cs-CZ"));
    EXPECT_EQ(Snapshots(), 2);
}

// A minute's dictation in ten-second segments, with requests that fail and are tried again on
// their own and a segment that fails until the user's Retry: the settings are asked for once at
// Listen and once at Retry, on the window's thread alone (the fixture checks each call), and the
// language once.
TEST_F(ListeningTest, SettingsAreAskedOnlyByListenAndRetry) {
    Change([&] { segmentLimit_ = 10s; });
    ListeningConfig config = Config();
    config.retryDelays = {5ms, 5ms};
    Open(config);
    std::atomic<bool> serviceDown{true};
    std::map<int16_t, int>
        attempts;  // by the first sample of a piece; read under the service's lock
    service_.answer = [&](size_t, const Service::Call& call) {
        const int attempt = attempts[call.samples.front()]++;
        if (CoversSecond(call.samples, 35) && serviceDown) {
            return Service::Reply{{"", Failure(ErrorKind::HttpStatus, 503)}};
        }
        // Every other segment's first attempt breaks; the second goes through.
        if (attempt == 0 && call.samples.front() / 100 % 2 == 0) {
            return Service::Reply{{"", Failure(ErrorKind::Transport)}};
        }
        return Service::Reply{{"slovo", {}}};
    };
    const std::vector<int16_t> recording = Seconds(0, 60);
    auto [id, err] = listening_->Listen();
    ASSERT_FALSE(err) << err.message;
    ASSERT_TRUE(source_.WaitUntilRecording());
    // A second at a time, each taken by the cycle before the next, so that segments go while
    // the recording grows.
    for (size_t at = 0; at < recording.size(); at += kRate) {
        Feed({recording.begin() + static_cast<std::ptrdiff_t>(at),
              recording.begin() + static_cast<std::ptrdiff_t>(at + kRate)});
        ASSERT_TRUE(source_.WaitUntilCopied(at + kRate));
    }
    listening_->Stop();
    auto e = NextEvent();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->kind, DictationEvent::Kind::Error) << e->text;

    serviceDown = false;
    ASSERT_TRUE(listening_->Retry());
    e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dictation, id);
    ASSERT_EQ(e->kind, DictationEvent::Kind::Text) << e->text;
    EXPECT_GE(service_.Calls().size(), 8u) << "six segments at least, and their retries";
    EXPECT_LE(service_.MostInFlight(), 2);
    EXPECT_EQ(Snapshots(), 2);
    EXPECT_EQ(LanguageReads(), 1);
}

// The text options come with the settings of Listen: the dictation's text is finished with them
// and each of its requests carries their spelling hint, whatever is saved while it runs. A Retry
// asks again, so the options saved after a failure apply to what it sends and to the text.
TEST_F(ListeningTest, TextOptionsComeWithTheSettingsOfListenAndRetry) {
    const TextOptions mine{true, {{"parlová", "Parlova"}, {"kočka", "Kočka"}}};
    Change([&] { options_ = mine; });
    ListeningConfig config = Config();
    config.retryDelays = {};
    Open(config);
    std::atomic<bool> serviceDown{false};
    service_.answer = [&](size_t, const Service::Call&) {
        if (serviceDown) {
            return Service::Reply{{"", Failure(ErrorKind::HttpStatus, 502)}};
        }
        return Service::Reply{{"tohle je parlová a v lese", {}}};
    };
    auto [id, err] = listening_->Listen();
    ASSERT_FALSE(err) << err.message;
    ASSERT_TRUE(source_.WaitUntilRecording());
    Change([&] { options_ = {}; });  // saved in the Settings dialog while the dictation records
    Feed(Ramp(0.5));
    listening_->Stop();
    auto e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dictation, id);
    EXPECT_EQ(e->text, "Tohle je Parlova a\u00A0v\u00A0lese");

    serviceDown = true;
    Dictate(Ramp(0.5));
    e = NextEvent();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->kind, DictationEvent::Kind::Error);
    Change([&] { options_ = mine; });
    serviceDown = false;
    ASSERT_TRUE(listening_->Retry());
    e = NextEvent();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "Tohle je Parlova a\u00A0v\u00A0lese");

    const auto calls = service_.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].hint, "Parlova, Kočka");
    EXPECT_EQ(calls[1].hint, "");
    EXPECT_EQ(calls[2].hint, "Parlova, Kočka");
}

// A service that asks for speech gets only segments in which the voice detector heard some:
// silence and steady noise go nowhere and the dictation heard nothing, as the built-in
// recogniser needs, since it writes made-up text for them. Without the setting every segment
// goes, as before.
TEST_F(ListeningTest, SegmentsWithoutSpeechAreNotSentWhenTheSettingsAskForSpeech) {
    const auto& material = test::Material();
    ASSERT_TRUE(material.error.empty()) << material.error;
    Open();
    service_.answer = [](size_t, const Service::Call&) { return Service::Reply{{"slovo", {}}}; };
    // Steady pink noise about as loud as a quiet room's fan, 30 dB below full scale.
    std::vector<int16_t> noise(material.pinkNoise.begin(), material.pinkNoise.begin() + 3 * kRate);
    double power = 0;
    for (int16_t v : noise) {
        power += double(v) * v;
    }
    const double gain = 32767 * std::pow(10, -30.0 / 20) / std::sqrt(power / noise.size());
    for (int16_t& v : noise) {
        v = static_cast<int16_t>(std::clamp(v * gain, -32767.0, 32767.0));
    }
    std::vector<int16_t> spoken(kRate / 2, 0);
    spoken.insert(spoken.end(), material.phrases[0].begin(), material.phrases[0].end());
    spoken.insert(spoken.end(), kRate / 2, 0);

    struct Case {
        const char* what;
        std::chrono::milliseconds minSpeech;
        std::vector<int16_t> recording;
        bool sent;
    };
    const Case cases[] = {
        {"digital silence", 300ms, std::vector<int16_t>(2 * kRate, 0), false},
        {"pink noise", 300ms, noise, false},
        {"a spoken phrase", 300ms, spoken, true},
        {"silence, every segment sent", 0ms, std::vector<int16_t>(2 * kRate, 0), true},
    };
    size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Change([&] {
            minSpeech_ = c.minSpeech;
            segmentLimit_ = 10s;  // each recording goes as one segment
        });
        Dictate(c.recording);
        const auto e = NextEvent();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, c.sent ? DictationEvent::Kind::Text : DictationEvent::Kind::NoSpeech);
        calls += c.sent ? 1 : 0;
        EXPECT_EQ(service_.Calls().size(), calls);
    }
}

}  // namespace
}  // namespace parlova::listening_test
