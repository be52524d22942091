// The rules all three services share: the endpoint and key rules, the facts of each service,
// HTTPS with an extra CA file, and a cancel or a stall ending every request.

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
