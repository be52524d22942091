// The app's one owner of the settings, with a keyring of the test's own: a Listen pressed before
// the keyring has answered, one Save that writes parlova.conf once for every section of the
// dialog, a damaged parlova.conf replaced only once the user agrees, and a refused value marked
// in its field. The files are watched with inotify, so what counts is what the kernel saw.

#include <QCheckBox>
#include <QClipboard>
#include <QPlainTextEdit>

#include "app/desktop_settings.h"
#include "tests/app/desktop_settings_driver.h"
#include "tests/app/memory_keyring.h"
#include "tests/app/settings_harness.h"
#include "tests/dictation/fed_source.h"
#include "tests/support/files/file_watch.h"
#include "tests/support/speech/service_answers.h"
#include "tests/support/speech/speech_stub.h"

namespace parlova::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

class OneSettings : public SettingsTest {
protected:
    void SetUp() override {
        configHome_ = FreshConfigHome();
        // The history of these dictations stays out of the user's own.
        ::setenv("XDG_DATA_HOME", configHome_.c_str(), 1);
        fs::create_directories(ConfPath().parent_path());
        stub_ = std::make_unique<SpeechStub>();
        ASSERT_TRUE(stub_->Running());
    }
    void TearDown() override {
        WindowTest::TearDown();
        stub_.reset();
        ::unsetenv("PARLOVA_ENDPOINT");
        fs::remove_all(configHome_);
    }
    // Opens the window on a source that records nothing, with `keyring`; returns what the
    // keyring sees.
    std::shared_ptr<MemoryKeyring::State> OpenWith(std::unique_ptr<MemoryKeyring> keyring) {
        auto seen = keyring->Seen();
        Open(std::make_unique<FedSource>(), std::move(keyring));
        return seen;
    }
    // Replaces a field's text by pasting, as a user brings in text with control characters.
    void Paste(QWidget* field, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }
    static bool Refused(QWidget* field) { return field->property("refused").toBool(); }

    std::unique_ptr<SpeechStub> stub_;
};

// A Listen pressed in the moment after start-up, before the keyring has answered: the window
// waits for the answer and the dictation goes with the keyring's key. A keyring that does not
// answer at all (locked, asking for its password) holds the Listen for AppSettings's patience
// only; the dictation then finds no key, and a Retry once the keyring has answered brings it.
// No thread of the dictation ever waits for the keyring.
TEST_F(OneSettings, AListenBeforeTheKeyringHasAnsweredGoesWithItsKey) {
    ::setenv("PARLOVA_ENDPOINT", stub_->Endpoint().c_str(), 1);
    stub_->SetDefaultAnswer(TranscriptAnswer("ahoj tečka"));
    struct Case {
        const char* name;
        bool answersDuringTheWait;
    };
    for (const Case c :
         {Case{"answers while Listen waits", true}, Case{"answers only after the wait", false}}) {
        SCOPED_TRACE(c.name);
        auto keyring = std::make_unique<MemoryKeyring>(
            std::map<ServiceKind, std::string>{{ServiceKind::WebSpeech, "late-key"}});
        MemoryKeyring* held = keyring.get();
        held->HoldAnswers();
        const auto seen = OpenWith(std::move(keyring));
        ASSERT_FALSE(window()->Config().KeysKnown());
        const size_t before = stub_->RequestCount();

        if (c.answersDuringTheWait) {
            // The keyring answers while the press is being handled.
            QTimer::singleShot(100ms, window(), [held] { held->ReleaseAnswers(); });
        }
        Click(ui().ListenBtn());
        ASSERT_TRUE(window()->State().IsListening) << Str(Text());
        EXPECT_EQ(window()->Config().KeysKnown(), c.answersDuringTheWait);
        Click(ui().ListenBtn());

        if (c.answersDuringTheWait) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return Str(Text()) == "Ahoj."; }, 30000))
                << Str(Text());
        } else {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return Str(Text()).rfind("Chyba: Pro službu není zadaný klíč API.", 0) == 0;
                },
                30000))
                << Str(Text());
            EXPECT_EQ(stub_->RequestCount(), before) << "nothing goes without the key";
            held->ReleaseAnswers();
            ASSERT_TRUE(QTest::qWaitFor([&] { return window()->Config().KeysKnown(); }, 30000));
            ASSERT_TRUE(ui().RetryBtn()->isVisible());
            Click(ui().RetryBtn());
            ASSERT_TRUE(QTest::qWaitFor([&] { return Str(Text()) == "Ahoj."; }, 30000))
                << Str(Text());
        }
        ASSERT_EQ(stub_->RequestCount(), before + 1);
        EXPECT_EQ(stub_->Requests().back().Param("key"), "late-key");
        EXPECT_EQ(seen->reads, static_cast<int>(std::size(kAllServices)))
            << "the keyring is read once per service, at start-up";
        WindowTest::TearDown();
    }
}

