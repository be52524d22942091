// How long post-processing takes for a dictation, with the patterns compiled once and shared
// (what TextProcessor does), for comparison compiled anew on every call, and with both options on.
#include <benchmark/benchmark.h>

#include <string>

#include "text/text_patterns.h"
#include "text/text_processor.h"

namespace parlova {
namespace {

// About 300 words as the recogniser returns them: lower case, with spoken punctuation, quotes,
// line breaks and symbols.
constexpr std::string_view kDictation =
    "dobrý den čárka posílám vám zápis z dnešní porady tečka nový odstavec "
    "na začátku jsme probrali rozpočet na příští rok tečka ředitel řekl dvojtečka uvozovky "
    "letos musíme ušetřit aspoň deset procent vykřičník uvozovky podle jeho odhadu nás nová "
    "čtečka karet vyjde na tři sta dolarů čárka což je víc než loni tečka ekonomka se zeptala "
    "otazník uvozovky a co když se cena změní otazník uvozovky nikdo nevěděl čárka jak "
    "odpovědět tečka nový řádek "
    "druhým bodem byl nový web tečka grafik ukázal dva návrhy dvojtečka jeden světlý a jeden "
    "tmavý tečka většina lidí dala přednost tmavému čárka ale šéf marketingu namítl čárka že "
    "uvozovky tmavé stránky se špatně tisknou uvozovky tečka dohodli jsme se na kompromisu "
    "pomlčka světlé pozadí a tmavé menu tečka termín spuštění je patnáctého března tečka "
    "nový odstavec "
    "třetí bod se týkal dovolených tečka každý má nárok na pět týdnů čárka ale v létě smí "
    "chybět nejvýš třetina týmu tečka kdo chce volno v červenci čárka ať se ozve do konce "
    "dubna vykřičník petr se ptal čárka jestli platí jednoduché uvozovky pravidlo dvou týdnů "
    "uvozovky čárka a odpověď zněla ano tečka nový řádek "
    "nakonec jsme spočítali náklady na občerstvení dvojtečka dvacet krát sto padesát korun "
    "rovná se tři tisíce korun tečka to je zhruba sto dvacet dolarů tečka účet pošlu na "
    "adresu firmy lomeno oddělení provozu tečka hešteg porada nový odstavec "
    "úkoly do příště dvojtečka jana připraví návrh rozpočtu středník tomáš domluví schůzku s "
    "grafikem středník já rozešlu zápis všem účastníkům tečka pokud máte připomínky čárka "
    "napište mi prosím do pátku tečka další porada bude ve čtvrtek v deset hodin tečka nový "
    "řádek "
    "díky a hezký den vykřičník nový odstavec "
    "s pozdravem čárka karel nový řádek "
    "ps dvojtečka nezapomeňte na dotazník o spokojenosti čárka vyplnilo ho teprve čtyřicet "
    "procent lidí tečka otazníky prosím pište do chatu ampersand mailu tečka";

std::string longDictation() {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text.append(kDictation).append(" ");
    }
    return text;
}

void processShared(benchmark::State& state, const std::string& text) {
    const TextProcessor processor;
    for (auto _ : state) {
        benchmark::DoNotOptimize(processor.Process(text, "cs-CZ"));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void processCompilingEachCall(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        const auto patterns = text_internal::compileTextPatterns();
        benchmark::DoNotOptimize(text_internal::process(*patterns, text, "cs-CZ", {}));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// Both options on, with a list of 200 personal words of which a few occur in the dictation: the
// cost of the options on top of the plain processing.
void processWithOptions(benchmark::State& state, const std::string& text) {
    TextOptions options;
    options.czechNonBreakingSpaces = true;
    for (int i = 0; i < 197; ++i) {
        options.replacements.push_back({"slovo" + std::to_string(i), "Slovo" + std::to_string(i)});
    }
    options.replacements.push_back({"petr", "Petr"});
    options.replacements.push_back({"jana", "Jana"});
    options.replacements.push_back({"karel", "Karel"});
    const TextProcessor processor;
    for (auto _ : state) {
        benchmark::DoNotOptimize(processor.Process(text, "cs-CZ", options));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_ProcessShared_Dictation(benchmark::State& state) {
    processShared(state, std::string(kDictation));
}
void BM_ProcessCompileEachCall_Dictation(benchmark::State& state) {
    processCompilingEachCall(state, std::string(kDictation));
}
void BM_ProcessWithOptions_Dictation(benchmark::State& state) {
    processWithOptions(state, std::string(kDictation));
}
void BM_ProcessShared_Dictation100x(benchmark::State& state) {
    processShared(state, longDictation());
}
void BM_ProcessCompileEachCall_Dictation100x(benchmark::State& state) {
    processCompilingEachCall(state, longDictation());
}
void BM_ProcessWithOptions_Dictation100x(benchmark::State& state) {
    processWithOptions(state, longDictation());
}

BENCHMARK(BM_ProcessShared_Dictation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessCompileEachCall_Dictation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessWithOptions_Dictation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessShared_Dictation100x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessCompileEachCall_Dictation100x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessWithOptions_Dictation100x)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace parlova

BENCHMARK_MAIN();
