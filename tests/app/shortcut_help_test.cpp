// The help under the Settings dialog's shortcut field where the desktop, not Parlova, holds the
// shortcut: each desktop's own in both languages, GNOME's button adding and removing Parlova's
// entry through real GSettings (kept in a keyfile of this program's own, never the user's), and
// sway's line following the field. The session is a recording desktop that says which kind it
// stands for.

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QKeySequenceEdit>
#include <QMap>
#include <functional>

#include "app/desktop_settings.h"
#include "app/shortcut_texts.h"
#include "desktop/desktop.h"
#include "tests/app/memory_keyring.h"
#include "tests/app/mnemonics.h"
#include "tests/app/settings_harness.h"
#include "tests/dictation/fed_source.h"
#include "tests/support/desktop/gnome_settings.h"
#include "tests/support/desktop/recording_desktop.h"

namespace parlova::testing {
namespace {

namespace fs = std::filesystem;
namespace gs = gnome_settings;

const fs::path kSettingsHome = gs::UseKeyfileSettings();

const std::string kFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
const std::string kOurPath = kFolder + "parlova/";
const gs::Entry kTerminal{kFolder + "custom0/", "Terminal", "gnome-terminal", "<Super>t"};

std::string Program() {
    return QCoreApplication::applicationFilePath().toStdString();
}
QString Command() {
    return Q(ToggleCommand(Program()));
}

class ShortcutHelpDialog : public SettingsTest {
protected:
    void SetUp() override {
        configHome_ = FreshConfigHome();
        if (!gs::WithoutSchemas()) {
            gs::Clear({kOurPath, kTerminal.path});
        }
    }
    void TearDown() override {
        WindowTest::TearDown();
        fs::remove_all(configHome_);
        if (!gs::WithoutSchemas()) {
            gs::Clear({kOurPath, kTerminal.path});
        }
    }
    // A fresh window on a session of `kind`, and its Settings dialog open.
    void OpenOn(DesktopKind kind, bool english, std::string unavailable = {}) {
        WindowTest::TearDown();
        auto desktop = std::make_unique<RecordingDesktop>();
        desktop->kind = kind;
        desktop->unavailable = std::move(unavailable);
        desktop_ = desktop.get();
        Open(std::make_unique<FedSource>(), std::make_unique<MemoryKeyring>(), std::move(desktop));
        if (english) {
            Click(ui().LangToggle());
        }
        ASSERT_NE(OpenSettings(), nullptr);
        czech_ = !english;
    }
    void CloseSettings() {
        Press("CancelBtn");
        ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog() == nullptr; }, 15000));
    }
    QString Pick(const texts::Pair& text) const { return Q(text.Pick(czech_)); }
    QString HelpStatus() {
        auto* label = Field<QLabel>("ShortcutHelpStatus");
        return label != nullptr && label->isVisible() ? label->text() : QString();
    }
    // Presses the keys in the shortcut field, then moves on to the next field, which ends the
    // recording (the field would otherwise wait for more combinations).
    void PressShortcut(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        auto* edit = Field<QKeySequenceEdit>("ShortcutEdit");
        edit->setFocus();
        QTest::keyClick(edit, key, modifiers);
        Field<QCheckBox>("HistoryCheck")->setFocus();
    }
    QPushButton* GnomeButton() { return Field<QPushButton>("GnomeShortcutBtn"); }

    RecordingDesktop* desktop_ = nullptr;  // the shell's
    bool czech_ = true;
};

