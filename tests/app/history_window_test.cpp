// The history as the user meets it: dictations in the window, the History dialog from the menu,
// Copy and Clear, a restart, the setting that turns it off, a data folder that fails, and files
// too large or too hostile to hold the window.

#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <iterator>

#include "app/history_list.h"
#include "app/texts.h"
#include "app/widgets.h"
#include "history/history.h"
#include "tests/app/desktop_settings_driver.h"
#include "tests/app/dictation_harness.h"
#include "tests/dictation/fed_source.h"

namespace parlova::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ticks on the UI thread and keeps the longest gap between two ticks: a window that blocked
// its event loop shows it as a gap of that length.
class UiPulse {
public:
    using Clock = std::chrono::steady_clock;
    UiPulse() {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start(10);
    }
    std::chrono::milliseconds Longest() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(longest_, Clock::now() - last_));
    }

private:
    QTimer timer_;
    Clock::time_point last_ = Clock::now();
    Clock::duration longest_{};
};

// Far above any real pause, far below a frozen window (a 10 MB line once held it for minutes).
constexpr auto kFrozen = 1000ms;

std::string Line(const std::string& text, int minute = 0) {
    char time[32];
    std::snprintf(time, sizeof time, "2026-12-01T08:%02d:00Z", minute % 60);
    return std::string("{\"time\":\"") + time + "\",\"language\":\"cs-CZ\",\"text\":\"" + text +
           "\"}\n";
}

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
    void WriteHistory(const std::string& bytes) {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << bytes;
    }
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
        if (overlay == nullptr) {
            return nullptr;
        }
        // The file is read on a thread of its own; the list fills in when it is done.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return overlay->findChild<QLabel*>("HistoryLoading")->isHidden(); }, 30000));
        return overlay->Dialog();
    }
    void CloseHistory(QFrame* dialog) {
        Click(dialog->window()->findChild<QPushButton*>("CloseBtn"));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    static std::string Clipboard() { return Str(QApplication::clipboard()->text()); }
    static HistoryView* List(QFrame* dialog) {
        return dialog->findChild<HistoryView*>("HistoryList");
    }
    // What each row of the list shows in `role`, top to bottom.
    static std::vector<std::string> Shown(QFrame* dialog, int role = Qt::DisplayRole) {
        std::vector<std::string> texts;
        HistoryView* list = List(dialog);
        if (list->isHidden()) {
            return texts;
        }
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            texts.push_back(Str(list->model()->index(row, 0).data(role).toString()));
        }
        return texts;
    }
    // Presses the Copy button drawn in a row of the list.
    static void ClickRowCopy(QFrame* dialog, int row) {
        HistoryView* list = List(dialog);
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        auto* delegate = qobject_cast<HistoryDelegate*>(list->itemDelegate());
        const QPoint at = delegate->CopyRect(list->visualRect(index)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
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
    const auto times = Shown(dialog, HistoryModel::TimeRole);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_TRUE(QString::fromStdString(times[0]).endsWith("en-US")) << times[0];
    EXPECT_TRUE(QString::fromStdString(times[1]).endsWith("cs-CZ")) << times[1];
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
    auto label = [&](int row) { return Shown(dialog, HistoryModel::CopyLabelRole)[row]; };
    EXPECT_EQ(label(1), "Kopírovat");
    ClickRowCopy(dialog, 1);
    EXPECT_EQ(Clipboard(), "První.");
    EXPECT_EQ(label(1), "Zkopírováno") << "a sign that it happened";
    EXPECT_EQ(label(0), "Kopírovat");
    EXPECT_TRUE(QTest::qWaitFor([&] { return label(1) == "Kopírovat"; }, 5000));
    // The dialog's own Copy takes the selected entry: the one clicked, and after a move the next.
    auto* copy = dialog->window()->findChild<QPushButton*>("HistoryCopyBtn");
    QApplication::clipboard()->clear();
    Click(copy);
    EXPECT_EQ(Clipboard(), "První.");
    List(dialog)->setCurrentIndex(List(dialog)->model()->index(0, 0));
    Click(copy);
    EXPECT_EQ(Clipboard(), "Druhý.");
    EXPECT_EQ(label(0), "Zkopírováno");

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
    EXPECT_FALSE(copy->isEnabled()) << "nothing left to copy";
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
    EXPECT_EQ(Note(dialog, "HistoryProblem"), "Historie se teď neukládá.");
    // The details, in the library's words, stay one hover away.
    const std::string details = Str(dialog->findChild<QLabel*>("HistoryProblem")->toolTip());
    EXPECT_EQ(details.rfind("Cannot create the history folder", 0), 0u) << details;
    EXPECT_NE(details.find((data_ / "a-file" / "parlova").string()), std::string::npos) << details;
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

// Ten thousand entries open at once, newest first, and the list scrolls to the oldest; the
// window answers all along.
TEST_F(HistoryWindow, TenThousandEntriesOpenNewestFirst) {
    std::string bytes;
    for (int i = 0; i < 10000; ++i) {
        bytes += Line("záznam " + std::to_string(i), i);
    }
    WriteHistory(bytes);
    OpenWindow();
    UiPulse pulse;
    QFrame* dialog = OpenHistory();
    ASSERT_NE(dialog, nullptr);
    const auto shown = Shown(dialog);
    ASSERT_EQ(shown.size(), 10000u);
    EXPECT_EQ(shown.front(), "záznam 9999");
    EXPECT_EQ(shown.back(), "záznam 0");
    HistoryView* list = List(dialog);
    // Rows are measured a batch at a time: the oldest is in reach once they all are.
    const QModelIndex last = list->model()->index(9999, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            list->scrollTo(last);
            return list->viewport()->rect().intersects(list->visualRect(last));
        },
        10000));
    EXPECT_LT(pulse.Longest(), kFrozen) << "the window stopped answering";
}

