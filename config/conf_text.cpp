#include "config/conf_text.h"

#include "common/trim.h"
#include "common/utf8.h"

namespace parlova::config_internal {

namespace {

// One pair of matching quotes around a value is the user's way of writing it, not part of it:
// api_key="K" sets K.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// More would make a message nobody reads; the dialog has the whole list.
constexpr size_t kNamedLines = 5;

// A file saved as UTF-16 (Notepad's "Unicode") has a mark of its own or a zero byte beside
// almost every ASCII character: no single line of it is worth a separate report.
bool looksLikeUtf16(std::string_view text) {
    if (text.size() >= 2 &&
        ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
        return true;
    }
    size_t zeros = 0;
    for (const char c : text) {
        zeros += c == '\0';
    }
    return zeros * 4 > text.size();
}

}  // namespace

Error damageMessage(const std::string& path, std::string_view text,
                    const std::vector<DamagedLine>& lines) {
    if (lines.empty()) {
        return {};
    }
    if (looksLikeUtf16(text)) {
        return Error{
            "The settings file " + path + " is not UTF-8 (it looks like UTF-16); save it as UTF-8",
            ErrorKind::Settings, 0, ErrorCause::Damaged};
    }
    std::string named;
    for (size_t i = 0; i < lines.size() && i < kNamedLines; ++i) {
        named += (i ? ", " : "") + std::to_string(lines[i].line) + " (" + lines[i].why + ")";
    }
    if (lines.size() > kNamedLines) {
        named += " and " + std::to_string(lines.size() - kNamedLines) + " more";
    }
    return Error{"The settings file " + path + " has lines that cannot be read, which are " +
                     "skipped: line" + (lines.size() > 1 ? "s " : " ") + named,
                 ErrorKind::Settings, 0, ErrorCause::Damaged};
}

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t eol = text.find_first_of("\r\n", start);
        if (eol == std::string_view::npos) {
            lines.push_back({text.substr(start), {}});
            break;
        }
        const size_t endLength = text.compare(eol, 2, "\r\n") == 0 ? 2 : 1;
        lines.push_back({text.substr(start, eol - start), text.substr(eol, endLength)});
        start = eol + endLength;
    }
    return lines;
}

const char* badBytes(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return "a NUL byte";
    }
    const char* bad = nullptr;
    size_t length = 0;
    for (size_t pos = 0; pos < text.size(); pos += length) {
        const char32_t c = utf8::DecodeAt(text, pos, length);
        if (c == utf8::kReplacementCharacter && length == 1) {
            return "not UTF-8";
        }
        if (c < 0x20 || c == 0x7F) {
            bad = "a control character";  // reported after NUL and UTF-8, which say more
        }
    }
    return bad;
}

ConfLine readConfLine(std::string_view line) {
    // Editors on Windows like to start a UTF-8 file with a byte order mark; one at the start of
    // any line is taken the same way, so a line means the same wherever it stands.
    if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        line.remove_prefix(kByteOrderMark.size());
    }
    ConfLine read;
    // A tab is white space around a name or a value; any other control character, a NUL above
    // all, means the line is not the text it looks like (a UTF-16 file, a value pasted with a
    // terminal's escape codes), so none of it is trusted.
    std::string tabless(line);
    for (char& c : tabless) {
        c = c == '\t' ? ' ' : c;
    }
    if (const char* why = badBytes(tabless)) {
        read.kind = LineKind::Damaged;
        read.damage = why;
        return read;
    }
    line = Trim(line);
    if (line.empty() || line.front() == '#') {
        return read;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        return read;
    }
    read.kind = LineKind::Setting;
    read.name = Trim(line.substr(0, eq));
    read.value = unquoted(Trim(line.substr(eq + 1)));
    return read;
}

ConfFile readConfText(std::string_view text) {
    ConfFile file;
    size_t number = 0;
    for (const Line& line : splitLines(text)) {
        ++number;
        const ConfLine read = readConfLine(line.text);
        if (read.kind == LineKind::Damaged) {
            file.damaged.push_back({number, read.damage});
        } else if (read.kind == LineKind::Setting && !read.value.empty()) {
            file.values[read.name] = read.value;
        }
    }
    return file;
}

std::string written(std::string_view value) {
    const bool spaced = Trim(value).size() != value.size();
    if (spaced || unquoted(value).size() != value.size()) {
        return '"' + std::string(value) + '"';
    }
    return std::string(value);
}

}  // namespace parlova::config_internal
