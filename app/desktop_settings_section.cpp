#include "app/desktop_settings_section.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include "app/desktop_settings.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/texts.h"
#include "app/widgets.h"

namespace parlova {

DesktopSettingsSection::DesktopSettingsSection(MainWindow& gui, bool czech, QFormLayout* form,
                                               QWidget* dialog)
    : QObject(dialog), gui_(gui), czech_(czech) {
    const DesktopSettings& current = gui_.CurrentDesktopSettings();

    shortcut_ = new QKeySequenceEdit(
        QKeySequence::fromString(Q(current.shortcut), QKeySequence::PortableText));
    shortcut_->setObjectName(QStringLiteral("ShortcutEdit"));
    // Emptied with its clear button, the field means no shortcut, and says so.
    shortcut_->setClearButtonEnabled(true);
    if (auto* line = shortcut_->findChild<QLineEdit*>()) {
        line->setPlaceholderText(Q(texts::kNoShortcut.Pick(czech)));
    }
    // A global shortcut is one combination: the field would otherwise wait for up to four.
    QObject::connect(shortcut_, &QKeySequenceEdit::keySequenceChanged, this,
                     [edit = shortcut_](const QKeySequence& keys) {
                         if (keys.count() > 1) {
                             edit->setKeySequence(QKeySequence(keys[0]));
                         }
                     });
    typing_ = new QCheckBox(Q(texts::kTypingCheck.Pick(czech)));
    typing_->setObjectName(QStringLiteral("TypingCheck"));
    typing_->setChecked(current.typing);
    terminalEnter_ = new QCheckBox(Q(texts::kTerminalEnterCheck.Pick(czech)));
    terminalEnter_->setObjectName(QStringLiteral("TerminalEnterCheck"));
    terminalEnter_->setChecked(current.terminalEnter);
    history_ = new QCheckBox(Q(texts::kHistoryCheck.Pick(czech)));
    history_->setObjectName(QStringLiteral("HistoryCheck"));
    history_->setChecked(current.history);
    sound_ = new QCheckBox(Q(texts::kSoundCheck.Pick(czech)));
    sound_->setObjectName(QStringLiteral("SoundCheck"));
    sound_->setChecked(current.sound);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("DesktopStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // What the session cannot do stays as saved, but cannot be changed here.
    const bool available = gui_.DesktopUnavailable().empty();
    shortcut_->setEnabled(available);
    typing_->setEnabled(available);
    terminalEnter_->setEnabled(available);

    form->addRow(SectionHeading(Q(texts::kDesktopHeading.Pick(czech)), "DesktopHeading"));
    form->addRow(Q(texts::kShortcutLabel.Pick(czech)), shortcut_);
    form->addRow(QString(), typing_);
    form->addRow(QString(), terminalEnter_);
    form->addRow(QString(), history_);
    form->addRow(QString(), sound_);
    form->addRow(status_);
    showProblems();
}

DesktopSettings DesktopSettingsSection::chosen() const {
    DesktopSettings chosen;
    chosen.shortcut = shortcut_->keySequence().toString(QKeySequence::PortableText).toStdString();
    chosen.typing = typing_->isChecked();
    chosen.history = history_->isChecked();
    chosen.terminalEnter = terminalEnter_->isChecked();
    chosen.sound = sound_->isChecked();
    // Not in the dialog: the list stays as the file has it.
    chosen.terminals = gui_.CurrentDesktopSettings().terminals;
    return chosen;
}

void DesktopSettingsSection::Fill(Settings& settings) const {
    const DesktopSettings fields = chosen();
    settings.shortcut.value = fields.shortcut.empty() ? kNoShortcut : fields.shortcut;
    settings.typing.value = fields.typing;
    settings.history.value = fields.history;
    settings.terminalEnter.value = fields.terminalEnter;
    settings.sound.value = fields.sound;
}

bool DesktopSettingsSection::Apply() {
    // The file now says what the user meant, whatever it held before.
    const Error shortcutErr = gui_.ApplyDesktopSettings(chosen());
    showProblems();
    return !shortcutErr;
}

QWidget* DesktopSettingsSection::Field(SettingKey key) const {
    switch (key) {
        case SettingKey::Shortcut:
            return shortcut_;
        case SettingKey::Typing:
            return typing_;
        case SettingKey::History:
            return history_;
        case SettingKey::TerminalEnter:
            return terminalEnter_;
        case SettingKey::Sound:
            return sound_;
        default:
            return nullptr;
    }
}

void DesktopSettingsSection::showProblems(const QString& first) {
    QStringList lines;
    if (!first.isEmpty()) {
        lines << first;
    }
    if (const std::string why = gui_.DesktopUnavailable(); !why.empty()) {
        lines << Q(texts::kDesktopUnavailable.Pick(czech_)) + Q(why);
    }
    if (const std::string why = gui_.DesktopSettingsProblem(); !why.empty()) {
        lines << Q(texts::kSettingNotUnderstood.Pick(czech_)) + Q(why);
    }
    if (const std::string why = gui_.ShortcutProblem(); !why.empty()) {
        lines << Q(why);
    }
    if (const std::string why = gui_.TypingProblem(); !why.empty()) {
        lines << Q(texts::kTypingFailed.Pick(czech_)) + Q(why);
    }
    if (const std::string why = gui_.HistoryProblem(); !why.empty()) {
        lines << Q(texts::kHistoryNotKept.Pick(czech_)) + Q(why);
    }
    status_->setText(lines.join(QLatin1Char('\n')));
    status_->setVisible(!lines.isEmpty());
}

}  // namespace parlova
