// The Settings dialog and the keyring, for real: a private D-Bus session with gnome-keyring
// unlocked in it (see with_keyring.sh), a stand-in transcription server on 127.0.0.1 and, for
// the dictation, the recorder on a PulseAudio virtual microphone.

#include <QCheckBox>
#include <QClipboard>
#include <QPlainTextEdit>

#include "app/key_store.h"
#include "tests/app/dictation_harness.h"
#include "tests/app/settings_harness.h"
#include "tests/dictation/fed_source.h"
#include "tests/support/speech/service_answers.h"

namespace parlova::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr char kKeyring[] = "org.parlova.test";
constexpr char kKey[] = "sk-test-Key/+&=\"<0123456789>";

// The blocking forms of the keyring's calls, for checking what it holds.
KeyringAnswer ReadKey(ServiceKind service, const std::string& keyring = kKeyring) {
    QObject context;
    std::optional<KeyringAnswer> answer;
    KeyStore(keyring).Read(service, &context, [&](KeyringAnswer a) { answer = std::move(a); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 15000));
    return answer.value_or(KeyringAnswer{std::nullopt, Error{"no answer"}});
}

Error WriteKey(ServiceKind service, const std::string& key) {
    QObject context;
    std::optional<Error> done;
    KeyStore(kKeyring).Write(service, key, &context, [&](Error e) { done = std::move(e); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 15000));
    return done.value_or(Error{"no answer"});
}

Error RemoveKey(ServiceKind service) {
    QObject context;
    std::optional<Error> done;
    KeyStore(kKeyring).Remove(service, &context, [&](Error e) { done = std::move(e); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 15000));
    return done.value_or(Error{"no answer"});
}

// Types text with line breaks and Czech letters, which QTest::keyClicks takes only in ASCII:
// a line break as Return, any other character as a key event that carries it.
void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        if (c == '\n') {
            QTest::keyClick(widget, Qt::Key_Return);
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), {});
        }
    }
}

TEST(Keyring, StoresReadsReplacesAndDeletesOneEntryPerService) {
    for (const ServiceKind service : kAllServices) {
        ASSERT_FALSE(RemoveKey(service));
    }
    const KeyringAnswer none = ReadKey(ServiceKind::OpenAI);
    EXPECT_FALSE(none.error) << none.error.message;
    EXPECT_EQ(none.key, std::nullopt);

    ASSERT_FALSE(WriteKey(ServiceKind::OpenAI, kKey));
    ASSERT_FALSE(WriteKey(ServiceKind::CloudSpeech, "cloud-key"));
    EXPECT_EQ(ReadKey(ServiceKind::OpenAI).key, kKey);
    EXPECT_EQ(ReadKey(ServiceKind::CloudSpeech).key, "cloud-key");
    EXPECT_EQ(ReadKey(ServiceKind::WebSpeech).key, std::nullopt);
    // Another program's entries are its own.
    EXPECT_EQ(ReadKey(ServiceKind::OpenAI, "org.parlova.other").key, std::nullopt);

    ASSERT_FALSE(WriteKey(ServiceKind::OpenAI, "replaced"));
    EXPECT_EQ(ReadKey(ServiceKind::OpenAI).key, "replaced");

    ASSERT_FALSE(RemoveKey(ServiceKind::OpenAI));
    EXPECT_EQ(ReadKey(ServiceKind::OpenAI).key, std::nullopt);
    EXPECT_EQ(ReadKey(ServiceKind::CloudSpeech).key, "cloud-key");
    EXPECT_FALSE(RemoveKey(ServiceKind::OpenAI)) << "removing twice is no error";
    ASSERT_FALSE(RemoveKey(ServiceKind::CloudSpeech));
}

class SettingsDialog : public SettingsTest {
protected:
    void SetUp() override {
        configHome_ = FreshConfigHome();
        for (const ServiceKind service : kAllServices) {
            ASSERT_FALSE(RemoveKey(service));
        }
        stub_ = std::make_unique<SpeechStub>();
        ASSERT_TRUE(stub_->Running());
    }
    void TearDown() override {
        WindowTest::TearDown();
        mic_.reset();
        stub_.reset();
    }
    void OpenApp(bool withMicrophone) {
        std::unique_ptr<AudioRecorder> recorder;
        if (withMicrophone) {
            recorder = MakeRecorder(NewAudioRecorder);
            ASSERT_NE(recorder, nullptr);
        } else {
            recorder = MakeRecorder(FailingRecorderFactory);
        }
        Open(std::move(recorder), std::make_unique<KeyStore>(kKeyring));
    }
    void Dictate(const std::vector<int16_t>& signal) {
        Click(ui().ListenBtn());
        ASSERT_TRUE(window()->State().IsListening) << Str(Text());
        mic_->Play(signal);
        ASSERT_TRUE(mic_->WaitUntilPlayed(20s));
        WaitUntilCaptured(*recorder_, signal);
        Click(ui().ListenBtn());
    }

