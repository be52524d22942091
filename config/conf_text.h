#pragma once

// Internal to config/: how parlova.conf's lines are told apart, read and written, and the
// settings' table. Other modules include config/settings.h and config/config_file.h.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "config/settings.h"

namespace parlova::config_internal {

// One line of a settings file and the line end that followed it ("" for a last line without
// one). Line ends are LF, CRLF or a lone CR, as old Mac editors still write.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Line {
    std::string_view text;
    std::string_view end;
};
std::vector<Line> splitLines(std::string_view text);

enum class LineKind {
    Other,    // blank, a comment, or no '='
    Setting,  // name=value
    Damaged,  // not UTF-8, or a control character: neither read nor, on a replace, kept
};

struct ConfLine {
    LineKind kind = LineKind::Other;
    std::string_view name;
    std::string_view value;  // trimmed, one pair of quotes dropped
    const char* damage = nullptr;
};

// What a line of parlova.conf is. A byte order mark at its start does not count.
ConfLine readConfLine(std::string_view line);

// The settings of a parlova.conf by name (an empty value unsets nothing, a later line
// overrides an earlier one), and the lines that could not be read. Views into the text.
using ConfValues = std::map<std::string_view, std::string_view>;
struct ConfFile {
    ConfValues values;
    std::vector<DamagedLine> damaged;
};
ConfFile readConfText(std::string_view text);

// A value as a line holds it so that reading gives it back: quoted where the reader would
// otherwise trim its spaces or take its own outer quotes off.
std::string written(std::string_view value);

// Why `line` cannot be read, or nothing: "a NUL byte", "not UTF-8", "a control character".
const char* badBytes(std::string_view line);

// The damaged lines of the file at `path`, whose bytes are `text`, as one message (nothing when
// there are none): their numbers, or that the file looks like UTF-16.
Error damageMessage(const std::string& path, std::string_view text,
                    const std::vector<DamagedLine>& lines);

// The file's bytes as they are; nothing when it does not exist.
Result<std::optional<std::string>> readFileBytes(const std::string& path);

// One row per setting kept in parlova.conf.
struct SettingRow {
    SettingKey key;
    const char* name;      // in parlova.conf
    const char* variable;  // PARLOVA_..., or nullptr
    Setting<std::string> Settings::*text = nullptr;
    Setting<bool> Settings::*flag = nullptr;
    const char* byDefault = "";  // a text setting's value when unset
    bool flagDefault = false;
    const char* onWord = nullptr;
    const char* offWord = nullptr;  // nullptr: off is the default and takes no line
};

inline constexpr SettingRow kSettingRows[] = {
    {SettingKey::Service, "service", "PARLOVA_SERVICE", &Settings::service},
    {SettingKey::ApiKey, "api_key", "PARLOVA_API_KEY", &Settings::apiKey},
    {SettingKey::Endpoint, "endpoint", "PARLOVA_ENDPOINT", &Settings::endpoint},
    {SettingKey::Model, "model", "PARLOVA_MODEL", &Settings::model},
    {SettingKey::CaFile, "ca_file", "PARLOVA_CA_FILE", &Settings::caFile},
    {SettingKey::CzechNbsp, "czech_nbsp", nullptr, nullptr, &Settings::czechNbsp, "", false, "true",
     nullptr},
    {SettingKey::Shortcut, "shortcut", nullptr, &Settings::shortcut, nullptr, kDefaultShortcut},
    {SettingKey::Typing, "typing", nullptr, nullptr, &Settings::typing, "", true, "on", "off"},
    {SettingKey::History, "history", nullptr, nullptr, &Settings::history, "", true, "on", "off"},
    {SettingKey::TerminalEnter, "terminal_enter", nullptr, nullptr, &Settings::terminalEnter, "",
     false, "on", nullptr},
    {SettingKey::Terminals, "terminals", nullptr, &Settings::terminals},
    {SettingKey::Sound, "sound", nullptr, nullptr, &Settings::sound, "", true, "on", "off"},
    {SettingKey::LocalModel, "local_model", "PARLOVA_LOCAL_MODEL", &Settings::localModel},
    {SettingKey::LocalPunctuation, "local_punctuation", nullptr, nullptr,
     &Settings::localPunctuation, "", false, "on", nullptr},
};

// The value of a variable, trimmed; empty when unset. An empty variable means unset, too.
std::string environmentValue(const char* name);

}  // namespace parlova::config_internal
