// Spacing and quotation marks: the Czech step on its own, and through Process in both languages.

#include <gtest/gtest.h>

#include <string>

#include "tests/text/text_cases.h"
#include "text/text_processor.h"

namespace parlova {
namespace {

using namespace std::string_literals;
using test::expectCzech;
using test::expectProcess;
using test::kCzech;
using test::kEnglish;

TEST(TextProcessorSpacing, CzechStepWorkedExamples) {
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
        {"ahoj \n\n .", "ahoj."},
        {"ahoj \t\r\f; x", "ahoj; x"},
        // Only ASCII white space is pulled up to a mark.
        {"ahoj\u00A0.", "ahoj\u00A0."},
        {"ahoj\v.", "ahoj\v."},
    });
}

// A mark between two digits is part of a number and takes no space; anywhere else a mark gets
// one after it as before.
TEST(TextProcessorSpacing, NumbersStayWhole) {
    expectCzech({
        {"3,5 %", "3,5 %"},
        {"10:30", "10:30"},
        {"1.5", "1.5"},
        {"21.6.2026", "21.6.2026"},
        {"1,000,000", "1,000,000"},
        {"\u0663,\u0665", "\u0663,\u0665"},  // Arabic-Indic digits are decimal digits too
        {"3 ,5", "3,5"},
        {"3 , 5", "3, 5"},
        {"3,a a,5 3;5 3?5 3!5", "3, a a, 5 3; 5 3? 5 3! 5"},
        {"1..5 1,,5", "1.. 5 1,, 5"},
        {"1…5", "1… 5"},
        {"²,³", "², ³"},  // superscripts are no decimal digits
    });
    expectProcess({
        {kCzech, "sraz v 10:30 u kina tečka", "Sraz v 10:30 u kina."},
        {kCzech, "dne 21.6.2026 přišlo 3,5 % lidí", "Dne 21.6.2026 přišlo 3,5 % lidí"},
        {kEnglish, "version 1.5 costs 3,500 dollar", "Version 1.5 costs 3,500 $"},
    });
}

// A run of marks stays together and takes one space after its last mark.
TEST(TextProcessorSpacing, RunsOfMarksStayTogether) {
    expectCzech({
        {"no...", "no..."},
        {"co?!ne", "co?! ne"},
        {"co ? ! ne", "co?! ne"},
        {"a!?!b", "a!?! b"},
        {"a.,;:b", "a.,;: b"},
        {"a?…b", "a?… b"},
        {"no... \"", "no... „"},
    });
    expectProcess({
        {kCzech, "co otazník vykřičník to je", "Co?! To je"},
        {kEnglish, "wait... what?!really", "Wait... What?! Really"},
    });
}

// A spoken line break takes the spaces around its words with it, and the line after it starts
// with a capital; only spaces and tabs go, never another line feed or other white space.
TEST(TextProcessorSpacing, LineBreaksTakeNoSpaces) {
    expectProcess({
        {kCzech, "konec tečka nový odstavec další text", "Konec.\n\nDalší text"},
        {kCzech, "nadpis nový řádek šel jsem", "Nadpis\nŠel jsem"},
        {kCzech, "uvozovky nový řádek ahoj uvozovky", "„\nAhoj“"},
        {kCzech, "a nový řádek nový řádek b", "A\n\nB"},
        {kCzech, "a \t \n\t  b", "A\nB"},
        {kCzech, "a\u00A0\n\u00A0b", "A\u00A0\n\u00A0b"},
        {kCzech, "a \r\n b", "A\nB"},  // the carriage return goes first
        {kCzech, "nový řádek a", "\nA"},
        {kEnglish, "dear john comma new paragraph thanks", "Dear john,\n\nThanks"},
    });
    expectCzech({
        {"a \n b", "a\nb"},
        {"\" \n ahoj \"", "„\nahoj“"},
    });
}

// English takes the same spacing and quotation step, then straight quotes: " for „ and “,
// ' for ‚ and ‘.
TEST(TextProcessorSpacing, EnglishTypography) {
    expectProcess({
        {kEnglish, "hello period how are you question mark", "Hello. How are you?"},
        {kEnglish, "she said quotes hello quotes", "She said \"hello\""},
        {kEnglish, "hello comma world", "Hello, world"},
        {kEnglish, "bottom quotes hi top quotes", "\"hi\""},
        {kEnglish, "„hi“ ‚there‘", "\"hi\" 'there'"},
        {kEnglish, "jednoduché uvozovky ahoj", "'ahoj"},
        {kEnglish, "he said \"I \"love\" it\"", "He said \"I 'love' it\""},
        {kEnglish, "don't stop colon \"go\"", "Don't stop: \"go\""},
    });
}

// Brackets and the ellipsis, spoken or recognised: no space or tab just inside a bracket, none
// before an ellipsis and one after it; line feeds stay.
TEST(TextProcessorSpacing, BracketsAndEllipsis) {
    expectProcess({
        {kCzech, "máma otevřít závorku doma zavřít závorku tečka", "Máma (doma)."},
        {kCzech, "no tři tečky to je divné", "No… to je divné"},
        {kCzech, "máma ( doma ) a ( \t táta\t)", "Máma (doma) a (táta)"},
        {kCzech, "máma(doma)", "Máma(doma)"},
        {kCzech, "( tečka )", "(.)"},
        {kCzech, "a ( nový řádek b nový řádek ) c", "A (\nB\n) c"},
        {kCzech, "no … a …b", "No… a… b"},
        {kCzech, "a nový řádek tři tečky b", "A\n… b"},
        {kCzech, "tři tečky zavřít závorku tečka", "…)."},
        {kCzech, "řekl otevřít závorku uvozovky ahoj uvozovky zavřít závorku", "Řekl („ahoj“)"},
        {kEnglish, "a open parenthesis b close parenthesis ellipsis and then", "A (b)… and then"},
        {kEnglish, "and or lomítko", "And or /"},
    });
}

TEST(TextProcessorSpacing, CzechQuotationLevels) {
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

}  // namespace
}  // namespace parlova
