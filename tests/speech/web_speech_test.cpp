// The web speech client against the stand-in service, through SpeechService as the program
// uses it: the exact request it sends and how each answer is read.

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
using test::TranscribeTest;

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

}  // namespace
}  // namespace parlova
