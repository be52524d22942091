// The user's options (no-break spaces, personal words) and the reading of the personal word
// list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/text/text_cases.h"
#include "text/text_processor.h"

namespace parlova {
namespace {

using namespace std::string_literals;
using test::expectProcess;
using test::kCzech;
using test::kEnglish;

TextOptions withNoBreakSpaces() {
    TextOptions options;
    options.czechNonBreakingSpaces = true;
    return options;
}

TextOptions withReplacements(std::vector<Replacement> replacements) {
    TextOptions options;
    options.replacements = std::move(replacements);
    return options;
}

TEST(TextProcessorOptions, OptionsAreOffByDefault) {
    const TextProcessor processor;
    const std::string transcript = "šel v lese a viděl 5 % lidí parlová";
    EXPECT_EQ(processor.Process(transcript, kCzech), "Šel v lese a viděl 5 % lidí parlová");
    EXPECT_EQ(processor.Process(transcript, kCzech, TextOptions{}),
              processor.Process(transcript, kCzech));
}

// After a one-letter word (no word character before it) and between a digit and "%", applied
// after the capitals, and in Czech only.
TEST(TextProcessorOptions, CzechNoBreakSpaces) {
    expectProcess(
        {
            {kCzech, "šel v lese a viděl 5 % lidí", "Šel v\u00A0lese a\u00A0viděl 5\u00A0% lidí"},
            {kCzech, "a v lese", "A\u00A0v\u00A0lese"},
            {kCzech, "k s v z o u a i", "K\u00A0s\u00A0v\u00A0z\u00A0o\u00A0u\u00A0a\u00A0i"},
            {kCzech, "ahoj tečka v lese I tam", "Ahoj. V\u00A0lese I\u00A0tam"},
            {kCzech, "jsem otevřít závorku v lese zavřít závorku", "Jsem (v\u00A0lese)"},
            {kCzech, "uvozovky s tebou uvozovky", "„s\u00A0tebou“"},
            // No one-letter word: a word character stands before the letter, or the letter is
            // no preposition or conjunction.
            {kCzech, "na stole b c 5v x _v x ž v", "Na stole b c 5v x _v x ž v"},
            {kCzech, "e\u0301v lese", "E\u0301v lese"},
            // Only one space, directly after the word, becomes a no-break space.
            {kCzech, "v  lese v\tlese", "V\u00A0 lese v\u00A0lese"},  // a tab is a space
            {kCzech, "deset procent a 5 procent", "Deset % a\u00A05\u00A0%"},
            {kCzech, "5% 5  % x %", "5% 5  % x %"},
            {kEnglish, "a v lese 5 %", "A v lese 5 %"},
        },
        withNoBreakSpaces());
}

TEST(TextProcessorOptions, PersonalWords) {
    expectProcess({{kCzech, "tohle je parlová", "Tohle je Parlova"},
                   {kCzech, "PARLOVÁ a Parlová", "Parlova a Parlova"},
                   {kCzech, "parlováci a neparlová", "Parlováci a neparlová"},
                   {kEnglish, "i like parlová period", "I like Parlova."}},
                  withReplacements({{"parlová", "Parlova"}}));

    // The longest heard form that fits wins; what a written form holds is not replaced again.
    expectProcess(
        {{kEnglish, "new york is new", "New York is NEW"},
         {kEnglish, "new yorker", "NEW yorker"},
         {kEnglish, "a b c", "B c d"}},
        withReplacements(
            {{"new", "NEW"}, {"new york", "New York"}, {"a", "b"}, {"b", "c"}, {"c", "d"}}));

    // Before the spoken commands, which leave the written forms alone: a heard form may hold a
    // command word, and a written form may be one.
    expectProcess({{kCzech, "pan čárka přišel čárka", "Pan Čárka přišel,"},
                   {kCzech, "píšu v c plus plus", "Píšu v C++"},
                   {kCzech, "ahoj tečka tečka", "Ahoj tečka"},
                   {kCzech, "dotečka xtečka tečkax", "Dotečka xtečka tečkax"}},
                  withReplacements({{"pan čárka", "pan Čárka"},
                                    {"c plus plus", "C++"},
                                    {"tečka tečka", "tečka"},
                                    {"dotečka", "dotečka"}}));

    // Case folding beyond ASCII, and the first of two equal heard forms.
    expectProcess({{kCzech, "ŠTĚPÁN a štěpán", "Štěpán a Štěpán"}},
                  withReplacements({{"Štěpán", "Štěpán"}, {"štěpán", "Stepan"}}));

    // Entries with an empty side are ignored; bytes that are not UTF-8 come out as U+FFFD.
    expectProcess({{kCzech, "a b", "A b"}, {kCzech, "x", "\uFFFD"}},
                  withReplacements({{"", "x"}, {"a", ""}, {"x", "\xff"}}));
}

TEST(TextReplacementList, ReadsLinesAndReportsBadOnes) {
    const ReplacementList list = ParseReplacements(
        "\xEF\xBB\xBF# my words\n"         // 1: a comment, after a byte order mark
        "parlová => Parlova\n"             // 2
        "\n"                               // 3: blank
        "   # indented comment\r\n"        // 4
        "  new york   =>\tNew York  \r\n"  // 5: trimmed, Windows line end
        "no arrow here\n"                  // 6
        " => nothing heard\n"              // 7
        "nothing written =>   \n"          // 8
        "PARLOVÁ => Parlová\n"             // 9: the same heard form as line 2
        "a => b => c\n"                    // 10: split at the first arrow
        "caf\xe9 => Caf\xe9\n"             // 11: Latin-1, not UTF-8
        "C# => C#");                       // 12: no line end at the end
    const std::vector<Replacement> expected = {
        {"parlová", "Parlova"}, {"new york", "New York"}, {"a", "b => c"}, {"C#", "C#"}};
    ASSERT_EQ(list.replacements.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list.replacements[i].heard, expected[i].heard) << i;
        EXPECT_EQ(list.replacements[i].written, expected[i].written) << i;
    }
    using Kind = ReplacementProblemKind;
    const std::vector<ReplacementProblem> problems = {{6, Kind::NoArrow, 0},
                                                      {7, Kind::EmptyHeard, 0},
                                                      {8, Kind::EmptyWritten, 0},
                                                      {9, Kind::Duplicate, 2},
                                                      {11, Kind::NotUtf8, 0}};
    ASSERT_EQ(list.problems.size(), problems.size());
    for (size_t i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(list.problems[i].line, problems[i].line) << i;
        EXPECT_EQ(list.problems[i].kind, problems[i].kind) << i;
        EXPECT_EQ(list.problems[i].earlierLine, problems[i].earlierLine) << i;
    }

    const ReplacementList empty = ParseReplacements("");
    EXPECT_TRUE(empty.replacements.empty());
    EXPECT_TRUE(empty.problems.empty());
}

TEST(TextReplacementList, SpellingHintNamesEachWrittenFormOnce) {
    EXPECT_EQ(SpellingHint({}), "");
    EXPECT_EQ(SpellingHint({{"parlová", "Parlova"},
                            {"parlovou", "Parlova"},
                            {"štěpán", "Štěpán"},
                            {"x", ""},
                            {"y", "a\xff"}}),
              "Parlova, Štěpán, a\uFFFD");
}

}  // namespace
}  // namespace parlova
