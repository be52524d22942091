// The key must not reach the user through what a failing server echoes back: the whole client
// of each service against a real server on 127.0.0.1 that returns the key in every spelling
// seen in the wild.

#include <gtest/gtest.h>

#include <random>

#include "speech/speech_service.h"
#include "speech/speech_settings.h"
#include "tests/speech/key_echoes.h"
#include "tests/speech/raw_http_server.h"
#include "tests/speech/speech_test_env.h"
#include "tests/support/speech/speech_stub.h"

namespace parlova {
namespace {

using test::SurvivingRun;

class EchoRedactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Before any server thread exists.
        test::ResetEnvironment();
    }
    void TearDown() override { test::ResetEnvironment(); }

    static Result<std::string> Run() {
        return test::WebSpeech().Transcribe(std::vector<int16_t>{1, 2, 3}, 16000, "cs-CZ");
    }
};

// The same echoes from the server of each service: the key travels in the query, a header or
// an Authorization header, and the error text is read from a plain or a JSON body.
class ServiceEchoTest : public ::testing::TestWithParam<ServiceKind> {
protected:
    void SetUp() override { test::ResetEnvironment(); }
    void TearDown() override { test::ResetEnvironment(); }

    static void Configure(const std::string& key, const std::string& endpoint) {
        const std::string path = GetParam() == ServiceKind::OpenAI ? "/v1" : "";
        test::WriteConfig("service=" + std::string(ServiceName(GetParam())) + "\napi_key=" + key +
                          "\nendpoint=" + endpoint + path + "\n");
    }
    static Result<std::string> Run(size_t maxAnswerBytes = kMaxAnswerBytes) {
        ServiceConfig config = LoadServiceConfig();
        config.limits.maxAnswerBytes = maxAnswerBytes;
        return SpeechService(config).Transcribe(std::vector<int16_t>{1, 2, 3}, 16000, "cs-CZ");
    }
};

INSTANTIATE_TEST_SUITE_P(EachService, ServiceEchoTest, ::testing::ValuesIn(kAllServices),
                         [](const auto& p) { return test::TestName(p.param); });

TEST_F(EchoRedactionTest, ServerQuotingTheRequestNeverShowsTheKey) {
    SpeechStub stub;
    ASSERT_TRUE(stub.Running());
    const std::string key = test::kEchoKey;
    test::WriteConfig("api_key=" + key + "\nendpoint=" + stub.Endpoint() + "\n");

    // First the server quotes the request it got, re-encoded, and the key as it arrived.
    stub.SetResponder([&stub](const StubRequest& r) {
        const std::string url = stub.Endpoint() + r.path + "?" + r.rawQuery;
        StubAnswer a;
        a.status = 400;
        a.contentType = "text/html";
        a.body = "<a href=\"/retry?next=" + test::PercentEncode(url, false) + "\">" +
                 test::Upper(url) + "</a> " + test::Base64(r.Param("key"), true);
        return a;
    });
    {
        auto [text, err] = Run();
        EXPECT_EQ(err.kind, ErrorKind::HttpStatus);
        EXPECT_EQ(err.message.rfind("API Error: 400 Bad Request - <a href=\"/retry?next=", 0), 0u)
            << err.message;
        EXPECT_NE(err.message.find("%26lang%3Dcs-CZ"), std::string::npos) << err.message;
        EXPECT_EQ(SurvivingRun(err.message, key), "") << err.message;
        EXPECT_EQ(SurvivingRun(err.message, test::PercentEncode(key, true)), "") << err.message;
    }
}

TEST_P(ServiceEchoTest, FailureBodiesEchoingTheKeyNeverShowIt) {
    SpeechStub stub;
    ASSERT_TRUE(stub.Running());
    const std::string key = test::kEchoKey;
    Configure(key, stub.Endpoint());
    for (const auto& echo : test::KeyEchoes(key)) {
        SCOPED_TRACE(echo.name);
        StubAnswer a;
        a.status = 403;
        a.body = "{\"error\":\"bad key " + echo.text + "\"}";
        stub.Push(a);
        auto [text, err] = Run();
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(err.kind, ErrorKind::HttpStatus);
        // The JSON services show the error object's text where the echo left it readable.
        const bool plain = GetParam() == ServiceKind::WebSpeech;
        EXPECT_EQ(err.message.rfind(plain ? "API Error: 403 Forbidden - {\"error\":\"bad key "
                                          : "API Error: 403 Forbidden - ",
                                    0),
                  0u)
            << err.message;
        EXPECT_EQ(SurvivingRun(err.message, echo.keyPart), "") << err.message;
        EXPECT_EQ(SurvivingRun(err.message, key), "") << err.message;
    }
}

