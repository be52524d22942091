// The cloud recognition and transcription clients against the stand-in service: the exact
// request each sends, how each answer is read, and the rules all three services share (the key
// never shown, plain http only to this computer, HTTPS with an extra CA file, cancel).

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

#include "speech/speech_service.h"
#include "tests/speech/speech_test_env.h"
#include "tests/support/speech/service_answers.h"
#include "tests/support/speech/speech_stub.h"

namespace parlova {
namespace {

using namespace std::chrono_literals;
using test::kOddKey;
using test::kOddKeyEncoded;

uint32_t LittleEndianAt(const std::string& bytes, size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    }
    return v;
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetEnvironment();
        stub = std::make_unique<SpeechStub>();
        ASSERT_TRUE(stub->Running());
    }

    ServiceConfig Config(ServiceKind service, const std::string& key = kOddKey) {
        ServiceConfig c;
        c.service = service;
        c.apiKey = key;
        c.endpoint = stub->Endpoint() + (service == ServiceKind::OpenAI ? "/v1" : "");
        return c;
    }

    Result<std::string> Run(const ServiceConfig& config, const std::vector<int16_t>& samples = {1},
                            const std::atomic<bool>* cancel = nullptr) {
        auto result = SpeechService(config).Transcribe(samples, 16000, "cs-CZ", cancel);
        for (const std::string& text : {result.value, result.error.message}) {
            if (!config.apiKey.empty()) {
                EXPECT_EQ(text.find(config.apiKey), std::string::npos) << text;
            }
            EXPECT_EQ(text.find(kOddKeyEncoded), std::string::npos) << text;
        }
        return result;
    }

    std::unique_ptr<SpeechStub> stub;
};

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

// --- rules the services share ----------------------------------------------------------------