// A hostile 10 MB line already in the file: the window answers while it is read, the entry
// shows its start and says it was cut, and Copy gives the 1 MB the history keeps of it.
TEST_F(HistoryWindow, ATenMegabyteLineOpensCutWithTheWindowAnswering) {
    WriteHistory(Line("stará", 1) + Line("ž" + std::string(10 << 20, 'x'), 2));
    OpenWindow();
    UiPulse pulse;
    QFrame* dialog = OpenHistory();
    ASSERT_NE(dialog, nullptr);
    EXPECT_LT(pulse.Longest(), kFrozen) << "the window stopped answering";
    const auto shown = Shown(dialog);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "ž" + std::string(499, 'x') + "…");
    EXPECT_EQ(shown[1], "stará");
    EXPECT_NE(Shown(dialog, HistoryModel::TimeRole)[0].find("uloženo jen prvních 1 MB"),
              std::string::npos);
    EXPECT_EQ(Shown(dialog, HistoryModel::TimeRole)[1].find("1 MB"), std::string::npos);
    Click(dialog->window()->findChild<QPushButton*>("HistoryCopyBtn"));
    const std::string copied = Clipboard();
    EXPECT_EQ(copied.size(), History::kMaxTextBytes);
    EXPECT_EQ(copied.substr(0, 4), "žxx");
}

// A row shows the first 500 characters (not bytes, not UTF-16 units) and "…" only when there is
// more; Copy gives the whole text. A 320-character address and a 400-character word break
// anywhere: nothing gets wider than the list, and no row is taller than it.
TEST_F(HistoryWindow, ALongEntryShowsItsStartAndCopiesWhole) {
    auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) {
            out += piece;
        }
        return out;
    };
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::string url = "https://example.org/" + repeat("a", 300);
    const Case cases[] = {
        {repeat("ž", 500), repeat("ž", 500)},  // exactly 500: whole, no mark
        {repeat("ž", 501), repeat("ž", 500) + "…"},
        {repeat("😀", 600), repeat("😀", 500) + "…"},  // outside the BMP
        {url + " " + repeat("w", 400), url + " " + repeat("w", 179) + "…"},
    };
    std::string bytes;
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
        bytes += Line(it->text);
    }
    WriteHistory(bytes);
    OpenWindow();
    QFrame* dialog = OpenHistory();
    ASSERT_NE(dialog, nullptr);
    HistoryView* list = List(dialog);
    const auto shown = Shown(dialog);
    ASSERT_EQ(shown.size(), std::size(cases));
    auto* delegate = qobject_cast<HistoryDelegate*>(list->itemDelegate());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i], cases[i].shown);
        const QModelIndex index = list->model()->index(static_cast<int>(i), 0);
        list->scrollTo(index);
        QApplication::processEvents();
        const QRect row = list->visualRect(index);
        EXPECT_LE(row.width(), list->viewport()->width());
        EXPECT_LT(row.height(), list->viewport()->height()) << "a row taller than the list";
        EXPECT_LE(delegate->CopyRect(row).right(), list->viewport()->width());
        ClickRowCopy(dialog, static_cast<int>(i));
        EXPECT_EQ(Clipboard(), cases[i].text);
    }
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
}

// The keyboard: Tab reaches the list, the arrows move through it, and Ctrl+C and the Copy
// button's mnemonic copy the entry under the cursor.
TEST_F(HistoryWindow, TheListWorksFromTheKeyboard) {
    WriteHistory(Line("první", 1) + Line("druhá", 2) + Line("třetí", 3));
    OpenWindow();
    QFrame* dialog = OpenHistory();
    ASSERT_NE(dialog, nullptr);
    HistoryView* list = List(dialog);
    for (int i = 0; i < 8 && QApplication::focusWidget() != list; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), list) << "Tab never reached the list";
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), "druhá");
    EXPECT_EQ(Shown(dialog, HistoryModel::CopyLabelRole)[1], "Zkopírováno");
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(dialog->window()->windowHandle(), Qt::Key_K, Qt::AltModifier);  // "&Kopírovat"
    EXPECT_TRUE(QTest::qWaitFor([&] { return Clipboard() == "první"; }, 5000)) << Clipboard();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
}

// A transcript over 1 MB is refused as an error in the language of the moment: not shown, not
// put on the clipboard, not kept.
TEST_F(HistoryWindow, ATranscriptOverOneMegabyteIsRefused) {
    OpenWindow();
    Dictate(TranscriptAnswer("první tečka"), "První.");
    QApplication::clipboard()->setText("předtím");
    std::string huge;
    while (huge.size() <= History::kMaxTextBytes) {
        huge += "slovo ";
    }
    Dictate(TranscriptAnswer(huge),
            "Chyba: Služba vrátila text delší než 1 MB, a proto byl odmítnut.");
    Click(ui().LangToggle());
    Dictate(TranscriptAnswer(huge),
            "Error: The service returned a text over 1 MB, so it was refused.");
    EXPECT_EQ(Clipboard(), "předtím");
    EXPECT_EQ(fileBytes().find("slovo"), std::string::npos);
    EXPECT_NE(fileBytes().find("První."), std::string::npos);
}

}  // namespace
}  // namespace parlova::testing