// Every section of the dialog changed at once (the service's fields, the finished text's
// options and word list, the history): one Save replaces parlova.conf once and the word list
// once, and writes the key into the keyring once.
TEST_F(OneSettings, OneSaveWritesTheFileOnceForEverySection) {
    const auto seen = OpenWith(std::make_unique<MemoryKeyring>());
    ASSERT_NE(OpenSettings(), nullptr);
    test::FileWatch watch(ConfPath().parent_path());
    ASSERT_TRUE(watch.Ok());

    ChooseService("openai");
    const std::string endpoint = stub_->Endpoint() + "/v1";
    Type("EndpointEdit", QString::fromStdString(endpoint));
    Type("KeyEdit", "one-save-key");
    Type("ModelEdit", "whisper-large-v3");
    Click(Field<QCheckBox>("CzechNbspCheck"));
    auto* words = Field<QPlainTextEdit>("ReplacementsEdit");
    words->setFocus();
    QTest::keyClicks(words, "brno => Brno");
    DesktopSettingsDriver desktop(*window());
    desktop.SetChecked("HistoryCheck", false);
    SaveAndWaitForClose();

    const auto events = watch.Take();
    const auto count = [&](const char* name) {
        const auto it = events.find(name);
        return it == events.end() ? 0 : it->second.writes;
    };
    EXPECT_EQ(count("parlova.conf"), 1);
    EXPECT_EQ(count("replacements.txt"), 1);
    EXPECT_EQ(seen->writes, 1);
    EXPECT_EQ(seen->keys[ServiceKind::OpenAI], "one-save-key");
    EXPECT_EQ(ReadFile(ConfPath()), "service=openai\nendpoint=" + endpoint +
                                        "\nmodel=whisper-large-v3\nczech_nbsp=true\nhistory=off\n");
    EXPECT_EQ(ReadFile(ConfPath().parent_path() / "replacements.txt"), "brno => Brno\n");
    EXPECT_FALSE(window()->CurrentDesktopSettings().history) << "taken into use at once";
}

