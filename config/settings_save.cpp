// Saving the settings: what changed, checked, then the word list and parlova.conf, each written
// whole by one rename.

#include <optional>
#include <utility>

#include "config/conf_text.h"
#include "config/config_file.h"
#include "config/settings.h"

namespace parlova {

namespace {

using namespace config_internal;

// A line to change: the new value, or nothing to remove the setting's line.
struct Change {
    const SettingRow* row;
    std::optional<std::string> value;
};

// What the file says now, against what the caller chose: a missing line means the default, and
// a switch the file holds in a form nobody can read differs from either value.
std::optional<Change> changeOf(const SettingRow& row, const Settings& s, const ConfValues& file) {
    const auto it = file.find(row.name);
    const std::optional<std::string_view> now =
        it == file.end() ? std::nullopt : std::optional(it->second);
    if (row.flag != nullptr) {
        const bool chosen = (s.*row.flag).value;
        const std::optional<bool> held = now ? ReadSwitch(*now) : row.flagDefault;
        if (held == chosen) {
            return std::nullopt;
        }
        const char* word = chosen ? row.onWord : row.offWord;
        return Change{&row, word ? std::optional<std::string>(word) : std::nullopt};
    }
    const Setting<std::string>& chosen = s.*row.text;
    if (row.variable != nullptr &&
        (chosen.FromEnvironment() || !environmentValue(row.variable).empty())) {
        return std::nullopt;  // the environment's to say, and it wins over any line anyway
    }
    if (row.key == SettingKey::ApiKey) {
        // A key never goes into a file; clearing it takes a hand-written one out.
        return now && chosen.value.empty() ? std::optional(Change{&row, std::nullopt})
                                           : std::nullopt;
    }
    if (chosen.value == now.value_or(row.byDefault)) {
        return std::nullopt;
    }
    return Change{&row, chosen.value.empty() ? std::nullopt : std::optional(chosen.value)};
}

// parlova.conf with the changes made: the first line of a changed setting takes its new value,
// later ones (which would override it) go, and settings the file lacks are added at its end.
// Every other readable line stays as it was, line end included; damaged ones go.
std::string rewritten(std::string_view old, const std::vector<Change>& changes) {
    const std::vector<Line> lines = splitLines(old);
    // Lines the writer adds end the way the file's lines do.
    std::string lineEnd = "\n";
    for (const Line& line : lines) {
        if (!line.end.empty()) {
            lineEnd = std::string(line.end);
            break;
        }
    }
    std::vector<bool> done(changes.size(), false);
    std::string out;
    // A byte order mark on a line that goes moves to the next line written, so it never stays
    // behind alone and glues itself to the name of the line after it.
    bool pendingMark = false;
    auto emit = [&](std::string_view text, std::string_view end) {
        if (pendingMark) {
            out += kByteOrderMark;
            pendingMark = false;
        }
        out += text;
        out += end;
    };
    auto put = [&](size_t i, std::string_view end) {
        if (!done[i] && changes[i].value) {
            emit(std::string(changes[i].row->name) + "=" + written(*changes[i].value), end);
        }
        done[i] = true;
    };
    for (const Line& line : lines) {
        const ConfLine read = readConfLine(line.text);
        const std::string_view end = line.end.empty() ? std::string_view(lineEnd) : line.end;
        // A Windows editor's byte order mark stays at the start, whatever the line says.
        std::string_view text = line.text;
        if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            pendingMark = true;
            text.remove_prefix(kByteOrderMark.size());
        }
        if (read.kind == LineKind::Damaged) {
            continue;
        }
        size_t which = changes.size();
        for (size_t i = 0; read.kind == LineKind::Setting && i < changes.size(); ++i) {
            if (read.name == changes[i].row->name) {
                which = i;
            }
        }
        if (which == changes.size()) {
            emit(text, end);
        } else {
            put(which, end);
        }
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        put(i, lineEnd);
    }
    return out;
}

// The word list to write, or nothing when the file already holds it (or, where there is none,
// when it is empty). A list that cannot be read is never replaced blind; one that could not be
// read when the settings were loaded is left alone while the caller gives it no text.
Result<std::optional<std::string>> listToWrite(const Settings& s, const std::string& path) {
    const std::string& given = s.replacements.value;
    auto [old, err] = ReadSettingsFile(path);
    if (err) {
        if (s.replacementsError && given.empty()) {
            return {};
        }
        return {{}, std::move(err)};
    }
    std::string text = given;
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    const bool same = old ? *old == text || *old == given : text.empty();
    if (same) {
        return {};
    }
    return {std::move(text), {}};
}

}  // namespace

Error SaveSettings(const Settings& s, DamagedFile damaged) {
    const std::string confPath =
        s.configPath.empty() ? PathInConfigFolder(kConfigFileName) : s.configPath;
    if (confPath.empty()) {
        return Error{ConfigFolder().error.message, ErrorKind::Failure, 0, ErrorCause::CannotWrite};
    }
    const std::string listPath =
        s.replacementsPath.empty() ? PathInConfigFolder(kReplacementsFileName) : s.replacementsPath;

    auto [old, readErr] = readFileBytes(confPath);
    if (readErr) {
        return readErr;  // never replace a file that could not be read: its lines would be lost
    }
    const ConfFile now = readConfText(old ? *old : std::string_view());
    const std::vector<DamagedLine>& damagedLines = now.damaged;
    std::vector<Change> changes;
    for (const SettingRow& row : kSettingRows) {
        if (auto change = changeOf(row, s, now.values)) {
            if (change->value) {
                if (Error err = CheckSettingValue(row.key, *change->value)) {
                    return err;
                }
            }
            changes.push_back(std::move(*change));
        }
    }
    // Rewriting a damaged file drops the lines it cannot read: only with the user's word. With
    // nothing to change, the file is not rewritten at all unless the user asked for it.
    const bool rewrite =
        !changes.empty() || (!damagedLines.empty() && damaged == DamagedFile::Replace);
    if (rewrite && !damagedLines.empty() && damaged == DamagedFile::Refuse) {
        Error err = damageMessage(confPath, *old, damagedLines);
        err.message += "; saving would leave them out of it";
        return err;
    }
    auto [list, listErr] = listToWrite(s, listPath);
    if (listErr) {
        return listErr;
    }
    if (list) {
        if (Error err = CheckSettingValue(SettingKey::Replacements, *list)) {
            return err;
        }
        if (Error err = WriteFileAtomically(listPath, *list)) {
            return err;
        }
    }
    // Nothing changed: the file stays as it is, or absent, and its time as it was.
    if (!rewrite) {
        return {};
    }
    return WriteFileAtomically(confPath, rewritten(old ? *old : std::string_view(), changes));
}

}  // namespace parlova
