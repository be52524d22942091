#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace parlova {

// Every setting of every module, read in one go and saved in one go. Plain strings and
// switches: each module turns them into its own types (speech/speech_settings.h,
// text/text_settings.h, app/desktop_settings.h). The keyring is the app's affair.
//
//   setting          environment        parlova.conf              default
//   service          PARLOVA_SERVICE    service=                  web-speech (local: built in)
//   API key          PARLOVA_API_KEY    api_key= (never written)  none
//   endpoint         PARLOVA_ENDPOINT   endpoint=                 (the service's own)
//   model            PARLOVA_MODEL      model=                    (whisper-1)
//   CA file          PARLOVA_CA_FILE    ca_file=                  (the system's store)
//   Czech nbsp       -                  czech_nbsp=               off
//   personal words   -                  replacements.txt beside parlova.conf (the whole file)
//   shortcut         -                  shortcut=                 Ctrl+Alt+Space
//   typing           -                  typing=                   on
//   history          -                  history=                  on
//   terminal Enter   -                  terminal_enter=           off
//   more terminals   -                  terminals=                none (window classes, commas)
//   start/stop sound -                  sound=                    on
//   offline model    PARLOVA_LOCAL_MODEL local_model=             (none yet: the recommended one)
//   model punctuates -                  local_punctuation=        off
//
// parlova.conf holds `name=value` lines; names and values are trimmed, one pair of quotes
// around a value is dropped, a line starting with `#` is a comment, a line without `=` is
// ignored, an empty value counts as unset and a later line overrides an earlier one. Lines end
// in LF, CRLF or CR. A line that is not UTF-8 or holds a control character (NUL included) is
// skipped and reported by its number; the others still count.

inline constexpr char kConfigFileName[] = "parlova.conf";
inline constexpr char kReplacementsFileName[] = "replacements.txt";
inline constexpr char kDefaultShortcut[] = "Ctrl+Alt+Space";

enum class SettingKey {
    Service,
    ApiKey,
    Endpoint,
    Model,
    CaFile,
    CzechNbsp,
    Replacements,
    Shortcut,
    Typing,
    History,
    TerminalEnter,
    Terminals,
    Sound,
    LocalModel,        // the built-in recogniser's model: a catalogue name ("small") or a file
    LocalPunctuation,  // the built-in recogniser writes its own punctuation
};

// The setting's name in parlova.conf ("ca_file"); for the personal words, the file's name.
std::string_view SettingName(SettingKey key);

// A value and where it came from: the variable's name ("PARLOVA_ENDPOINT"), the file's path,
// or empty when unset, and then `value` is the default. The app also writes "the keyring".
template <class T>
struct Setting {
    T value{};
    std::string source;
    // Every variable is named PARLOVA_..., and a file's path never is.
    bool FromEnvironment() const { return source.rfind("PARLOVA_", 0) == 0; }
};

// A setting with a value that cannot be used, and why; the message names the setting and,
// where it was read, the file. The cause tells the window how to word it (common/error.h).
struct SettingProblem {
    SettingKey setting;
    std::string message;
    ErrorCause cause = ErrorCause::BadSetting;
};

// A line of parlova.conf that was skipped: its number (from 1) and why ("not UTF-8", "a NUL
// byte", "a control character").
struct DamagedLine {
    size_t line = 0;
    std::string why;
};

struct Settings {
    Setting<std::string> service;
    Setting<std::string> apiKey;
    Setting<std::string> endpoint;
    Setting<std::string> model;
    Setting<std::string> caFile;
    Setting<bool> czechNbsp{false, {}};
    Setting<std::string> replacements;  // the word list as the file holds it, bytes unchanged
    Setting<std::string> shortcut{kDefaultShortcut, {}};  // Qt's key names, "none" for none
    Setting<bool> typing{true, {}};
    Setting<bool> history{true, {}};
    Setting<bool> terminalEnter{false, {}};  // a line break typed into a terminal is Return
    Setting<std::string> terminals;          // more terminals' window classes, "a, b"
    Setting<bool> sound{true, {}};           // a sound as listening starts and stops
    Setting<std::string> localModel;
    Setting<bool> localPunctuation{false, {}};

    // Where parlova.conf and the word list are, or would be; empty without a configuration
    // folder.
    std::string configPath;
    std::string replacementsPath;

    // What got in the way. Whatever could be read still counts; the rest keeps its default.
    Error fileError;                            // parlova.conf exists but could not be read at all
    std::vector<DamagedLine> damagedLines;      // its lines that were skipped
    Error damage;                               // those lines as one message naming the file
    std::vector<SettingProblem> notUnderstood;  // a switch neither on nor off
    Error replacementsError;                    // the word list exists but could not be read

    // fileError, else damage: what the file as a whole needs the user's attention for.
    const Error& FileProblem() const { return fileError ? fileError : damage; }
};

// Reads every setting: the environment first, then parlova.conf (read once) for what the
// environment leaves unset, then the word list. Never fails as a whole: see the error fields.
Settings LoadSettings();

// A switch as the user may write it: on/off, true/false, yes/no, 1/0, in any case. Nothing
// for anything else.
std::optional<bool> ReadSwitch(std::string_view text);

// Why `value` cannot be kept as the setting `key`, or nothing: a value must be UTF-8 without
// control characters (U+0000 to U+001F and U+007F); the word list may also hold tabs and line
// breaks. The dialog asks before saving; SaveSettings refuses what fails.
Error CheckSettingValue(SettingKey key, std::string_view value);
// Every setting of `settings` that CheckSettingValue refuses, in the order of SettingKey.
std::vector<SettingProblem> CheckSettings(const Settings& settings);

// What SaveSettings does with a parlova.conf that has damaged lines.
enum class DamagedFile {
    Refuse,   // write nothing and say which lines would be lost
    Replace,  // the user agreed: write the file without them, its readable lines all kept
};

// Writes what differs from the files as they are now: parlova.conf once (replaced whole, every
// line it does not know kept as it was, a later duplicate of a changed setting dropped; an
// unset value removes its line, a switch back to its default where off writes no line), the
// word list only when its text changed, before parlova.conf. Never written: a value the
// environment sets, and the API key (an empty one only removes a hand-written api_key line).
// A switch the file holds in a form ReadSwitch cannot read counts as different, so it is
// replaced. Refuses, writing nothing, a value CheckSettingValue refuses, a file that exists
// but cannot be read, and a damaged one unless told to replace it.
Error SaveSettings(const Settings& settings, DamagedFile damaged = DamagedFile::Refuse);

}  // namespace parlova
