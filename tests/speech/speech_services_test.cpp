// The cloud recognition and transcription clients against the stand-in service: the exact
// request each sends and how each answer is read, the key never shown.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

#include "speech/speech_service.h"
#include "tests/speech/speech_services_fixture.h"
#include "tests/speech/speech_test_env.h"
#include "tests/support/speech/service_answers.h"
#include "tests/support/speech/speech_stub.h"

namespace parlova {
namespace {

using namespace std::chrono_literals;
using test::kOddKey;
using test::kOddKeyEncoded;
using test::ServiceTest;

uint32_t LittleEndianAt(const std::string& bytes, size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    }
    return v;
}

// --- the requests ----------------------------------------------------------------------------

TEST_F(ServiceTest, CloudSpeechSendsJsonWithBase64AndTheKeyInAHeader) {
    stub->Push(CloudAnswer({"ahoj"}));
    auto [text, err] = Run(Config(ServiceKind::CloudSpeech), {1, -1, 256});
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(text, "ahoj");
    const StubRequest r = stub->Requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/speech:recognize");
    EXPECT_EQ(r.rawQuery, "");  // the key travels in the header only
    EXPECT_EQ(r.Header("X-Goog-Api-Key"), kOddKey);
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_FALSE(r.HasHeader("Expect"));
    // 01 00 FF FF 00 01 in base64.
    EXPECT_EQ(r.body,
              R"({"config":{"encoding":"LINEAR16","sampleRateHertz":16000,"languageCode":"cs-CZ"},)"
              R"("audio":{"content":"AQD//wAB"}})");

    // Each length of the last group pads differently.
    const std::pair<std::vector<int16_t>, std::string> padding[] = {
        {{}, ""}, {{0x4241}, "QUI="}, {{0x4241, 0x4443}, "QUJDRA=="}};
    for (const auto& [samples, encoded] : padding) {
        ASSERT_FALSE(Run(Config(ServiceKind::CloudSpeech), samples).error);
        EXPECT_NE(stub->Requests().back().body.find("\"content\":\"" + encoded + "\"}"),
                  std::string::npos)
            << stub->Requests().back().body;
    }
}

TEST_F(ServiceTest, OpenAISendsAMultipartFormWithAWavFile) {
    stub->Push(TextAnswer(" Dobrý den."));
    ServiceConfig config = Config(ServiceKind::OpenAI);
    config.model = "whisper-large-v3";
    const std::vector<int16_t> samples = {1, -1, 256};
    auto [text, err] = Run(config, samples);
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(text, "Dobrý den.");

    const StubRequest r = stub->Requests().at(0);
    EXPECT_EQ(r.path, "/v1/audio/transcriptions");
    EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + kOddKey);
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_EQ(r.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    // The server's own form reader took the body apart.
    ASSERT_EQ(r.parts.size(), 4u);
    ASSERT_NE(r.Part("file"), nullptr);
    const StubFormPart& file = *r.Part("file");
    EXPECT_EQ(file.filename, "speech.wav");
    EXPECT_EQ(file.contentType, "audio/wav");
    // The canonical RIFF header of 16-bit mono PCM at 16 kHz, then the samples.
    const std::string& wav = file.data;
    ASSERT_EQ(wav.size(), 44u + 6u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(LittleEndianAt(wav, 4, 4), 36u + 6u);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(LittleEndianAt(wav, 16, 4), 16u);     // format chunk size
    EXPECT_EQ(LittleEndianAt(wav, 20, 2), 1u);      // PCM
    EXPECT_EQ(LittleEndianAt(wav, 22, 2), 1u);      // mono
    EXPECT_EQ(LittleEndianAt(wav, 24, 4), 16000u);  // rate
    EXPECT_EQ(LittleEndianAt(wav, 28, 4), 32000u);  // bytes per second
    EXPECT_EQ(LittleEndianAt(wav, 32, 2), 2u);      // block align
    EXPECT_EQ(LittleEndianAt(wav, 34, 2), 16u);     // bits
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(LittleEndianAt(wav, 40, 4), 6u);
    EXPECT_EQ(wav.substr(44), std::string("\x01\x00\xFF\xFF\x00\x01", 6));
    const std::pair<const char*, const char*> fields[] = {
        {"model", "whisper-large-v3"}, {"language", "cs"}, {"response_format", "json"}};
    for (const auto& [name, value] : fields) {
        ASSERT_NE(r.Part(name), nullptr) << name;
        EXPECT_EQ(r.Part(name)->data, value);
        EXPECT_EQ(r.Part(name)->filename, "");
    }
}

// The spelling hint of the personal words goes as the form's prompt, from the config or from a
// dictation's hint, and only when there is one. A prompt holding the form's boundary must not
// end its part early.
TEST_F(ServiceTest, OpenAISendsTheSpellingHintAsThePrompt) {
    const std::string boundaryInside = "Parlova, --parlova-form-boundary-7f3a9c--, Černá Hora";
    struct Case {
        const char* name;
        std::string configPrompt, hint;
        std::optional<std::string> sent;  // nothing: no prompt part at all
    } cases[] = {
        {"none", "", "", std::nullopt},
        {"from the config", "Parlova, Černá Hora", "", "Parlova, Černá Hora"},
        {"from the dictation", "", "Parlova", "Parlova"},
        {"the dictation's wins", "old", "new", "new"},
        {"holding the boundary", boundaryInside, "", boundaryInside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub->Push(TextAnswer("ok"));
        ServiceConfig config = Config(ServiceKind::OpenAI);
        config.prompt = c.configPrompt;
        auto [text, err] =
            SpeechService(config).AsRecognizer()({1, 2}, 16000, "cs-CZ", c.hint, nullptr);
        ASSERT_FALSE(err) << err.message;
        const StubRequest r = stub->Requests().back();
        EXPECT_EQ(r.parts.size(), c.sent ? 5u : 4u);
        ASSERT_NE(r.Part("file"), nullptr);
        EXPECT_EQ(r.Part("file")->data.size(), 44u + 4u);
        ASSERT_EQ(r.Part("prompt") != nullptr, c.sent.has_value());
        if (c.sent) {
            EXPECT_EQ(r.Part("prompt")->data, *c.sent);
        }
    }
}

// A local server needs no key: then no Authorization header at all, and the default model.
TEST_F(ServiceTest, OpenAIWithoutAKeySendsNoAuthorization) {
    stub->Push(TextAnswer("local"));
    auto [text, err] = Run(Config(ServiceKind::OpenAI, ""), {});
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(text, "local");
    const StubRequest r = stub->Requests().at(0);
    EXPECT_FALSE(r.HasHeader("Authorization"));
    ASSERT_NE(r.Part("file"), nullptr);
    EXPECT_EQ(r.Part("file")->data.size(), 44u);
    ASSERT_NE(r.Part("model"), nullptr);
    EXPECT_EQ(r.Part("model")->data, "whisper-1");
}

// --- the answers -----------------------------------------------------------------------------

TEST_F(ServiceTest, AnswersOfEachService) {
    struct Case {
        const char* name;
        ServiceKind service;
        StubAnswer answer;
        std::string text;
        std::string error;  // the whole message, or empty for success
        ErrorCause cause = ErrorCause::Unspecified;
    } cases[] = {
        {"cloud: results joined", ServiceKind::CloudSpeech,
         CloudAnswer({"první věta", " druhá věta ", "třetí"}), "první věta druhá věta třetí", ""},
        {"cloud: no speech", ServiceKind::CloudSpeech, CloudAnswer({}), "", ""},
        {"cloud: results without alternatives are skipped", ServiceKind::CloudSpeech,
         StubAnswer{
             200, R"({"results":[{"alternatives":[]},{},{"alternatives":[{"transcript":"ok"}]}]})"},
         "ok", ""},
        {"cloud: not JSON", ServiceKind::CloudSpeech, StubAnswer{200, "<html>"}, "",
         "The speech service's answer could not be read: it is not a JSON object",
         ErrorCause::MalformedAnswer},
        {"cloud: error object", ServiceKind::CloudSpeech,
         ErrorObjectAnswer(400, "Invalid recognition 'config': bad encoding."), "",
         "API Error: 400 Bad Request - Invalid recognition 'config': bad encoding.",
         ErrorCause::OtherStatus},
        {"cloud: 403", ServiceKind::CloudSpeech,
         ErrorObjectAnswer(403, "Method does not allow this key."), "",
         "API Error: 403 Forbidden - Method does not allow this key.", ErrorCause::KeyRefused},
        {"cloud: 429", ServiceKind::CloudSpeech, ErrorObjectAnswer(429, "Quota exceeded."), "",
         "API Error: 429 Too Many Requests - Quota exceeded.", ErrorCause::Busy},
        {"cloud: 503 without an error object", ServiceKind::CloudSpeech,
         StubAnswer{503, "upstream connect error"}, "",
         "API Error: 503 Service Unavailable - upstream connect error", ErrorCause::ServerError},
        {"openai: text", ServiceKind::OpenAI, TextAnswer("Hello, world."), "Hello, world.", ""},
        {"openai: no speech", ServiceKind::OpenAI, TextAnswer(""), "", ""},
        {"openai: no text member", ServiceKind::OpenAI, StubAnswer{200, R"({"segments":[]})"}, "",
         "The speech service's answer could not be read: it holds no \"text\"",
         ErrorCause::MalformedAnswer},
        {"openai: 401 error object", ServiceKind::OpenAI,
         StubAnswer{
             401,
             R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})"},
         "", "API Error: 401 Unauthorized - Incorrect API key provided.", ErrorCause::KeyRefused},
        {"openai: local server's error string", ServiceKind::OpenAI,
         StubAnswer{500, R"({"error":"failed to read WAV file"})"}, "",
         "API Error: 500 Internal Server Error - failed to read WAV file", ErrorCause::ServerError},
        {"openai: 502 plain body", ServiceKind::OpenAI, StubAnswer{502, "bad gateway"}, "",
         "API Error: 502 Bad Gateway - bad gateway", ErrorCause::ServerError},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub->Push(c.answer);
        auto [text, err] = Run(Config(c.service));
        EXPECT_EQ(err.message, c.error);
        EXPECT_EQ(text, c.text);
        if (err) {
            EXPECT_EQ(err.cause, c.cause);
            EXPECT_EQ(err.kind, KindOf(c.cause));
            if (err.kind == ErrorKind::HttpStatus) {
                EXPECT_EQ(err.httpStatus, c.answer.status);
            }
        }
    }
}

// A service that quotes what it was sent: the key, plain or encoded, from the header or the
// Bearer line, never reaches a text the user sees, in an error or in a transcript.
TEST_F(ServiceTest, KeyEchoedBackIsNeverShown) {
    stub->SetResponder([](const StubRequest& r) {
        const std::string key = r.HasHeader("X-Goog-Api-Key") ? r.Header("X-Goog-Api-Key")
                                                              : r.Header("Authorization").substr(7);
        StubAnswer a;
        a.status = r.index % 2 ? 200 : 401;
        const std::string echoed = "Authorization: Bearer " + key + " / " + kOddKeyEncoded +
                                   " / AIza/Test+Key&amp;odd=chars ok&lt;&quot;é&quot;&gt; / " +
                                   "AIza\\/Test+Key\\u0026odd=chars ok<\\\"\\u00e9\\\">";
        a.body = a.status == 200 ? "{\"text\":\"" + JsonEscaped(echoed) + "\"," +
                                       "\"results\":[{\"alternatives\":[{\"transcript\":\"" +
                                       JsonEscaped(echoed) + "\"}]}]}"
                                 : "{\"error\":{\"message\":\"" + JsonEscaped(echoed) + "\"}}";
        return a;
    });
    for (const ServiceKind service : {ServiceKind::CloudSpeech, ServiceKind::OpenAI}) {
        SCOPED_TRACE(std::string(ServiceName(service)));
        for (int i = 0; i < 2; ++i) {
            auto [text, err] = Run(Config(service));
            const std::string shown = err ? err.message : text;
            EXPECT_EQ(shown.find("AIza"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("odd"), std::string::npos) << shown;
            EXPECT_NE(shown.find("Bearer ***"), std::string::npos) << shown;
        }
    }
}

}  // namespace
}  // namespace parlova
