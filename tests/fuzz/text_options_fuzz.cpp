// The options on any input: the bytes before the first NUL are the transcript, the rest a
// personal word list. Reading the list accounts for every line that is neither blank nor a
// comment, as a replacement or as a problem, and keeps only usable replacements; processing with
// them and with no-break spaces keeps the properties of plain processing, and leaves no plain
// space after a one-letter word or between a digit and "%".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_checks.h"
#include "text/text_processor.h"

namespace {

using namespace parlova::fuzz;

std::string_view trimmedLine(std::string_view s) {
    constexpr std::string_view kBlank = " \t\r\f\v";
    const size_t first = s.find_first_not_of(kBlank);
    return first == std::string_view::npos
               ? std::string_view()
               : s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// Lines that hold something other than a comment, and the number of lines.
std::pair<size_t, size_t> countLines(std::string_view file) {
    if (file.starts_with("\xEF\xBB\xBF")) {
        file.remove_prefix(3);
    }
    size_t meaningful = 0;
    size_t lines = 0;
    while (!file.empty()) {
        const size_t end = file.find('\n');
        const std::string_view line = trimmedLine(file.substr(0, end));
        file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
        ++lines;
        meaningful += !line.empty() && line.front() != '#';
    }
    return {meaningful, lines};
}

bool isOneLetterWord(char c) {
    return std::string_view("ksvzouaiKSVZOUAI").find(c) != std::string_view::npos;
}

// Checked only where the letter starts the text or follows a plain or no-break space, where it is
// a word on its own whatever the character classes say.
bool keepsOneLetterWordsWithTheirNext(std::string_view s) {
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] != ' ') {
            continue;
        }
        const bool wordStart =
            i == 1 || s[i - 2] == ' ' || (i >= 3 && s.substr(i - 3, 2) == "\xC2\xA0");
        if (isOneLetterWord(s[i - 1]) && wordStart) {
            return false;
        }
        if (IsAsciiDigit(s[i - 1]) && i + 1 < s.size() && s[i + 1] == '%') {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const parlova::TextProcessor processor;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t split = all.find('\0');
    const std::string_view in = all.substr(0, split);
    const std::string_view file =
        split == std::string_view::npos ? std::string_view() : all.substr(split + 1);

    const parlova::ReplacementList list = parlova::ParseReplacements(file);
    const auto [meaningful, lines] = countLines(file);
    Check(list.replacements.size() + list.problems.size() == meaningful,
          "every line that is not blank or a comment is a replacement or a problem", file, "");
    size_t previousLine = 0;
    for (const parlova::ReplacementProblem& problem : list.problems) {
        Check(problem.line > previousLine && problem.line <= lines,
              "problems come in line order, each on a line of the file", file, "");
        Check(problem.kind != parlova::ReplacementProblemKind::Duplicate ||
                  (problem.earlierLine > 0 && problem.earlierLine < problem.line),
              "a duplicate names an earlier line", file, "");
        previousLine = problem.line;
    }
    for (const parlova::Replacement& r : list.replacements) {
        for (const std::string_view side :
             {std::string_view(r.heard), std::string_view(r.written)}) {
            Check(!side.empty() && IsValidUtf8(side) && side.find('\n') == std::string_view::npos &&
                      !IsSpaceOrTab(side.front()) && !IsSpaceOrTab(side.back()),
                  "each side is trimmed, non-empty UTF-8 on one line", file, side);
        }
    }
    const std::string hint = parlova::SpellingHint(list.replacements);
    Check(IsValidUtf8(hint), "the spelling hint is valid UTF-8", file, hint);

    parlova::TextOptions options;
    options.czechNonBreakingSpaces = true;
    options.replacements = list.replacements;
    for (const std::string_view language : {"cs-CZ", "en-US"}) {
        const std::string out = processor.Process(in, language, options);
        Check(IsValidUtf8(out), "Process gives valid UTF-8", in, out);
        Check(out.empty() == !HoldsMoreThanControlCharacters(in),
              "Process is empty exactly when its input holds nothing but control characters", in,
              out);
        Check(!IsValidUtf8(out) || HoldsNoControlCharacter(out),
              "no control character but the line feed", in, out);
        Check(LinesHaveNoLooseSpaces(out), "no space or tab next to a line feed", in, out);
        Check(MarksHaveNoSpaceBefore(out), "no white space before a mark", in, out);
        Check(BracketsHaveNoInnerSpace(out), "no space or tab just inside a bracket", in, out);
        if (language == "cs-CZ") {
            Check(out.find('"') == std::string::npos, "no straight quote after the Czech step", in,
                  out);
            Check(keepsOneLetterWordsWithTheirNext(out), "no-break spaces where they belong", in,
                  out);
        }
    }
    return 0;
}
