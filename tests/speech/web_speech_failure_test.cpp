// The web speech client when the exchange goes wrong: no connection, a stall, a bad or
// missing setting, a server quoting the key back, a certificate only the CA file vouches for,
// a cancel; and the settings read afresh for each request.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "speech/redact/shown_body.h"
#include "speech/speech_service.h"
#include "speech/speech_settings.h"
#include "tests/speech/raw_http_server.h"
#include "tests/speech/speech_test_env.h"
#include "tests/speech/web_speech_fixture.h"
#include "tests/support/speech/speech_stub.h"

namespace parlova {
namespace {

using namespace std::chrono_literals;
using test::ExpectNoKey;
using test::kOddKey;
using test::kOddKeyEncoded;
using test::kPlainKey;
using test::TranscribeTest;

// --- failures --------------------------------------------------------------------------------

TEST(TranscribeFailureTest, ConnectionFailuresNameTheUrlWithoutItsQuery) {
    test::ResetEnvironment();
    const int port = UnusedLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(port);
    struct Case {
        const char* name;
        std::string endpoint;
        ErrorCause cause;
    } cases[] = {
        {"refused", endpoint, ErrorCause::CannotConnect},
        // A server that hangs up without a word.
        {"empty reply", "", ErrorCause::ConnectionLost},
        // The reserved top-level name never resolves.
        {"a name that does not resolve", "https://speech.invalid", ErrorCause::CannotConnect},
        // A server that takes the connection but never answers the TLS handshake: the
        // connection is not made within the connect timeout.
        {"a handshake never answered", "", ErrorCause::CannotConnect},
    };
    RawHttpServer silent("");
    cases[1].endpoint = silent.Endpoint();
    cases[3].endpoint = "https://127.0.0.1:" + std::to_string(silent.Port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& key : {std::string(kOddKey), std::string(kPlainKey)}) {
            test::WriteConfig("api_key=" + key + "\nendpoint=" + c.endpoint);
            ServiceConfig config = LoadServiceConfig();
            config.limits.connectTimeout = 1s;
            auto [text, err] = test::WebSpeech(config).Transcribe({1, 2}, 16000, "cs-CZ");
            ASSERT_TRUE(err);
            EXPECT_EQ(err.message.rfind("Post \"" + c.endpoint + "/speech-api/v2/recognize\": ", 0),
                      0u)
                << err.message;
            EXPECT_EQ(err.kind, ErrorKind::Transport);
            EXPECT_EQ(err.cause, c.cause) << err.message;
            ExpectNoKey(err.message, key, key == kOddKey ? kOddKeyEncoded : kPlainKey);
            EXPECT_EQ(err.message.find('?'), std::string::npos) << err.message;
        }
    }
}

TEST_F(TranscribeTest, ServerThatStallsIsAbandoned) {
    // The request's own few bytes count as movement in the first window only.
    ServiceConfig config = LoadServiceConfig();
    config.limits = TransferLimits{std::chrono::milliseconds(2000), 100, 1s};
    StubAnswer never;
    never.hold = true;  // answers only when the stub stops
    stub->Push(never);
    auto [text, err] = test::WebSpeech(config).Transcribe({1, 2, 3}, 16000, "cs-CZ");
    ASSERT_TRUE(err);
    EXPECT_NE(err.message.find(": The connection moved under 100 bytes per second for 1 second"),
              std::string::npos)
        << err.message;
    EXPECT_EQ(err.cause, ErrorCause::TimedOut);
    EXPECT_EQ(stub->RequestCount(), 1u);
}

// A failure's body is shown up to 2,000 characters, then "…"; the cut counts characters, not
// bytes, and comes after the key has been redacted, so no piece of a key survives at the cut.
TEST_F(TranscribeTest, FailureBodiesAreCutAfterTwoThousandCharacters) {
    const std::string head = "API Error: 500 Internal Server Error - ";
    std::string many;
    for (int i = 0; i < 2001; ++i) {
        many += "\u010D";  // č, two bytes
    }
    std::string manyShown = many.substr(0, 2 * kShownBodyCharacters) + "\u2026";
    struct Case {
        const char* name;
        std::string body, shown;
    };
    const Case cases[] = {
        {"short", "boom", "boom"},
        {"exactly the limit", std::string(2000, 'x'), std::string(2000, 'x')},
        {"one more", std::string(2001, 'x'), std::string(2000, 'x') + "\u2026"},
        {"two-byte characters", many, manyShown},
        {"a megabyte on one line", std::string(1u << 20, 'x'), std::string(2000, 'x') + "\u2026"},
        {"the key across the cut", std::string(1995, 'a') + kOddKey + std::string(100, 'b'),
         std::string(1995, 'a') + "***bb\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub->Push(StubAnswer{500, c.body});
        auto [text, err] = Run();
        EXPECT_EQ(err.message, head + c.shown);
        EXPECT_EQ(err.message.find("AIza"), std::string::npos);
    }
}

TEST_F(TranscribeTest, ServerEchoingTheUrlNeverShowsTheKey) {
    // What a service's error page may do with the request: quote it plain, HTML-escaped,
    // decoded or inside JSON.
    stub->SetResponder([this](const StubRequest& r) {
        const std::string url = stub->Endpoint() + r.path + "?" + r.rawQuery;
        std::string html = url;
        for (size_t p = html.find('&'); p != std::string::npos; p = html.find('&', p + 5)) {
            html.replace(p, 1, "&amp;");
        }
        std::string decodedKey = r.Param("key");
        std::string htmlKey;
        for (const char ch : decodedKey) {
            switch (ch) {
                case '&':
                    htmlKey += "&amp;";
                    break;
                case '<':
                    htmlKey += "&lt;";
                    break;
                case '>':
                    htmlKey += "&gt;";
                    break;
                case '"':
                    htmlKey += "&#34;";
                    break;
                default:
                    htmlKey += ch;
            }
        }
        StubAnswer a;
        a.status = 400;
        a.contentType = "text/html";
        a.body = "<p>Bad request to " + url + "</p>\n<a href=\"" + html + "\">retry</a>\n" +
                 "key was " + decodedKey + " / " + htmlKey + "\n" + "{\"url\":\"" + url +
                 "\",\"key\":\"AIza/Test+Key\\u0026odd=chars ok<\\\"\\u00e9\\\">\"}";
        return a;
    });
    auto [text, err] = Run();
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message.rfind("API Error: 400 Bad Request - <p>Bad request to ", 0), 0u);
    EXPECT_EQ(err.message.find("AIza"), std::string::npos) << err.message;
    EXPECT_EQ(err.message.find("odd"), std::string::npos) << err.message;
    EXPECT_NE(err.message.find("&amp;lang=cs-CZ"), std::string::npos) << err.message;
    EXPECT_NE(err.message.find("***"), std::string::npos) << err.message;
}

TEST_F(TranscribeTest, BadEndpointIsRejectedBeforeAnythingIsSent) {
    const std::string port = std::to_string(stub->Port());
    const std::string bad[] = {
        "127.0.0.1:" + port,
        "not a url",
        "ftp://127.0.0.1:" + port,
        "http://127.0.0.1:" + port + "/speech-api/v2/recognize",
        "http://127.0.0.1:" + port + "?key=x",
        "http://127.0.0.1:" + port + "#frag",
        "http://user:secret@127.0.0.1:" + port,
        "http://127.0.0.1:99999",
        // Plain http only to this computer: the key would cross the network in clear.
        "http://example.com",
        "http://10.0.0.1:" + port,
        "http://[::2]:" + port,
        "http://127.0.0.1.example.com",
        "http://localhost.example.com",
    };
    for (const auto& endpoint : bad) {
        SCOPED_TRACE(endpoint);
        UseEndpoint(endpoint);
        auto [text, err] = Run();
        // A password in the endpoint is never repeated.
        std::string shown = endpoint;
        if (const size_t secret = shown.find("secret"); secret != std::string::npos) {
            shown.replace(secret, 6, "***");
        }
        EXPECT_EQ(err.message.rfind("The speech service endpoint \"" + shown + "\" (set in " +
                                        test::ConfigFile().string() + ")",
                                    0),
                  0u)
            << err.message;
        EXPECT_EQ(err.cause, ErrorCause::BadSetting);
        EXPECT_EQ(err.setting, "endpoint");
    }
    EXPECT_EQ(stub->RequestCount(), 0u);

    // The same endpoint from the environment is named as such.
    ::setenv("PARLOVA_ENDPOINT", "http://example.com", 1);
    auto [text, err] = Run();
    ::unsetenv("PARLOVA_ENDPOINT");
    EXPECT_NE(err.message.find("(set in PARLOVA_ENDPOINT)"), std::string::npos) << err.message;
}

TEST_F(TranscribeTest, LoopbackEndpointsMaySpeakPlainHttp) {
    const std::string port = std::to_string(stub->Port());
    for (const std::string& endpoint :
         {"http://localhost:" + port, "http://LocalHost:" + port + "/", "http://127.1:" + port,
          "HTTP://127.0.0.1:" + port}) {
        SCOPED_TRACE(endpoint);
        UseEndpoint(endpoint);
        stub->Push(TranscriptAnswer("local"));
        auto [text, err] = Run();
        EXPECT_FALSE(err) << err.message;
        EXPECT_EQ(text, "local");
    }
    // ::1 counts as loopback too; the stub listens on IPv4 only, so this gets as far as a
    // connection attempt rather than being refused as plain http.
    UseEndpoint("http://[::1]:" + port);
    auto [text, err] = Run();
    EXPECT_EQ(err.message.rfind("Post \"http://[::1]:" + port, 0), 0u) << err.message;
}

// The library states the fact; where to put a key is the window's to say, in its language.
TEST_F(TranscribeTest, MissingKeySendsNothingAndSaysWhichSettingIsMissing) {
    for (const std::string& config : {std::string(), "endpoint=" + stub->Endpoint() + "\n",
                                      "api_key=\nendpoint=" + stub->Endpoint() + "\n"}) {
        test::RemoveConfig();
        if (!config.empty()) {
            test::WriteConfig(config);
        }
        auto [text, err] = Run();
        EXPECT_EQ(err.message, "No API key for the speech service web-speech");
        EXPECT_EQ(err.kind, ErrorKind::Settings);
        EXPECT_EQ(err.cause, ErrorCause::MissingKey);
        EXPECT_EQ(err.setting, "api_key");
    }
    EXPECT_EQ(stub->RequestCount(), 0u);
}

TEST_F(TranscribeTest, SettingsAreReadAtEveryRequest) {
    UseEndpoint(stub->Endpoint(), "first-key");
    ASSERT_FALSE(Run().error);
    UseEndpoint(stub->Endpoint(), "second-key");
    ASSERT_FALSE(Run().error);
    ::setenv("PARLOVA_API_KEY", "from-env", 1);
    ASSERT_FALSE(Run().error);
    ::unsetenv("PARLOVA_API_KEY");
    const auto requests = stub->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Param("key"), "first-key");
    EXPECT_EQ(requests[1].Param("key"), "second-key");
    EXPECT_EQ(requests[2].Param("key"), "from-env");
}

