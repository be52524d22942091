// Where the desktop, not Parlova, holds the shortcut: the shortcut in the notations of GNOME and
// sway, and Parlova's entry among GNOME's custom shortcuts (gnome_shortcuts.cpp does the
// GSettings side).

#include <string>

#include "desktop/desktop.h"
#include "desktop/gnome_shortcuts.h"
#include "desktop/key_names.h"

namespace parlova {

namespace {

struct Notation {
    const char* desktop;  // who reads it, for the refusal
    const char* control;
    const char* alt;
    const char* shift;
    const char* super;  // Qt's Meta: the Windows or Super key
    bool bracketed;     // "<Control>space" rather than "Ctrl+space"
};

constexpr Notation kGnome{"GNOME", "Control", "Alt", "Shift", "Super", true};
// Mod4 is the name sway's configuration gives the Super key in every version.
constexpr Notation kSway{"sway", "Ctrl", "Alt", "Shift", "Mod4", false};

Error refuse(const std::string& why) {
    return Error{why, ErrorKind::Settings, 0, ErrorCause::BadSetting, kShortcutSetting};
}

Result<std::string> written(const QKeySequence& keys, const Notation& notation) {
    if (keys.isEmpty()) {
        return {{}, refuse(std::string("No shortcut is chosen for ") + notation.desktop)};
    }
    if (Error err = CheckShortcut(keys)) {
        return {{}, err};
    }
    const QKeyCombination combination = keys[0];
    const std::string key =
        desktop_internal::keysymName(desktop_internal::keysymForQtKey(combination.key()));
    if (key.empty()) {
        return {{},
                refuse("The shortcut " + keys.toString(QKeySequence::PortableText).toStdString() +
                       " has a key that Parlova cannot name for " + notation.desktop)};
    }
    const Qt::KeyboardModifiers held = combination.keyboardModifiers();
    std::string text;
    auto add = [&](Qt::KeyboardModifier modifier, const char* name) {
        if (held.testFlag(modifier)) {
            text.append(notation.bracketed ? "<" : "").append(name);
            text.append(notation.bracketed ? ">" : "+");
        }
    };
    add(Qt::ControlModifier, notation.control);
    add(Qt::AltModifier, notation.alt);
    add(Qt::ShiftModifier, notation.shift);
    add(Qt::MetaModifier, notation.super);
    return {text + key, {}};
}

}  // namespace

std::string ToggleCommand(const std::string& program) {
    return gnome::ToggleCommand(program);
}

Result<std::string> GnomeAccelerator(const QKeySequence& keys) {
    return written(keys, kGnome);
}

Result<std::string> SwayKeys(const QKeySequence& keys) {
    return written(keys, kSway);
}

GnomeShortcut FindGnomeShortcut(const std::string& program) {
    GnomeShortcut found;
    found.missing = gnome::Missing();
    if (found.missing.empty()) {
        const gnome::Entry own = gnome::FindOwn(program);
        found.added = !own.path.empty();
        found.binding = own.binding;
    }
    return found;
}

Error AddGnomeShortcut(const std::string& program, const QKeySequence& keys) {
    auto [accelerator, refused] = GnomeAccelerator(keys);
    if (refused) {
        return refused;
    }
    return gnome::Bind(program, accelerator);
}

Error RemoveGnomeShortcut(const std::string& program) {
    return gnome::Unbind(program);
}

}  // namespace parlova
