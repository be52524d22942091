// The web speech client against the stand-in service, through SpeechService as the program
// uses it: the exact request, how the answer is read, every way the exchange can fail, and the
// settings read afresh for each request.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "speech/redact/shown_body.h"
#include "speech/speech_service.h"
#include "speech/speech_settings.h"
#include "tests/speech/raw_http_server.h"
#include "tests/speech/speech_test_env.h"
#include "tests/support/speech/speech_stub.h"

namespace parlova {
namespace {

using namespace std::chrono_literals;
using test::kOddKey;
using test::kOddKeyEncoded;

constexpr char kPlainKey[] = "AIzaSyA-test_key-0123456789abcdefghijkl";

// Every text a test gets back is checked for the key in each form it could travel in.
void ExpectNoKey(const std::string& text, const std::string& key, const std::string& encoded) {
    EXPECT_EQ(text.find(key), std::string::npos) << text;
    EXPECT_EQ(text.find(encoded), std::string::npos) << text;
}

std::vector<int16_t> Samples(size_t count) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i) {
        s[i] = static_cast<int16_t>(i * 7919);
    }
    return s;
}

std::string LittleEndian(const std::vector<int16_t>& samples) {
    std::string out;
    for (const int16_t v : samples) {
        out += static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
        out += static_cast<char>(static_cast<uint16_t>(v) >> 8);
    }
    return out;
}

class TranscribeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Before the server's threads exist.
        test::ResetEnvironment();
        stub = std::make_unique<SpeechStub>();
        ASSERT_TRUE(stub->Running());
        UseEndpoint(stub->Endpoint());
    }
    void TearDown() override { stub.reset(); }

    void UseEndpoint(const std::string& endpoint, const std::string& key = kOddKey,
                     const std::string& extra = "") {
        test::WriteConfig("# written by the test\napi_key = " + key + "\nendpoint=" + endpoint +
                          "\n" + extra);
    }

    Result<std::string> Run(const std::vector<int16_t>& samples = {1, 2, 3},
                            const std::string& language = "cs-CZ",
                            const std::atomic<bool>* cancel = nullptr) {
        auto result = test::WebSpeech().Transcribe(samples, 16000, language, cancel);
        ExpectNoKey(result.error.message, kOddKey, kOddKeyEncoded);
        ExpectNoKey(result.value, kOddKey, kOddKeyEncoded);
        if (result.error) {
            EXPECT_EQ(result.value, "");
        }
        return result;
    }

    std::unique_ptr<SpeechStub> stub;
};

// --- the request -----------------------------------------------------------------------------