TEST_F(ShortcutHelpDialog, EachDesktopShowsItsOwnHelpInBothLanguages) {
    struct Case {
        const char* what;
        DesktopKind kind;
        const texts::Pair* help;   // none: no help at all
        const char* button;        // the help's button, if it has one
        const texts::Pair* label;  // and its text
    };
    const Case cases[] = {
        {"X11", DesktopKind::X11, nullptr, nullptr, nullptr},
        {"GNOME", DesktopKind::Gnome, &texts::kGnomeHelp, "GnomeShortcutBtn", &texts::kGnomeAdd},
        {"KDE", DesktopKind::Kde, &texts::kKdeHelp, nullptr, nullptr},
        {"sway", DesktopKind::Sway, &texts::kSwayHelp, "CopySwayLineBtn", &texts::kCopyLine},
        {"another Wayland desktop", DesktopKind::OtherWayland, &texts::kOtherWaylandHelp, nullptr,
         nullptr},
    };
    for (const bool english : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (english ? ", English" : ", Czech"));
            OpenOn(c.kind, english);
            auto* text = Field<QLabel>("ShortcutHelpText");
            auto* shortcut = Field<QKeySequenceEdit>("ShortcutEdit");
            EXPECT_TRUE(shortcut->isEnabled());
            // Every button of the dialog has a mnemonic of its own, the help's included.
            EXPECT_TRUE(UniqueMnemonics(ButtonTexts(Dialog()->window())));
            if (c.help == nullptr) {
                EXPECT_EQ(text, nullptr);
                CloseSettings();
                continue;
            }
            ASSERT_NE(text, nullptr);
            EXPECT_TRUE(text->isVisible());
            // Right under the shortcut field.
            QFormLayout* form = nullptr;
            for (auto* layout : Dialog()->findChildren<QFormLayout*>()) {
                form = layout->indexOf(shortcut) >= 0 ? layout : form;
            }
            ASSERT_NE(form, nullptr);
            int fieldRow = -1;
            int helpRow = -1;
            QFormLayout::ItemRole role{};
            form->getWidgetPosition(shortcut, &fieldRow, &role);
            form->getWidgetPosition(text, &helpRow, &role);
            EXPECT_EQ(helpRow, fieldRow + 1);
            // Its whole text shows: the form gives it the height it needs at its width.
            EXPECT_GE(text->height(), text->heightForWidth(text->width()));

            QString expected = Pick(*c.help);
            if (expected.contains(QStringLiteral("%1"))) {
                expected = expected.arg(Command());
            }
            EXPECT_EQ(text->text(), expected);
            EXPECT_TRUE(text->wordWrap());
            EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
            if (c.button != nullptr) {
                auto* button = Field<QPushButton>(c.button);
                ASSERT_NE(button, nullptr);
                EXPECT_EQ(button->text(), Pick(*c.label));
                EXPECT_TRUE(button->isEnabled());
            }
            if (c.kind == DesktopKind::Sway) {
                auto* line = Field<QLabel>("SwayLine");
                EXPECT_EQ(line->text(), "bindsym Ctrl+Alt+space exec " + Command());
                EXPECT_EQ(line->accessibleDescription(), Pick(texts::kSwayLineName));
                EXPECT_GE(line->height(), line->heightForWidth(line->width()));
                EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByKeyboard);
            }
            EXPECT_EQ(HelpStatus(), QString()) << Str(HelpStatus());
            CloseSettings();
        }
    }
}

