#include "text/text_processor.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "tests/text/text_cases.h"
#include "text/text_patterns.h"

namespace parlova {
namespace {

using namespace std::string_literals;
using test::expectProcess;
using test::kCzech;
using test::kEnglish;
using test::ProcessCase;

// Whole dictations, from the raw transcript to the finished text.
TEST(TextProcessor, FinishesWholeDictations) {
    expectProcess({
        {kCzech, "ahoj čárka jak se máš otazník", "Ahoj, jak se máš?"},
        {kCzech, "ahoj tečka jak se máš", "Ahoj. Jak se máš"},
        {kCzech, "řekl uvozovky ahoj uvozovky", "Řekl „ahoj“"},
        {kCzech, "řekl uvozovky ahoj tečka uvozovky", "Řekl „ahoj.“"},
        {kCzech, "máma řekla dvojtečka uvozovky pojď domů vykřičník uvozovky",
         "Máma řekla: „pojď domů!“"},
        {kCzech, "uvozovky dole ahoj uvozovky nahoře", "„ahoj“"},
        {kCzech, "řekl jednoduché uvozovky ahoj uvozovky a šel", "Řekl ‚ahoj‘ a šel"},
        {kCzech, "dva plus dva rovná se čtyři", "Dva + dva = čtyři"},
        {kCzech, "konec tečka nový odstavec další text", "Konec.\n\nDalší text"},
        {kCzech, "máma otevřít závorku doma zavřít závorku tečka", "Máma (doma)."},
        {kCzech, "x dvojtečka y", "X: Y"},
        {kCzech, "bod středník další", "Bod; další"},
        {kEnglish, "hello period how are you question mark", "Hello. How are you?"},
        {kEnglish, "she said quotes hello quotes", "She said \"hello\""},
        {kEnglish, "bottom quotes hi top quotes", "\"hi\""},
        {kEnglish, "two plus two equals four", "Two + two = four"},
        {kEnglish, "hello comma world", "Hello, world"},
        {kEnglish, "first line new line second line", "First line\nSecond line"},
    });
}

TEST(TextProcessor, EmptyTextStaysEmptyAndNothingElseBecomesEmpty) {
    const TextProcessor processor;
    // Control characters alone are nothing: they never reach the finished text.
    for (const std::string& input : {""s, "\0"s, "\x1b\a\x7f\r\u0085"s}) {
        EXPECT_EQ(processor.Process(input, kCzech), "");
        EXPECT_EQ(processor.Process(input, kEnglish), "");
    }
    EXPECT_EQ(processor.postProcessCzech(""), "");
    for (const std::string& input :
         {" "s, "\""s, "“"s, "„ "s, " “ "s, "tečka"s, "\n"s, "\xff"s, "\t"s, "\0a"s}) {
        for (std::string_view language : {kCzech, kEnglish}) {
            EXPECT_FALSE(processor.Process(input, language).empty())
                << "language " << language << ", transcript \"" << input << "\"";
        }
    }
}

// Transcripts made only of command words still give text, each mark in its place.
TEST(TextProcessor, TranscriptsOfCommandWordsAlone) {
    expectProcess({
        {kCzech, "tečka čárka otazník", ".,?"},
        {kCzech, "uvozovky uvozovky", "„“"},
        {kCzech, "uvozovky dole uvozovky nahoře nový odstavec tečka", "„“."},
        {kCzech, "procento dolar hešteg ampersand lomeno rovná se", "% $ # & / ="},
        {kCzech, "nový řádek", "\n"},
        {kEnglish, "period comma question mark", ".,?"},
        {kEnglish, "quotes quotes", "\"\""},
        {kEnglish, "bottom quotes top quotes new paragraph period", "\"\"."},
        {kCzech, "otevřít závorku zavřít závorku tři tečky lomítko", "()… /"},
        {kEnglish, "percent dollar hashtag ampersand slash equals", "% $ # & / ="},
    });
}

// A megabyte of dictation comes out whole: every sentence of it finished, none lost.
TEST(TextProcessor, MegabyteTranscriptComesOutWhole) {
    const std::string sentence = "ahoj čárka jak se máš otazník ";
    std::string transcript, finished;
    while (transcript.size() < (1u << 20)) {
        transcript += sentence;
        finished += "Ahoj, jak se máš? ";
    }
    transcript.pop_back();
    finished.pop_back();
    const TextProcessor processor;
    EXPECT_TRUE(processor.Process(transcript, kCzech) == finished);
    EXPECT_TRUE(processor.Process(transcript, kEnglish) == finished);
}

// Every alternative of every command, between "x" and "5", in the English path: what each one
// wrote, with the spacing that its character takes (none inside quotation marks and brackets,
// none before a mark, the spaces as dictated around a symbol). A digit is never raised.
TEST(TextProcessor, EveryCommandWordInEitherVocabulary) {
    struct Command {
        std::string_view words;
        std::string_view finished;
    };
    const Command commands[] = {
        {"tečka", "X. 5"},
        {"dot", "X. 5"},
        {"period", "X. 5"},
        {"čárka", "X, 5"},
        {"comma", "X, 5"},
        {"otazník", "X? 5"},
        {"question mark", "X? 5"},
        {"vykřičník", "X! 5"},
        {"exclamation mark", "X! 5"},
        {"středník", "X; 5"},
        {"semicolon", "X; 5"},
        {"dvojtečka", "X: 5"},
        {"colon", "X: 5"},
        {"pomlčka", "X - 5"},
        {"dash", "X - 5"},
        {"nový odstavec", "X\n\n5"},
        {"new paragraph", "X\n\n5"},
        {"nová řádka", "X\n5"},
        {"nový řádek", "X\n5"},
        {"new line", "X\n5"},
        {"uvozovky dole", "X \"5"},  // „ opens and takes the space after it
        {"bottom quotes", "X \"5"},
        {"uvozovky nahoře", "X\" 5"},  // “ closes and takes the space before it
        {"top quotes", "X\" 5"},
        {"jednoduché uvozovky", "X '5"},
        {"uvozovky", "X \"5"},
        {"úvozovky", "X \"5"},
        {"quotes", "X \"5"},
        {"quotation mark", "X \"5"},
        {"quotation marks", "X \"5"},
        {"plus", "X + 5"},
        {"mínus", "X - 5"},
        {"minus", "X - 5"},
        {"krát", "X * 5"},
        {"times", "X * 5"},
        {"lomeno", "X / 5"},
        {"děleno", "X / 5"},
        {"divided by", "X / 5"},
        {"slash", "X / 5"},
        {"rovná se", "X = 5"},
        {"equals", "X = 5"},
        {"equal", "X = 5"},
        {"procento", "X % 5"},
        {"procent", "X % 5"},
        {"percent", "X % 5"},
        {"dolar", "X $ 5"},
        {"dollar", "X $ 5"},
        {"hešteg", "X # 5"},
        {"hashtag", "X # 5"},
        {"hash", "X # 5"},
        {"ampersand", "X & 5"},
        {"and sign", "X & 5"},
        {"otevřít závorku", "X (5"},
        {"levá závorka", "X (5"},
        {"open parenthesis", "X (5"},
        {"open bracket", "X (5"},
        {"zavřít závorku", "X) 5"},
        {"pravá závorka", "X) 5"},
        {"close parenthesis", "X) 5"},
        {"close bracket", "X) 5"},
        {"tři tečky", "X… 5"},
        {"ellipsis", "X… 5"},
        {"lomítko", "X / 5"},
    };
    std::vector<ProcessCase> cases;
    for (const Command& c : commands) {
        cases.push_back({kEnglish, "x " + std::string(c.words) + " 5", std::string(c.finished)});
    }
    expectProcess(cases);
}

TEST(TextProcessor, CommandsIgnoreCaseAndWorkInBothLanguages) {
    expectProcess({
        {kCzech, "TEČKA", "."},
        {kEnglish, "a Tečka b", "A. B"},
        {kEnglish, "a NOVÝ ŘÁDEK b", "A\nB"},
        {kEnglish, "a ÚVOZOVKY b", "A \"b"},
        {kEnglish, "a LEVÁ Závorka b Close Bracket", "A (b)"},
        {kEnglish, "a Question Mark", "A?"},
        {kEnglish, "ahoj tečka", "Ahoj."},
        {kCzech, "ahoj period", "Ahoj."},
        {kCzech, "ahoj comma jak", "Ahoj, jak"},
        {kCzech, "a quotes b quotes", "A „b“"},
        // Ordinary words that are command words are still commands.
        {kEnglish, "equal rights", "= rights"},
        // The singular is no command word.
        {kEnglish, "she said quote hello quote", "She said quote hello quote"},
    });
}

// A command is a whole word or phrase: the characters around it may not be letters, combining
// marks, digits or underscores. Inside a phrase the words are separated by exactly one space.
TEST(TextProcessor, CommandsMatchWholeWordsOnly) {
    expectProcess({
        {kEnglish, "5tečka tečka5 tečka_ _tečka", "5tečka tečka5 tečka_ _tečka"},
        {kEnglish, "ahoj tečka\u0301 x", "Ahoj tečka\u0301 x"},
        {kEnglish, "ahoj e\u0301tečka", "Ahoj e\u0301tečka"},
        {kEnglish, "(tečka) «dolar» tečka,tečka", "(.) «$».,."},
        {kCzech, "tři tečkyx xlomítko ellipsis_", "Tři tečkyx xlomítko ellipsis_"},
        {kEnglish, "a\ntečka", "A."},
        {kEnglish, "xnový řádek nový řádekx", "Xnový řádek nový řádekx"},
        {kEnglish, "nový  řádek", "Nový  řádek"},
        {kEnglish, "the question marks", "The question marks"},
        {kCzech, "dvě procenta", "Dvě procenta"},
        {kCzech, "dvakrát třikrát", "Dvakrát třikrát"},
        {kCzech, "dotace a timeshare", "Dotace a timeshare"},
    });
}

// A match that is rejected because it ends or starts inside a word must neither hide a valid
// match further on nor a shorter alternative at the same place.
TEST(TextProcessor, RejectedMatchesHideNothing) {
    expectProcess({
        {kCzech, "čtečka tečka", "Čtečka."},
        {kCzech, "tečkatečka tečka", "Tečkatečka."},
        {kEnglish, "dotted dot", "Dotted."},
        {kEnglish, "equalsx equals equal", "Equalsx = ="},
        {kEnglish, "procento procent procentox", "% % procentox"},
        {kEnglish, "quotation marksman quotation marks", "Quotation marksman \""},
        {kEnglish, "dollars dollar", "Dollars $"},
    });
}

TEST(TextProcessor, TableOrderDecidesOverlappingWords) {
    expectProcess({
        // Only the lone word is left for row 13 once the phrases have been written.
        {kCzech, "uvozovky dole a uvozovky nahoře b jednoduché uvozovky c uvozovky", "„a“ b ‚c‘"},
        // "semicolon" is written before "colon" could see it.
        {kEnglish, "a semicolon b", "A; b"},
        // "tečka" inside "dvojtečka" touches a letter and stays part of the longer word.
        {kCzech, "a dvojtečka b", "A: B"},
    });
}

TEST(TextProcessor, CapitalisesFirstCharacterSentencesAndLines) {
    expectProcess({
        {kEnglish, "čau", "Čau"},
        {kEnglish, "ǆungla", "Ǆungla"},  // the upper-case form, not the title case
        {kEnglish, "ß", "ß"},            // the database gives it no upper-case form
        {kEnglish, "5 a", "5 a"},
        {kCzech, "uvozovky ahoj uvozovky", "„ahoj“"},
        {kEnglish, "a? ředitel! šel: žena. úl", "A? Ředitel! Šel: Žena. Úl"},
        {kEnglish, "a. \t\r\n\f ú", "A.\nÚ"},
        {kEnglish, "a; čau, ahoj", "A; čau, ahoj"},
        {kEnglish, "a.\u00A0b a. 5a a. \"b", "A. \u00A0b a. 5a a. \"b"},
        // The ellipsis is spaced like a full stop but ends no sentence.
        {kCzech, "no tři tečky to je divné", "No… to je divné"},
        {kEnglish, "a. α a. ß a. ǅ", "A. Α a. ß a. ǅ"},
        {kEnglish, "a\n\n\nčau", "A\n\n\nČau"},
        {kEnglish, "a\n čau", "A\nČau"},
        {kEnglish, "line\nnext", "Line\nNext"},
    });
}

TEST(TextProcessor, InvalidUtf8BecomesReplacementCharacters) {
    expectProcess({
        {kCzech, "\xff", "\uFFFD"},
        {kEnglish,
         "ab\xff"
         "cd",
         "Ab\uFFFDcd"},
        {kEnglish,
         "\xe4"
         "ahoj",
         "\uFFFDahoj"},                                              // a Latin-1 byte
        {kEnglish, "x \xc4", "X \uFFFD"},                            // cut short at the end
        {kEnglish, "\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong
        {kEnglish, "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {kEnglish, "\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {kEnglish, "\uFFFD", "\uFFFD"},
        // The replacement character is no word character, so the command next to it counts.
        {kEnglish, "\xfftečka", "\uFFFD."},
        {kCzech, "tečka\xff", ". \uFFFD"},
        {kEnglish, "a\0b"s, "Ab"},
    });
    const TextProcessor processor;
    EXPECT_EQ(processor.postProcessCzech("\xff\"a\""), "\uFFFD„a“");
    EXPECT_EQ(processor.postProcessCzech("a.\xff"), "a. \uFFFD");
}

// An escape sequence would recolour a terminal or move its cursor, a bell rings, a carriage
// return overwrites the line: none of them may reach the window, the clipboard, the history or
// another application. Only the line feed stays, and a tab is a space.
TEST(TextProcessor, ControlCharactersNeverReachTheFinishedText) {
    expectProcess({
        {kEnglish, "\x1b[31mred\x1b[0m text", "[31mred[0m text"},
        {kEnglish, "\x1b]0;title\a ring", "]0; title ring"},
        {kEnglish, "nul\0 here"s, "Nul here"},
        {kEnglish, "delete\x7f me", "Delete me"},
        {kEnglish, "csi\u009b2J and nel\u0085 too", "Csi2J and nel too"},
        {kEnglish, "tab\tthere", "Tab there"},
        {kEnglish, "line\r\nnext\rmore", "Line\nNextmore"},
        // What vanishes leaves no space beside a line feed or before a mark.
        {kEnglish, "a \x07\nb \x1b.", "A\nB."},
        {kCzech, "ahoj\x1b čárka\x07 jak", "Ahoj, jak"},
        // Text that only looks like control characters stays.
        {kEnglish, "\u00a0 ^[ \\x1b \u2400", "\u00a0 ^[ \\x1b \u2400"},
    });
    // The user's own words bring none either, and one that would leave nothing is ignored.
    TextOptions options;
    options.replacements = {{"pípni", "\a!"}, {"barva", "\x1b[1m"}, {"nic", "\x01"}};
    expectProcess({{kCzech, "pípni barva nic", "! [1m nic"}}, options);
}

// Sections for faults this code once had, each with the cases that showed it.
TEST(TextProcessorFormerFaults, CommandWordsInsideLongerWordsWereReplaced) {
    expectProcess({
        {kCzech, "čtečka", "Čtečka"},
        {kCzech, "sto dolarů", "Sto dolarů"},
        {kCzech, "dotčený", "Dotčený"},
        {kCzech, "čárkami", "Čárkami"},
        {kCzech, "ahoj čárka jak", "Ahoj, jak"},
        // A word that starts with a letter outside ASCII was missed after a space.
        {kCzech, "uvozovky ahoj úvozovky", "„ahoj“"},
        {kCzech, "dvojtečka", ":"},
        {kCzech, "a tečka tečka", "A.."},
    });
}

TEST(TextProcessorFormerFaults, OnlyAsciiLettersStartedSentencesAndLines) {
    expectProcess({
        {kCzech, "ahoj tečka čau", "Ahoj. Čau"},
        {kCzech, "ahoj\nčau", "Ahoj\nČau"},
        {kCzech, "co otazník řekl vykřičník šel dvojtečka žena", "Co? Řekl! Šel: Žena"},
        {kEnglish, "ahoj tečka nový řádek čau", "Ahoj.\nČau"},
    });
}

// Each test runs in a process of its own, so these threads are the first users of the shared
// patterns and race for building them; the sanitizer builds watch that race.
TEST(TextProcessorConcurrency, ParallelCallsAgreeWithSerialOnes) {
    const TextProcessor processor;
    const std::vector<ProcessCase> cases = {
        {kCzech, "máma řekla dvojtečka uvozovky pojď domů vykřičník uvozovky",
         "Máma řekla: „pojď domů!“"},
        {kEnglish, "two plus two equals four", "Two + two = four"},
        {kCzech, "čtečka tečka čau", "Čtečka. Čau"},
    };
    constexpr int kThreads = 4;
    std::latch start(kThreads);
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < 50; ++round) {
                for (const ProcessCase& c : cases) {
                    mismatches[t] += processor.Process(c.input, c.language) != c.expected;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

}  // namespace
}  // namespace parlova

// A built-in pattern that does not compile stops the program with a message that names it,
// instead of leaving a text step that silently matches nothing.
TEST(TextProcessorDeathTest, BrokenBuiltInPatternStopsNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(parlova::text_internal::compileBuiltInPattern("(tečka"),
                 "built-in pattern \"\\(tečka\" does not compile: missing \\)");
}
