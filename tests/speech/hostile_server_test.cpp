// Servers that answer in bad faith, for each service: they drip the answer, dribble the
// headers, stand in as a proxy that refuses the tunnel, or send the answer compressed unasked.
// Every request must end, within its limits (shrunk here so the table stays quick), with an
// error that says what happened and never shows the key.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "speech/speech_service.h"
#include "tests/speech/key_echoes.h"
#include "tests/speech/raw_http_server.h"
#include "tests/speech/speech_test_env.h"

namespace parlova {
namespace {

using namespace std::chrono_literals;

constexpr char kHead[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

// A transcript answer each service reads; the content matters only where it arrives whole.
std::string Answer(std::string_view head, std::string_view body) {
    return std::string(head) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}

struct HostileCase {
    const char* name;
    std::string response;
    size_t atOnce = std::string::npos;  // then one byte per `gap`
    std::chrono::milliseconds gap{0};
    bool throughProxy = false;  // the server plays an HTTP proxy for an https endpoint
    std::string error;          // what the message ends with
    ErrorCause cause;
};

std::vector<HostileCase> HostileCases() {
    const std::string endless(200000, ' ');
    const std::string head = std::string(kHead) + "Content-Length: 200000\r\n\r\n";
    // The first bytes of a gzip stream: the client must not need more to refuse it.
    const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xab\x56\x2a\x49\xad\x28", 16);
    return {
        {"answer dripped at one byte a second", head + endless, head.size(), 1000ms, false,
         ": The connection moved under 50 bytes per second for 1 second", ErrorCause::TimedOut},
        {"headers dribbled at ten bytes a second", head + endless, 0, 100ms, false,
         ": The connection moved under 50 bytes per second for 1 second", ErrorCause::TimedOut},
        // Fast enough for the stall rule, too slow ever to finish.
        {"answer dripped above the stall rate", head + endless, head.size(), 5ms, false,
         ": The service took longer than 3 seconds to answer", ErrorCause::TimedOut},
        {"proxy that wants credentials",
         "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
         "realm=\"office\"\r\nContent-Length: 0\r\n\r\n",
         std::string::npos, 0ms, true,
         ": the proxy refused the connection: 407 Proxy Authentication Required",
         ErrorCause::ProxyRefused},
        {"proxy that forbids the host", "HTTP/1.1 403 Not Today\r\nContent-Length: 5\r\n\r\nnope.",
         std::string::npos, 0ms, true, ": the proxy refused the connection: 403 Not Today",
         ErrorCause::ProxyRefused},
        {"gzip nobody asked for", Answer(std::string(kHead) + "Content-Encoding: gzip\r\n", gzip),
         std::string::npos, 0ms, false,
         "The speech service answered in the gzip content encoding, which Parlova did not ask "
         "for; the answer cannot be read",
         ErrorCause::MalformedAnswer},
        {"brotli on a failure",
         Answer("HTTP/1.1 400 Bad Request\r\nContent-Encoding: br\r\n", "\x0b\x02\x80garbage"),
         std::string::npos, 0ms, false,
         "API Error: 400 Bad Request - (an answer in the br content encoding, which Parlova did "
         "not ask for)",
         ErrorCause::OtherStatus},
    };
}

class HostileServerTest : public ::testing::TestWithParam<ServiceKind> {
protected:
    void SetUp() override {
        // Before any server thread exists. A proxy from the developer's shell must not decide
        // which cases go through one.
        test::ResetEnvironment();
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        ::unsetenv("https_proxy");
        test::ResetEnvironment();
    }

    ServiceConfig Config(const std::string& endpoint) const {
        ServiceConfig c;
        c.service = GetParam();
        c.apiKey = test::kEchoKey;
        c.endpoint = endpoint + (GetParam() == ServiceKind::OpenAI ? "/v1" : "");
        c.limits = TransferLimits{2000ms, 50, 1000ms, 3000ms};
        return c;
    }
};

INSTANTIATE_TEST_SUITE_P(EachService, HostileServerTest, ::testing::ValuesIn(kAllServices),
                         [](const auto& p) { return test::TestName(p.param); });

TEST_P(HostileServerTest, EveryRequestEndsAndSaysWhy) {
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(c.response, c.atOnce, c.gap);
        ASSERT_GT(server.Port(), 0);
        std::string endpoint = server.Endpoint();
        if (c.throughProxy) {
            // A host that is not this computer goes through the proxy; the proxy is never
            // asked to resolve it, so no name service is needed.
            ::setenv("https_proxy", endpoint.c_str(), 1);
            endpoint = "https://speech.invalid";
        }
        const auto [text, err] =
            SpeechService(Config(endpoint)).Transcribe({1, 2, 3}, 16000, "cs-CZ");
        ::unsetenv("https_proxy");
        EXPECT_EQ(text, "");
        ASSERT_TRUE(err);
        EXPECT_EQ(err.cause, c.cause) << err.message;
        EXPECT_EQ(err.kind, KindOf(c.cause)) << err.message;
        ASSERT_GE(err.message.size(), c.error.size()) << err.message;
        EXPECT_EQ(err.message.substr(err.message.size() - c.error.size()), c.error);
        if (err.kind == ErrorKind::Transport) {
            EXPECT_EQ(err.message.rfind("Post \"" + endpoint, 0), 0u) << err.message;
        }
        EXPECT_EQ(test::SurvivingRun(err.message, test::kEchoKey), "") << err.message;
    }
}

// The answer time counts from the end of the upload: a long segment sent over a slow but
// moving line takes longer than the whole answer time to go out, and is still answered. (The
// upload is the same exchange for every service, so one service shows it.)
TEST(SlowUpload, ASlowButMovingUploadIsNeverCut) {
    test::ResetEnvironment();
    // 24 MB at 4 MB/s: 6 s to go out, 3 times the answer time, of which the client's socket
    // buffers up to 4 MB (a second's worth) before the server has read it.
    RawHttpServer server(
        Answer(kHead, "{\"result\":[{\"alternative\":[{\"transcript\":\"pomalu\"}]}]}\n"),
        std::string::npos, 0ms, 4 << 20);
    ASSERT_GT(server.Port(), 0);
    ServiceConfig config;
    config.apiKey = test::kEchoKey;
    config.endpoint = server.Endpoint();
    config.limits = TransferLimits{2000ms, 50, 1000ms, 2000ms};
    const std::vector<int16_t> samples(12 << 20, 7);
    const auto [text, err] = SpeechService(config).Transcribe(samples, 16000, "cs-CZ");
    EXPECT_FALSE(err) << err.message;
    EXPECT_EQ(text, "pomalu");
}

}  // namespace
}  // namespace parlova
