#include "text/text_processor.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "text/text_patterns.h"

namespace parlova {
namespace {

using namespace std::string_literals;

constexpr std::string_view kCzech = "cs-CZ";
constexpr std::string_view kEnglish = "en-US";

struct ProcessCase {
    std::string_view language;
    std::string input;
    std::string expected;
};

struct CzechCase {
    std::string input;
    std::string expected;
};

void expectProcess(const std::vector<ProcessCase>& cases) {
    const TextProcessor processor;
    for (const ProcessCase& c : cases) {
        EXPECT_EQ(processor.Process(c.input, c.language), c.expected)
            << "language " << c.language << ", transcript \"" << c.input << "\"";
    }
}

void expectCzech(const std::vector<CzechCase>& cases) {
    const TextProcessor processor;
    for (const CzechCase& c : cases) {
        EXPECT_EQ(processor.postProcessCzech(c.input), c.expected) << "input \"" << c.input << "\"";
    }
}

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
        {kCzech, "konec tečka nový odstavec další text", "Konec. \n\n Další text"},
        {kCzech, "x dvojtečka y", "X: Y"},
        {kCzech, "bod středník další", "Bod; další"},
        {kEnglish, "hello period how are you question mark", "Hello . How are you ?"},
        {kEnglish, "she said quotes hello quotes", "She said \" hello \""},
        {kEnglish, "bottom quotes hi top quotes", "\" hi \""},
        {kEnglish, "two plus two equals four", "Two + two = four"},
        {kEnglish, "hello comma world", "Hello , world"},
        {kEnglish, "first line new line second line", "First line \n second line"},
    });
}

TEST(TextProcessor, EmptyTextStaysEmptyAndNothingElseBecomesEmpty) {
    const TextProcessor processor;
    EXPECT_EQ(processor.Process("", kCzech), "");
    EXPECT_EQ(processor.Process("", kEnglish), "");
    EXPECT_EQ(processor.postProcessCzech(""), "");
    for (const std::string& input :
         {" "s, "\""s, "“"s, "„ "s, " “ "s, "tečka"s, "\n"s, "\xff"s, "\0"s}) {
        for (std::string_view language : {kCzech, kEnglish}) {
            EXPECT_FALSE(processor.Process(input, language).empty())
                << "language " << language << ", transcript \"" << input << "\"";
        }
    }
}

// Transcripts made only of command words still give text, each mark in its place.
TEST(TextProcessor, TranscriptsOfCommandWordsAlone) {
    expectProcess({
        {kCzech, "tečka čárka otazník", ". ,?"},
        {kCzech, "uvozovky uvozovky", "„“"},
        {kCzech, "uvozovky dole uvozovky nahoře nový odstavec tečka", "„“."},
        {kCzech, "procento dolar hešteg ampersand lomeno rovná se", "% $ # & / ="},
        {kCzech, "nový řádek", "\n"},
        {kEnglish, "period comma question mark", ". , ?"},
        {kEnglish, "quotes quotes", "\" \""},
        {kEnglish, "bottom quotes top quotes new paragraph period", "\" \" \n\n ."},
        {kEnglish, "percent dollar hashtag ampersand slash equals", "% $ # & / ="},
    });
}

// A megabyte of dictation comes out whole: every sentence of it finished, none lost.
TEST(TextProcessor, MegabyteTranscriptComesOutWhole) {
    const std::string sentence = "ahoj čárka jak se máš otazník ";
    std::string transcript, czech, english;
    while (transcript.size() < (1u << 20)) {
        transcript += sentence;
        czech += "Ahoj, jak se máš? ";
        english += "Ahoj , jak se máš ? ";
    }
    transcript.pop_back();
    czech.pop_back();
    english.pop_back();
    const TextProcessor processor;
    EXPECT_TRUE(processor.Process(transcript, kCzech) == czech);
    EXPECT_TRUE(processor.Process(transcript, kEnglish) == english);
}