// --- HTTPS -----------------------------------------------------------------------------------

TEST(TranscribeHttpsTest, SelfSignedServerIsTrustedOnlyThroughTheCaFile) {
    test::ResetEnvironment();
    std::string why;
    const auto tls = MakeSelfSignedCertificate(test::ConfigHome() / "tls", &why);
    ASSERT_TRUE(tls) << why;
    SpeechStub stub(*tls);
    ASSERT_TRUE(stub.Running());
    stub.SetDefaultAnswer(TranscriptAnswer("secure"));
    const std::string base = std::string("api_key=") + kOddKey + "\nendpoint=" + stub.Endpoint();

    test::WriteConfig(base);
    auto [text, err] = test::WebSpeech().Transcribe({1}, 16000, "cs-CZ");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message.rfind("Post \"" + stub.Endpoint() + "/speech-api/v2/recognize\": ", 0),
              0u)
        << err.message;
    ExpectNoKey(err.message, kOddKey, kOddKeyEncoded);
    EXPECT_EQ(err.cause, ErrorCause::Tls);
    EXPECT_EQ(stub.RequestCount(), 0u);

    test::WriteConfig(base + "\nca_file=" + tls->certFile);
    auto [text2, err2] = test::WebSpeech().Transcribe({1}, 16000, "cs-CZ");
    EXPECT_FALSE(err2) << err2.message;
    EXPECT_EQ(text2, "secure");

    test::WriteConfig(base + "\nca_file=" + (test::ConfigHome() / "missing.pem").string());
    auto [text3, err3] = test::WebSpeech().Transcribe({1}, 16000, "cs-CZ");
    EXPECT_NE(err3.message.find("missing.pem"), std::string::npos) << err3.message;
    EXPECT_EQ(err3.cause, ErrorCause::BadSetting);
    EXPECT_EQ(err3.setting, "ca_file");
    EXPECT_EQ(stub.RequestCount(), 1u);
}