TEST_F(TranscribeTest, SendsTheQueryInOrderWithFormEncodedValues) {
    struct Case {
        std::string language;
        std::string encoded;
    } cases[] = {
        {"cs-CZ", "cs-CZ"},
        {"en-US", "en-US"},
        {"x-a b&c=d/é~_.", "x-a+b%26c%3Dd%2F%C3%A9~_."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const size_t before = stub->RequestCount();
        auto [text, err] = Run({1, 2, 3}, c.language);
        ASSERT_FALSE(err) << err.message;
        const auto requests = stub->Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const StubRequest& r = requests.back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/speech-api/v2/recognize");
        EXPECT_EQ(r.rawQuery, std::string("client=chromium&key=") + kOddKeyEncoded +
                                  "&lang=" + c.encoded + "&output=json");
        const std::vector<std::pair<std::string, std::string>> params = {
            {"client", "chromium"}, {"key", kOddKey}, {"lang", c.language}, {"output", "json"}};
        EXPECT_EQ(r.params, params);
    }
}

TEST_F(TranscribeTest, SendsLittleEndianSamplesWithOneContentTypeHeader) {
    struct Case {
        std::vector<int16_t> samples;
        std::string body;
    } cases[] = {
        {{1, -1, 256}, std::string("\x01\x00\xFF\xFF\x00\x01", 6)},
        {{}, ""},
        {{INT16_MIN, INT16_MAX, 0}, std::string("\x00\x80\xFF\x7F\x00\x00", 6)},
        // Over 1 MB, where the client would otherwise announce "Expect: 100-continue".
        {Samples(700000), LittleEndian(Samples(700000))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples.size());
        auto [text, err] = Run(c.samples);
        ASSERT_FALSE(err) << err.message;
        const StubRequest r = stub->Requests().back();
        EXPECT_TRUE(r.body == c.body);
        EXPECT_EQ(r.Header("Content-Type"), "audio/l16; rate=16000");
        EXPECT_EQ(r.Header("Content-Length"), std::to_string(c.body.size()));
        EXPECT_FALSE(r.HasHeader("Expect"));
    }
}

TEST_F(TranscribeTest, RateInTheHeaderFollowsTheArgument) {
    auto [text, err] = test::WebSpeech().Transcribe({5}, 44100, "en-US");
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(stub->Requests().back().Header("Content-Type"), "audio/l16; rate=44100");

    auto [text2, err2] = test::WebSpeech().Transcribe({5}, 0, "en-US");
    EXPECT_TRUE(err2);
    EXPECT_EQ(stub->RequestCount(), 1u);
}

// --- the answer ------------------------------------------------------------------------------

TEST_F(TranscribeTest, TakesTheFirstTranscriptOfTheAnswer) {
    struct Case {
        const char* name;
        std::string body;
        std::string transcript;
    } cases[] = {
        {"usual two lines", TranscriptBody("hello"), "hello"},
        {"crlf lines",
         "{\"result\":[]}\r\n{\"result\":[{\"alternative\":[{\"transcript\":\"hello\"}]}]}\r\n",
         "hello"},
        {"blank, white space and non-JSON lines",
         "\n   \t\n<html>oops</html>\n{broken\n"
         "{\"result\":[{\"alternative\":[{\"transcript\":\"after junk\"}]}]}",
         "after junk"},
        {"null", "null", ""},
        {"empty result only", "{\"result\":[]}\n", ""},
        {"empty body", "", ""},
        {"result starts with a number or a string",
         "{\"result\":[1,{\"alternative\":[{\"transcript\":\"no\"}]}]}\n"
         "{\"result\":[\"x\",{\"alternative\":[{\"transcript\":\"no\"}]}]}\n"
         "{\"result\":[{\"alternative\":[{\"transcript\":\"yes\"}]}]}\n",
         "yes"},
        {"alternative missing, empty, not an array or not starting with an object",
         "{\"result\":[{}]}\n{\"result\":[{\"alternative\":[]}]}\n"
         "{\"result\":[{\"alternative\":{\"transcript\":\"no\"}}]}\n"
         "{\"result\":[{\"alternative\":[\"no\",{\"transcript\":\"no\"}]}]}\n"
         "{\"result\":[{\"alternative\":[{\"transcript\":\"yes\"}]}]}\n",
         "yes"},
        {"transcript of another type",
         "{\"result\":[{\"alternative\":[{\"transcript\":42}]}]}\n"
         "{\"result\":[{\"alternative\":[{\"transcript\":null}]}]}\n"
         "{\"result\":[{\"alternative\":[{\"transcript\":\"yes\"}]}]}\n",
         "yes"},
        {"top level not an object",
         "[{\"result\":[{\"alternative\":[{\"transcript\":\"no\"}]}]}]\n\"text\"\n", ""},
        {"empty transcript decides",
         "{\"result\":[{\"alternative\":[{\"transcript\":\"\"}]}]}\n" + TranscriptBody("later"),
         ""},
        {"only the first alternative",
         "{\"result\":[{\"alternative\":[{\"transcript\":\"one\",\"confidence\":0.5},"
         "{\"transcript\":\"two\"}]},{\"alternative\":[{\"transcript\":\"three\"}]}]}",
         "one"},
        {"UTF-8 and escapes",
         "{\"result\":[{\"alternative\":[{\"transcript\":"
         "\"P\xC5\x99\x65m\xC3\xBD\xC5\xA1l\xC3\xADm \\u010dau \\\"q\\\" \\ud83d\\ude00\"}]}]}",
         "P\xC5\x99\x65m\xC3\xBD\xC5\xA1l\xC3\xADm \xC4\x8D\x61u \"q\" \xF0\x9F\x98\x80"},
        // A stray byte costs one character, not the whole transcript.
        {"invalid UTF-8 read as U+FFFD",
         "{\"result\":[{\"alternative\":[{\"transcript\":\"\xC3\x28 \xF0\x9F\x98 ok "
         "\xED\xA0\x80\"}]}]}\n" +
             TranscriptBody("later"),
         "\xEF\xBF\xBD( \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok "
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a megabyte of transcript", TranscriptBody(std::string(1 << 20, 'a')),
         std::string(1 << 20, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StubAnswer a;
        a.body = c.body;
        stub->Push(a);
        auto [text, err] = Run();
        EXPECT_FALSE(err) << err.message;
        EXPECT_EQ(text, c.transcript);
    }
}

TEST_F(TranscribeTest, ReportsAnswersOtherThan200WithStatusAndBody) {
    struct Case {
        int status;
        std::string body;
        std::string error;
        ErrorCause cause;
    } cases[] = {
        {403, "x", "API Error: 403 Forbidden - x", ErrorCause::KeyRefused},
        {401, "", "API Error: 401 Unauthorized - ", ErrorCause::KeyRefused},
        {500, "", "API Error: 500 Internal Server Error - ", ErrorCause::ServerError},
        {500, "{\"error\":\"boom\"}\n",
         "API Error: 500 Internal Server Error - {\"error\":\"boom\"}\n", ErrorCause::ServerError},
        {429, "slow down", "API Error: 429 Too Many Requests - slow down", ErrorCause::Busy},
        // A redirect is reported, not followed: it would take the key along.
        {302, "moved", "API Error: 302 Found - moved", ErrorCause::OtherStatus},
        {204, "", "API Error: 204 No Content - ", ErrorCause::OtherStatus},
        {400, "", "API Error: 400 Bad Request - ", ErrorCause::OtherStatus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        StubAnswer a;
        a.status = c.status;
        a.body = c.body;
        a.contentType = "text/plain";
        stub->Push(a);
        const size_t before = stub->RequestCount();
        auto [text, err] = Run();
        EXPECT_EQ(err.message, c.error);
        EXPECT_EQ(err.kind, ErrorKind::HttpStatus);
        EXPECT_EQ(err.cause, c.cause);
        EXPECT_EQ(err.httpStatus, c.status);
        EXPECT_EQ(stub->RequestCount(), before + 1);
    }
}

TEST_F(TranscribeTest, AnswerCutShortIsAnErrorUnlessItsStatusSaysMore) {
    StubAnswer ok = TranscriptAnswer("never complete");
    ok.drop = true;
    stub->Push(ok);
    auto [text, err] = Run();
    EXPECT_EQ(err.message.rfind("Post \"" + stub->Endpoint() + "/speech-api/v2/recognize\": ", 0),
              0u)
        << err.message;
    EXPECT_EQ(err.cause, ErrorCause::ConnectionLost);

    // For a failure status whatever part of the body arrived is shown.
    StubAnswer failed;
    failed.status = 503;
    failed.body = "partial";
    failed.drop = true;
    stub->Push(failed);
    auto [text2, err2] = Run();
    EXPECT_EQ(err2.message, "API Error: 503 Service Unavailable - partial");
    EXPECT_EQ(err2.cause, ErrorCause::ServerError);
}

// An answer far larger than any real one is not held in memory whole: a 200 answer is refused
// with an error that says so, a failure answer shows the part that was read. The release build
// runs the real 16 MB limit against 50 MB answers; under a sanitizer a 1 MB limit against 3 MB
// answers takes the same paths in a sixteenth of the bytes.
TEST_F(TranscribeTest, OversizedAnswersAreCutOffWithAClearOutcome) {
    ServiceConfig config = LoadServiceConfig();
    if (test::kInstrumented) {
        config.limits.maxAnswerBytes = size_t{1} << 20;
    }
    const size_t limit = config.limits.maxAnswerBytes;
    const std::string huge(test::kInstrumented ? 3u << 20 : 50u << 20, 'x');
    StubAnswer ok = TranscriptAnswer(huge);
    stub->Push(ok);
    auto [text, err] = test::WebSpeech(config).Transcribe({1, 2, 3}, 16000, "cs-CZ");
    EXPECT_EQ(err.message, "The speech service's answer is larger than " +
                               std::to_string(limit >> 20) + " MB; it was not read to the end");
    EXPECT_EQ(err.cause, ErrorCause::AnswerTooLarge);
    EXPECT_TRUE(text.empty());

    StubAnswer failed;
    failed.status = 500;
    failed.body = huge;
    stub->Push(failed);
    auto [text2, err2] = test::WebSpeech(config).Transcribe({1, 2, 3}, 16000, "cs-CZ");
    EXPECT_EQ(err2.message, "API Error: 500 Internal Server Error - " +
                                std::string(kShownBodyCharacters, 'x') + "\u2026");

    // Just under the bound is still an answer.
    const std::string big(limit - 200, 'y');
    stub->Push(TranscriptAnswer(big));
    auto [text3, err3] = test::WebSpeech(config).Transcribe({1, 2, 3}, 16000, "cs-CZ");
    EXPECT_FALSE(err3) << err3.message.substr(0, 200);
    EXPECT_EQ(text3.size(), big.size());
    for (const auto& result : {err, err2, err3}) {
        ExpectNoKey(result.message, kOddKey, kOddKeyEncoded);
    }
}

TEST(TranscribeStatusLineTest, StatusTextComesFromTheFinalStatusLine) {
    test::ResetEnvironment();
    struct Case {
        std::string response;
        std::string transcript;
        std::string error;
    } cases[] = {
        {"HTTP/1.1 403 Nope, not you\r\nContent-Length: 1\r\n\r\nx", "",
         "API Error: 403 Nope, not you - x"},
        {"HTTP/1.1 403\r\nContent-Length: 0\r\n\r\n", "", "API Error: 403 Forbidden - "},
        {"HTTP/1.1 503 \r\nContent-Length: 0\r\n\r\n", "", "API Error: 503 Service Unavailable - "},
        {"HTTP/1.1 599 \r\nContent-Length: 2\r\n\r\nhm", "", "API Error: 599 - hm"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 429 Slow Down\r\nContent-Length: 0\r\n\r\n", "",
         "API Error: 429 Slow Down - "},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 52\r\n\r\n"
         "{\"result\":[{\"alternative\":[{\"transcript\":\"hi\"}]}]}\n\n",
         "hi", ""},
        // No Content-Length: the body runs to the end of the connection.
        {"HTTP/1.0 200 OK\r\n\r\n{\"result\":[{\"alternative\":[{\"transcript\":\"old\"}]}]}",
         "old", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        RawHttpServer server(c.response);
        ASSERT_GT(server.Port(), 0);
        test::WriteConfig(std::string("api_key=") + kOddKey + "\nendpoint=" + server.Endpoint());
        auto [text, err] = test::WebSpeech().Transcribe({1}, 16000, "cs-CZ");
        EXPECT_EQ(err.message, c.error);
        EXPECT_EQ(text, c.transcript);
    }
}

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
                                                      "l" + std::to_string(i));
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_FALSE(results[i].error) << results[i].error.message;
        EXPECT_EQ(results[i].value, "l" + std::to_string(i) + ":" + std::to_string(200 * (i + 1)));
    }
}

}  // namespace
}  // namespace parlova