// Every alternative of every command, in the English path, which leaves the spaces alone and
// so shows exactly what each one wrote. A digit after it is never raised to a capital.
TEST(TextProcessor, EveryCommandWordInEitherVocabulary) {
    struct Command {
        std::string_view words;
        std::string_view written;
    };
    const Command commands[] = {
        {"tečka", "."},
        {"dot", "."},
        {"period", "."},
        {"čárka", ","},
        {"comma", ","},
        {"otazník", "?"},
        {"question mark", "?"},
        {"vykřičník", "!"},
        {"exclamation mark", "!"},
        {"středník", ";"},
        {"semicolon", ";"},
        {"dvojtečka", ":"},
        {"colon", ":"},
        {"pomlčka", "-"},
        {"dash", "-"},
        {"nový odstavec", "\n\n"},
        {"new paragraph", "\n\n"},
        {"nová řádka", "\n"},
        {"nový řádek", "\n"},
        {"new line", "\n"},
        {"uvozovky dole", "\""},  // „ straightened by the English path
        {"bottom quotes", "\""},
        {"uvozovky nahoře", "\""},  // “ straightened likewise
        {"top quotes", "\""},
        {"jednoduché uvozovky", "‚"},
        {"uvozovky", "\""},
        {"úvozovky", "\""},
        {"quotes", "\""},
        {"quotation mark", "\""},
        {"quotation marks", "\""},
        {"plus", "+"},
        {"mínus", "-"},
        {"minus", "-"},
        {"krát", "*"},
        {"times", "*"},
        {"lomeno", "/"},
        {"děleno", "/"},
        {"divided by", "/"},
        {"slash", "/"},
        {"rovná se", "="},
        {"equals", "="},
        {"equal", "="},
        {"procento", "%"},
        {"procent", "%"},
        {"percent", "%"},
        {"dolar", "$"},
        {"dollar", "$"},
        {"hešteg", "#"},
        {"hashtag", "#"},
        {"hash", "#"},
        {"ampersand", "&"},
        {"and sign", "&"},
    };
    std::vector<ProcessCase> cases;
    for (const Command& c : commands) {
        cases.push_back(
            {kEnglish, "x " + std::string(c.words) + " 5", "X " + std::string(c.written) + " 5"});
    }
    expectProcess(cases);
}

TEST(TextProcessor, CommandsIgnoreCaseAndWorkInBothLanguages) {
    expectProcess({
        {kCzech, "TEČKA", "."},
        {kEnglish, "a Tečka b", "A . B"},
        {kEnglish, "a NOVÝ ŘÁDEK b", "A \n b"},
        {kEnglish, "a ÚVOZOVKY b", "A \" b"},
        {kEnglish, "a Question Mark", "A ?"},
        {kEnglish, "ahoj tečka", "Ahoj ."},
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
        {kEnglish, "(tečka) «dolar» tečka,tečka", "(.) «$» .,."},
        {kEnglish, "a\ntečka", "A\n."},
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
        {kEnglish, "dotted dot", "Dotted ."},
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
        {kEnglish, "a semicolon b", "A ; b"},
        // "tečka" inside "dvojtečka" touches a letter and stays part of the longer word.
        {kCzech, "a dvojtečka b", "A: B"},
    });
}

TEST(TextProcessor, EnglishStraightensDoubleQuotesOnly) {
    expectProcess({
        {kEnglish, "„hi“ ‚there‘", "\"hi\" ‚there‘"},
        {kEnglish, "jednoduché uvozovky ahoj", "‚ ahoj"},
        {kEnglish, "uvozovky dole a uvozovky nahoře", "\" a \""},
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
        {kEnglish, "a. \t\r\n\f ú", "A. \t\r\n\f Ú"},
        {kEnglish, "a; čau, ahoj", "A; čau, ahoj"},
        {kEnglish, "a.b a.\u00A0b a. 5a a. \"b", "A.b a.\u00A0b a. 5a a. \"b"},
        {kEnglish, "a. α a. ß a. ǅ", "A. Α a. ß a. ǅ"},
        {kEnglish, "a\n\n\nčau", "A\n\n\nČau"},
        {kEnglish, "a\n čau", "A\n čau"},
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
        {kEnglish, "a\0b"s, "A\0b"s},
    });
    const TextProcessor processor;
    EXPECT_EQ(processor.postProcessCzech("\xff\"a\""), "\uFFFD„a“");
    EXPECT_EQ(processor.postProcessCzech("a.\xff"), "a. \uFFFD");
}

