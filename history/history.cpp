#include "history/history.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "common/private_file.h"
#include "config/config_file.h"
#include "history/locked_file.h"

namespace parlova {

namespace {

using nlohmann::json;

// A time or language code is a few bytes; a line written by something else may hold more.
constexpr size_t kMaxFieldBytes = 64;

// Cuts an entry's text to the bound, noting it, and its other fields to theirs.
void bound(HistoryEntry* entry) {
    for (std::string* field : {&entry->time, &entry->language}) {
        field->resize(Utf8Prefix(*field, kMaxFieldBytes).size());
    }
    if (entry->text.size() > History::kMaxTextBytes) {
        entry->text.resize(Utf8Prefix(entry->text, History::kMaxTextBytes).size());
        entry->cut = true;
    }
}

std::string line(const HistoryEntry& entry) {
    json object = {{"time", entry.time}, {"language", entry.language}, {"text", entry.text}};
    if (entry.cut) {
        object["cut"] = true;
    }
    // A recognised text is not guaranteed to be valid UTF-8; a stray byte becomes U+FFFD rather
    // than an exception and a lost entry.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool readEntry(std::string_view text, HistoryEntry* entry) {
    const json object = json::parse(text, nullptr, false);
    if (!object.is_object()) {
        return false;
    }
    const auto field = [&](const char* name, std::string* out) {
        const auto it = object.find(name);
        if (it == object.end() || !it->is_string()) {
            return false;
        }
        *out = it->get<std::string>();
        return true;
    };
    if (!field("time", &entry->time) || !field("language", &entry->language) ||
        !field("text", &entry->text)) {
        return false;
    }
    // Older lines have no such field; anything but true reads as a whole text.
    const auto cut = object.find("cut");
    entry->cut = cut != object.end() && cut->is_boolean() && cut->get<bool>();
    bound(entry);
    return true;
}

// The file's lines without their line breaks; a last line without one counts too.
std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        lines.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
    return lines;
}

}  // namespace

std::string_view Utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // Back over continuation bytes (10xxxxxx) to the lead byte of the character that the bound
    // falls into; if that character does not end before the bound, it goes whole.
    size_t start = maxBytes;
    while (start > 0 && maxBytes - start < 3 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    const auto lead = static_cast<unsigned char>(text[start]);
    const size_t length = lead < 0x80             ? 1
                          : (lead & 0xE0) == 0xC0 ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                          : (lead & 0xF8) == 0xF0 ? 4
                                                  : 1;
    return text.substr(0, start + length <= maxBytes ? maxBytes : start);
}

Result<std::filesystem::path> HistoryFolder() {
    return DataFolder();
}

std::string HistoryNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

History::History(std::filesystem::path folder, size_t keep, size_t trimAbove)
    : folder_(std::move(folder)), keep_(keep), trimAbove_(std::max(trimAbove, keep)) {}

Error History::Append(std::string_view language, std::string_view text) {
    return Append(HistoryEntry{HistoryNow(), std::string(language), std::string(text)});
}

Error History::Append(const HistoryEntry& whole) {
    if (!enabled_) {
        return {};
    }
    HistoryEntry entry = whole;
    bound(&entry);
    if (Error err = MakePrivateFolder(folder_, "history folder")) {
        return err;
    }
    // Held until the entry is in and the file trimmed, so that another Parlova appending or
    // trimming at the same time waits instead of losing an entry.
    auto [file, openErr] = LockedFile::Open(File(), LockedFile::Access::Append);
    if (openErr) {
        return openErr;
    }
    auto [before, statErr] = file->Current();
    if (statErr) {
        return statErr;
    }
    std::string out;
    size_t lines = lines_;
    if (!counted_ || before != countedAt_) {
        // New to this process, or written by another one since: counted afresh.
        auto [bytes, readErr] = file->ReadAll();
        if (readErr) {
            return readErr;
        }
        lines = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
        if (!bytes.empty() && bytes.back() != '\n') {
            out += '\n';  // closes a line cut off by a crash; it stays in the file as it is
        }
    }
    counted_ = false;
    out += line(entry);
    out += '\n';
    if (Error err = file->Append(out)) {
        return err;
    }
    lines += static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
    if (lines <= trimAbove_) {
        auto [after, err] = file->Current();
        counted_ = !err;
        countedAt_ = after;
        lines_ = lines;
        return {};
    }
    // The entry is in the file; a trim that fails costs nothing but length, and says only that.
    if (Error err = trim(*file)) {
        return Error{"The history could not be shortened (the text was kept): " + err.message,
                     ErrorKind::Incomplete};
    }
    return {};
}

Error History::trim(const LockedFile& file) {
    auto [bytes, err] = file.ReadAll();
    if (err) {
        return err;
    }
    const std::vector<std::string_view> lines = splitLines(bytes);
    // Lines, not entries, are kept: a damaged line ages out with its neighbours.
    std::string kept;
    for (size_t i = lines.size() > keep_ ? lines.size() - keep_ : 0; i < lines.size(); ++i) {
        kept += lines[i];
        kept += '\n';
    }
    // The lock stays on the old file until it has been replaced: another process waiting for
    // it then finds the new one in its place and opens that.
    return ReplaceFile(File(), kept);
}

Result<HistoryContents> History::Read() const {
    auto [file, err] = LockedFile::Open(File(), LockedFile::Access::Read);
    if (err || file == nullptr) {
        return {{}, std::move(err)};
    }
    auto [bytes, readErr] = file->ReadAll();
    file.reset();  // the lock is not needed for what follows: writers need not wait for it
    if (readErr) {
        return {{}, std::move(readErr)};
    }
    HistoryContents contents;
    for (const std::string_view text : splitLines(bytes)) {
        if (text.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;  // a blank line holds nothing to lose
        }
        HistoryEntry entry;
        if (readEntry(text, &entry)) {
            contents.entries.push_back(std::move(entry));
        } else {
            ++contents.damagedLines;
        }
    }
    return {std::move(contents), {}};
}

Error History::Clear() {
    auto [file, err] = LockedFile::Open(File(), LockedFile::Access::Rewrite);
    if (err || file == nullptr) {
        return std::move(err);  // an error, or no file and so nothing to clear
    }
    counted_ = false;
    return ReplaceFile(File(), {});
}

}  // namespace parlova
