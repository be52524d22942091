#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace parlova {

// One finished dictation as the history keeps it.
struct HistoryEntry {
    std::string time;      // UTC, ISO 8601 ("2026-12-16T06:33:32Z")
    std::string language;  // the recognition language, e.g. "cs-CZ"
    std::string text;
};

// What reading the history found: the entries oldest first, and how many lines could not be
// read (they stay in the file untouched).
struct HistoryContents {
    std::vector<HistoryEntry> entries;
    size_t damagedLines = 0;
};

// The per-user data folder: $XDG_DATA_HOME/parlova, else ~/.local/share/parlova; %APPDATA%\parlova
// on Windows. An error when none of those can be worked out.
Result<std::filesystem::path> HistoryFolder();

// Every finished text, one JSON object per line in `history.jsonl`, appended and flushed as it
// comes so that a crash loses at most the line being written. The file is trimmed to the newest
// `keep` lines once it grows past `trimAbove`, by writing a new file and renaming it over the
// old one, so a crash during the trim leaves one whole file or the other.
class History {
public:
    static constexpr size_t kKeep = 500;
    static constexpr size_t kTrimAbove = 1000;

    explicit History(std::filesystem::path folder, size_t keep = kKeep,
                     size_t trimAbove = kTrimAbove);

    // Switched off, Append writes nothing; what is already in the file stays.
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }

    std::filesystem::path File() const { return folder_ / "history.jsonl"; }

    // Adds a text stamped with the current time. An error says why it could not be kept.
    Error Append(std::string_view language, std::string_view text);
    Error Append(const HistoryEntry& entry);

    // Everything readable in the file; a missing file is an empty history. Damaged lines are
    // counted and skipped.
    Result<HistoryContents> Read() const;

    // Empties the file (damaged lines included: the user asked for nothing to be left).
    Error Clear();

private:
    Error trim();

    std::filesystem::path folder_;
    size_t keep_;
    size_t trimAbove_;
    bool enabled_ = true;
    // Lines in the file as last counted, or npos until the first Append counts them.
    size_t lines_ = static_cast<size_t>(-1);
};

// The current time as History stamps it.
std::string HistoryNow();

}  // namespace parlova
