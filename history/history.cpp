#include "history/history.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace parlova {

namespace {

using nlohmann::json;

std::string reason() {
    // The streams do not say why they failed; on the platforms we build for errno does.
    return errno != 0 ? std::strerror(errno) : "unknown error";
}

Error failure(std::string what, const std::filesystem::path& path, const std::string& why) {
    return Error{what + " " + path.string() + ": " + why};
}

std::string line(const HistoryEntry& entry) {
    json object = {{"time", entry.time}, {"language", entry.language}, {"text", entry.text}};
    // A recognised text is not guaranteed to be valid UTF-8; a stray byte becomes U+FFFD rather
    // than an exception and a lost entry.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool readEntry(const std::string& text, HistoryEntry* entry) {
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
    return field("time", &entry->time) && field("language", &entry->language) &&
           field("text", &entry->text);
}

// The file's lines without their line breaks; a last line without one counts too.
Result<std::vector<std::string>> readLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return {lines, {}};
    }
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {{}, failure("Cannot read", file, reason())};
    }
    for (std::string text; std::getline(in, text);) {
        lines.push_back(std::move(text));
    }
    if (in.bad()) {
        return {{}, failure("Cannot read", file, reason())};
    }
    return {std::move(lines), {}};
}

// Whether the file is missing, empty, or ends with a line break. A crash in the middle of an
// append leaves a last line without one, and the next entry must not be glued to it.
bool endsWithLineBreak(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0) {
        return true;
    }
    in.seekg(-1, std::ios::end);
    return in.get() == '\n';
}

size_t countLineBreaks(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    size_t count = 0;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            count += buffer[i] == '\n';
        }
    }
    return count;
}

}  // namespace

Result<std::filesystem::path> HistoryFolder() {
#ifdef _WIN32
    if (const char* appData = std::getenv("APPDATA"); appData != nullptr && *appData != '\0') {
        return {std::filesystem::path(appData) / "parlova", {}};
    }
    return {{}, Error{"APPDATA is not set, so there is no folder for the history"}};
#else
    // A relative XDG_DATA_HOME is invalid by the base directory rules and is ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return {std::filesystem::path(data) / "parlova", {}};
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return {std::filesystem::path(home) / ".local" / "share" / "parlova", {}};
    }
    return {{},
            Error{"Neither XDG_DATA_HOME nor HOME is set, so there is no folder for the "
                  "history"}};
#endif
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

Error History::Append(const HistoryEntry& entry) {
    if (!enabled_) {
        return {};
    }
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        return failure("Cannot create the history folder", folder_, ec.message());
    }
    const std::filesystem::path file = File();
    if (lines_ == static_cast<size_t>(-1)) {
        lines_ = countLineBreaks(file);
    }
    std::string out;
    if (!endsWithLineBreak(file)) {
        out += '\n';  // closes the damaged line; it stays in the file as it is
    }
    out += line(entry);
    out += '\n';
    errno = 0;
    std::ofstream stream(file, std::ios::binary | std::ios::app);
    if (!stream || !stream.write(out.data(), static_cast<std::streamsize>(out.size())) ||
        !stream.flush()) {
        lines_ = static_cast<size_t>(-1);  // unknown now: count again next time
        return failure("Cannot write", file, reason());
    }
    stream.close();
    lines_ += static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
    if (lines_ > trimAbove_) {
        return trim();
    }
    return {};
}

Error History::trim() {
    const std::filesystem::path file = File();
    auto [lines, err] = readLines(file);
    if (err) {
        return err;
    }
    // Lines, not entries, are kept: a damaged line ages out with its neighbours.
    const size_t from = lines.size() > keep_ ? lines.size() - keep_ : 0;
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (size_t i = from; out && i < lines.size(); ++i) {
            out << lines[i] << '\n';
        }
        if (!out || !out.flush()) {
            const std::string why = reason();
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return failure("Cannot write", temporary, why);
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return failure("Cannot replace", file, ec.message());
    }
    lines_ = lines.size() - from;
    return {};
}

Result<HistoryContents> History::Read() const {
    auto [lines, err] = readLines(File());
    if (err) {
        return {{}, err};
    }
    HistoryContents contents;
    for (const std::string& text : lines) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) {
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
    const std::filesystem::path file = File();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        lines_ = 0;
        return {};
    }
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        return failure("Cannot clear", file, reason());
    }
    lines_ = 0;
    return {};
}

}  // namespace parlova
