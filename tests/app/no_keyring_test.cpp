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

TEST_F(NoKeyringDialog, KeyIsKeptForThisRunOnly) {
    configHome_ = FreshConfigHome();
    OpenWithoutRecorder();
    Click(ui().LangToggle());  // and in English this time
    ASSERT_NE(OpenSettings(), nullptr);
    ChooseService("cloud-speech");
    Type("KeyEdit", "run-only-key");
    Press("SaveBtn");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Str(Status()).rfind(texts::kKeyThisRunOnly.en, 0) == 0; }, 15000))
        << Str(Status());
    EXPECT_NE(Str(Status()).find(kNoKeyring), std::string::npos);
    EXPECT_EQ(Plain(Field<QPushButton>("CancelBtn")->text()), "Close");

    const std::string conf = ReadFile(ConfPath());
    EXPECT_NE(conf.find("service=cloud-speech"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("run-only-key"), std::string::npos) << conf;
    const ServiceConfig service = MakeServiceConfig(window()->Config().Current());
    EXPECT_EQ(service.service, ServiceKind::CloudSpeech);
    EXPECT_EQ(service.apiKey, "run-only-key");
    Press("CancelBtn");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Dialog() == nullptr; }, 5000));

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
