// The shortcut, typing and history settings where no X server is at hand: how parlova.conf is
// read and written, and the Settings dialog on a session that offers no shortcut or typing.
// (On a real X server, tests/app/desktop_dictation_test.cpp changes the shortcut itself.)

#include "app/desktop_settings.h"

#include "tests/app/desktop_settings_driver.h"
#include "tests/app/settings_harness.h"

namespace parlova::testing {
namespace {

namespace fs = std::filesystem;

class DesktopSettingsFile : public ::testing::Test {
protected:
    void SetUp() override { home_ = FreshConfigHome(); }
    void TearDown() override { fs::remove_all(home_); }
    fs::path conf() const { return home_ / "parlova" / "parlova.conf"; }
    void write(const std::string& text) {
        fs::create_directories(conf().parent_path());
        std::ofstream(conf(), std::ios::binary) << text;
    }

    fs::path home_;
};

TEST_F(DesktopSettingsFile, ReadsEachFormAUserMightWrite) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* file;
        std::string shortcut;
        bool typing;
        bool history;
        bool terminalEnter;
        Names terminals;
        std::string problem;  // a part of the error, or "" for none
    };
    const Case cases[] = {
        {"", "Ctrl+Alt+Space", true, true, false, {}, ""},
        {"shortcut=\ntyping=\n", "Ctrl+Alt+Space", true, true, false, {}, ""},  // empty: unset
        {"shortcut=none\ntyping=off\nhistory=off\n", "", false, false, false, {}, ""},
        {"shortcut = NONE\ntyping = On\nhistory = FALSE\n", "", true, false, false, {}, ""},
        {"shortcut=ctrl+shift+f12\n", "Ctrl+Shift+F12", true, true, false, {}, ""},
        {"shortcut=Meta+D\ntyping=0\nhistory=yes\n", "Meta+D", false, true, false, {}, ""},
        {"terminal_enter=on\nterminals=kitty, MyTerm  ,,\tfoot\n", "Ctrl+Alt+Space", true, true,
         true, Names{"kitty", "MyTerm", "foot"}, ""},
        // Not understood: no shortcut rather than one the user did not mean; the rest stands.
        {"shortcut=Ctrl+Alt+Spacebar\ntyping=off\n",
         "",
         false,
         true,
         false,
         {},
         "shortcut= in CONF: \"Ctrl+Alt+Spacebar\" is not one key"},
        {"shortcut=Ctrl+A, Ctrl+B\n",
         "",
         true,
         true,
         false,
         {},
         "is not one key with its modifiers"},
        {"typing=sometimes\nhistory=off\n",
         "Ctrl+Alt+Space",
         true,
         false,
         false,
         {},
         "typing= in CONF: \"sometimes\" is neither on nor off"},
        {"terminal_enter=maybe\n",
         "Ctrl+Alt+Space",
         true,
         true,
         false,
         {},
         "terminal_enter= in CONF: \"maybe\" is neither on nor off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write(c.file);
        auto [settings, err] = LoadDesktopSettings();
        EXPECT_EQ(settings.shortcut, c.shortcut);
        EXPECT_EQ(settings.typing, c.typing);
        EXPECT_EQ(settings.history, c.history);
        EXPECT_EQ(settings.terminalEnter, c.terminalEnter);
        EXPECT_EQ(settings.terminals, c.terminals);
        std::string want = c.problem;
        if (const auto at = want.find("CONF"); at != std::string::npos) {
            want.replace(at, 4, conf().string());
        }
        if (want.empty()) {
            EXPECT_FALSE(err) << err.message;
        } else {
            EXPECT_NE(err.message.find(want), std::string::npos) << err.message;
        }
    }
}

TEST_F(DesktopSettingsFile, SavingKeepsEveryOtherLineAndReadsBackTheSame) {
    const std::string others = "# my settings\nservice=openai\napi_key=k\nunknown=kept\n";
    write(others + "typing=off\n");
    DesktopSettings chosen;
    chosen.shortcut = "";
    chosen.typing = true;
    chosen.history = false;
    chosen.terminalEnter = true;
    chosen.terminals = {"kitty", "MyTerm"};
    chosen.sound = false;
    ASSERT_FALSE(SaveDesktopSettings(chosen));
    const std::string text = ReadFile(conf());
    EXPECT_EQ(text.substr(0, others.size()), others);
    for (const char* line : {"shortcut=none\n", "typing=on\n", "history=off\n",
                             "terminal_enter=on\n", "terminals=kitty, MyTerm\n", "sound=off\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
    auto [back, err] = LoadDesktopSettings();
    EXPECT_FALSE(err) << err.message;
    EXPECT_EQ(back.shortcut, "");
    EXPECT_TRUE(back.typing);
    EXPECT_FALSE(back.history);
    EXPECT_TRUE(back.terminalEnter);
    EXPECT_EQ(back.terminals, chosen.terminals);
    EXPECT_FALSE(back.sound);
}

// The offscreen platform is a session without X11, like a Wayland desktop for this purpose.
class DesktopSettingsDialog : public SettingsTest {
protected:
    void SetUp() override { configHome_ = FreshConfigHome(); }
    void TearDown() override {
        WindowTest::TearDown();
        fs::remove_all(configHome_);
    }
};

TEST_F(DesktopSettingsDialog, WithoutX11TheReasonIsShownAndTheHistorySettingStillWorks) {
    OpenWithoutRecorder();
    DesktopSettingsDriver settings(*window());
    ASSERT_TRUE(settings.Open());
    // Said in Czech, with the library's reason as the details; each field that is off says why.
    EXPECT_EQ(settings.Status(), texts::kDesktopNeedsX11.cs);
    EXPECT_EQ(Str(settings.Field<QLabel>("DesktopStatus")->toolTip()),
              "The global shortcut and typing into other applications need an X11 session; this "
              "one runs on \"offscreen\"");
    for (QWidget* off : {static_cast<QWidget*>(settings.ShortcutField()),
                         static_cast<QWidget*>(settings.Field<QCheckBox>("TypingCheck")),
                         static_cast<QWidget*>(settings.Field<QCheckBox>("TerminalEnterCheck"))}) {
        EXPECT_FALSE(off->isEnabled()) << Str(off->objectName());
        EXPECT_EQ(off->toolTip(), Q(texts::kDesktopNeedsX11.cs)) << Str(off->objectName());
    }
    EXPECT_EQ(settings.ShortcutField()->keySequence().toString(), "Ctrl+Alt+Space");
    ASSERT_TRUE(settings.Field<QCheckBox>("HistoryCheck")->isEnabled());
    settings.SetChecked("HistoryCheck", false);
    // What the session cannot do is no reason to keep the dialog open.
    ASSERT_TRUE(settings.Save()) << settings.Status();
    // Only the change is written; what was left alone keeps following the defaults.
    const std::string conf = ReadFile(ConfPath());
    EXPECT_NE(conf.find("history=off\n"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("shortcut="), std::string::npos) << conf;
    EXPECT_EQ(conf.find("typing="), std::string::npos) << conf;
    EXPECT_FALSE(window()->CurrentDesktopSettings().history);

    // The next start finds it so.
    WindowTest::TearDown();
    OpenWithoutRecorder();
    EXPECT_FALSE(window()->CurrentDesktopSettings().history);
    DesktopSettingsDriver again(*window());
    ASSERT_TRUE(again.Open());
    EXPECT_FALSE(again.Field<QCheckBox>("HistoryCheck")->isChecked());
    again.Close();
}

TEST_F(DesktopSettingsDialog, ALineNotUnderstoodIsShownUntilSavingReplacesIt) {
    fs::create_directories(ConfPath().parent_path());
    std::ofstream(ConfPath()) << "history=nope\n";
    OpenWithoutRecorder();
    Click(ui().LangToggle());
    DesktopSettingsDriver settings(*window());
    ASSERT_TRUE(settings.Open());
    const std::string status = settings.Status();
    EXPECT_NE(status.find(texts::kSettingNotUnderstood.en), std::string::npos) << status;
    EXPECT_EQ(status.find("nope"), std::string::npos) << "the details are the tooltip";
    const std::string details = Str(settings.Field<QLabel>("DesktopStatus")->toolTip());
    EXPECT_NE(
        details.find("history= in " + ConfPath().string() + ": \"nope\" is neither on nor off"),
        std::string::npos)
        << details;
    EXPECT_TRUE(settings.Field<QCheckBox>("HistoryCheck")->isChecked());  // the default
    ASSERT_TRUE(settings.Save()) << settings.Status();
    EXPECT_EQ(ReadFile(ConfPath()).find("nope"), std::string::npos);
    ASSERT_TRUE(settings.Open());
    EXPECT_EQ(settings.Status().find(texts::kSettingNotUnderstood.en), std::string::npos)
        << settings.Status();
    settings.Close();
}

}  // namespace
}  // namespace parlova::testing