// --- threads ---------------------------------------------------------------------------------

TEST_F(TranscribeTest, CancelFlagEndsAWaitingRequest) {
    StubAnswer never;
    never.hold = true;
    stub->SetDefaultAnswer(never);

    std::atomic<bool> cancel{true};
    auto [text, err] = Run({1}, "cs-CZ", &cancel);
    EXPECT_EQ(err.message, kTranscribeCancelled);
    EXPECT_EQ(err.kind, ErrorKind::Cancelled);
    EXPECT_EQ(err.cause, ErrorCause::Cancelled);
    EXPECT_EQ(stub->RequestCount(), 0u);

    cancel = false;
    std::thread closer([&] {
        if (stub->WaitForRequests(1, 10s)) {
            cancel = true;
        }
    });
    auto [text2, err2] = Run({1}, "cs-CZ", &cancel);
    closer.join();
    EXPECT_EQ(err2.message, kTranscribeCancelled);
    EXPECT_EQ(err2.kind, ErrorKind::Cancelled);
}

// "l0", "l1", ...: a language code of each thread's own.
std::string language(int i) {
    std::string code = "l";
    code += std::to_string(i);
    return code;
}

TEST_F(TranscribeTest, ConcurrentRequestsShareNothing) {
    stub->SetResponder([](const StubRequest& r) {
        StubAnswer a = TranscriptAnswer(r.Param("lang") + ":" + std::to_string(r.body.size()));
        a.delay = 20ms;
        return a;
    });
    constexpr int kThreads = 6;
    std::vector<Result<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&results, i] {
            results[i] = test::WebSpeech().Transcribe(std::vector<int16_t>(100 * (i + 1)), 16000,
                                                      language(i));
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_FALSE(results[i].error) << results[i].error.message;
        EXPECT_EQ(results[i].value, language(i) + ":" + std::to_string(200 * (i + 1)));
    }
}

}  // namespace
}  // namespace parlova
