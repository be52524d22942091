// The recogniser built into Parlova as the window uses it, with a stand-in for the engine (the
// engine's own tests are in tests/local): a user without a key dictates on this computer and no
// request leaves it; without a model the recording is kept, the window offers the model, fetches
// it from a server on 127.0.0.1 with its progress, and then recognises the recording.

#include <httplib.h>

#include <QComboBox>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/offline.h"
#include "local/local.h"
#include "tests/app/desktop_settings_driver.h"
#include "tests/app/dictation_harness.h"
#include "tests/app/settings_harness.h"
#include "tests/dictation/synthetic_speech.h"
#include "tests/support/local/test_model.h"

namespace parlova::testing {
namespace {

namespace fs = std::filesystem;

// What the window asks of the engine, and the words it answers with.
class StandInEngine final : public OfflineEngine {
public:
    struct Call {
        fs::path model;
        bool punctuation = false;
        std::string language;
        size_t samples = 0;
    };
    explicit StandInEngine(std::string answer) : answer_(std::move(answer)) {}

    Recognizer Bind(const fs::path& model, bool modelPunctuation) override {
        return [this, model, modelPunctuation](const std::vector<int16_t>& samples, int64_t,
                                               const std::string& language, const std::string&,
                                               const std::atomic<bool>*) -> Result<std::string> {
            std::lock_guard lock(mu_);
            calls_.push_back({model, modelPunctuation, language, samples.size()});
            return {answer_, {}};
        };
    }
    void Close() override {}
    std::vector<Call> Calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }

private:
    std::mutex mu_;
    std::vector<Call> calls_;
    std::string answer_;
};

class OfflineWindow : public DictationTest {
protected:
    void SetUp() override {
        if (const std::string& error = test::Material().error; !error.empty()) {
            GTEST_SKIP() << error;
        }
        std::string home = (fs::temp_directory_path() / "parlova-offline-XXXXXX").string();
        ASSERT_NE(::mkdtemp(home.data()), nullptr);
        configHome_ = home;
        DictationTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // A new user: no service chosen and no key anywhere.
        ::unsetenv("PARLOVA_API_KEY");
        auto engine = std::make_unique<StandInEngine>("ahoj jak se máš otazník");
        engine_ = engine.get();
        shell_->UseOffline(std::move(engine));
    }
    void TearDown() override {
        DictationTest::TearDown();
        if (!configHome_.empty()) {
            fs::remove_all(configHome_);
        }
    }

    fs::path Models() const { return fs::path(configHome_) / "parlova" / "models"; }
    const LocalModel& Recommended() const { return RecommendedLocalModel(PhysicalCores()); }
    // Half a second of silence, a spoken phrase, half a second of silence.
    static std::vector<int16_t> Spoken() {
        std::vector<int16_t> s(8000, 0);
        const auto& phrase = test::Material().phrases[0];
        s.insert(s.end(), phrase.begin(), phrase.end());
        s.insert(s.end(), 8000, 0);
        return s;
    }
    QPushButton* Button(const char* name) { return window()->findChild<QPushButton*>(name); }
    // The catalogue's recommended model, with the checksum of `body`, which a ModelSite serves.
    const LocalModel& Served(const std::string& body) {
        const LocalModel& real = Recommended();
        servedSum_ =
            QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha1)
                .toHex()
                .toStdString();
        served_ =
            LocalModel{real.name, real.fileName, body.size(), servedSum_, real.noteEn, real.noteCs};
        return served_;
    }

    StandInEngine* engine_ = nullptr;
    std::string servedSum_;
    LocalModel served_{};
};

// With no key and no service chosen, the dictation goes to the recogniser on this computer,
// with the dictation's language, and the finished text is made as for any service. The stand-in
// service hears nothing of it.
TEST_F(OfflineWindow, WithoutAKeyTheDictationStaysOnThisComputer) {
    fs::create_directories(Models());
    std::ofstream(Models() / std::string(Recommended().fileName)) << "weights";

    Dictate(Spoken());
    ASSERT_TRUE(TextBecomes("Ahoj jak se máš?")) << Str(Text());
    EXPECT_EQ(Clipboard(), "Ahoj jak se máš?");
    const auto calls = engine_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].model, Models() / std::string(Recommended().fileName));
    EXPECT_EQ(calls[0].language, "cs-CZ");
    EXPECT_FALSE(calls[0].punctuation);
    EXPECT_EQ(stub_->RequestCount(), 0u);

    // Silence reaches no recogniser: it would make up text nobody said.
    Dictate(std::vector<int16_t>(2 * 16000, 0));
    ASSERT_TRUE(TextBecomes("Nerozuměl jsem.")) << Str(Text());
    EXPECT_EQ(engine_->Calls().size(), 1u);

    // A key for the default service makes it the one again.
    ::setenv("PARLOVA_API_KEY", "window-test-key", 1);
    stub_->Push(TranscriptAnswer("znovu"));
    Dictate(Spoken());
    ASSERT_TRUE(TextBecomes("Znovu")) << Str(Text());
    EXPECT_EQ(stub_->RequestCount(), 1u);
    EXPECT_EQ(engine_->Calls().size(), 1u);
}