    std::unique_ptr<SpeechStub> stub_;
    std::unique_ptr<VirtualMic> mic_;
};

// The whole way: choose openai, point it at a server on this computer, enter a key, try it,
// save it, dictate; then start again and find everything back.
TEST_F(SettingsDialog, UserSetsUpATranscriptionServerAndDictates) {
    if (!VirtualMic::PulseAudioInstalled()) {
        GTEST_SKIP() << VirtualMic::kNotInstalled;
    }
    auto [mic, micErr] = VirtualMic::Start();
    ASSERT_FALSE(micErr) << micErr.message;
    mic_ = std::move(mic);
    stub_->SetDefaultAnswer(TextAnswer(" ahoj čárka jak se máš otazník"));
    const QString endpoint = QString::fromStdString(stub_->Endpoint() + "/v1");
    OpenApp(true);

    ASSERT_NE(OpenSettings(), nullptr);
    ChooseService("openai");
    EXPECT_TRUE(Field<QLineEdit>("ModelEdit")->isEnabled());
    Type("EndpointEdit", endpoint);
    Type("KeyEdit", QString::fromUtf8(kKey));
    EXPECT_EQ(Field<QLineEdit>("KeyEdit")->echoMode(), QLineEdit::Password);

    Press("TestBtn");
    ASSERT_TRUE(StatusBecomes("Spojení funguje.")) << Str(Status());
    StubRequest test = stub_->Requests().at(0);
    EXPECT_EQ(test.path, "/v1/audio/transcriptions");
    EXPECT_EQ(test.Header("Authorization"), std::string("Bearer ") + kKey);
    ASSERT_NE(test.Part("file"), nullptr);
    EXPECT_EQ(test.Part("file")->data.size(), 44u + 16000u) << "half a second of silence";

    SaveAndWaitForClose();
    const std::string conf = ReadFile(ConfPath());
    EXPECT_NE(conf.find("service=openai\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("endpoint=" + endpoint.toStdString() + "\n"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("sk-test"), std::string::npos) << conf;
    EXPECT_EQ(ReadKey(ServiceKind::OpenAI).key, kKey);

    Dictate(Tone(523, 0.6));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Str(Text()) == "Ahoj, jak se máš?"; }, 15000))
        << Str(Text());
    EXPECT_EQ(stub_->Requests().back().Header("Authorization"), std::string("Bearer ") + kKey);

    // Started again: the settings come from the file, the key from the keyring.
    WindowTest::TearDown();
    OpenApp(true);
    ASSERT_NE(OpenSettings(), nullptr);
    EXPECT_EQ(Field<QComboBox>("ServiceCombo")->currentData().toString(), "openai");
    EXPECT_EQ(Field<QLineEdit>("EndpointEdit")->text(), endpoint);
    EXPECT_EQ(Field<QLineEdit>("KeyEdit")->text(), QString::fromUtf8(kKey));
    Press("CancelBtn");
    const size_t before = stub_->RequestCount();
    Dictate(Tone(659, 0.6));
    ASSERT_TRUE(stub_->WaitForRequests(before + 1, 15s));
    EXPECT_EQ(stub_->Requests().back().Header("Authorization"), std::string("Bearer ") + kKey);
}

