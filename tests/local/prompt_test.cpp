// The recogniser's small decisions, without the engine: the prompt, the punctuation tokens,
// the language, the encoder's context, silence and the text kept.

#include <gtest/gtest.h>

#include <numeric>

#include "local/engine.h"

namespace parlova::local_internal {
namespace {

// Tokens as numbers; the odd ones begin a word.
std::vector<int> tokens(int first, int count) {
    std::vector<int> v(static_cast<size_t>(count));
    std::iota(v.begin(), v.end(), first);
    return v;
}
bool oddStartsWord(int id) {
    return id % 2 == 1;
}

TEST(LocalPrompt, SharesTheBudgetAndCutsFromTheFrontAtAWord) {
    struct Case {
        const char* what;
        int hint, previous, budget;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"both fit", 3, 2, 10, {101, 102, 103, 201, 202}},
        {"nothing", 0, 0, 10, {}},
        {"no budget", 3, 3, 0, {}},
        // The previous text takes what the hint leaves: 4 of its 8, from a word start.
        {"previous cut", 2, 8, 6, {101, 102, 205, 206, 207, 208}},
        // A long hint gives way down to half the budget, cut from its front.
        {"hint cut", 9, 3, 6, {107, 108, 109, 201, 202, 203}},
        // Both long: half each, and each cut moves on to the next word start (106 and 206
        // are inside words).
        {"both cut", 9, 9, 8, {107, 108, 109, 207, 208, 209}},
        // A hint longer than the whole budget, with no previous text: all of the budget.
        {"hint alone", 12, 0, 6, {107, 108, 109, 110, 111, 112}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            buildPrompt(tokens(101, c.hint), tokens(201, c.previous), c.budget, oddStartsWord),
            c.expected)
            << c.what;
    }
    // A text without any word start after the cut keeps its piece as it is.
    EXPECT_EQ(buildPrompt({}, tokens(201, 5), 2, [](int) { return false; }),
              (std::vector<int>{204, 205}));
}

TEST(LocalPrompt, HintLosesItsSeparatorsUnlessTheModelPunctuates) {
    EXPECT_EQ(promptHint("Parlova, Černá Hora, Kubernetes", false),
              "Parlova Černá Hora Kubernetes");
    EXPECT_EQ(promptHint("Parlova, Černá Hora", true), "Parlova, Černá Hora");
    EXPECT_EQ(promptHint("", false), "");
    EXPECT_EQ(promptHint("3,5 mm", false), "3,5 mm");
}

TEST(LocalPrompt, TellsPunctuationTokensFromWords) {
    struct Case {
        const char* token;
        bool punctuation;
    };
    const Case cases[] = {
        {".", true},      {",", true},   {" ?", true},   {"!", true},     {"...", true},
        {" …", true},     {"„", true},   {"“", true},    {" (", true},    {")", true},
        {" %", true},     {" $", true},  {"€", true},    {" +", true},    {"=", true},
        {" -", true},     {"-", true},   {"'", true},    {" '", true},    {" –", true},
        {"♪", true},      {"3.", true},  {",5", true},   {"word.", true}, {" slovo", false},
        {" věta", false}, {"'s", false}, {"n't", false}, {"-li", false},  {" 42", false},
        {" ", false},     {"", false},   {"ing", false}, {"\xc4", false}, {"\x8d", false},
        {" Ž", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPunctuationToken(c.token), c.punctuation) << '"' << c.token << '"';
    }
}

TEST(LocalPrompt, MapsTheDictationLanguage) {
    const std::pair<const char*, const char*> cases[] = {
        {"cs-CZ", "cs"}, {"cs", "cs"}, {"CS-cz", "cs"}, {"cs_CZ", "cs"}, {"en-US", "en"},
        {"en-GB", "en"}, {"", "en"},   {"csx", "en"},   {"de-DE", "en"}, {"c", "en"},
    };
    for (const auto& [dictation, engine] : cases) {
        EXPECT_EQ(engineLanguage(dictation), engine) << dictation;
    }
}

TEST(LocalPrompt, CutsTheEncoderContextToTheSegment) {
    using std::chrono::milliseconds;
    struct Case {
        double seconds;
        int marginMs;
        int positions;
    };
    const Case cases[] = {
        {1.0, 1000, 128},    // 100 positions, rounded up to 32s
        {3.0, 1000, 224},    // 200
        {10.0, 1000, 576},   // 550
        {10.0, 0, 512},      // 500
        {27.0, 1000, 1408},  // 1400
        {28.5, 1000, 0},     // 1475 rounds to 1504: the whole window
        {30.0, 0, 0},       {45.0, 0, 0},
        {10.0, -1, 0},  // a negative margin asks for the whole window
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audioContext(static_cast<size_t>(c.seconds * 16000), milliseconds(c.marginMs)),
                  c.positions)
            << c.seconds << " s + " << c.marginMs << " ms";
    }
}

TEST(LocalPrompt, BoundsTheTokensOfASegment) {
    EXPECT_EQ(maxTokens(0), 16);
    EXPECT_EQ(maxTokens(16000), 32);
    EXPECT_EQ(maxTokens(160000), 176);
    EXPECT_EQ(maxTokens(16000 * 30), 220);  // the engine's own limit per window
}

TEST(LocalPrompt, SilenceIsWhatStaysBelowAWhisper) {
    EXPECT_TRUE(isSilent({}));
    EXPECT_TRUE(isSilent(std::vector<int16_t>(16000, 0)));
    EXPECT_TRUE(isSilent({32, -32, 5}));
    EXPECT_FALSE(isSilent({0, 0, 33}));
    EXPECT_FALSE(isSilent({-32768}));
}

TEST(LocalPrompt, KeepsTheTextOfSegmentsSpokenForSure) {
    struct Case {
        std::vector<EngineSegment> segments;
        float drop;
        std::string text;
    };
    const Case cases[] = {
        {{{" Dobrý den", 0.01f}}, 0.6f, "Dobrý den"},
        {{{" Dobrý den", 0.01f}, {"  a  nashle ", 0.2f}}, 0.6f, "Dobrý den a nashle"},
        {{{" Titulky vytvořil", 0.61f}}, 0.6f, ""},
        {{{" Thank you.", 0.6f}}, 0.6f, ""},
        {{{" slovo", 0.1f}, {" vymyšleno", 0.9f}, {" další", 0.1f}}, 0.6f, "slovo další"},
        // The filter off.
        {{{" Thank you.", 0.99f}}, 1.0f, "Thank you."},
        // Bytes the model split in the middle of a character come back replaced.
        {{{" p\xc5", 0.0f},
          {"\x99"
           "ed",
           0.0f}},
         0.6f,
         "p\xc5\x99"
         "ed"},
        {{{" konec \xc5", 0.0f}}, 0.6f, "konec \xef\xbf\xbd"},
        {{{"\n\t ", 0.0f}}, 0.6f, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keptText(c.segments, c.drop), c.text);
    }
}

}  // namespace
}  // namespace parlova::local_internal
