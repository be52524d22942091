// The Settings dialog as a new user meets it, in one language: every refusal said in the
// language of the moment (the libraries' English only as details), the services by their
// readable names, values that the environment sets shown with a lock and the reason, and the
// shortcut checked as it is pressed. A keyring of the test's own and a desktop that only
// records, so that the shortcut field is live without an X server.

#include <QClipboard>
#include <QKeySequenceEdit>
#include <QPlainTextEdit>

#include "desktop/desktop.h"
#include "tests/app/desktop_settings_driver.h"
#include "tests/app/memory_keyring.h"
#include "tests/app/settings_harness.h"
#include "tests/dictation/fed_source.h"
#include "tests/support/desktop/recording_desktop.h"

namespace parlova::testing {
namespace {

namespace fs = std::filesystem;

class SettingsLanguage : public SettingsTest {
protected:
    void SetUp() override {
        configHome_ = FreshConfigHome();
        fs::create_directories(ConfPath().parent_path());
    }
    void TearDown() override {
        WindowTest::TearDown();
        for (const char* name : {"PARLOVA_ENDPOINT", "PARLOVA_SERVICE"}) {
            ::unsetenv(name);
        }
        fs::remove_all(configHome_);
    }
    void OpenApp() {
        auto desktop = std::make_unique<RecordingDesktop>();
        desktop_ = desktop.get();
        Open(std::make_unique<FedSource>(), std::make_unique<MemoryKeyring>(), std::move(desktop));
    }
    QString StatusDetails() { return Field<QLabel>("SettingsStatus")->toolTip(); }
    std::string DesktopStatus() {
        auto* label = Field<QLabel>("DesktopStatus");
        return label->isVisible() ? Str(label->text()) : "";
    }
    void PressShortcut(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        auto* edit = Field<QKeySequenceEdit>("ShortcutEdit");
        edit->setFocus();
        QTest::keyClick(edit, key, modifiers);
    }
    static bool Refused(QWidget* field) { return field->property("refused").toBool(); }
    // Replaces a field's text by pasting, as a user brings in text with control characters.
    void Paste(QWidget* field, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }

    RecordingDesktop* desktop_ = nullptr;  // the shell's
};

// Every kind of refusal, in a Czech dialog: the status is "Neuloženo: " and one Czech sentence,
// the field at fault is marked, the library's English is only the details, and nothing is
// written.
TEST_F(SettingsLanguage, EveryRefusalIsSaidInCzech) {
    const fs::path real = configHome_ / "elsewhere.conf";
    struct Case {
        const char* what;
        std::function<void()> enter;  // what the user does, the dialog open
        const char* field;            // the field marked, or "" for none
        QString sentence;
        std::string details;  // a part of the library's English
    } cases[] = {
        {"plain http", [&] { Type("EndpointEdit", "http://speech.example.com/v1"); },
         "EndpointEdit", Q(texts::kBadEndpoint.cs), "plain http://"},
        {"not a URL", [&] { Type("EndpointEdit", "https://exa mple.com"); }, "EndpointEdit",
         Q(texts::kBadEndpoint.cs), "is not a valid URL"},
        {"no CA file", [&] { Type("CaFileEdit", "/nonexistent/ca.pem"); }, "CaFileEdit",
         Q(texts::kBadCaFile.cs), "does not exist"},
        {"a control character",
         [&] { Paste(Field<QWidget>("ModelEdit"), "whisper" + QString(QChar(0x1b)) + "-1"); },
         "ModelEdit", Q(texts::kBadText.cs).arg(Q(texts::kModelLabel.cs)),
         "control character U+001B"},
        {"a control character in the words",
         [&] { Paste(Field<QWidget>("ReplacementsEdit"), "a => b" + QString(QChar(1))); },
         "ReplacementsEdit", Q(texts::kBadText.cs).arg(Q(texts::kWordsName.cs)),
         "control character U+0001"},
        {"a plain key as the shortcut", [&] { PressShortcut(Qt::Key_A, {}); }, "ShortcutEdit",
         Q(texts::kBadShortcut.cs), "every other program would lose that key"},
        {"a key with Shift only", [&] { PressShortcut(Qt::Key_Space, Qt::ShiftModifier); },
         "ShortcutEdit", Q(texts::kBadShortcut.cs), "add Ctrl, Alt or Meta"},
        {"a file that cannot be written",
         [&] {
             // A link at parlova.conf is read through, but never written through.
             std::ofstream(real) << "# elsewhere\n";
             fs::create_symlink(real, ConfPath());
             Type("ModelEdit", "whisper-large-v3");
         },
         "", Q(texts::kCannotWrite.cs), ConfPath().string()},
    };
    OpenApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(OpenSettings(), nullptr);
        ChooseService("openai");
        c.enter();
        Press("SaveBtn");
        ASSERT_TRUE(QTest::qWaitFor([&] { return Status() != Q(texts::kSaving.cs); }, 15000));
        EXPECT_EQ(Status(), Q(texts::kNotSaved.cs) + c.sentence);
        EXPECT_NE(Str(StatusDetails()).find(c.details), std::string::npos) << Str(StatusDetails());
        if (*c.field != '\0') {
            EXPECT_TRUE(Refused(Field<QWidget>(c.field)));
            EXPECT_EQ(Field<QWidget>(c.field)->toolTip(), c.sentence);
        }
        ASSERT_NE(Dialog(), nullptr) << "the dialog stays for a correction";
        Press("CancelBtn");
        ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog() == nullptr; }, 5000));
        EXPECT_FALSE(fs::exists(ConfPath()) && !fs::is_symlink(ConfPath())) << "nothing written";
        EXPECT_EQ(ReadFile(real), fs::exists(real) ? "# elsewhere\n" : "");
    }
}

