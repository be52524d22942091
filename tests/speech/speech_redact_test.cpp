#include "speech/speech_redact.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/speech/key_echoes.h"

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
    for (int round = 0; round < 200; ++round) {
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
