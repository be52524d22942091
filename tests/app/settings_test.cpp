// The Settings dialog and the keyring, for real: a private D-Bus session with gnome-keyring
// unlocked in it (see with_keyring.sh), a stand-in transcription server on 127.0.0.1 and, for
// the dictation, the recorder on a PulseAudio virtual microphone.

#include <QPlainTextEdit>

#include "app/key_store.h"
#include "tests/app/dictation_harness.h"
#include "tests/app/settings_harness.h"
#include "tests/support/speech/service_answers.h"

namespace parlova::testing {
namespace {

using namespace std::chrono_literals;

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
        Click(gui().ListenBtn);
        ASSERT_TRUE(gui().State->IsListening) << Str(Text());
        mic_->Play(signal);
        ASSERT_TRUE(mic_->WaitUntilPlayed(20s));
        QTest::qWait(300);
        Click(gui().ListenBtn);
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
    EXPECT_EQ(Field<QComboBox>("ServiceCombo")->currentText(), "openai");
    EXPECT_EQ(Field<QLineEdit>("EndpointEdit")->text(), endpoint);
    EXPECT_EQ(Field<QLineEdit>("KeyEdit")->text(), QString::fromUtf8(kKey));
    Press("CancelBtn");
    const size_t before = stub_->RequestCount();
    Dictate(Tone(659, 0.6));
    ASSERT_TRUE(stub_->WaitForRequests(before + 1, 15s));
    EXPECT_EQ(stub_->Requests().back().Header("Authorization"), std::string("Bearer ") + kKey);
}

// Nothing is saved from values that cannot work, and the dialog says why.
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
            EXPECT_NE(Str(Status()).find(c.reason), std::string::npos) << Str(Status());
            ASSERT_NE(Dialog(), nullptr) << "the dialog stays for a correction";
        }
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
    EXPECT_FALSE(endpoint->isEnabled());
    auto* note = Field<QLabel>("EnvironmentNote");
    EXPECT_TRUE(note->isVisible());
    EXPECT_NE(Str(note->text()).find("PARLOVA_ENDPOINT"), std::string::npos);

    SaveAndWaitForClose();
    ::unsetenv("PARLOVA_ENDPOINT");
    EXPECT_EQ(ReadFile(ConfPath()), "# mine\nservice=cloud-speech\nfuture_option=1\n");
    EXPECT_EQ(ReadKey(ServiceKind::CloudSpeech).key, "hand-written-key");
    const auto [current, err] = gui().Speech->Current();
    EXPECT_EQ(current.apiKey, "hand-written-key");
    EXPECT_EQ(current.apiKeySource, kKeyringSource);
}

}  // namespace
}  // namespace parlova::testing
