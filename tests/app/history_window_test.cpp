// The history as the user meets it: dictations in the window, the History dialog from the menu,
// Copy and Clear, a restart, the setting that turns it off, and a data folder that fails.

#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <fstream>
#include <iterator>

#include "app/texts.h"
#include "app/widgets.h"
#include "history/history.h"
#include "tests/app/desktop_settings_driver.h"
#include "tests/app/dictation_harness.h"
#include "tests/dictation/fed_source.h"

namespace parlova::testing {
namespace {

namespace fs = std::filesystem;

// A source that delivers no sound: the stand-in service answers each request with the
// transcript it was given, so a dictation is two clicks and needs no sound server.
class HistoryWindow : public WindowTest {
protected:
    void SetUp() override {
        stub_ = StartStandInService();
        ASSERT_TRUE(stub_->Running());
        std::string dir = (fs::temp_directory_path() / "parlova-history-window-XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        data_ = dir;
        ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
        // The settings too are the test's own: one turns the history off.
        ::setenv("XDG_CONFIG_HOME", data_.c_str(), 1);
    }
    void TearDown() override {
        WindowTest::TearDown();
        stub_.reset();
        fs::remove_all(data_);
    }
    void OpenWindow() { Open(std::make_unique<FedSource>()); }
    fs::path file() const { return data_ / "parlova" / "history.jsonl"; }
    std::string fileBytes() const {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Dictates `transcript` and waits until the window shows `shown`.
    void Dictate(const StubAnswer& answer, const std::string& shown) {
        stub_->Push(answer);
        Click(ui().ListenBtn());
        ASSERT_TRUE(window()->State().IsListening) << Str(Text());
        Click(ui().ListenBtn());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Str(Text()) == shown; }, 15000)) << Str(Text());
    }

    // Opens the History dialog the way a user does, through the menu.
    QFrame* OpenHistory() {
        Click(ui().MenuBtn());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_NE(menu, nullptr);
        if (menu == nullptr) {
            return nullptr;
        }
        const QString label = QString::fromUtf8(texts::kHistory.Pick(window()->State().IsCzech()));
        for (QAction* action : menu->actions()) {
            if (action->text() == label) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            }
        }
        QApplication::processEvents();
        auto* overlay = window()->findChild<DialogWindow*>();
        EXPECT_NE(overlay, nullptr) << "no dialog";
        return overlay != nullptr ? overlay->Dialog() : nullptr;
    }
    void CloseHistory(QFrame* dialog) {
        Click(dialog->window()->findChild<QPushButton*>("CloseBtn"));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    static std::string Clipboard() { return Str(QApplication::clipboard()->text()); }
    static std::vector<std::string> Shown(QFrame* dialog) {
        std::vector<std::string> texts;
        for (auto* row : dialog->findChildren<QFrame*>("HistoryEntry")) {
            if (!row->isHidden()) {
                texts.push_back(Str(row->findChild<QLabel*>("HistoryText")->text()));
            }
        }
        return texts;
    }
    static std::string Note(QFrame* dialog, const char* name) {
        auto* label = dialog->findChild<QLabel*>(name);
        return label != nullptr && !label->isHidden() ? Str(label->text()) : "";
    }

    std::unique_ptr<SpeechStub> stub_;
    fs::path data_;
};

TEST_F(HistoryWindow, EveryFinishedTextIsListedNewestFirstAlsoAfterARestart) {
    OpenWindow();
    Dictate(TranscriptAnswer("ahoj čárka jak se máš otazník"), "Ahoj, jak se máš?");
    Dictate(NothingRecognised(), "Nerozuměl jsem.");  // nothing finished: nothing kept
    // A refusal, not a busy service: a 5xx would be retried and take the next answer.
    Dictate(StubAnswer{400, "bad audio", "text/plain"}, "Chyba: Služba žádost nepřijala (400).");
    Click(ui().LangToggle());
    Dictate(TranscriptAnswer("second one"), "Second one");

    QFrame* dialog = OpenHistory();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Shown(dialog), (std::vector<std::string>{"Second one", "Ahoj, jak se máš?"}));
    const auto times = dialog->findChildren<QLabel*>("HistoryTime");
    ASSERT_EQ(times.size(), 2);
    EXPECT_TRUE(times[0]->text().endsWith("en-US")) << Str(times[0]->text());
    EXPECT_TRUE(times[1]->text().endsWith("cs-CZ")) << Str(times[1]->text());
    EXPECT_TRUE(dialog->findChild<QLabel*>("HistoryEmpty")->isHidden());
    CloseHistory(dialog);

    shell_.reset();
    OpenWindow();
    dialog = OpenHistory();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Shown(dialog), (std::vector<std::string>{"Second one", "Ahoj, jak se máš?"}));
}

