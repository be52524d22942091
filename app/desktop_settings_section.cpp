#include "app/desktop_settings_section.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include "app/desktop_settings.h"
#include "app/error_texts.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/shortcut_help.h"
#include "app/shortcut_texts.h"
#include "app/widgets.h"
#include "desktop/desktop.h"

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
        // The field tells of a new sequence only once it stops waiting for more keys; what it
        // shows changes with each key, and so does the check.
        QObject::connect(line, &QLineEdit::textChanged, this, [this] {
            const QKeySequence keys = shortcut_->keySequence();
            check(keys.isEmpty() ? keys : QKeySequence(keys[0]));
        });
    }
    QObject::connect(shortcut_, &QKeySequenceEdit::keySequenceChanged, this,
                     &DesktopSettingsSection::shortcutChosen);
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

    // What the session cannot do stays as saved, but cannot be changed here, and says why.
    // Where the desktop binds the shortcut, the field chooses the keys the help binds.
    const bool available = gui_.DesktopUnavailable().empty();
    const bool bindsElsewhere = gui_.ShortcutBoundByDesktop();
    const bool typingOn = available && gui_.TypingUnavailable().empty();
    const QString why = Q(unavailableText().Pick(czech));
    for (QWidget* field : {static_cast<QWidget*>(shortcut_), static_cast<QWidget*>(typing_),
                           static_cast<QWidget*>(terminalEnter_)}) {
        const bool on = field == shortcut_ ? available || bindsElsewhere : typingOn;
        field->setEnabled(on);
        SetFieldNote(field, on ? QString() : why);
    }

    form->addRow(SectionHeading(Q(texts::kDesktopHeading.Pick(czech)), "DesktopHeading"));
    form->addRow(Q(texts::kShortcutLabel.Pick(czech)), shortcut_);
    if (bindsElsewhere) {
        help_ = new ShortcutHelp(gui_.KindOfDesktop(), czech,
                                 QCoreApplication::applicationFilePath().toStdString(),
                                 shortcut_->keySequence(), form, dialog);
    }
    form->addRow(QString(), typing_);
    form->addRow(QString(), terminalEnter_);
    form->addRow(QString(), history_);
    form->addRow(QString(), sound_);
    form->addRow(status_);
    if (const Error err = gui_.ShortcutError()) {
        MarkRefused(shortcut_, WordSettingsError(err, czech_).sentence);
    }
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
    edited_ = false;
    if (shortcutErr) {
        MarkRefused(shortcut_, WordSettingsError(shortcutErr, czech_).sentence);
    }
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

void DesktopSettingsSection::shortcutChosen(const QKeySequence& keys) {
    // A global shortcut is one combination: the field would otherwise wait for up to four.
    if (keys.count() > 1) {
        shortcut_->setKeySequence(QKeySequence(keys[0]));  // comes back here with the one
        return;
    }
    check(keys);
}

void DesktopSettingsSection::check(const QKeySequence& keys) {
    edited_ = true;
    refusal_ = CheckShortcut(keys);
    MarkRefused(shortcut_, refusal_ ? WordSettingsError(refusal_, czech_).sentence : QString());
    if (help_ != nullptr) {
        help_->KeysChanged(keys);
    }
    showProblems();
}

const texts::Pair& DesktopSettingsSection::unavailableText() const {
    // A Wayland session without a virtual keyboard still binds the shortcut in the desktop.
    return DesktopBindsShortcut(gui_.KindOfDesktop()) ? texts::kTypingUnavailable
                                                      : texts::kDesktopNeedsX11;
}

Error DesktopSettingsSection::Refusal() const {
    return shortcut_->isEnabled() ? refusal_ : Error{};
}

void DesktopSettingsSection::showProblems() {
    // Each line in the language of the dialog; the libraries' own words are the tooltip.
    QStringList lines;
    QStringList details;
    auto add = [&](const QString& line, const std::string& detail) {
        lines << line;
        if (!detail.empty()) {
            details << Q(detail);
        }
    };
    if (refusal_) {
        const ErrorWording wording = WordSettingsError(refusal_, czech_);
        add(wording.sentence, refusal_.message);
    }
    if (const std::string why = gui_.DesktopUnavailable(); !why.empty()) {
        add(Q(unavailableText().Pick(czech_)), why);
    }
    if (const std::string why = gui_.DesktopSettingsProblem(); !why.empty()) {
        add(Q(texts::kSettingNotUnderstood.Pick(czech_)), why);
    }
    // About the shortcut the window holds now: said until the user picks another.
    if (const Error err = gui_.ShortcutError(); err && !edited_) {
        add(WordSettingsError(err, czech_).sentence, err.message);
    }
    if (const std::string why = gui_.TypingProblem(); !why.empty()) {
        add(Q(texts::kLastTypingFailed.Pick(czech_)), why);
    }
    if (const std::string why = gui_.HistoryProblem(); !why.empty()) {
        add(Q(texts::kHistoryNotKeptNow.Pick(czech_)), why);
    }
    status_->setText(lines.join(QLatin1Char('\n')));
    status_->setToolTip(details.join(QLatin1Char('\n')));
    status_->setVisible(!lines.isEmpty());
}

}  // namespace parlova
