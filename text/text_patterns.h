#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "text/text_processor.h"

// The text module's compiled patterns and the steps that use them. TextProcessor runs these with
// one shared, never-destroyed set; the benchmark also runs them with a set compiled per call, to
// show what sharing buys. Not for other modules.
namespace parlova::text_internal {

struct TextPatterns;

struct TextPatternsDeleter {
    void operator()(const TextPatterns* patterns) const;
};
using TextPatternsPtr = std::unique_ptr<const TextPatterns, TextPatternsDeleter>;

// Compiles every pattern of the text steps. The patterns are fixed, so this cannot fail.
TextPatternsPtr compileTextPatterns();

// The set that all TextProcessor calls share: built on first use (thread-safe) and never
// destroyed, so a dictation still being processed while the program exits never meets a
// destroyed pattern. Compiled patterns are immutable, so concurrent use needs no lock.
const TextPatterns& sharedTextPatterns();

std::string process(const TextPatterns& patterns, std::string_view text, std::string_view language,
                    const TextOptions& options);
std::string postProcessCzech(std::string_view text);

}  // namespace parlova::text_internal
