#include "config/config_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "common/private_file.h"
#include "common/trim.h"

namespace parlova {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(Trim(v)) : std::string();
}

// One line of a settings file and the line end that followed it ("" for a last line without
// one). Line ends are LF, CRLF or a lone CR, as old Mac editors still write.
struct Line {
    std::string_view text;
    std::string_view end;
};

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

// One pair of matching quotes around a value is the user's way of writing it, not part of it:
// api_key="K" sets K.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// A value as a line holds it so that reading gives it back: quoted where the reader would
// otherwise trim its spaces or take its own outer quotes off.
std::string written(const std::string& value) {
    const bool spaced = Trim(value).size() != value.size();
    if (spaced || unquoted(value).size() != value.size()) {
        return '"' + value + '"';
    }
    return value;
}

// The name and value of a setting line; nothing for a blank line, a comment or a line without
// '='. Editors on Windows like to start a UTF-8 file with a byte order mark.
std::optional<std::pair<std::string_view, std::string_view>> settingLine(std::string_view line,
                                                                         bool first) {
    if (first && line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        line.remove_prefix(kByteOrderMark.size());
    }
    line = Trim(line);
    if (line.empty() || line.front() == '#') {
        return std::nullopt;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return std::make_pair(Trim(line.substr(0, eq)), unquoted(Trim(line.substr(eq + 1))));
}

}  // namespace

std::string ConfigPath() {
#ifdef _WIN32
    const std::string appData = envValue("APPDATA");
    if (appData.empty()) {
        return {};
    }
    return (fs::path(appData) / "parlova" / "parlova.conf").string();
#else
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    const std::string xdg = envValue("XDG_CONFIG_HOME");
    if (!xdg.empty() && fs::path(xdg).is_absolute()) {
        return (fs::path(xdg) / "parlova" / "parlova.conf").string();
    }
    const std::string home = envValue("HOME");
    if (home.empty()) {
        return {};
    }
    return (fs::path(home) / ".config" / "parlova" / "parlova.conf").string();
#endif
}

std::string ConfigFileBeside(const std::string& name) {
    const std::string conf = ConfigPath();
    return conf.empty() ? std::string() : (fs::path(conf).parent_path() / name).string();
}

Result<std::optional<std::string>> ReadSettingsFile(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        // The folder cannot be searched, or part of its path is a file: the user meant
        // something there, so it is not reported as a missing file.
        return {{},
                Error{"Cannot read the settings folder " + fs::path(path).parent_path().string() +
                      ": " + ec.message()}};
    }
    if (status.type() == fs::file_type::not_found) {
        return {};
    }
    if (status.type() != fs::file_type::regular) {
        return {{}, Error{"The settings file " + path + " is not a file"}};
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        return {{},
                Error{"Cannot read the settings file " + path + ": " +
                      (err ? std::strerror(err) : "unknown error")}};
    }
    std::ostringstream read;
    read << in.rdbuf();
    std::string text = read.str();
    // Notepad's "Unicode" is UTF-16: every ASCII character comes with a zero byte, so each name
    // would be misread. Said plainly instead of reading settings that are not there.
    const bool utf16Mark = text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') ||
                                                (text[0] == '\xFE' && text[1] == '\xFF'));
    if (utf16Mark || text.find('\0') != std::string::npos) {
        return {{},
                Error{"The settings file " + path +
                      " is not UTF-8 (it looks like UTF-16); save it as UTF-8"}};
    }
    return {std::move(text), {}};
}

Result<ConfigValues> ReadConfigValues(const std::string& path) {
    auto [text, err] = ReadSettingsFile(path);
    if (err || !text) {
        return {{}, std::move(err)};
    }
    ConfigValues values;
    bool first = true;
    for (const Line& line : splitLines(*text)) {
        const auto setting = settingLine(line.text, first);
        first = false;
        // An empty value unsets nothing: an earlier line's value stands.
        if (setting && !setting->second.empty()) {
            values[std::string(setting->first)] = std::string(setting->second);
        }
    }
    return {std::move(values), {}};
}

Error WriteConfigValues(const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
        if (value.find_first_of("\r\n") != std::string::npos) {
            return Error{"The setting " + name + " cannot hold a line break", ErrorKind::Settings};
        }
    }
    auto [old, err] = ReadSettingsFile(path);
    if (err) {
        return err;  // never replace a file that could not be read: its lines would be lost
    }
    std::string out;
    std::vector<bool> done(values.size(), false);
    // Lines the writer adds end the way the file's lines do.
    std::string lineEnd = "\n";
    if (old) {
        const std::vector<Line> lines = splitLines(*old);
        for (const Line& line : lines) {
            if (!line.end.empty()) {
                lineEnd = std::string(line.end);
                break;
            }
        }
        bool first = true;
        for (const Line& line : lines) {
            const auto setting = settingLine(line.text, first);
            first = false;
            const std::string_view end = line.end.empty() ? std::string_view(lineEnd) : line.end;
            size_t which = values.size();
            for (size_t i = 0; setting && i < values.size(); ++i) {
                if (setting->first == values[i].first) {
                    which = i;
                }
            }
            if (which == values.size()) {
                out += line.text;
                out += end;
                continue;
            }
            // The first line of a setting takes the new value; later ones, which would
            // override it, go.
            if (!done[which] && !values[which].second.empty()) {
                out += values[which].first + "=" + written(values[which].second);
                out += end;
            }
            done[which] = true;
        }
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (!done[i] && !values[i].second.empty()) {
            out += values[i].first + "=" + written(values[i].second) + lineEnd;
        }
    }
    return WriteFileAtomically(path, out);
}

Error WriteFileAtomically(const std::string& path, const std::string& text) {
    const fs::path target(path);
    if (Error err = MakePrivateFolder(target.parent_path())) {
        return err;
    }
    return ReplaceFile(target, text);
}

}  // namespace parlova
