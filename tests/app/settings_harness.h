#pragma once

// Shared by the tests of the Settings dialog: a config folder of the test's own, the dialog
// opened from the menu as a user does, and its fields.

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_settings.h"
#include "app/texts.h"
#include "app/widgets.h"
#include "tests/app/window_harness.h"

namespace parlova::testing {

// A fresh configuration folder and no speech settings in the environment. Call before any
// thread of the test starts.
inline std::filesystem::path FreshConfigHome() {
    std::string dir = (std::filesystem::temp_directory_path() / "parlova-settings-XXXXXX").string();
    const std::filesystem::path home = ::mkdtemp(dir.data()) ? dir : "/nonexistent";
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    for (const char* name : {"PARLOVA_SERVICE", "PARLOVA_API_KEY", "PARLOVA_ENDPOINT",
                             "PARLOVA_MODEL", "PARLOVA_CA_FILE"}) {
        ::unsetenv(name);
    }
    return home;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SettingsTest : public WindowTest {
protected:
    std::filesystem::path ConfPath() { return configHome_ / "parlova" / "parlova.conf"; }

    QFrame* Dialog() {
        for (auto* overlay : window()->findChildren<DialogWindow*>()) {
            if (overlay->isVisible()) {
                return overlay->Dialog();
            }
        }
        return nullptr;
    }
    // Menu, then Settings…, the way a user gets there.
    QFrame* OpenSettings() {
        Click(ui().MenuBtn());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return nullptr;
        }
        for (QAction* a : menu->actions()) {
            if (a->text() == texts::kSettings.Pick(window()->State().IsCzech())) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            }
        }
        QApplication::processEvents();
        // Right after start-up the dialog waits for the keyring's answer.
        if (!QTest::qWaitFor([&] { return Dialog() != nullptr; }, 15000)) {
            return nullptr;
        }
        // A desktop activates the dialog; the offscreen platform leaves that to us.
        QApplication::setActiveWindow(Dialog()->window());
        return Dialog();
    }
    template <class W>
    W* Field(const char* name) {
        // The buttons stand under the dialog's body, in its window.
        QFrame* dialog = Dialog();
        return dialog ? dialog->window()->findChild<W*>(name) : nullptr;
    }
    // Replaces a line edit's text by typing, as a user does.
    void Type(const char* field, const QString& text) {
        auto* edit = Field<QLineEdit>(field);
        ASSERT_NE(edit, nullptr) << field;
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // Chooses the service saved as `id` ("openai"); the list shows its readable name.
    void ChooseService(const QString& id) {
        auto* combo = Field<QComboBox>("ServiceCombo");
        ASSERT_NE(combo, nullptr);
        combo->setFocus();
        // Keyboard selection, as a user without a mouse would.
        QTest::keyClick(combo, Qt::Key_Home);
        while (combo->currentData().toString() != id &&
               combo->currentIndex() < combo->count() - 1) {
            QTest::keyClick(combo, Qt::Key_Down);
        }
        ASSERT_EQ(combo->currentData().toString(), id);
    }
    void Press(const char* button) {
        auto* b = Field<QPushButton>(button);
        ASSERT_NE(b, nullptr) << button;
        Click(b);
    }
    QString Status() {
        auto* label = Field<QLabel>("SettingsStatus");
        return label ? label->text() : QString();
    }
    bool StatusBecomes(const QString& want) {
        return QTest::qWaitFor([&] { return Status() == want; }, 15000);
    }
    // Save, and wait until the dialog has gone (or has said why it stays).
    void SaveAndWaitForClose() {
        Press("SaveBtn");
        ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog() == nullptr; }, 15000)) << Str(Status());
    }

    std::filesystem::path configHome_;
};

}  // namespace parlova::testing
