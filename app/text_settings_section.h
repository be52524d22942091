#pragma once

#include <QObject>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace parlova {

struct Settings;
enum class SettingKey;

// The Settings dialog's part for the finished text: the Czech no-break spaces and the personal
// word list (replacements.txt), as loaded with the dialog. Its widgets join `box`, and it lives
// as long as the dialog (its parent). The list's bad lines are reported by number under the
// editor as it is typed; they are saved as typed and skipped when the list is read, so nothing
// the user wrote is lost.
class TextSettingsSection : public QObject {
public:
    TextSettingsSection(const Settings& loaded, bool czech, QBoxLayout* box, QWidget* dialog);

    // Puts the fields into the settings that the dialog saves. A list left untouched stays as
    // it is: a file in another encoding is not turned into replacement characters, and one that
    // could not be read keeps no one from saving the rest.
    void Fill(Settings& settings) const;
    // The field of `key`, or null when it is not one of this section's.
    QWidget* Field(SettingKey key) const;

private:
    bool czech_;
    QCheckBox* nbsp_ = nullptr;
    QPlainTextEdit* words_ = nullptr;
    QLabel* problems_ = nullptr;
};

}  // namespace parlova
