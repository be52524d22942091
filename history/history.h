#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "history/locked_file.h"  // internal: for the private members below

namespace parlova {

// One finished dictation as the history keeps it.
struct HistoryEntry {
    std::string time;      // UTC, ISO 8601 ("2026-12-16T06:33:32Z")
    std::string language;  // the recognition language, e.g. "cs-CZ"
    std::string text;
    // The text was longer than History::kMaxTextBytes and is kept cut to that length. Written
    // as "cut":true in its line only when so; lines without the field read as whole.
    bool cut = false;
};

// What reading the history found: the entries oldest first, and how many lines could not be
// read (they stay in the file untouched).
struct HistoryContents {
    std::vector<HistoryEntry> entries;
    size_t damagedLines = 0;
};

// The per-user data folder (config's DataFolder), where the history lives.
Result<std::filesystem::path> HistoryFolder();

// Every finished text, one JSON object per line in `history.jsonl`, appended and flushed as it
// comes so that a crash loses at most the line being written. The file is trimmed to the newest
// `keep` lines once it grows past `trimAbove`, by writing a new file and renaming it over the
// old one, so a crash during the trim leaves one whole file or the other. The folder and the
// file are the user's alone (0700, 0600). Several Parlova processes may share the file: each
// append, trim and clear holds an advisory lock on it, so none loses another's entry. A symbolic
// link at history.jsonl is refused, never followed.
class History {
public:
    static constexpr size_t kKeep = 500;
    static constexpr size_t kTrimAbove = 1000;
    // The longest text an entry holds. A longer one is kept cut to this many bytes (on a
    // character boundary) and marked so, on Append and on Read alike, so that no line of the
    // file, however it got there, hands the window an unbounded text.
    static constexpr size_t kMaxTextBytes = size_t{1} << 20;

    explicit History(std::filesystem::path folder, size_t keep = kKeep,
                     size_t trimAbove = kTrimAbove);

    // Switched off, Append writes nothing; what is already in the file stays.
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }

    std::filesystem::path File() const { return folder_ / "history.jsonl"; }

    // Adds a text stamped with the current time (cut to kMaxTextBytes, see HistoryEntry::cut). An
    // error says why it could not be kept; one of kind ErrorKind::Incomplete says that the text was
    // kept but the file could not be shortened.
    Error Append(std::string_view language, std::string_view text);
    Error Append(const HistoryEntry& entry);

    // Everything readable in the file; a missing file is an empty history. Damaged lines are
    // counted and skipped; texts over kMaxTextBytes come back cut and marked. Reads no state
    // that Append changes, so a copy of the History may read on another thread.
    Result<HistoryContents> Read() const;

    // Empties the file (damaged lines included: the user asked for nothing to be left).
    Error Clear();

private:
    Error trim(const LockedFile& file);

    std::filesystem::path folder_;
    size_t keep_;
    size_t trimAbove_;
    bool enabled_ = true;
    // Lines in the file when this process last wrote it, valid while the file is still the one
    // it left (counted_ and the same identity); otherwise the next Append counts again.
    bool counted_ = false;
    size_t lines_ = 0;
    FileIdentity countedAt_;
};

// The longest start of `text` that is at most `maxBytes` long and ends on a UTF-8 character
// boundary (a stray byte counts as a character of its own).
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes);

// The current time as History stamps it.
std::string HistoryNow();

}  // namespace parlova
