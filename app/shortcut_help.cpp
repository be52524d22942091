#include "app/shortcut_help.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <utility>

#include "app/error_texts.h"
#include "app/qt_text.h"
#include "app/shortcut_texts.h"
#include "app/widgets.h"

namespace parlova {

namespace {

// A paragraph of the help: plain text, wrapped, selectable with the mouse, and where it holds a
// command to copy, with the keyboard too (which also lets Tab reach it).
QLabel* paragraph(const QString& text, const char* name, bool command) {
    auto* label = Named(new QLabel(text), name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(command
                                       ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                       : Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

ShortcutHelp::ShortcutHelp(DesktopKind kind, bool czech, std::string program,
                           const QKeySequence& keys, QFormLayout* form, QWidget* dialog)
    : QObject(dialog), kind_(kind), czech_(czech), program_(std::move(program)), keys_(keys) {
    // Rows of the form of their own, each beside an empty label: the form gives a field without
    // a label the larger of its height at its width and its preferred height, which for a wrapped
    // paragraph (preferred narrow, so tall) left blank lines around it.
    auto row = [&](QWidget* widget) { form->addRow(new QLabel, widget); };
    const QString command = Q(ToggleCommand(program_));
    switch (kind_) {
        case DesktopKind::Gnome:
            row(paragraph(Q(texts::kGnomeHelp.Pick(czech)).arg(command), "ShortcutHelpText",
                          false));
            button_ = Named(new QPushButton(Q(texts::kGnomeAdd.Pick(czech))), "GnomeShortcutBtn");
            QObject::connect(button_, &QPushButton::clicked, this, [this] { toggleGnome(); });
            break;
        case DesktopKind::Kde:
            row(paragraph(Q(texts::kKdeHelp.Pick(czech)).arg(command), "ShortcutHelpText", true));
            break;
        case DesktopKind::Sway:
            row(paragraph(Q(texts::kSwayHelp.Pick(czech)), "ShortcutHelpText", false));
            addSway();
            row(line_);
            break;
        default:
            row(paragraph(Q(texts::kOtherWaylandHelp.Pick(czech)).arg(command), "ShortcutHelpText",
                          true));
            break;
    }
    if (button_ != nullptr) {
        // As wide as its text, at the start of the field column.
        auto* holder = new QWidget;
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(button_);
        line->addStretch();
        row(holder);
    }
    status_ = paragraph(QString(), "ShortcutHelpStatus", false);
    row(status_);
    form_ = form;
    form_->setRowVisible(status_, false);
    if (kind_ == DesktopKind::Gnome) {
        showGnome(FindGnomeShortcut(program_));
    } else if (kind_ == DesktopKind::Sway) {
        showSway();
    }
}

void ShortcutHelp::KeysChanged(const QKeySequence& keys) {
    keys_ = keys;
    if (kind_ == DesktopKind::Sway) {
        showSway();
    } else if (kind_ == DesktopKind::Gnome && !added_ && button_->isEnabled()) {
        say({});  // an earlier refusal was about other keys
    }
}

void ShortcutHelp::showGnome(const GnomeShortcut& found) {
    if (!found.missing.empty()) {
        button_->setEnabled(false);
        SetFieldNote(button_, Q(texts::kGnomeMissing.Pick(czech_)));
        say(Q(texts::kGnomeMissing.Pick(czech_)), found.missing);
        return;
    }
    added_ = found.added;
    button_->setText(Q((added_ ? texts::kGnomeRemove : texts::kGnomeAdd).Pick(czech_)));
    if (added_) {
        const QString keys =
            found.binding.empty() ? Q(texts::kNoShortcut.Pick(czech_)) : Q(found.binding);
        say(Q(texts::kGnomeAdded.Pick(czech_)).arg(keys));
    } else {
        say({});
    }
}

void ShortcutHelp::toggleGnome() {
    const bool removing = added_;
    const Error err = removing ? RemoveGnomeShortcut(program_) : AddGnomeShortcut(program_, keys_);
    if (err) {
        say(refusal(err, "GNOME"), err.message);
        return;
    }
    showGnome(FindGnomeShortcut(program_));
    if (removing && !added_) {
        say(Q(texts::kGnomeRemoved.Pick(czech_)));
    }
}

void ShortcutHelp::addSway() {
    line_ = paragraph(QString(), "SwayLine", true);
    // Read out as the line itself, with what it is for.
    line_->setAccessibleDescription(Q(texts::kSwayLineName.Pick(czech_)));
    line_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    button_ = Named(new QPushButton(Q(texts::kCopyLine.Pick(czech_))), "CopySwayLineBtn");
    QObject::connect(button_, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(line_->text());
        say(Q(texts::kCopied.Pick(czech_)));
    });
}

void ShortcutHelp::showSway() {
    auto [keys, err] = SwayKeys(keys_);
    line_->setVisible(!err);
    button_->setEnabled(!err);
    if (err) {
        line_->clear();
        say(refusal(err, "sway"), err.message);
        return;
    }
    line_->setText(Q("bindsym " + keys + " exec " + ToggleCommand(program_)));
    say({});
}

void ShortcutHelp::say(const QString& sentence, const std::string& details) {
    status_->setText(sentence);
    status_->setToolTip(Q(details));
    // The whole row, or its empty label would keep a gap.
    form_->setRowVisible(status_, !sentence.isEmpty());
}

QString ShortcutHelp::refusal(const Error& err, const char* desktop) const {
    if (err.cause == ErrorCause::BadSetting && err.setting == kShortcutSetting) {
        if (keys_.isEmpty()) {
            return Q(texts::kChooseShortcutFirst.Pick(czech_));
        }
        if (CheckShortcut(keys_)) {
            return WordSettingsError(err, czech_).sentence;
        }
        return Q(texts::kCannotWriteShortcut.Pick(czech_)).arg(Q(desktop));
    }
    return Q(texts::kGnomeFailed.Pick(czech_));
}

}  // namespace parlova
