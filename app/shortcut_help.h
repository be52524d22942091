#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <string>

#include "common/error.h"
#include "desktop/desktop.h"

class QFormLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace parlova {

// The help under the Settings dialog's shortcut field where the desktop, not Parlova, holds the
// shortcut (DesktopBindsShortcut: a Wayland session): how to bind this program's
// `/path/to/parlova --toggle` there. GNOME gets a button that adds Parlova to its keyboard
// shortcuts on the shortcut chosen above, and removes it again; KDE the way through System
// Settings; sway the bindsym line for the shortcut chosen above, with a button that copies it;
// any other desktop one sentence. Its rows join the dialog's form right where it is made, and
// it lives as long as the dialog (its parent).
class ShortcutHelp : public QObject {
public:
    // `program` is this program's absolute path (QCoreApplication::applicationFilePath).
    ShortcutHelp(DesktopKind kind, bool czech, std::string program, const QKeySequence& keys,
                 QFormLayout* form, QWidget* dialog);

    // The shortcut chosen in the field above changed (it may be none, or one refused).
    void KeysChanged(const QKeySequence& keys);

private:
    void showGnome(const GnomeShortcut& found);
    void toggleGnome();
    void addSway();
    void showSway();
    // One sentence in the dialog's language for a refused shortcut or a failed change; the
    // library's English goes to the tooltip.
    void say(const QString& sentence, const std::string& details = {});
    QString refusal(const Error& err, const char* desktop) const;

    DesktopKind kind_;
    bool czech_;
    std::string program_;
    QKeySequence keys_;
    QFormLayout* form_ = nullptr;
    QPushButton* button_ = nullptr;  // GNOME's Add or Remove, sway's Copy
    QLabel* line_ = nullptr;         // sway's bindsym line
    QLabel* status_ = nullptr;       // what came of the button, or why it cannot work
    bool added_ = false;             // Parlova is in GNOME's shortcuts
};

}  // namespace parlova