// Files that cannot be read are said in Czech too, when the dialog opens and when Save refuses
// to write over them; the library's words (with the path) are the tooltip.
TEST_F(SettingsLanguage, UnreadableFilesAreSaidInCzech) {
    const fs::path words = ConfPath().parent_path() / "replacements.txt";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* label;  // where the dialog says it
        QString sentence;
        QString afterSave;  // the status once Save is pressed
    } cases[] = {
        {"parlova.conf is a folder", [&] { fs::create_directories(ConfPath()); }, "SettingsStatus",
         Q(texts::kCannotRead.cs), Q(texts::kNotSaved.cs) + Q(texts::kCannotRead.cs)},
        {"the word list is UTF-16",
         [&] { std::ofstream(words, std::ios::binary) << std::string("\xFF\xFE" "a\0", 4); },
         "ReplacementsProblems", Q(texts::kWordsUnreadable.cs), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        OpenApp();
        ASSERT_NE(OpenSettings(), nullptr);
        auto* label = Field<QLabel>(c.label);
        EXPECT_EQ(label->text(), c.sentence);
        const std::string details = Str(label->toolTip());
        EXPECT_NE(details.find(ConfPath().parent_path().string()), std::string::npos) << details;
        if (!c.afterSave.isEmpty()) {
            Press("SaveBtn");
            ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == c.afterSave; }, 15000))
                << Str(Status());
            Press("CancelBtn");
        } else {
            SaveAndWaitForClose();  // the list left alone is no reason to refuse the rest
        }
        WindowTest::TearDown();
        fs::remove_all(ConfPath());
        fs::remove(words);
    }
}

// A service the environment names but Parlova does not know is shown as such and refused in
// the language of the dialog, English here.
TEST_F(SettingsLanguage, AnUnknownServiceIsRefusedInEnglish) {
    ::setenv("PARLOVA_SERVICE", "bogus", 1);
    OpenApp();
    Click(ui().LangToggle());
    ASSERT_NE(OpenSettings(), nullptr);
    EXPECT_EQ(Field<QComboBox>("ServiceCombo")->currentText(), "bogus");
    Press("SaveBtn");
    EXPECT_EQ(Status(), Q(texts::kNotSaved.en) + Q(texts::kBadService.en));
    EXPECT_NE(Str(StatusDetails()).find("\"bogus\""), std::string::npos);
}

// The list shows names a user knows, in both languages; the file keeps the id.
TEST_F(SettingsLanguage, ServicesHaveReadableNamesAndTheFileKeepsTheId) {
    OpenApp();
    for (const bool czech : {true, false}) {
        SCOPED_TRACE(czech ? "Czech" : "English");
        if (!czech) {
            Click(ui().LangToggle());
        }
        ASSERT_NE(OpenSettings(), nullptr);
        auto* combo = Field<QComboBox>("ServiceCombo");
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) {
            shown << combo->itemText(i);
        }
        EXPECT_EQ(shown, QStringList({Q(texts::kServiceWebSpeech.Pick(czech)),
                                      Q(texts::kServiceCloudSpeech.Pick(czech)),
                                      Q(texts::kServiceOpenAI.Pick(czech))}));
        ChooseService(czech ? "openai" : "cloud-speech");
        SaveAndWaitForClose();
        const std::string conf = ReadFile(ConfPath());
        EXPECT_NE(conf.find(czech ? "service=openai\n" : "service=cloud-speech\n"),
                  std::string::npos)
            << conf;
        ASSERT_NE(OpenSettings(), nullptr);
        EXPECT_EQ(Field<QComboBox>("ServiceCombo")->currentText(),
                  Q((czech ? texts::kServiceOpenAI : texts::kServiceCloudSpeech).Pick(czech)));
        Press("CancelBtn");
        ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog() == nullptr; }, 5000));
    }
}