// The finished text's options: the user turns on the no-break spaces and writes a personal
// word, with a bad line among them. The dialog names the bad line while it is typed; Save
// writes both files (the bad line too, so nothing typed is lost), and the next dictation is
// finished with the good line and sends its written form as the spelling hint.
TEST_F(SettingsDialog, UserAddsPersonalWordsAndNoBreakSpaces) {
    if (!VirtualMic::PulseAudioInstalled()) {
        GTEST_SKIP() << VirtualMic::kNotInstalled;
    }
    auto [mic, micErr] = VirtualMic::Start();
    ASSERT_FALSE(micErr) << micErr.message;
    mic_ = std::move(mic);
    stub_->SetDefaultAnswer(TextAnswer(" tohle je parlová a v lese"));
    OpenApp(true);

    ASSERT_NE(OpenSettings(), nullptr);
    ChooseService("openai");
    Type("EndpointEdit", QString::fromStdString(stub_->Endpoint() + "/v1"));
    auto* nbsp = Field<QCheckBox>("CzechNbspCheck");
    auto* words = Field<QPlainTextEdit>("ReplacementsEdit");
    auto* problems = Field<QLabel>("ReplacementsProblems");
    ASSERT_NE(nbsp, nullptr);
    ASSERT_NE(words, nullptr);
    ASSERT_NE(problems, nullptr);
    // The taller dialog still shows its buttons.
    auto* saveBtn = Field<QPushButton>("SaveBtn");
    EXPECT_TRUE(saveBtn->window()->rect().contains(
        QRect(saveBtn->mapTo(saveBtn->window(), QPoint(0, 0)), saveBtn->size())));
    EXPECT_EQ(Str(Plain(nbsp->text())), "Pevné mezery po jednopísmenných slovech");
    EXPECT_FALSE(nbsp->isChecked());
    EXPECT_FALSE(problems->isVisible());
    Click(nbsp);
    EXPECT_TRUE(nbsp->isChecked());
    words->setFocus();
    TypeText(words, QString::fromUtf8("# moje slova\nparlová => Parlova\nbrno Brno"));
    EXPECT_TRUE(problems->isVisible());
    EXPECT_EQ(Str(problems->text()), "Řádek 3: chybí =>\nTyto řádky se přeskočí, ostatní platí.");
    TypeText(words, QString::fromUtf8("\n => Praha\nčerná hora => Černá\u00A0Hora"));
    EXPECT_EQ(Str(problems->text()),
              "Řádek 3: chybí =>\nŘádek 4: před => nic není\n"
              "Tyto řádky se přeskočí, ostatní platí.");

    SaveAndWaitForClose();
    const auto folder = ConfPath().parent_path();
    EXPECT_EQ(ReadFile(folder / "replacements.txt"),
              "# moje slova\nparlová => Parlova\nbrno Brno\n => Praha\n"
              "černá hora => Černá\u00A0Hora\n");
    EXPECT_NE(ReadFile(ConfPath()).find("czech_nbsp=true\n"), std::string::npos);

    Dictate(Tone(523, 0.6));
    // What the text area holds (its plain text would show the no-break spaces as spaces), and
    // what the clipboard got.
    const std::string want = "Tohle je Parlova a\u00A0v\u00A0lese";
    auto shown = [&] { return Str(ui().Entry()->document()->toRawText()); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == want; }, 15000)) << shown();
    EXPECT_EQ(Str(QGuiApplication::clipboard()->text()), want);
    const StubRequest r = stub_->Requests().back();
    ASSERT_NE(r.Part("prompt"), nullptr);
    EXPECT_EQ(r.Part("prompt")->data, "Parlova, Černá\u00A0Hora");

    // Opened again, the dialog shows what was saved and still names the bad lines. Turned off
    // and saved, the next dictation is as spoken, and asks with no hint.
    ASSERT_NE(OpenSettings(), nullptr);
    nbsp = Field<QCheckBox>("CzechNbspCheck");
    words = Field<QPlainTextEdit>("ReplacementsEdit");
    problems = Field<QLabel>("ReplacementsProblems");
    EXPECT_TRUE(nbsp->isChecked());
    // As typed: toPlainText would show the no-break space as a plain one.
    EXPECT_EQ(Str(words->document()->toRawText().replace(QChar::ParagraphSeparator, '\n')),
              "# moje slova\nparlová => Parlova\nbrno Brno\n => Praha\n"
              "černá hora => Černá\u00A0Hora\n");
    EXPECT_TRUE(problems->isVisible());
    EXPECT_EQ(Str(problems->text()).rfind("Řádek 3: chybí =>\n", 0), 0u) << Str(problems->text());
    Click(nbsp);
    words->selectAll();
    QTest::keyClick(words, Qt::Key_Delete);
    EXPECT_FALSE(problems->isVisible());
    SaveAndWaitForClose();
    EXPECT_EQ(ReadFile(ConfPath()).find("czech_nbsp"), std::string::npos);
    const size_t before = stub_->RequestCount();
    Dictate(Tone(659, 0.6));
    ASSERT_TRUE(stub_->WaitForRequests(before + 1, 15s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Str(Text()) == "Tohle je parlová a v lese"; }, 15000))
        << Str(Text());
    EXPECT_EQ(stub_->Requests().back().Part("prompt"), nullptr);
}