TEST_F(HistoryWindow, CopyTakesThatEntryAndClearLeavesNothing) {
    OpenWindow();
    Dictate(TranscriptAnswer("první tečka"), "První.");
    Dictate(TranscriptAnswer("druhý tečka"), "Druhý.");
    QFrame* dialog = OpenHistory();
    ASSERT_NE(dialog, nullptr);
    const auto copies = dialog->findChildren<QPushButton*>("HistoryCopyBtn");
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(Str(copies[1]->text()), "Kopírovat");
    Click(copies[1]);
    EXPECT_EQ(Clipboard(), "První.");
    EXPECT_EQ(Str(copies[1]->text()), "Zkopírováno") << "a sign that it happened";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Str(copies[1]->text()) == "Kopírovat"; }, 5000));

    // Clear asks first; Cancel (or Escape) keeps everything.
    auto* clear = dialog->window()->findChild<QPushButton*>("HistoryClearBtn");
    EXPECT_EQ(Str(Plain(clear->text())), "Smazat historii");
    auto question = [&] { return dialog->window()->findChild<QMessageBox*>("ClearQuestion"); };
    for (const char* answer : {"ClearCancelBtn", "ClearConfirmBtn"}) {
        SCOPED_TRACE(answer);
        Click(clear);
        ASSERT_NE(question(), nullptr);
        EXPECT_EQ(Str(question()->text()), "Smazat celou historii? Tento krok nelze vrátit.");
        EXPECT_EQ(Shown(dialog).size(), 2u) << "nothing goes before the answer";
        Click(question()->findChild<QPushButton*>(answer));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return question() == nullptr;
            },
            5000));
    }
    EXPECT_EQ(Shown(dialog), std::vector<std::string>{});
    EXPECT_FALSE(dialog->findChild<QLabel*>("HistoryEmpty")->isHidden());
    EXPECT_EQ(fs::file_size(file()), 0u);
    CloseHistory(dialog);

    Dictate(TranscriptAnswer("třetí tečka"), "Třetí.");
    dialog = OpenHistory();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Shown(dialog), std::vector<std::string>{"Třetí."});
}

TEST_F(HistoryWindow, TurnedOffItKeepsNothingNewAndSaysSo) {
    OpenWindow();
    Dictate(TranscriptAnswer("před tečka"), "Před.");
    DesktopSettingsDriver settings(*window());
    ASSERT_TRUE(settings.Open());
    settings.SetChecked("HistoryCheck", false);
    ASSERT_TRUE(settings.Save()) << settings.Status();
    Dictate(TranscriptAnswer("tajné tečka"), "Tajné.");
    EXPECT_EQ(Clipboard(), "Tajné.");
    QFrame* dialog = OpenHistory();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Shown(dialog), std::vector<std::string>{"Před."});
    EXPECT_EQ(Note(dialog, "HistoryProblem"), "Ukládání historie je vypnuté.");
}

TEST_F(HistoryWindow, AFolderThatCannotBeWrittenCostsTheDictationNothingAndIsExplained) {
    std::ofstream(data_ / "a-file") << "x";
    ::setenv("XDG_DATA_HOME", (data_ / "a-file").c_str(), 1);
    OpenWindow();
    Dictate(TranscriptAnswer("ahoj tečka"), "Ahoj.");
    EXPECT_EQ(Clipboard(), "Ahoj.");
    QFrame* dialog = OpenHistory();
    ASSERT_NE(dialog, nullptr);
    const std::string note = Note(dialog, "HistoryProblem");
    EXPECT_EQ(note.rfind("Historie se neukládá: Cannot create the history folder", 0), 0u) << note;
    EXPECT_NE(note.find((data_ / "a-file" / "parlova").string()), std::string::npos) << note;
    EXPECT_EQ(Shown(dialog), std::vector<std::string>{});
}

TEST_F(HistoryWindow, ADamagedLineIsSkippedCountedAndKept) {
    fs::create_directories(file().parent_path());
    const std::string before =
        "{\"time\":\"2026-12-01T08:00:00Z\",\"language\":\"cs-CZ\",\"text\":\"stará\"}\n"
        "{\"time\":\"2026-12-01T08:01:00Z\",\"lang";  // cut off by a crash
    std::ofstream(file(), std::ios::binary) << before;
    OpenWindow();
    Dictate(TranscriptAnswer("nová tečka"), "Nová.");
    QFrame* dialog = OpenHistory();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Shown(dialog), (std::vector<std::string>{"Nová.", "stará"}));
    EXPECT_EQ(Note(dialog, "HistoryDamaged"), "Nečitelné řádky souboru (vynechány): 1");
    EXPECT_EQ(fileBytes().substr(0, before.size()), before);
}

}  // namespace
}  // namespace parlova::testing
