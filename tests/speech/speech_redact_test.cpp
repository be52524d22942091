#include "speech/redact/speech_redact.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/speech/key_echoes.h"
#include "tests/speech/speech_test_env.h"

namespace parlova {
namespace {

using test::KeyEchoes;
using test::SurvivingRun;

// Characters that no spelling of the test keys uses: text made of them around an echo shows
// whether the redaction takes exactly the echo.
constexpr char kForeign[] = ",.!?()[]{}:@$^|`";

TEST(RedactSecretTest, HidesEveryEchoOfTheKey) {
    const std::string key = test::kEchoKey;
    for (const auto& echo : KeyEchoes(key)) {
        SCOPED_TRACE(echo.name);
        const std::string text = "<p>Bad key: " + echo.text + " (400)</p>";
        const std::string out = RedactSecret(text, key);
        EXPECT_EQ(SurvivingRun(out, echo.keyPart), "") << out;
        EXPECT_EQ(SurvivingRun(out, key), "") << out;
        EXPECT_EQ(out.rfind("<p>Bad key: ", 0), 0u) << out;
        EXPECT_TRUE(out.ends_with(" (400)</p>")) << out;
    }
}

TEST(RedactSecretTest, ReplacesEachEchoByOneMark) {
    const std::string key = "AIza/Test+Key&odd=chars ok<\"\xC3\xA9\">";
    const std::string url = test::RequestUrl(key);
    struct Case {
        const char* name;
        std::string secret;
        std::string text;
        std::string redacted;
    } cases[] = {
        {"plain", key, "x " + key + " y", "x *** y"},
        {"form-encoded", key, "?key=AIza%2FTest%2BKey%26odd%3Dchars+ok%3C%22%C3%A9%22%3E&lang=cs",
         "?key=***&lang=cs"},
        {"percent-encoded in lower case with %20", key,
         "AIza%2fTest%2bKey%26odd%3dchars%20ok%3c%22%c3%a9%22%3e", "***"},
        {"HTML named references", key,
         "<b>AIza/Test+Key&amp;odd=chars ok&lt;&quot;\xC3\xA9&quot;&gt;</b>", "<b>***</b>"},
        {"HTML numeric references", key,
         "AIza/Test+Key&#38;odd=chars ok&#x3C;&#34;&#233;&#X22;&gt;", "***"},
        {"JSON escapes", key, "\"AIza\\/Test+Key\\u0026odd=chars ok\\u003c\\\"\\u00E9\\\">\"",
         "\"***\""},
        {"twice in a row", key, key + key, "******"},
        {"cut short", key, "AIza/Test+Key&odd=chars ok<\"", "***"},
        {"upper-cased", key, "AIZA/TEST+KEY&ODD=CHARS OK<\"\xC3\xA9\">", "***"},
        {"split across two lines", key, "AIza/Test+Key&od\nd=chars ok<\"\xC3\xA9\">", "***\n***"},
        {"URL percent-encoded once more", key, test::PercentEncode(url, false),
         "http%3A%2F%2F127.0.0.1%3A8080%2Fspeech-api%2Fv2%2Frecognize%3Fclient%3Dchromium%26key%"
         "3D***%26lang%3Dcs-CZ%26output%3Djson"},
        // An escape at the end of the key goes whole, not just its first character.
        {"last character %, form-encoded", "AIza-0123456789%", "key=AIza-0123456789%25&lang=cs",
         "key=***&lang=cs"},
        {"last character &, HTML-escaped", "AIza-0123456789&", "<a>AIza-0123456789&amp;</a>",
         "<a>***</a>"},
        {"last character &, twice encoded", "AIza-0123456789&", "key%3DAIza-0123456789%2526",
         "key%3D***"},
        // Seven characters say too little to hide; eight are hidden wherever they are.
        {"seven characters of it", key, "AIza/Te and Test+Ke", "AIza/Te and Test+Ke"},
        {"eight characters of it", key, "(Test+Key)", "(***)"},
        // A key shorter than that is hidden whole, in any spelling, and only whole.
        {"short key, literal and escaped", "a%b", "a%b and a%25b and A%2525B",
         "*** and *** and ***"},
        {"short key inside a word", "short", "shorter", "***er"},
        {"short key cut short", "secret", "secre", "secre"},
        {"short key in base64", "k3y", "token=azN5 end", "token=*** end"},
        {"empty key", "", "keep me", "keep me"},
        {"empty text", key, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RedactSecret(c.text, c.secret), c.redacted);
    }
}

TEST(RedactSecretTest, TextWithoutTheKeyComesBackAsItIs) {
    const std::string key = test::kEchoKey;
    std::mt19937 rng(7);
    std::string noise(1 << 16, '\0');
    for (char& c : noise) {
        c = static_cast<char>(rng());
    }
    const std::string texts[] = {
        "{\"error\":{\"code\":403,\"message\":\"The request is missing a valid API key.\","
        "\"status\":\"PERMISSION_DENIED\"}}",
        "<html><title>400 Bad Request</title><a href=\"" +
            test::RequestUrl("AIzaSyOther-key_0123456789abcdefghij") +
            "\">retry</a> &amp; &#x41; \\u0041 %41%2541</html>",
        "Dobrý den, přeji hezký den.\n{\"result\":[]}\n",
        noise,
    };
    for (const auto& text : texts) {
        EXPECT_EQ(RedactSecret(text, key), text) << text.substr(0, 200);
    }
}

// A key shorter than 16 characters also loses every run of half its length (at least 6
// characters; a key of 6 or fewer is hidden only whole), so that its halves or chunks echoed
// apart are caught; a run one character shorter, like an ordinary word, stays.
TEST(RedactSecretTest, ShortKeysLoseEveryRunOfHalfTheirLength) {
    const std::string source = "Q7x/K+2m&Z=9w%R\"4j<T8p~Lb5Ny_Hc3Vd-6Ge0F";
    struct Case {
        size_t size;
        size_t run;  // the shortest run that is hidden
    } cases[] = {{4, 4},  {6, 6},  {7, 6},  {10, 6}, {11, 6}, {12, 6},
                 {13, 7}, {14, 7}, {15, 8}, {16, 8}, {39, 8}};
    for (const Case& c : cases) {
        const std::string key = source.substr(0, c.size);
        SCOPED_TRACE(key);
        ASSERT_EQ(test::HiddenRunWidth(c.size), c.run);
        const bool whole = c.run == c.size;
        const std::string shortest = key.substr(c.size - c.run);
        const std::string shorter = key.substr(whole ? 0 : 1, c.run - 1);
        EXPECT_EQ(RedactSecret("(" + shortest + ")", key), "(***)");
        EXPECT_EQ(RedactSecret("(" + shorter + ")", key), "(" + shorter + ")");
        // The same run escaped, encoded or upper-cased is hidden as well.
        for (const std::string& spelled :
             {test::PercentEncode(shortest, true), test::HtmlEscape(shortest, true),
              test::JsonEscape(shortest), test::Upper(shortest)}) {
            EXPECT_EQ(RedactSecret("(" + spelled + ")", key), "(***)") << spelled;
        }
    }
}

// Random short keys echoed in halves and chunks, in every spelling, amid random foreign text:
// no piece of the hidden length survives, and the text around stays as it was.
TEST(RedactSecretTest, RandomShortKeysSplitInEverySpellingLeaveNoPieceBehind) {
    std::mt19937 rng(1414);
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_/+=%&\"<>' ~";
    auto pick = [&](std::string_view from, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            s += from[rng() % from.size()];
        }
        return s;
    };
    // Under a sanitizer a quarter of the rounds: each takes the same paths.
    for (int round = 0; round < (test::kInstrumented ? 25 : 100); ++round) {
        const std::string key = pick(alphabet, 7 + rng() % 9);
        const size_t width = test::HiddenRunWidth(key.size());
        for (const auto& echo : test::SplitKeyEchoes(key, width)) {
            const std::string before = pick(kForeign, rng() % 20);
            const std::string after = pick(kForeign, rng() % 20);
            const std::string out = RedactSecret(before + echo.text + after, key);
            SCOPED_TRACE(echo.name + " of " + key + " gives " + out);
            for (const std::string& part : echo.keyParts) {
                EXPECT_EQ(SurvivingRun(out, part, width), "");
            }
            EXPECT_EQ(out.rfind(before, 0), 0u);
            EXPECT_TRUE(out.ends_with(after));
        }
    }
}

// Random keys amid random foreign text, each echoed in every way: no run of the echo survives,
// and the text around it stays as it was.
TEST(RedactSecretTest, RandomKeysInEverySpellingLeaveNoRunBehind) {
    std::mt19937 rng(2024);
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_/+=%&\"<>' ~";
    auto pick = [&](std::string_view from, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            s += from[rng() % from.size()];
        }
        return s;
    };
    // Under a sanitizer a quarter of the rounds: each takes the same paths.
    for (int round = 0; round < (test::kInstrumented ? 50 : 200); ++round) {
        std::string key = pick(alphabet, 8 + rng() % 60);
        if (round % 3 == 0) {
            key.insert(rng() % key.size(), "\xC3\xA9");
        }
        for (const auto& echo : KeyEchoes(key)) {
            const std::string before = pick(kForeign, rng() % 20);
            const std::string after = pick(kForeign, rng() % 20);
            const std::string out = RedactSecret(before + echo.text + after, key);
            SCOPED_TRACE(echo.name + " of " + key + " gives " + out);
            EXPECT_EQ(SurvivingRun(out, echo.keyPart), "");
            EXPECT_EQ(SurvivingRun(out, key), "");
            EXPECT_EQ(out.rfind(before, 0), 0u);
            EXPECT_TRUE(out.ends_with(after));
            if (echo.text == echo.keyPart && echo.name != "cut short by one character") {
                EXPECT_EQ(out, before + "***" + after);
            }
        }
    }
}

}  // namespace
}  // namespace parlova