TEST_F(ServiceTest, EndpointRulesOfEachService) {
    const std::string port = std::to_string(stub->Port());
    struct Case {
        ServiceKind service;
        std::string endpoint;
        std::string refusal;  // a part of the reason, or empty when accepted
    } cases[] = {
        {ServiceKind::CloudSpeech, "http://example.com", "plain http://"},
        {ServiceKind::OpenAI, "http://192.168.1.20:8080/v1", "plain http://"},
        {ServiceKind::OpenAI, "https://api.example.com/v1?x=1", "without user name, query"},
        {ServiceKind::OpenAI, "http://me:pw@127.0.0.1/v1", "without user name, query"},
        {ServiceKind::CloudSpeech, "not a url", "is not a valid URL"},
        {ServiceKind::OpenAI, "ftp://127.0.0.1/v1", "must start with https://"},
        {ServiceKind::WebSpeech, "https://www.google.com/speech", "only a scheme, a host"},
        {ServiceKind::WebSpeech, "http://10.0.0.1", "plain http://"},
        {ServiceKind::OpenAI, "http://localhost:" + port + "/v1/", ""},
        {ServiceKind::CloudSpeech, "http://[::1]:" + port, ""},
        {ServiceKind::OpenAI, "https://api.groq.com/openai/v1", ""},
        {ServiceKind::CloudSpeech, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        const Error err = CheckEndpoint(c.service, c.endpoint);
        if (c.refusal.empty()) {
            EXPECT_FALSE(err) << err.message;
            continue;
        }
        EXPECT_NE(err.message.find(c.refusal), std::string::npos) << err.message;
        EXPECT_EQ(err.kind, ErrorKind::Settings);
        EXPECT_EQ(err.cause, ErrorCause::BadSetting);
        EXPECT_EQ(err.setting, "endpoint");
        // Transcribe refuses it the same way, before sending anything.
        ServiceConfig config = Config(c.service);
        config.endpoint = c.endpoint;
        config.endpointSource = "PARLOVA_ENDPOINT";
        auto [text, runErr] = Run(config);
        EXPECT_NE(runErr.message.find(c.refusal), std::string::npos) << runErr.message;
        EXPECT_NE(runErr.message.find("(set in PARLOVA_ENDPOINT)"), std::string::npos);
    }
    // A trailing slash of a base URL does not double the slash.
    stub->Push(TextAnswer("x"));
    ServiceConfig slash = Config(ServiceKind::OpenAI);
    slash.endpoint += "/";
    ASSERT_FALSE(Run(slash).error);
    EXPECT_EQ(stub->Requests().back().path, "/v1/audio/transcriptions");
    EXPECT_EQ(stub->RequestCount(), 1u);
}

// The library names what is wrong with the key; where to enter one is the window's to say.
TEST_F(ServiceTest, KeyRulesOfEachService) {
    for (const ServiceKind service : {ServiceKind::WebSpeech, ServiceKind::CloudSpeech}) {
        auto [text, err] = Run(Config(service, ""));
        EXPECT_EQ(err.message,
                  "No API key for the speech service " + std::string(ServiceName(service)));
        EXPECT_EQ(err.kind, ErrorKind::Settings);
        EXPECT_EQ(err.cause, ErrorCause::MissingKey);
        EXPECT_EQ(err.setting, "api_key");
    }
    // A pasted line break would start a header of its own.
    for (const ServiceKind service : {ServiceKind::CloudSpeech, ServiceKind::OpenAI}) {
        auto [text, err] = Run(Config(service, "abc\r\nX-Injected: 1"));
        EXPECT_EQ(err.message, "The API key holds a line break or another control character");
        EXPECT_EQ(err.kind, ErrorKind::Settings);
        EXPECT_EQ(err.cause, ErrorCause::BadSetting);
        EXPECT_EQ(err.setting, "api_key");
    }
    EXPECT_EQ(stub->RequestCount(), 0u);
}

TEST(ServiceFactsTest, NamesDefaultsAndSegmentLimits) {
    struct Case {
        ServiceKind service;
        const char* name;
        const char* endpoint;
        std::chrono::milliseconds limit;
    } cases[] = {
        {ServiceKind::WebSpeech, "web-speech", "https://www.google.com", 10s},
        {ServiceKind::CloudSpeech, "cloud-speech", "https://speech.googleapis.com", 55s},
        {ServiceKind::OpenAI, "openai", "https://api.openai.com/v1", 30s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceName(c.service), c.name);
        EXPECT_EQ(ServiceFromName(c.name), c.service);
        EXPECT_EQ(DefaultEndpoint(c.service), c.endpoint);
        ServiceConfig config;
        config.service = c.service;
        EXPECT_EQ(NewSpeechService(config)->SegmentLimit(), c.limit);
    }
    EXPECT_EQ(ServiceFromName("whisper"), std::nullopt);
}

TEST(ServiceHttpsTest, EachServiceTrustsASelfSignedServerOnlyThroughTheCaFile) {
    test::ResetEnvironment();
    std::string why;
    const auto tls = MakeSelfSignedCertificate(test::ConfigHome() / "tls-services", &why);
    ASSERT_TRUE(tls) << why;
    SpeechStub stub(*tls);
    ASSERT_TRUE(stub.Running());
    stub.SetResponder([](const StubRequest& r) {
        return r.path == "/v1/audio/transcriptions" ? TextAnswer("secure")
                                                    : CloudAnswer({"secure"});
    });
    for (const ServiceKind service : {ServiceKind::CloudSpeech, ServiceKind::OpenAI}) {
        SCOPED_TRACE(std::string(ServiceName(service)));
        ServiceConfig config;
        config.service = service;
        config.apiKey = kOddKey;
        config.endpoint = stub.Endpoint() + (service == ServiceKind::OpenAI ? "/v1" : "");
        const size_t before = stub.RequestCount();
        auto [text, err] = SpeechService(config).Transcribe({1}, 16000, "en-US");
        ASSERT_TRUE(err);
        EXPECT_EQ(err.kind, ErrorKind::Transport);
        EXPECT_EQ(err.cause, ErrorCause::Tls);
        EXPECT_EQ(err.message.find("AIza"), std::string::npos) << err.message;
        EXPECT_EQ(stub.RequestCount(), before);

        config.caFile = tls->certFile;
        auto [text2, err2] = SpeechService(config).Transcribe({1}, 16000, "en-US");
        EXPECT_FALSE(err2) << err2.message;
        EXPECT_EQ(text2, "secure");
    }
}

TEST_F(ServiceTest, CancelAndStallEndEveryService) {
    StubAnswer never;
    never.hold = true;
    stub->SetDefaultAnswer(never);
    for (const ServiceKind service : {ServiceKind::CloudSpeech, ServiceKind::OpenAI}) {
        SCOPED_TRACE(std::string(ServiceName(service)));
        const size_t before = stub->RequestCount();
        std::atomic<bool> cancel{false};
        std::thread closer([&] {
            if (stub->WaitForRequests(before + 1, 10s)) {
                cancel = true;
            }
        });
        auto [text, err] = Run(Config(service), {1}, &cancel);
        closer.join();
        EXPECT_EQ(err.message, kTranscribeCancelled);
        EXPECT_EQ(err.cause, ErrorCause::Cancelled);
        EXPECT_EQ(err.kind, ErrorKind::Cancelled);

        ServiceConfig stalls = Config(service);
        stalls.limits = TransferLimits{2000ms, 100, 1s};
        auto [text2, err2] = Run(stalls);
        EXPECT_EQ(err2.cause, ErrorCause::TimedOut);
        EXPECT_EQ(err2.kind, ErrorKind::Transport);
        EXPECT_NE(err2.message.find("The connection moved under 100 bytes per second for 1 second"),
                  std::string::npos)
            << err2.message;
    }
}

}  // namespace
}  // namespace parlova