// The first dictation finds no key. The user follows the Settings button beside the error,
// enters the key, saves, and presses Retry: the recording goes again with that key, and its text
// arrives. A Retry takes the settings of its moment, not those of the Listen that failed. (A
// source that delivers nothing stands in for the microphone: an empty recording is sent all
// the same.)
TEST_F(SettingsDialog, RetryAfterTheKeyIsSavedSucceeds) {
    stub_->SetDefaultAnswer(TranscriptAnswer("ahoj tečka"));
    Open(std::make_unique<FedSource>(), std::make_unique<KeyStore>(kKeyring));
    ASSERT_NE(OpenSettings(), nullptr);
    Type("EndpointEdit", QString::fromStdString(stub_->Endpoint()));
    SaveAndWaitForClose();

    Click(ui().ListenBtn());
    ASSERT_TRUE(window()->State().IsListening) << Str(Text());
    Click(ui().ListenBtn());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Str(Text()).rfind("Chyba: Pro službu není zadaný klíč API.", 0) == 0; },
        15000))
        << Str(Text());
    EXPECT_EQ(stub_->RequestCount(), 0u);
    ASSERT_TRUE(ui().RetryBtn()->isVisible());
    ASSERT_TRUE(ui().SettingsBtn()->isVisible());

    Click(ui().SettingsBtn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Dialog() != nullptr; }, 15000));
    Type("KeyEdit", "fixed-key");
    SaveAndWaitForClose();
    Click(ui().RetryBtn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Str(Text()) == "Ahoj."; }, 15000)) << Str(Text());
    ASSERT_EQ(stub_->RequestCount(), 1u);
    EXPECT_EQ(stub_->Requests()[0].Param("key"), "fixed-key");
    EXPECT_FALSE(ui().RetryBtn()->isVisible());
}

// A parlova.conf with a line that is not text (a NUL saved by an older version) still gives
// its other lines: dictation goes on with them and the environment's key, the dialog names the
// line, and a change is not saved over it.
TEST_F(SettingsDialog, ADamagedFileIsNamedAndDictationGoesOn) {
    if (!VirtualMic::PulseAudioInstalled()) {
        GTEST_SKIP() << VirtualMic::kNotInstalled;
    }
    auto [mic, micErr] = VirtualMic::Start();
    ASSERT_FALSE(micErr) << micErr.message;
    mic_ = std::move(mic);
    stub_->SetDefaultAnswer(TextAnswer(" ahoj"));
    const std::string damaged =
        "service=openai\nmodel=whisper\0-1\nendpoint="s + stub_->Endpoint() + "/v1\n";
    std::filesystem::create_directories(ConfPath().parent_path());
    std::ofstream(ConfPath(), std::ios::binary) << damaged;
    ::setenv("PARLOVA_API_KEY", "env-key", 1);
    OpenApp(true);

    Dictate(Tone(523, 0.6));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Str(Text()) == "Ahoj"; }, 15000)) << Str(Text());
    const StubRequest r = stub_->Requests().back();
    EXPECT_EQ(r.Header("Authorization"), "Bearer env-key");
    ASSERT_NE(r.Part("model"), nullptr);
    EXPECT_EQ(r.Part("model")->data, "whisper-1");

    ASSERT_NE(OpenSettings(), nullptr);
    const std::string named = "The settings file " + ConfPath().string() +
                              " has lines that cannot be read, which are skipped: line 2 (a NUL "
                              "byte)";
    EXPECT_EQ(Status(), Q(texts::kDamagedFile.cs));
    EXPECT_EQ(Str(Field<QLabel>("SettingsStatus")->toolTip()), named);
    Type("ModelEdit", "whisper-large-v3");
    Press("SaveBtn");
    // Saving would drop the line: the dialog asks first, and writes nothing meanwhile.
    EXPECT_EQ(Status(), Q(texts::kNotSaved.cs) + Q(texts::kDamagedFile.cs));
    EXPECT_NE(Str(Field<QLabel>("SettingsStatus")->toolTip()).find(named), std::string::npos);
    EXPECT_TRUE(Field<QWidget>("ReplaceQuestion")->isVisible());
    EXPECT_EQ(ReadFile(ConfPath()), damaged);
    ::unsetenv("PARLOVA_API_KEY");
}