// The Czech step on its own: spacing around marks, then quotation marks.
TEST(TextProcessor, CzechSpacingAndQuotationMarks) {
    expectCzech({
        {"řekl \" ahoj \"", "řekl „ahoj“"},
        {"řekl \" ahoj . \"", "řekl „ahoj.“"},
        {"ahoj , jak se máš ?", "ahoj, jak se máš?"},
        {"ahoj,jak se máš?dobře", "ahoj, jak se máš? dobře"},
        {"máma řekla : \" pojď domů ! \"", "máma řekla: „pojď domů!“"},
        {"řekl:\"ahoj.\"", "řekl: „ahoj.“"},
        {"řekl \"to je \"super\" den\"", "řekl „to je ‚super‘ den“"},
        {"\" máma řekla \" ahoj \" a šla \"", "„máma řekla“ ahoj „a šla“"},
        {"„ ahoj “", "„ahoj“"},
        {"řekl ‚ ahoj \" a šel", "řekl ‚ahoj‘ a šel"},
        {"dnes je hezky", "dnes je hezky"},
    });
}

TEST(TextProcessor, CzechSpacingAroundMarks) {
    expectCzech({
        {"no...", "no. .."},
        {"co?!ne", "co? !ne"},
        {"3,5", "3, 5"},
        {"10:30", "10: 30"},
        {"ahoj \n\n .", "ahoj."},
        {"ahoj \t\r\f; x", "ahoj; x"},
        // Only ASCII white space is pulled up to a mark.
        {"ahoj\u00A0.", "ahoj\u00A0."},
        {"ahoj\v.", "ahoj\v."},
    });
}

TEST(TextProcessor, CzechQuotationLevels) {
    expectCzech({
        // An opening mark drops exactly one white-space character after it, of any kind.
        {"\"  ahoj\"", "„ ahoj“"},
        {"\"\u3000ahoj\"", "„ahoj“"},
        {"„\u00A0\u00A0ahoj“", "„\u00A0ahoj“"},
        // A closing “ takes all white space before it, a closing ‘ at most one.
        {"\"ahoj   \"", "„ahoj“"},
        {"\"ahoj\u00A0\"", "„ahoj“"},
        {"\"a \"b  \" c\"", "„a ‚b ‘ c“"},
        // A quote that touches a word, a digit or an opening bracket nests.
        {"\"a \"(b)\" c\"", "„a ‚(b)‘ c“"},
        {"\"a \"[b]\" {c}\"", "„a ‚[b]‘ {c}“"},
        {"\"a \"5\" b\"", "„a ‚5‘ b“"},
        // At level 2 a quote before a word opens once more, without dropping a space.
        {"\"a \"b \"c", "„a ‚b ‚c"},
        // “ closes every level; „ and ‚ set their level whatever came before.
        {"\"a \"b“ c\"", "„a ‚b“ c„"},
        {"„a ‚b „c\" d", "„a ‚b „c“ d"},
        {"‚a\" b", "‚a‘ b"},
        // Followed by a mark, a quote inside a quotation closes.
        {"\"a \"-b\"", "„a“-b„"},
        // ‘ is ordinary text.
        {"\"a ‘b‘ c\"", "„a ‘b‘ c“"},
        // Nothing is added at the end: an unclosed quotation stays open.
        {"ahoj \"", "ahoj „"},
        {"a\0\"b\""s, "a\0„b“"s},
    });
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
        {kCzech, "a tečka tečka", "A. ."},
    });
}

TEST(TextProcessorFormerFaults, OnlyAsciiLettersStartedSentencesAndLines) {
    expectProcess({
        {kCzech, "ahoj tečka čau", "Ahoj. Čau"},
        {kCzech, "ahoj\nčau", "Ahoj\nČau"},
        {kCzech, "co otazník řekl vykřičník šel dvojtečka žena", "Co? Řekl! Šel: Žena"},
        {kEnglish, "ahoj tečka nový řádek čau", "Ahoj . \n Čau"},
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