// A model served on 127.0.0.1 with the catalogue's name and this file's checksum.
class ModelSite {
public:
    explicit ModelSite(std::string body) : body_(std::move(body)) {
        server_.Get("/model.bin", [this](const httplib::Request&, httplib::Response& res) {
            if (fail_) {
                res.status = 500;
                return;
            }
            res.set_content(body_, "application/octet-stream");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ModelSite() {
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/model.bin"; }
    void Fail(bool on) { fail_ = on; }

private:
    std::string body_;
    std::atomic<bool> fail_{false};
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Without the model the recording is kept and the window says why, offering the model with its
// size. A download that fails says so and offers it again; one that works recognises the
// recording that waited, and the file is in the models folder.
TEST_F(OfflineWindow, AMissingModelIsFetchedAndTheRecordingRecognised) {
    const std::string body(3 << 20, 'w');
    ModelSite site(body);
    const LocalModel& served = Served(body);
    const LocalModel& real = Recommended();
    window()->SetModelSource(site.Url(), &served);
    Dictate(Spoken());
    ASSERT_TRUE(WaitFor([&] { return Button("DownloadBtn")->isVisible(); })) << Str(Text());
    EXPECT_EQ(Str(Text()),
              "Chyba: Model pro rozpoznávání bez internetu ještě není stažený. Nahrávka zůstává: "
              "až bude model na místě, přepíše ji tlačítko Zkusit znovu.");
    EXPECT_EQ(Str(Plain(Button("DownloadBtn")->text())),
              "Stáhnout model (3 MB) pro rozpoznávání bez internetu");
    EXPECT_TRUE(ui().RetryBtn()->isVisible());
    EXPECT_TRUE(engine_->Calls().empty());

    site.Fail(true);
    Click(Button("DownloadBtn"));
    ASSERT_TRUE(WaitFor([&] { return Button("DownloadBtn")->isVisible(); }));
    EXPECT_EQ(Str(Text()).rfind("Chyba: Model se nepodařilo stáhnout.", 0), 0u) << Str(Text());
    EXPECT_FALSE(fs::exists(Models() / std::string(real.fileName)));

    site.Fail(false);
    Click(Button("DownloadBtn"));
    EXPECT_FALSE(Button("DownloadBtn")->isVisible());
    ASSERT_TRUE(TextBecomes("Ahoj jak se máš?")) << Str(Text());
    EXPECT_EQ(engine_->Calls().size(), 1u);
    EXPECT_EQ(fs::file_size(Models() / std::string(real.fileName)), body.size());
    EXPECT_FALSE(window()->findChild<QWidget*>("DownloadRow")->isVisible());
    EXPECT_EQ(stub_->RequestCount(), 0u);
}

// The Settings dialog lists the recogniser on this computer by a name a user reads, shows it as
// the service in use while no key is set, and saves its model and punctuation choices.
TEST_F(OfflineWindow, SettingsOfferTheRecogniserOnThisComputer) {
    DesktopSettingsDriver settings(*window());
    ASSERT_TRUE(settings.Open());
    auto* service = settings.Field<QComboBox>("ServiceCombo");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(Str(service->currentText()), "V tomto počítači (bez internetu)");
    EXPECT_EQ(Str(service->currentData().toString()), "local");
    EXPECT_FALSE(settings.Field<QWidget>("KeyEdit")->isEnabled());
    EXPECT_FALSE(settings.Field<QWidget>("TestBtn")->isEnabled());
    auto* model = settings.Field<QComboBox>("LocalModelCombo");
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->isEnabled());
    EXPECT_NE(Str(model->currentText()).find("(doporučeno)"), std::string::npos);
    model->setCurrentIndex(model->findData(QStringLiteral("tiny")));
    settings.SetChecked("LocalPunctuationCheck", true);
    ASSERT_TRUE(settings.Save()) << settings.Status();
    const std::string conf = ReadFile(fs::path(configHome_) / "parlova" / "parlova.conf");
    EXPECT_NE(conf.find("local_model=tiny\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("local_punctuation=on\n"), std::string::npos) << conf;
    // Left as shown, the service stays unchosen.
    EXPECT_EQ(conf.find("service="), std::string::npos) << conf;
}

// The Settings dialog fetches the model it shows and takes a model file of the user's own.
// A download started there ends there: a failure is said beside the model, and the text in the
// window, which no dictation is waiting to replace, stays the user's.
TEST_F(OfflineWindow, SettingsFetchTheModelOrTakeAFileOfOnesOwn) {
    const std::string body(2 << 20, 'm');
    ModelSite site(body);
    const LocalModel& served = Served(body);
    const LocalModel& real = Recommended();
    window()->SetModelSource(site.Url(), &served);
    window()->findChild<QPlainTextEdit*>("Entry")->setPlainText(
        QStringLiteral("Můj rozepsaný text"));

    DesktopSettingsDriver settings(*window());
    ASSERT_TRUE(settings.Open());
    auto* state = settings.Field<QLabel>("LocalModelState");
    auto* download = settings.Field<QPushButton>("SettingsDownloadBtn");
    ASSERT_NE(state, nullptr);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(Str(state->text()), "Model ještě není stažený.");
    ASSERT_TRUE(download->isVisible());
    EXPECT_TRUE(download->isEnabled());

    site.Fail(true);
    Click(download);
    ASSERT_TRUE(WaitFor([&] { return download->isVisible(); }));
    EXPECT_EQ(Str(state->text()), "Model ještě není stažený. Model se nepodařilo stáhnout.");
    EXPECT_FALSE(state->toolTip().isEmpty());
    EXPECT_EQ(Str(Text()), "Můj rozepsaný text");
    EXPECT_FALSE(Button("DownloadBtn")->isVisible());

    site.Fail(false);
    Click(download);
    ASSERT_TRUE(WaitFor([&] { return Str(state->text()) == "Model je v tomto počítači."; }))
        << Str(state->text());
    EXPECT_FALSE(download->isVisible());
    EXPECT_FALSE(settings.Field<QWidget>("SettingsDownloadRow")->isVisible());
    EXPECT_EQ(fs::file_size(Models() / std::string(real.fileName)), body.size());
    EXPECT_EQ(Str(Text()), "Můj rozepsaný text");
    EXPECT_TRUE(engine_->Calls().empty());

    // A file of one's own: something that is not a model is refused and changes nothing; a
    // model is taken, described, and saved by its path.
    auto* combo = settings.Field<QComboBox>("LocalModelCombo");
    const QString before = combo->currentData().toString();
    const fs::path junk = fs::path(configHome_) / "not a model.bin";
    std::ofstream(junk) << "ggml? no";
    auto [model, err] = TestModels::Tiny();
    ASSERT_FALSE(err) << err.message;
    auto choose = [&](const fs::path& file) {
        Click(settings.Field<QPushButton>("ModelFileBtn"));
        QFileDialog* dialog = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            dialog = window()->findChild<QFileDialog*>("ModelFileDialog");
            return dialog != nullptr && dialog->isVisible();
        }));
        if (dialog == nullptr) {
            return;
        }
        dialog->selectFile(QString::fromStdString(file.string()));
        static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    };
    choose(junk);
    EXPECT_EQ(combo->currentData().toString(), before);
    EXPECT_TRUE(combo->property("refused").toBool());
    EXPECT_TRUE(
        combo->toolTip().startsWith(QStringLiteral("Tento soubor nelze použít jako model.")))
        << Str(combo->toolTip());

    choose(model);
    EXPECT_EQ(Str(combo->currentData().toString()), model);
    EXPECT_FALSE(combo->property("refused").toBool());
    EXPECT_EQ(Str(state->text()).rfind("Vlastní soubor: model tiny, vícejazyčný, ", 0), 0u)
        << Str(state->text());
    EXPECT_FALSE(download->isVisible());
    ASSERT_TRUE(settings.Save()) << settings.Status();
    const std::string conf = ReadFile(fs::path(configHome_) / "parlova" / "parlova.conf");
    EXPECT_NE(conf.find("local_model=" + model + "\n"), std::string::npos) << conf;
}

}  // namespace
}  // namespace parlova::testing
