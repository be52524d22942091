// Where no system keyring answers (no session bus at all): the Settings dialog says so and
// keeps the key for this run only, and no file ever receives it.

#include "app/app_settings.h"
#include "app/error_texts.h"
#include "app/key_store.h"
#include "speech/speech_settings.h"
#include "tests/app/settings_harness.h"

namespace parlova::testing {
namespace {

TEST(NoKeyring, EveryCallSaysNoKeyringAnswered) {
    QObject context;
    std::optional<KeyringAnswer> read;
    std::optional<Error> written;
    KeyStore keys("org.parlova.test");
    keys.Read(ServiceKind::OpenAI, &context, [&](KeyringAnswer a) { read = std::move(a); });
    keys.Write(ServiceKind::OpenAI, "k", &context, [&](Error e) { written = std::move(e); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return read && written; }, 15000));
    EXPECT_EQ(read->error.message.rfind(kNoKeyring, 0), 0u) << read->error.message;
    EXPECT_EQ(read->key, std::nullopt);
    EXPECT_EQ(written->message.rfind(kNoKeyring, 0), 0u) << written->message;
}

class NoKeyringDialog : public SettingsTest {};

// In Czech too, the warning is the dialog's own language.
TEST_F(NoKeyringDialog, TheWarningIsCzechInACzechDialog) {
    configHome_ = FreshConfigHome();
    OpenWithoutRecorder();
    ASSERT_NE(OpenSettings(), nullptr);
    Type("KeyEdit", "another-key");
    Press("SaveBtn");
    ASSERT_TRUE(Field<QWidget>("KeyringQuestion")->isVisible());
    EXPECT_EQ(Field<QLabel>("KeyringText")->text(), Q(texts::kNoKeyringQuestion.cs));
    EXPECT_EQ(Field<QPushButton>("ThisRunBtn")->text(), Q(texts::kSaveForThisRun.cs));
    EXPECT_EQ(Field<QPushButton>("DontSaveBtn")->text(), Q(texts::kDontSave.cs));
    Press("CancelBtn");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Dialog() == nullptr; }, 5000));
    EXPECT_FALSE(std::filesystem::exists(ConfPath()));
}

TEST_F(NoKeyringDialog, KeyIsKeptForThisRunOnly) {
    configHome_ = FreshConfigHome();
    OpenWithoutRecorder();
    Click(ui().LangToggle());  // and in English this time
    ASSERT_NE(OpenSettings(), nullptr);
    ChooseService("cloud-speech");
    Type("KeyEdit", "run-only-key");
    // Warned before anything is written: going back keeps the dialog and writes nothing.
    auto* question = Field<QWidget>("KeyringQuestion");
    Press("SaveBtn");
    ASSERT_TRUE(question->isVisible());
    EXPECT_EQ(Field<QLabel>("KeyringText")->text(), Q(texts::kNoKeyringQuestion.en));
    Press("DontSaveBtn");
    EXPECT_FALSE(question->isVisible());
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(ConfPath()));
    EXPECT_EQ(MakeServiceConfig(window()->Config().Current()).apiKey, "");

    Press("SaveBtn");
    ASSERT_TRUE(question->isVisible());
    Press("ThisRunBtn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == texts::kKeyThisRunOnly.en; }, 15000))
        << Str(Status());
    EXPECT_NE(Str(Field<QLabel>("SettingsStatus")->toolTip()).find(kNoKeyring), std::string::npos);
    EXPECT_EQ(Plain(Field<QPushButton>("CancelBtn")->text()), "Close");

    const std::string conf = ReadFile(ConfPath());
    EXPECT_NE(conf.find("service=cloud-speech"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("run-only-key"), std::string::npos) << conf;
    const ServiceConfig service = MakeServiceConfig(window()->Config().Current());
    EXPECT_EQ(service.service, ServiceKind::CloudSpeech);
    EXPECT_EQ(service.apiKey, "run-only-key");
    Press("CancelBtn");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Dialog() == nullptr; }, 5000));

    // The same key saved again is not asked about: it lasts for this run already.
    ASSERT_NE(OpenSettings(), nullptr);
    Press("SaveBtn");
    EXPECT_FALSE(Field<QWidget>("KeyringQuestion")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Dialog() == nullptr || Status() == texts::kKeyThisRunOnly.en; }, 15000));
    if (Dialog() != nullptr) {
        Press("CancelBtn");
    }

    // The next start has no key, and says where to put one.
    WindowTest::TearDown();
    OpenWithoutRecorder();
    const SpeechService fresh(MakeServiceConfig(window()->Config().Current()));
    auto [text, err] = fresh.Transcribe({0}, 16000, "en-US");
    EXPECT_EQ(err.kind, ErrorKind::Settings);
    EXPECT_EQ(err.cause, ErrorCause::MissingKey);
    const std::string shown = Str(WordSpeechError(err, false).sentence);
    EXPECT_NE(shown.find("Settings"), std::string::npos) << shown;
}

}  // namespace
}  // namespace parlova::testing
