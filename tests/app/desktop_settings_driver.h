#pragma once

// The Settings dialog's shortcut, typing and history fields, driven as a user drives them: the
// dialog opened from the menu, boxes clicked, keys pressed in the shortcut field, Save.

#include <QCheckBox>
#include <QFrame>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include "app/dialog_window.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/texts.h"
#include "app/widgets.h"

namespace parlova::testing {

// For one window: a new one (after a restart) needs a driver of its own.
class DesktopSettingsDriver {
public:
    explicit DesktopSettingsDriver(MainWindow& window) : window_(window) {}

    // The open dialog, or nullptr.
    QFrame* Dialog() const {
        for (auto* overlay : window_.findChildren<DialogWindow*>()) {
            if (overlay->isVisible()) {
                return overlay->Dialog();
            }
        }
        return nullptr;
    }
    // Menu, then Settings…; false if the dialog did not come.
    bool Open() {
        QTest::mouseClick(window_.findChild<QPushButton*>("MenuBtn"), Qt::LeftButton);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return false;
        }
        for (QAction* a : menu->actions()) {
            if (a->text() == texts::kSettings.Pick(window_.State().IsCzech())) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            }
        }
        // Right after start-up the dialog waits for the keyring's answer.
        return QTest::qWaitFor([&] { return Dialog() != nullptr; }, 15000);
    }
    template <class W>
    W* Field(const char* name) const {
        // The buttons stand under the dialog's body, in its window.
        QFrame* dialog = Dialog();
        return dialog != nullptr ? dialog->window()->findChild<W*>(name) : nullptr;
    }
    QKeySequenceEdit* ShortcutField() const { return Field<QKeySequenceEdit>("ShortcutEdit"); }
    // Presses `key` with `modifiers` in the shortcut field, as a user records a new shortcut.
    void PressShortcut(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeySequenceEdit* edit = ShortcutField();
        edit->setFocus();
        QTest::keyClick(edit, key, modifiers);
    }
    // Empties the shortcut field with its clear button: no shortcut.
    void ClearShortcut() {
        auto* clear = ShortcutField()->findChild<QToolButton*>();
        if (clear == nullptr || !clear->isVisible()) {
            ShortcutField()->clear();  // the button shows only over a field that holds keys
            return;
        }
        QTest::mouseClick(clear, Qt::LeftButton);
    }
    void SetChecked(const char* name, bool on) {
        auto* box = Field<QCheckBox>(name);
        if (box != nullptr && box->isChecked() != on) {
            // On the box itself: a click right of a short label is no click on the button.
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
        }
    }
    std::string Status() const {
        auto* label = Field<QLabel>("DesktopStatus");
        return label != nullptr && label->isVisible() ? label->text().toStdString() : "";
    }
    // Save; true once the dialog has gone, false if it stays (to say why).
    bool Save() {
        QTest::mouseClick(Field<QPushButton>("SaveBtn"), Qt::LeftButton);
        return QTest::qWaitFor(
                   [&] {
                       auto* cancel = Field<QPushButton>("CancelBtn");
                       return Dialog() == nullptr ||
                              (cancel != nullptr &&
                               cancel->text() == Q(texts::kClose.Pick(window_.State().IsCzech())));
                   },
                   15000) &&
               Dialog() == nullptr;
    }
    void Close() {
        if (auto* cancel = Field<QPushButton>("CancelBtn")) {
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

private:
    MainWindow& window_;
};

}  // namespace parlova::testing