// A parlova.conf with a line that cannot be read: Save names it and asks, in the language of
// the moment, writing nothing (neither the file nor the key) until the user agrees. Agreed, the
// file is replaced once, without that line and with every other line kept.
TEST_F(OneSettings, ADamagedFileIsReplacedOnlyOnceTheUserAgrees) {
    const std::string damaged = "# mine\nservice=openai\nmodel=whisper\0-1\nfuture_option=1\n"s;
    struct Case {
        bool english;
        const char* notSaved;
        const char* question;
        const char* button;
    };
    const Case cases[] = {
        {false,
         "Neuloženo: ", "Uložit i tak? Nečitelné řádky se ze souboru vypustí, ostatní zůstanou.",
         "Uložit bez nich"},
        {true, "Not saved: ",
         "Save anyway? The unreadable lines are left out of the file; the others stay.",
         "Save without them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english ? "en" : "cs");
        std::ofstream(ConfPath(), std::ios::binary | std::ios::trunc) << damaged;
        const auto seen = OpenWith(std::make_unique<MemoryKeyring>());
        if (c.english) {
            Click(ui().LangToggle());
        }
        ASSERT_NE(OpenSettings(), nullptr);
        test::FileWatch watch(ConfPath().parent_path());
        Type("ModelEdit", "whisper-large-v3");
        auto* question = Field<QWidget>("ReplaceQuestion");
        ASSERT_NE(question, nullptr);
        EXPECT_FALSE(question->isVisible());

        Press("SaveBtn");
        EXPECT_EQ(Str(Status()).rfind(c.notSaved, 0), 0u) << Str(Status());
        EXPECT_EQ(Status(), Q(c.notSaved) + Q(texts::kDamagedFile.Pick(!c.english)));
        EXPECT_NE(Str(Field<QLabel>("SettingsStatus")->toolTip()).find("line 3 (a NUL byte)"),
                  std::string::npos);
        ASSERT_TRUE(question->isVisible());
        EXPECT_EQ(Str(Field<QLabel>("ReplaceText")->text()), c.question);
        auto* replace = Field<QPushButton>("ReplaceBtn");
        EXPECT_EQ(Str(Plain(replace->text())), c.button);
        EXPECT_EQ(ReadFile(ConfPath()), damaged);
        EXPECT_EQ(watch.Take("parlova.conf").writes, 0);
        EXPECT_EQ(seen->writes + seen->removes, 0) << "the key waits for the answer too";

        Click(replace);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog() == nullptr; }, 15000)) << Str(Status());
        EXPECT_EQ(ReadFile(ConfPath()),
                  "# mine\nservice=openai\nfuture_option=1\nmodel=whisper-large-v3\n");
        EXPECT_EQ(watch.Take("parlova.conf").writes, 1);
        // Opened again, there is nothing left to name.
        ASSERT_NE(OpenSettings(), nullptr);
        EXPECT_EQ(Str(Status()), "");
        Press("CancelBtn");
        WindowTest::TearDown();
    }
}

// A value that cannot be kept marks its own field, the others stay unmarked, the status names
// the field, and nothing is written; once it is fixed, Save goes through.
TEST_F(OneSettings, ARefusedValueMarksItsField) {
    OpenWith(std::make_unique<MemoryKeyring>());
    ASSERT_NE(OpenSettings(), nullptr);
    ChooseService("openai");
    test::FileWatch watch(ConfPath().parent_path());
    const char* fields[] = {"ModelEdit", "EndpointEdit", "KeyEdit", "CaFileEdit",
                            "ReplacementsEdit"};
    const struct {
        const char* field;
        QString text;
        std::string says;
    } cases[] = {
        {"ModelEdit", "whisper" + QString(QChar(0)) + "-1",
         "The model holds the control character U+0000"},
        {"EndpointEdit", "https://e.example/" + QString(QChar(0x1b)) + "[31m",
         "The endpoint holds the control character U+001B"},
        {"CaFileEdit", "/nonexistent/ca.pem", "The CA certificate file /nonexistent/ca.pem"},
        {"ReplacementsEdit", "brno => Br" + QString(QChar(1)) + "no",
         "The personal word list holds the control character U+0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        for (const char* name : {"ModelEdit", "EndpointEdit", "CaFileEdit"}) {
            Type(name, "");
        }
        Field<QPlainTextEdit>("ReplacementsEdit")->clear();
        QWidget* field = Field<QWidget>(c.field);
        Paste(field, c.text);
        Press("SaveBtn");
        // Said in the dialog's language; the library's words are the details.
        EXPECT_EQ(Str(Status()).rfind("Neuloženo: ", 0), 0u) << Str(Status());
        EXPECT_NE(Str(Field<QLabel>("SettingsStatus")->toolTip()).find(c.says), std::string::npos)
            << Str(Field<QLabel>("SettingsStatus")->toolTip());
        for (const char* other : fields) {
            EXPECT_EQ(Refused(Field<QWidget>(other)), std::string(other) == c.field) << other;
        }
        EXPECT_FALSE(Field<QWidget>(c.field)->toolTip().isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
    for (const auto& [name, events] : watch.Take()) {
        EXPECT_EQ(events.writes, 0) << name << ": nothing refused is written";
    }

    Field<QPlainTextEdit>("ReplacementsEdit")->clear();
    Press("SaveBtn");
    for (const char* other : fields) {
        EXPECT_FALSE(Refused(Field<QWidget>(other))) << other;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog() == nullptr; }, 15000)) << Str(Status());
}

}  // namespace
}  // namespace parlova::testing