// GNOME without a virtual keyboard for typing, as its session is: the shortcut field stays
// live, the button adds Parlova's entry beside another program's and takes only it away, and
// Save keeps the shortcut without Parlova trying to take it.
TEST_F(ShortcutHelpDialog, GnomeButtonAddsAndRemovesOnlyParlovasEntry) {
    gs::Write(kTerminal);
    gs::SetList({kTerminal.path});
    OpenOn(DesktopKind::Gnome, false, "the compositor offers no zwp_virtual_keyboard_manager_v1");
    auto* typing = Field<QCheckBox>("TypingCheck");
    EXPECT_FALSE(typing->isEnabled());
    EXPECT_EQ(typing->toolTip(), Pick(texts::kTypingUnavailable));
    EXPECT_EQ(Field<QLabel>("DesktopStatus")->text(), Pick(texts::kTypingUnavailable));

    Click(GnomeButton());
    const std::vector<std::string> both{kTerminal.path, kOurPath};
    EXPECT_EQ(gs::List(), both);
    EXPECT_EQ(gs::Read(kOurPath),
              (gs::Entry{kOurPath, "Parlova", Str(Command()), "<Control><Alt>space"}));
    EXPECT_EQ(GnomeButton()->text(), Pick(texts::kGnomeRemove));
    EXPECT_EQ(HelpStatus(), Pick(texts::kGnomeAdded).arg("<Control><Alt>space"));

    Click(GnomeButton());
    EXPECT_EQ(gs::List(), std::vector<std::string>{kTerminal.path});
    EXPECT_EQ(gs::Read(kTerminal.path), kTerminal);
    EXPECT_FALSE(gs::HoldsValues(kOurPath));
    EXPECT_EQ(GnomeButton()->text(), Pick(texts::kGnomeAdd));
    EXPECT_EQ(HelpStatus(), Pick(texts::kGnomeRemoved));

    // The keys chosen in the field are the ones GNOME gets; the dialog reads GNOME's state anew.
    PressShortcut(Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    Click(GnomeButton());
    EXPECT_EQ(gs::Read(kOurPath).binding, "<Control><Shift>F5");
    CloseSettings();
    ASSERT_NE(OpenSettings(), nullptr);
    EXPECT_EQ(GnomeButton()->text(), Pick(texts::kGnomeRemove));
    EXPECT_EQ(HelpStatus(), Pick(texts::kGnomeAdded).arg("<Control><Shift>F5"));
    Click(GnomeButton());
    EXPECT_EQ(gs::List(), std::vector<std::string>{kTerminal.path});

    // No shortcut chosen: nothing to bind, and nothing written.
    Field<QKeySequenceEdit>("ShortcutEdit")->clear();
    Click(GnomeButton());
    EXPECT_EQ(HelpStatus(), Pick(texts::kChooseShortcutFirst));
    EXPECT_EQ(gs::List(), std::vector<std::string>{kTerminal.path});
    EXPECT_FALSE(gs::HoldsValues(kOurPath));

    PressShortcut(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(HelpStatus(), QString()) << "the refusal was about no keys";
    SaveAndWaitForClose();
    EXPECT_NE(ReadFile(ConfPath()).find("shortcut=Ctrl+Alt+K\n"), std::string::npos);
    EXPECT_EQ(window()->CurrentDesktopSettings().shortcut, "Ctrl+Alt+K");
    EXPECT_EQ(desktop_->shortcut, "") << "GNOME holds the shortcut, Parlova takes nothing";
}

// A shortcut GNOME cannot be given is refused in the dialog's language, and nothing is written.
TEST_F(ShortcutHelpDialog, GnomeRefusalsAreSaidInTheDialogsLanguage) {
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Czech");
        OpenOn(DesktopKind::Gnome, english);
        PressShortcut(Qt::Key_VolumeUp, Qt::ControlModifier | Qt::AltModifier);
        Click(GnomeButton());
        EXPECT_EQ(HelpStatus(), Pick(texts::kCannotWriteShortcut).arg("GNOME"));
        EXPECT_NE(Str(Field<QLabel>("ShortcutHelpStatus")->toolTip()).find("cannot name"),
                  std::string::npos);
        PressShortcut(Qt::Key_A, {});
        Click(GnomeButton());
        EXPECT_EQ(HelpStatus(), Pick(texts::kBadShortcut));
        EXPECT_EQ(GnomeButton()->text(), Pick(texts::kGnomeAdd));
        EXPECT_EQ(gs::List(), std::vector<std::string>{});
        EXPECT_FALSE(gs::HoldsValues(kOurPath));
        CloseSettings();
    }
}

// sway's line follows the field as it is pressed, and the button copies exactly it.
TEST_F(ShortcutHelpDialog, SwayLineFollowsTheShortcutAndIsCopied) {
    OpenOn(DesktopKind::Sway, true);
    auto* line = Field<QLabel>("SwayLine");
    auto* copy = Field<QPushButton>("CopySwayLineBtn");
    PressShortcut(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(line->text(), "bindsym Ctrl+Shift+k exec " + Command());
    Click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), line->text());
    EXPECT_EQ(HelpStatus(), Pick(texts::kCopied));
    PressShortcut(Qt::Key_F12, Qt::MetaModifier);
    EXPECT_EQ(line->text(), "bindsym Mod4+F12 exec " + Command());
    EXPECT_EQ(HelpStatus(), QString());

    struct Case {
        const char* what;
        std::function<void()> choose;
        QString says;
    } cases[] = {
        {"a key sway has no name for from Parlova",
         [&] { PressShortcut(Qt::Key_VolumeUp, Qt::ControlModifier | Qt::AltModifier); },
         Pick(texts::kCannotWriteShortcut).arg("sway")},
        {"a plain letter", [&] { PressShortcut(Qt::Key_A, {}); }, Pick(texts::kBadShortcut)},
        {"none", [&] { Field<QKeySequenceEdit>("ShortcutEdit")->clear(); },
         Pick(texts::kChooseShortcutFirst)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.choose();
        EXPECT_FALSE(line->isVisible());
        EXPECT_FALSE(copy->isEnabled());
        EXPECT_EQ(HelpStatus(), c.says);
    }
    PressShortcut(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(copy->isEnabled());
    SaveAndWaitForClose();
    EXPECT_EQ(desktop_->shortcut, "") << "sway holds the shortcut, Parlova takes nothing";
}

// Without GNOME's schema (GLib would end the process at the first GSettings object made from
// it): the button is off and says why, in both languages, and the rest of the dialog works.
TEST_F(ShortcutHelpDialog, WithoutGnomesSchemaTheButtonIsOffAndSaysWhy) {
    if (!gs::WithoutSchemas()) {
        ASSERT_EQ(gs::RunAloneWithoutSchemas(), 0);
        return;
    }
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Czech");
        OpenOn(DesktopKind::Gnome, english);
        EXPECT_FALSE(GnomeButton()->isEnabled());
        EXPECT_EQ(GnomeButton()->toolTip(), Pick(texts::kGnomeMissing));
        EXPECT_EQ(HelpStatus(), Pick(texts::kGnomeMissing));
        const std::string details = Str(Field<QLabel>("ShortcutHelpStatus")->toolTip());
        EXPECT_NE(details.find("org.gnome.settings-daemon.plugins.media-keys"), std::string::npos)
            << details;
        PressShortcut(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(HelpStatus(), Pick(texts::kGnomeMissing)) << "it still says why";
        SaveAndWaitForClose();
    }
    EXPECT_FALSE(fs::exists(gs::Keyfile()));
}

}  // namespace
}  // namespace parlova::testing
