#pragma once

#include <QObject>

#include "common/error.h"

class QCheckBox;
class QFormLayout;
class QKeySequence;
class QKeySequenceEdit;
class QLabel;
class QWidget;

namespace parlova {

namespace texts {
struct Pair;
}
class MainWindow;
class ShortcutHelp;
struct DesktopSettings;
struct Settings;
enum class SettingKey;

// The Settings dialog's part for dictating into other applications: the global shortcut, typing
// into the focused window (and line breaks into terminals), the history, and the start and stop
// sound. Its rows join the
// dialog's form, and it lives as long as the dialog (its parent). Where the session offers no
// shortcut or typing, those fields are off and say why, as the line under them does, as it
// does for a shortcut that another program holds. Where the desktop binds the shortcut (a
// Wayland session), the field stays live and ShortcutHelp under it says how to bind it there.
// A shortcut is checked as it is pressed: one that cannot be a global shortcut is refused at
// once, and Save refuses it until another is chosen.
class DesktopSettingsSection : public QObject {
public:
    DesktopSettingsSection(MainWindow& gui, bool czech, QFormLayout* form, QWidget* dialog);

    // Puts the fields into the settings that the dialog saves.
    void Fill(Settings& settings) const;
    // Once they are saved, takes them into use. False when the user must see something first
    // (the shortcut cannot be had); the reason is then shown in the section.
    bool Apply();
    // The field of `key`, or null when it is not one of this section's.
    QWidget* Field(SettingKey key) const;
    // Why the shortcut as entered cannot be saved; empty when it can.
    Error Refusal() const;

private:
    DesktopSettings chosen() const;
    void shortcutChosen(const QKeySequence& keys);
    // Refuses at once what cannot be a global shortcut, and forgets an earlier refusal.
    void check(const QKeySequence& keys);
    void showProblems();
    // Why the fields that are off are off, as this session has it.
    const texts::Pair& unavailableText() const;

    MainWindow& gui_;
    bool czech_;
    QKeySequenceEdit* shortcut_ = nullptr;
    QCheckBox* typing_ = nullptr;
    QCheckBox* terminalEnter_ = nullptr;
    QCheckBox* history_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QLabel* status_ = nullptr;
    ShortcutHelp* help_ = nullptr;  // only where the desktop binds the shortcut
    Error refusal_;                 // the shortcut as pressed, refused
    bool edited_ = false;           // the shortcut was changed since the window last took one
};

}  // namespace parlova
