#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/text_processor.h"

// The steps of TextProcessor::Process, in the order it runs them. Not for other modules.
namespace parlova::text_internal {

struct TextPatterns;

// A stretch of the transcript: as heard, or a written form of the user's, which the spoken
// commands leave alone.
struct Piece {
    std::string text;
    bool written = false;
};

// The user's own words, before anything else reads the transcript (valid UTF-8). The pieces
// joined are the text with the heard forms replaced.
std::vector<Piece> applyReplacements(std::string_view text,
                                     const std::vector<Replacement>& replacements);

// Spoken commands become characters (valid UTF-8 in and out).
std::string replaceCommands(const TextPatterns& patterns, std::string text);

// Spacing around marks and brackets, then quotation marks as „…“ and ‚…‘, then no space or tab
// next to a line feed.
std::u32string applyTypography(std::u32string_view text);

// The quotation-mark step of applyTypography on its own.
std::u32string placeQuotationMarks(std::u32string_view text);

// „ and “ become ", ‚ and ‘ become '.
void useEnglishQuotationMarks(std::u32string& text);

// The first character, and the letters that start sentences and lines, in upper case.
void capitalise(std::u32string& text);

// No-break spaces after one-letter words and between a digit and "%".
void placeCzechNonBreakingSpaces(std::u32string& text);

}  // namespace parlova::text_internal
