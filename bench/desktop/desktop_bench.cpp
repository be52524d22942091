// How long dictating into another application takes once the user has pressed Stop and let go,
// on Xvfb with a Qt text field and xterm as targets, idle and with two busy cores:
//   - the typer alone: Type() called -> the last character read by the target;
//   - the whole path: the shortcut's Stop reaches the app -> the last character read by the
//     target, minus the time the stand-in service spent answering; and the longest pause of
//     the app's window meanwhile (a 10 ms timer on its UI thread, which the benchmark's own
//     polling of the target's file coarsens to about 20 ms).
// Texts: 50 and 1,000 characters of Czech, and 300 distinct characters that no keyboard layout
// has (each needs a borrowed keycode; there are far fewer spare keycodes than that).
// Goals: 100 ms, 1 s and 2 s, and no window pause over 100 ms.
//
//   desktop_bench [rounds]

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "desktop/desktop.h"
#include "tests/dictation/fed_source.h"
#include "tests/support/speech/speech_stub.h"
#include "tests/support/x11/x_session.h"
#include "text/text_processor.h"

namespace {

using namespace parlova;
using namespace parlova::testing;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

size_t CodePoints(const std::string& s) {
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A Czech transcript whose finished text has about `chars` characters: one paragraph, or with a
// spoken line break after about every `line` characters.
std::string Czech(size_t chars, size_t line = 0) {
    static const char* words[] = {"žluťoučký", "kůň",   "úpěl",   "ďábelské", "ódy",
                                  "na",        "louce", "příliš", "čeřil",    "vodu"};
    std::string out;
    size_t lineStart = 0;
    for (size_t i = 0; CodePoints(out) < chars; ++i) {
        if (!out.empty()) {
            out += ' ';
        }
        if (line > 0 && CodePoints(out) - lineStart > line) {
            out += "nový řádek ";
            lineStart = CodePoints(out);
        }
        out += words[i % std::size(words)];
    }
    while (CodePoints(out) > chars) {
        out.pop_back();
        while (!out.empty() && (out.back() & 0xC0) == 0x80) {
            out.pop_back();
        }
    }
    return out;
}

// `count` distinct CJK ideographs: no layout here has any of them.
std::string Missing(size_t count) {
    std::string out;
    for (char32_t c = 0x4E00; c < 0x4E00 + count; ++c) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

bool WaitForBytes(const TypingTarget& target, size_t bytes) {
    return WaitUntil([&] { return target.Received().size() >= bytes; }, std::chrono::minutes(2));
}

struct Case {
    const char* name;
    std::string transcript;
};

struct Figures {
    std::vector<double> ms;
    double pause = 0;
    void Print(const char* what, const char* kind, const char* text, const char* load) const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-26s %-13s %-24s %-5s median %7.1f ms, max %7.1f ms", what, kind, text, load,
                    sorted[sorted.size() / 2], sorted.back());
        if (pause > 0) {
            std::printf(", window paused at most %5.1f ms", pause);
        }
        std::printf(" (%zu rounds)\n", sorted.size());
        std::fflush(stdout);
    }
};

// The UI thread's longest gap between ticks of a 10 ms timer, between Start and Stop.
class PauseMeter {
public:
    PauseMeter() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, Ms(now - last_));
            last_ = now;
        });
    }
    void Start() {
        last_ = Clock::now();
        longest_ = 0;
        timer_.start();
    }
    double Stop() {
        timer_.stop();
        return std::max(longest_, Ms(Clock::now() - last_));
    }

