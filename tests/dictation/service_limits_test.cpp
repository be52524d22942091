// A 70-second dictation through each speech service's real client against the stand-in service:
// every request the server receives holds at most that service's limit of audio, and the pieces
// the server decodes from the three wire formats (raw samples, base64 in JSON, a WAV file in a
// form) are the recording, whole and in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "dictation/dictation.h"
#include "speech/speech_service.h"
#include "tests/dictation/fed_source.h"
#include "tests/support/speech/service_answers.h"
#include "tests/support/speech/speech_stub.h"
#include "text/text_processor.h"

namespace parlova {
namespace {

using namespace std::chrono_literals;
using testing::FedSource;

constexpr int64_t kRate = 16000;
constexpr size_t kKey = 4;  // samples that tell a place in the recording

// Noise from a fixed generator, growing quieter all the time: no pause anywhere, and the quietest
// moment within reach of each cut is the limit itself. Any four samples in a row tell where they
// came from.
std::vector<int16_t> Noise(int seconds) {
    std::vector<int16_t> samples(static_cast<size_t>(seconds * kRate));
    uint32_t x = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        const double loudness = 1.0 - 0.9 * static_cast<double>(i) / samples.size();
        samples[i] = static_cast<int16_t>(loudness * (static_cast<int32_t>(x >> 16) - 32768));
    }
    return samples;
}

uint64_t KeyAt(const int16_t* p) {
    uint64_t k = 0;
    for (size_t i = 0; i < kKey; ++i) {
        k = k << 16 | static_cast<uint16_t>(p[i]);
    }
    return k;
}

std::vector<int16_t> FromLittleEndian(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return samples;
}

std::string FromBase64(const std::string& text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        if (v < 0)
            continue;
        acc = acc << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(acc >> bits & 0xFF);
        }
    }
    return out;
}

// The audio a request carried, read the way each service reads it.
std::vector<int16_t> AudioOf(ServiceKind service, const StubRequest& r) {
    switch (service) {
        case ServiceKind::WebSpeech:
            return FromLittleEndian(r.body);
        case ServiceKind::CloudSpeech: {
            const std::string marker = "\"content\":\"";
            const size_t at = r.body.find(marker);
            if (at == std::string::npos)
                return {};
            const size_t from = at + marker.size();
            return FromLittleEndian(FromBase64(r.body.substr(from, r.body.find('"', from) - from)));
        }
        case ServiceKind::OpenAI: {
            const StubFormPart* file = r.Part("file");
            return file && file->data.size() >= 44 ? FromLittleEndian(file->data.substr(44))
                                                   : std::vector<int16_t>{};
        }
    }
    return {};
}

StubAnswer AnswerOf(ServiceKind service, const std::string& transcript) {
    switch (service) {
        case ServiceKind::WebSpeech:
            return TranscriptAnswer(transcript);
        case ServiceKind::CloudSpeech:
            return CloudAnswer({transcript});
        case ServiceKind::OpenAI:
            return TextAnswer(transcript);
    }
    return {};
}

TEST(ServiceLimits, ASeventySecondDictationKeepsEachServicesLimit) {
    const std::vector<int16_t> recording = Noise(70);
    std::unordered_map<uint64_t, size_t> placeOf;
    for (size_t i = 0; i + kKey <= recording.size(); ++i) {
        placeOf.emplace(KeyAt(&recording[i]), i);
    }

    for (const ServiceKind service :
         {ServiceKind::WebSpeech, ServiceKind::CloudSpeech, ServiceKind::OpenAI}) {
        SCOPED_TRACE(std::string(ServiceName(service)));
        SpeechStub stub;
        ASSERT_TRUE(stub.Running());
        // Each piece is answered with the place it begins at, so the text shows the order too.
        std::mutex mu;
        std::map<size_t, size_t> pieces;  // begin -> length, as the server decoded them
        stub.SetResponder([&](const StubRequest& r) {
            const std::vector<int16_t> audio = AudioOf(service, r);
            size_t begin = SIZE_MAX;
            if (audio.size() >= kKey) {
                const auto it = placeOf.find(KeyAt(audio.data()));
                begin = it == placeOf.end() ? SIZE_MAX : it->second;
            }
            std::lock_guard lock(mu);
            pieces[begin] = audio.size();
            return AnswerOf(service, "úsek " + std::to_string(begin));
        });

        ServiceConfig config;
        config.service = service;
        config.apiKey = "test-key-0123456789";
        config.endpoint = stub.Endpoint() + (service == ServiceKind::OpenAI ? "/v1" : "");
        const SpeechService speech(config);

        FedSource source;
        std::mutex eventsMu;
        std::condition_variable woken;
        ListeningConfig lc;
        lc.settings = [&speech] {
            DictationSettings settings;
            settings.recognize = speech.AsRecognizer();
            settings.segmentLimit = speech.SegmentLimit();
            return settings;
        };
        lc.language = [] { return std::string("cs-CZ"); };
        lc.wake = [&] {
            std::lock_guard lock(eventsMu);
            woken.notify_all();
        };
        lc.followInterval = 5ms;
        Listening listening(&source, lc);

        auto [id, listenErr] = listening.Listen();
        ASSERT_FALSE(listenErr) << listenErr.message;
        ASSERT_TRUE(source.WaitUntilRecording());
        // A second at a time, each taken by the cycle before the next, so that segments go while
        // the recording grows.
        for (size_t at = 0; at < recording.size(); at += kRate) {
            ASSERT_TRUE(source.Feed({recording.begin() + static_cast<std::ptrdiff_t>(at),
                                     recording.begin() + static_cast<std::ptrdiff_t>(at + kRate)}));
            ASSERT_TRUE(source.WaitUntilCopied(at + kRate));
        }
        listening.Stop();

        std::vector<DictationEvent> events;
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (events.empty() && std::chrono::steady_clock::now() < until) {
            std::unique_lock lock(eventsMu);
            woken.wait_for(lock, 20ms);
            lock.unlock();
            for (DictationEvent& e : listening.TakeEvents()) {
                if (e.kind != DictationEvent::Kind::Retrying) {
                    events.push_back(std::move(e));
                }
            }
        }
        ASSERT_EQ(events.size(), 1u);
        ASSERT_EQ(events[0].kind, DictationEvent::Kind::Text) << events[0].text;
        EXPECT_EQ(events[0].dictation, id);

        const auto limit = static_cast<size_t>(kRate * speech.SegmentLimit().count() / 1000);
        std::lock_guard lock(mu);
        ASSERT_EQ(pieces.count(SIZE_MAX), 0u) << "a request carried audio not from the recording";
        // Each cut falls in the last seconds before the limit (where it finds the best pause), so
        // a piece short of that would mean that some other service's limit was used.
        const size_t shortest = limit - static_cast<size_t>(kRate * 4);
        size_t next = 0;
        std::string words;
        for (const auto& [begin, length] : pieces) {
            EXPECT_EQ(begin, next) << "the pieces leave a gap or overlap";
            EXPECT_LE(length, limit) << "the piece at " << begin;
            if (begin + length < recording.size()) {
                EXPECT_GE(length, shortest) << "the piece at " << begin;
            }
            next = begin + length;
            words.append(words.empty() ? "" : " ").append("úsek ").append(std::to_string(begin));
        }
        EXPECT_EQ(next, recording.size());
        EXPECT_EQ(events[0].text, TextProcessor().Process(words, "cs-CZ"));
    }
}

}  // namespace
}  // namespace parlova