// Nothing is saved from values that cannot work, and the dialog says why: in its language, with
// the library's words as the details.
TEST_F(SettingsDialog, InvalidInputIsRefusedWithItsReason) {
    OpenApp(false);
    ASSERT_NE(OpenSettings(), nullptr);
    struct Case {
        const char* field;
        QString value;
        std::string reason;
    } cases[] = {
        {"EndpointEdit", "http://speech.example.com/v1", "plain http://"},
        {"EndpointEdit", "https://exa mple.com", "is not a valid URL"},
        {"EndpointEdit", "ftp://127.0.0.1/", "must start with https://"},
        {"CaFileEdit", QString::fromStdString((configHome_ / "none.pem").string()),
         "does not exist"},
        // A pasted screenful is named by its start, not repeated whole.
        {"CaFileEdit", "/tmp/" + QString(3000, QLatin1Char('a')) + ".pem", "does not exist"},
    };
    ChooseService("cloud-speech");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Type("EndpointEdit", "");
        Type("CaFileEdit", "");
        Type(c.field, c.value);
        for (const char* button : {"SaveBtn", "TestBtn"}) {
            Press(button);
            EXPECT_EQ(Str(Status()).rfind("Neuloženo: ", 0), 0u) << Str(Status());
            const std::string details = Str(Field<QLabel>("SettingsStatus")->toolTip());
            EXPECT_NE(details.find(c.reason), std::string::npos) << details;
            EXPECT_LT(details.size(), 400u) << details;
            ASSERT_NE(Dialog(), nullptr) << "the dialog stays for a correction";
        }
    }

    // Control characters pasted into a field, a NUL above all, would break the file's lines:
    // refused, and the message names the field.
    const struct {
        const char* field;
        const texts::Pair& label;
        QString text;
        std::string says;
    } pasted[] = {
        {"ModelEdit", texts::kModelLabel, "whisper" + QString(QChar(0)) + "-1",
         "The model holds the control character U+0000"},
        {"EndpointEdit", texts::kEndpointLabel,
         "https://e.example/" + QString(QChar(0x1b)) + "[31m",
         "The endpoint holds the control character U+001B"},
        {"KeyEdit", texts::kKeyLabel, "sk-" + QString(QChar(0x7f)) + "x",
         "The API key holds the control character U+007F"},
        {"CaFileEdit", texts::kCaFileLabel, "/tmp/a" + QString(QChar(1)) + ".pem",
         "The CA certificate file holds the control character U+0001"},
    };
    ChooseService("openai");
    for (const auto& p : pasted) {
        SCOPED_TRACE(p.field);
        for (const char* field : {"ModelEdit", "EndpointEdit", "KeyEdit", "CaFileEdit"}) {
            Type(field, "");
        }
        auto* edit = Field<QLineEdit>(p.field);
        edit->setFocus();
        QGuiApplication::clipboard()->setText(p.text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(edit->text(), p.text);
        Press("SaveBtn");
        EXPECT_EQ(Status(), Q(texts::kNotSaved.cs) + Q(texts::kBadText.cs).arg(Q(p.label.cs)));
        EXPECT_EQ(Str(Field<QLabel>("SettingsStatus")->toolTip()),
                  p.says + ", which cannot be kept");
        ASSERT_NE(Dialog(), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(ConfPath()));
    EXPECT_EQ(stub_->RequestCount(), 0u);
}

// A key written into parlova.conf by hand is read; saving from the dialog moves it into the
// keyring and takes the line out, leaving the lines it does not know alone.
TEST_F(SettingsDialog, HandWrittenKeyMovesIntoTheKeyring) {
    std::filesystem::create_directories(ConfPath().parent_path());
    std::ofstream(ConfPath()) << "# mine\nservice=cloud-speech\napi_key=hand-written-key\n"
                                 "future_option=1\n";
    ::setenv("PARLOVA_ENDPOINT", stub_->Endpoint().c_str(), 1);
    OpenApp(false);
    ASSERT_NE(OpenSettings(), nullptr);
    EXPECT_EQ(Field<QLineEdit>("KeyEdit")->text(), "hand-written-key");
    // The environment's value is shown as such, and cannot be changed here.
    auto* endpoint = Field<QLineEdit>("EndpointEdit");
    EXPECT_EQ(endpoint->text().toStdString(), stub_->Endpoint());
    EXPECT_TRUE(endpoint->isReadOnly());
    auto* note = Field<QLabel>("EnvironmentNote");
    EXPECT_TRUE(note->isVisible());
    EXPECT_NE(Str(note->text()).find("PARLOVA_ENDPOINT"), std::string::npos);

    SaveAndWaitForClose();
    ::unsetenv("PARLOVA_ENDPOINT");
    EXPECT_EQ(ReadFile(ConfPath()), "# mine\nservice=cloud-speech\nfuture_option=1\n");
    EXPECT_EQ(ReadKey(ServiceKind::CloudSpeech).key, "hand-written-key");
    const Settings current = window()->Config().Current();
    EXPECT_EQ(current.apiKey.value, "hand-written-key");
    EXPECT_EQ(current.apiKey.source, kKeyringSource);
}

}  // namespace
}  // namespace parlova::testing
