#pragma once

#include <QObject>
#include <QString>
#include <utility>
#include <vector>

#include "config/settings.h"

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace parlova {

class AppSettings;
class ConnectionCheck;
class DesktopSettingsSection;
class MainWindow;
class DialogWindow;
class OfflineSettingsSection;
class TextSettingsSection;
struct ErrorWording;
struct SaveOutcome;
struct SpeechValues;

// The Settings dialog: which speech service, its key, endpoint, model and CA file, with a Test
// that tries the values as entered; the finished text's options (TextSettingsSection); the
// shortcut, typing and history (DesktopSettingsSection). Save writes them all with one
// SaveSettings and the key into the keyring. A value that cannot be kept marks its field and
// the status names it; a parlova.conf with damaged lines is replaced only once the user agrees.
// It lives as long as its dialog window.
class SettingsDialog : public QObject {
    Q_OBJECT
public:
    // Shows the dialog, modal to `window`. The settings must know their keys
    // (AppSettings::KeysKnown). `check` runs the Test.
    static void Show(MainWindow& window, AppSettings& settings, ConnectionCheck& check);

private:
    SettingsDialog(MainWindow& window, AppSettings& settings, ConnectionCheck& check,
                   QFrame* dialog);
    // Adds the widgets to `dialog`; returns the row of buttons under it.
    QHBoxLayout* build(QFrame* dialog);
    // A lock beside `field`, hidden until the environment sets its value.
    QLabel* lockOf(QWidget* field);
    void lockFromEnvironment();
    SpeechValues values() const;
    QWidget* field(SettingKey key) const;

    void test();
    void save();
    void saved(const SaveOutcome& outcome);
    // Marks `at` and says why nothing was saved.
    void refuse(QWidget* at, const ErrorWording& wording);
    void askToReplace(const Error& damage);
    // The status line, with `details` (a library's own words) as its tooltip.
    void showStatus(const QString& text, const QString& details = {});
    // "Not saved: " and the sentence, with the details as the tooltip.
    void notSaved(const ErrorWording& wording);

    MainWindow& window_;
    AppSettings& settings_;
    ConnectionCheck& check_;
    const bool czech_;
    const Settings loaded_;  // as the dialog opened

    QComboBox* service_ = nullptr;
    int shownService_ = 0;  // the service shown at opening
    QLineEdit* key_ = nullptr;
    QLineEdit* endpoint_ = nullptr;
    QLineEdit* model_ = nullptr;
    QLineEdit* caFile_ = nullptr;
    QLabel* envNote_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* replaceRow_ = nullptr;  // the question whether a damaged file may be replaced
    QWidget* keyringRow_ = nullptr;  // the question whether a key may last for this run only
    std::vector<std::pair<QWidget*, QLabel*>> locks_;  // each field's lock
    QPushButton* testBtn_ = nullptr;
    QPushButton* saveBtn_ = nullptr;
    QPushButton* cancelBtn_ = nullptr;
    TextSettingsSection* text_ = nullptr;
    OfflineSettingsSection* offline_ = nullptr;  // only where the recogniser is built in
    DesktopSettingsSection* desktop_ = nullptr;
    DialogWindow* dialog_ = nullptr;
    bool replaceAgreed_ = false;
    bool thisRunAgreed_ = false;
};

}  // namespace parlova
