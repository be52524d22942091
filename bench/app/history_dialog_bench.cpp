// How long the History dialog takes to open, with the history file holding
//   - 1,000 entries of 300 bytes (the most the history keeps before it trims),
//   - 10,000 entries of 300 bytes (a file grown by something else),
//   - one entry of 1 MB (the longest the history keeps),
//   - one hostile line of 10 MB (cut to 1 MB as it is read).
// For each: the time from Show until the list is filled and its first rows painted, the time
// until the whole list is measured (scrolled to the oldest entry and painted), and the longest
// pause of the UI thread meanwhile, seen by a 5 ms timer. Goal: each open under 0.5 s, no pause
// over 100 ms. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
//   history_dialog_bench [runs]   (default 5; the median of the runs is printed)

#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dialog_window.h"
#include "app/history_dialog.h"
#include "app/history_list.h"
#include "history/history.h"

namespace {

namespace fs = std::filesystem;
using parlova::History;

std::string line(const std::string& text) {
    return "{\"time\":\"2026-12-01T08:00:00Z\",\"language\":\"cs-CZ\",\"text\":\"" + text + "\"}\n";
}

std::string words(size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += "Prilis zlutoucky kun upel dabelske ody. ";
    }
    text.resize(bytes);
    return text;
}

struct Figures {
    double openMs;
    double wholeMs;
    double pauseMs;
};

Figures measure(QWidget& window, History& history) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    QTimer pulse;
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    pulse.start(5);
    QApplication::processEvents();
    last = Clock::now();

    QElapsedTimer clock;
    clock.start();
    parlova::HistoryDialog::Show(&window, &history, {}, true);
    auto* dialog = window.findChild<parlova::DialogWindow*>();
    auto* loading = dialog->findChild<QLabel*>("HistoryLoading");
    auto* list = dialog->findChild<parlova::HistoryView*>("HistoryList");
    while (!loading->isHidden()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    QApplication::processEvents();
    list->viewport()->repaint();
    const double open = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // Rows are measured a batch at a time between events; the oldest is in reach once all are.
    const QModelIndex oldest = list->model()->index(list->model()->rowCount() - 1, 0);
    while (oldest.isValid() && !list->viewport()->rect().intersects(list->visualRect(oldest))) {
        list->scrollTo(oldest);
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    list->viewport()->repaint();
    const double whole = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const double pause =
        std::chrono::duration<double, std::milli>(std::max(longest, Clock::now() - last)).count();
    pulse.stop();
    dialog->Dismiss();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    return {open, whole, pause};
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QWidget window;
    window.resize(400, 600);
    window.show();

    std::string dir = (fs::temp_directory_path() / "parlova-history-dialog-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    struct Case {
        const char* name;
        size_t lines;
        size_t bytes;
    };
    const Case cases[] = {{"1,000 entries of 300 B", 1000, 300},
                          {"10,000 entries of 300 B", 10000, 300},
                          {"1 entry of 1 MB", 1, History::kMaxTextBytes},
                          {"1 hostile line of 10 MB", 1, 10 * History::kMaxTextBytes}};
    std::printf("%-26s %12s %12s %14s\n", "history.jsonl", "open ms", "all rows ms",
                "longest pause");
    for (const Case& c : cases) {
        {
            std::ofstream out(fs::path(dir) / "history.jsonl", std::ios::binary);
            const std::string one = line(words(c.bytes));
            for (size_t i = 0; i < c.lines; ++i) {
                out << one;
            }
        }
        History history(dir);
        std::vector<Figures> all;
        for (int i = 0; i < runs; ++i) {
            all.push_back(measure(window, history));
        }
        auto median = [&](double Figures::*field) {
            std::vector<double> values;
            for (const Figures& f : all) {
                values.push_back(f.*field);
            }
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        std::printf("%-26s %12.1f %12.1f %11.1f ms\n", c.name, median(&Figures::openMs),
                    median(&Figures::wholeMs), median(&Figures::pauseMs));
    }
    fs::remove_all(dir);
    return 0;
}