// A value the environment sets reads as a value, with a lock that names the variable (to a
// screen reader too); a field that is off says why.
TEST_F(SettingsLanguage, ALockedValueShowsItsLockAndEveryOffFieldSaysWhy) {
    ::setenv("PARLOVA_ENDPOINT", "https://speech.example.com", 1);
    OpenApp();
    ASSERT_NE(OpenSettings(), nullptr);
    auto* endpoint = Field<QLineEdit>("EndpointEdit");
    EXPECT_EQ(endpoint->text(), "https://speech.example.com");
    EXPECT_TRUE(endpoint->isReadOnly());
    EXPECT_TRUE(endpoint->isEnabled()) << "plain text, not greyed like a placeholder";
    const QString why = Q(texts::kLockedBy.cs).arg("PARLOVA_ENDPOINT");
    auto* lock = Field<QLabel>("EndpointEditLock");
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->isVisible());
    EXPECT_FALSE(lock->pixmap().isNull());
    EXPECT_EQ(lock->toolTip(), why);
    EXPECT_EQ(lock->accessibleName(), why);
    EXPECT_EQ(endpoint->toolTip(), why);
    for (const char* other :
         {"ServiceComboLock", "KeyEditLock", "ModelEditLock", "CaFileEditLock"}) {
        EXPECT_FALSE(Field<QLabel>(other)->isVisible()) << other;
    }

    // The model belongs to one service, and says which while it is off.
    auto* model = Field<QLineEdit>("ModelEdit");
    ChooseService("web-speech");
    EXPECT_FALSE(model->isEnabled());
    EXPECT_EQ(model->toolTip(), Q(texts::kModelOnlyFor.cs).arg(Q(texts::kServiceOpenAI.cs)));
    ChooseService("openai");
    EXPECT_TRUE(model->isEnabled());
    EXPECT_EQ(model->toolTip(), "");

    // A refusal elsewhere and its end leave the lock's reason on the field.
    Type("CaFileEdit", "/nonexistent/ca.pem");
    Press("SaveBtn");
    EXPECT_EQ(Status(), Q(texts::kNotSaved.cs) + Q(texts::kBadCaFile.cs));
    EXPECT_EQ(endpoint->toolTip(), why);
    Type("CaFileEdit", "");
    SaveAndWaitForClose();
    EXPECT_EQ(ReadFile(ConfPath()).find("endpoint="), std::string::npos) << "never written";
}

// The shortcut is checked as it is pressed: a plain key is refused at once with the reason and
// Save refuses it; a valid choice takes the mark and the message away before any Save. A
// shortcut another program holds is said so after Save, and goes away the same way.
TEST_F(SettingsLanguage, TheShortcutIsCheckedAsItIsPressed) {
    OpenApp();
    ASSERT_NE(OpenSettings(), nullptr);
    auto* edit = Field<QKeySequenceEdit>("ShortcutEdit");
    PressShortcut(Qt::Key_A, {});
    EXPECT_TRUE(Refused(edit));
    EXPECT_EQ(DesktopStatus(), texts::kBadShortcut.cs);
    Press("SaveBtn");
    EXPECT_EQ(Status(), Q(texts::kNotSaved.cs) + Q(texts::kBadShortcut.cs));
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_FALSE(fs::exists(ConfPath())) << "nothing else is saved with it either";
    EXPECT_EQ(desktop_->shortcut, "Ctrl+Alt+Space");

    PressShortcut(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(Refused(edit));
    EXPECT_EQ(DesktopStatus(), "");

    desktop_->taken = "Ctrl+Alt+K";
    Press("SaveBtn");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Plain(Field<QPushButton>("CancelBtn")->text()) == "Zavřít"; }, 15000));
    EXPECT_EQ(DesktopStatus(), texts::kShortcutInUse.cs);
    EXPECT_TRUE(Refused(edit));
    PressShortcut(Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(DesktopStatus(), "") << "the message was about the other shortcut";
    EXPECT_FALSE(Refused(edit));
    SaveAndWaitForClose();
    EXPECT_EQ(desktop_->shortcut, "Ctrl+Alt+L");
    EXPECT_NE(ReadFile(ConfPath()).find("shortcut=Ctrl+Alt+L\n"), std::string::npos);
}

}  // namespace
}  // namespace parlova::testing