// A 60,000-character key, echoed back in every plain and escaped spelling until the answer is
// cut off at its size limit: the request ends, with an error that is all marks. (The stand-in
// server's library refuses URLs that long, so a bare server answers here.) Under a sanitizer a
// 6,000-character key fills a 1 MB limit: the same echoes, cut off the same way, in a
// sixteenth of the bytes.
TEST_P(ServiceEchoTest, HugeKeyEchoedUntilTheSizeLimitIsHidden) {
    const size_t keySize = test::kInstrumented ? 6000 : 60000;
    const size_t limit = test::kInstrumented ? size_t{1} << 20 : kMaxAnswerBytes;
    std::mt19937 rng(60000);
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_/+=%&\"<>";
    std::string key(keySize, ' ');
    for (char& c : key) {
        c = alphabet[rng() % alphabet.size()];
    }
    const std::string spellings[] = {
        key,
        test::Upper(key),
        test::PercentEncode(key, true),
        test::PercentEncode(test::PercentEncode(key, true), false),
        test::HtmlEscape(key, false),
        test::JsonEscape(key),
    };
    std::string body;
    for (size_t i = 0; body.size() <= limit; ++i) {
        body += spellings[i % std::size(spellings)] + "\n";
    }
    RawHttpServer server(
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    ASSERT_GT(server.Port(), 0);
    Configure(key, server.Endpoint());

    auto [text, err] = Run(limit);
    EXPECT_EQ(err.kind, ErrorKind::HttpStatus);
    const std::string head = "API Error: 400 Bad Request - ";
    ASSERT_EQ(err.message.rfind(head, 0), 0u) << err.message.substr(0, 200);
    // Every echo read whole is one mark; the last one, cut off by the size limit, leaves at most
    // a few characters that are not a run of the key.
    std::string_view rest = std::string_view(err.message).substr(head.size());
    size_t lines = 0;
    for (size_t eol = rest.find('\n'); eol != std::string_view::npos; eol = rest.find('\n')) {
        ASSERT_EQ(rest.substr(0, eol), "***") << "line " << lines;
        rest.remove_prefix(eol + 1);
        ++lines;
    }
    EXPECT_GT(lines, 50u);
    std::string last(rest);
    for (size_t p = last.find("***"); p != std::string::npos; p = last.find("***")) {
        last.erase(p, 3);
    }
    EXPECT_LT(last.size(), 8u) << last;
}

// A 14-character key echoed as two 7-character halves, or in 7-character chunks, in each
// spelling a server may use: no half or chunk reaches the user, from any service, while the rest
// of the message stays readable.
TEST_P(ServiceEchoTest, ShortKeyEchoedInHalvesOrChunksIsHidden) {
    SpeechStub stub;
    ASSERT_TRUE(stub.Running());
    const std::string key = test::kShortEchoKey;
    ASSERT_EQ(key.size(), 14u);
    Configure(key, stub.Endpoint());
    for (const auto& echo : test::SplitKeyEchoes(key, 7)) {
        SCOPED_TRACE(echo.name);
        StubAnswer a;
        a.status = 403;
        a.body = "{\"error\":\"bad key " + echo.text + " (invalid)\"}";
        stub.Push(a);
        auto [text, err] = Run();
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(err.cause, ErrorCause::KeyRefused);
        EXPECT_EQ(err.message.rfind("API Error: 403 Forbidden - ", 0), 0u) << err.message;
        EXPECT_NE(err.message.find("bad key "), std::string::npos) << err.message;
        EXPECT_NE(err.message.find(" (invalid)"), std::string::npos) << err.message;
        for (const std::string& part : echo.keyParts) {
            EXPECT_EQ(test::SurvivingRun(err.message, part, 7), "") << err.message;
        }
    }
    EXPECT_EQ(stub.RequestCount(), test::SplitKeyEchoes(key, 7).size());
}

}  // namespace
}  // namespace parlova