private:
    QTimer timer_;
    Clock::time_point last_;
    double longest_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    XSession session;
    if (!session.Why().empty()) {
        std::fprintf(stderr, "desktop_bench: %s\n", session.Why().c_str());
        return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(session.Display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    std::string dir = (fs::temp_directory_path() / "parlova-desktop-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        return 1;
    }
    const fs::path folder = dir;
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ::setenv("PARLOVA_API_KEY", "bench", 1);
    SpeechStub stub;
    ::setenv("PARLOVA_ENDPOINT", stub.Endpoint().c_str(), 1);

    RegisterMetadata();
    QApplication app(argc, argv);
    PrepareApplication(app);
    const TextProcessor processor;
    const TypingTarget::Kind kinds[] = {TypingTarget::Kind::QtTextField,
                                        TypingTarget::Kind::Terminal};
    // A Qt field lays a long paragraph out again at every key, which the typer cannot help:
    // the text in lines shows the typer's own pace. (Into a terminal a line break arrives as a
    // space, one byte for one.)
    const Case cases[] = {{"50 chars", Czech(50)},
                          {"1000 chars, 1 paragraph", Czech(1000)},
                          {"1000 chars in lines", Czech(1000, 60)},
                          {"300 missing chars", Missing(300)}};
    struct Load {
        const char* name;
        int hogs;
    };
    const Load loads[] = {{"idle", 0}, {"busy", 2}};

    // A source that delivers no sound: the stand-in answers with the case's transcript.
    Shell shell(std::make_unique<FedSource>());
    shell.Window().show();
    MainWindow& gui = shell.Window();
    if (!gui.DesktopUnavailable().empty() || !gui.ShortcutProblem().empty()) {
        std::fprintf(stderr, "desktop_bench: %s%s\n", gui.DesktopUnavailable().c_str(),
                     gui.ShortcutProblem().c_str());
        return 1;
    }
    Clock::time_point stopped;
    const auto pressed = shell.DesktopSession()->ShortcutPressed;
    shell.DesktopSession()->ShortcutPressed = [&] {
        if (gui.State().IsListening) {
            stopped = Clock::now();
        }
        pressed();
    };
    std::mutex mu;
    std::string transcript;
    Clock::duration answering{};
    stub.SetResponder([&](const StubRequest&) {
        const auto start = Clock::now();
        std::lock_guard lock(mu);
        StubAnswer answer = TranscriptAnswer(transcript);
        answering = Clock::now() - start;
        return answer;
    });
    PauseMeter meter;

    // The typer alone first, on connections of its own: borrowed keycodes that another typer
    // still holds would look like keys of the layout to it.
    for (const Load& load : loads) {
        std::vector<Child> hogs;
        for (int i = 0; i < load.hogs; ++i) {
            hogs.emplace_back(std::vector<std::string>{"sh", "-c", "exec yes > /dev/null"},
                              std::vector<std::string>{});
        }
        // The typer alone, on a connection of its own.
        {
            auto desktop = NewX11Desktop({session.Display()});
            for (TypingTarget::Kind kind : kinds) {
                TypingTarget target(session, kind, folder, "alone");
                if (!target.Ready() || !session.Focus(target.Window())) {
                    std::fprintf(stderr, "desktop_bench: %s did not come up\n", KindName(kind));
                    return 1;
                }
                for (const Case& c : cases) {
                    const std::string text = processor.Process(c.transcript, "cs-CZ");
                    Figures figures;
                    for (int r = 0; r < rounds; ++r) {
                        const size_t before = target.Received().size();
                        std::optional<TypingReport> outcome;
                        const auto start = Clock::now();
                        desktop->Type(desktop->FocusedWindow(), text, {},
                                      [&](const TypingReport& report) {
                                          if (report.Finished()) {
                                              outcome = report;
                                          }
                                      });
                        if (!WaitForBytes(target, before + text.size())) {
                            std::fprintf(stderr, "desktop_bench: the text did not arrive\n");
                            return 1;
                        }
                        figures.ms.push_back(Ms(Clock::now() - start));
                        WaitUntil([&] { return outcome.has_value(); });
                    }
                    figures.Print("typer: Type -> last char", KindName(kind), c.name, load.name);
                }
            }
        }
    }
    for (const Load& load : loads) {
        std::vector<Child> hogs;
        for (int i = 0; i < load.hogs; ++i) {
            hogs.emplace_back(std::vector<std::string>{"sh", "-c", "exec yes > /dev/null"},
                              std::vector<std::string>{});
        }
        // The whole path in the app.
        for (TypingTarget::Kind kind : kinds) {
            TypingTarget target(session, kind, folder, "app");
            if (!target.Ready() || !session.Focus(target.Window()) ||
                !WaitUntil([] { return QGuiApplication::focusWindow() == nullptr; })) {
                std::fprintf(stderr, "desktop_bench: %s did not get the focus\n", KindName(kind));
                return 1;
            }
            for (const Case& c : cases) {
                {
                    std::lock_guard lock(mu);
                    transcript = c.transcript;
                }
                const std::string text = processor.Process(transcript, "cs-CZ");
                Figures figures;
                for (int r = 0; r < rounds; ++r) {
                    const size_t before = target.Received().size();
                    session.Xdotool({"key", "ctrl+alt+space"});
                    WaitUntil([&] { return gui.State().IsListening; });
                    session.Xdotool({"key", "ctrl+alt+space"});
                    // From here: xdotool itself holds up this thread while it runs.
                    meter.Start();
                    if (!WaitForBytes(target, before + text.size())) {
                        std::fprintf(stderr, "desktop_bench: the dictation did not arrive\n");
                        return 1;
                    }
                    const auto arrived = Clock::now();
                    figures.pause = std::max(figures.pause, meter.Stop());
                    std::lock_guard lock(mu);
                    figures.ms.push_back(Ms(arrived - stopped - answering));
                    WaitUntil([&] { return !shell.DesktopSession()->Typing(); });
                }
                figures.Print("app: Stop -> last char", KindName(kind), c.name, load.name);
            }
        }
    }
    fs::remove_all(folder);
    return 0;
}
