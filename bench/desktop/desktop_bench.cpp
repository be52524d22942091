// How long dictating into another application takes once the user presses Stop, on Xvfb with a
// Qt text field and xterm as targets:
//   - the typer alone: Type() called -> the last character read by the target;
//   - the whole path: the shortcut's Stop reaches the app -> the last character read by the
//     target, minus the time the stand-in service spent answering.
// Texts of 50 and 1,000 characters of Czech (the long one as one paragraph and in lines of
// about 60). Goals: under 100 ms and 1 s.
//
//   desktop_bench [rounds]

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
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

// A transcript whose finished text has about `chars` characters: one paragraph, or with a
// spoken line break after about every `line` characters.
std::string Transcript(size_t chars, size_t line = 0) {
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

bool WaitForBytes(const TypingTarget& target, size_t bytes) {
    return WaitUntil([&] { return target.Received().size() >= bytes; }, std::chrono::seconds(60));
}

struct Case {
    const char* name;
    size_t chars;
    size_t line;
};
constexpr Case kCases[] = {
    {"50 chars", 50, 0}, {"1000 chars, 1 paragraph", 1000, 0}, {"1000 chars in lines", 1000, 60}};

struct Figures {
    std::vector<double> ms;
    void Print(const char* what, const char* kind, const char* text) const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-33s %-13s %-24s median %7.1f ms, max %7.1f ms (%zu rounds)\n", what, kind,
                    text, sorted[sorted.size() / 2], sorted.back(), sorted.size());
    }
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

    // The typer alone.
    {
        auto desktop = NewX11Desktop({session.Display()});
        for (TypingTarget::Kind kind : kinds) {
            TypingTarget target(session, kind, folder);
            if (!target.Ready() || !session.Focus(target.Window())) {
                std::fprintf(stderr, "desktop_bench: %s did not come up\n", KindName(kind));
                return 1;
            }
            for (const Case& c : kCases) {
                const std::string text = processor.Process(Transcript(c.chars, c.line), "cs-CZ");
                Figures figures;
                for (int r = 0; r < rounds; ++r) {
                    const size_t before = target.Received().size();
                    const auto start = Clock::now();
                    if (Error err = desktop->Type(desktop->FocusedWindow(), text)) {
                        std::fprintf(stderr, "desktop_bench: %s\n", err.message.c_str());
                        return 1;
                    }
                    if (!WaitForBytes(target, before + text.size())) {
                        std::fprintf(stderr, "desktop_bench: the text did not arrive\n");
                        return 1;
                    }
                    figures.ms.push_back(Ms(Clock::now() - start));
                }
                figures.Print("typer: Type() -> last char", KindName(kind), c.name);
            }
        }
    }

    // The whole path in the app.
    // A source that delivers no sound: the stand-in answers with the case's transcript.
    Shell shell(app, std::make_unique<FedSource>());
    shell.Window().show();
    GUI& gui = shell.Gui();
    if (!gui.DesktopUnavailable().empty() || !gui.ShortcutProblem().empty()) {
        std::fprintf(stderr, "desktop_bench: %s%s\n", gui.DesktopUnavailable().c_str(),
                     gui.ShortcutProblem().c_str());
        return 1;
    }
    Clock::time_point stopped;
    const auto pressed = gui.Desktop->ShortcutPressed;
    gui.Desktop->ShortcutPressed = [&] {
        if (gui.State->IsListening) {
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

    for (TypingTarget::Kind kind : kinds) {
        TypingTarget target(session, kind, folder);
        if (!target.Ready() || !session.Focus(target.Window()) ||
            !WaitUntil([] { return QGuiApplication::focusWindow() == nullptr; })) {
            std::fprintf(stderr, "desktop_bench: %s did not get the focus\n", KindName(kind));
            return 1;
        }
        for (const Case& c : kCases) {
            {
                std::lock_guard lock(mu);
                transcript = Transcript(c.chars, c.line);
            }
            const std::string text = processor.Process(transcript, "cs-CZ");
            Figures figures;
            for (int r = 0; r < rounds; ++r) {
                const size_t before = target.Received().size();
                session.Xdotool({"key", "ctrl+alt+space"});
                WaitUntil([&] { return gui.State->IsListening; });
                session.Xdotool({"key", "ctrl+alt+space"});
                if (!WaitForBytes(target, before + text.size())) {
                    std::fprintf(stderr, "desktop_bench: the dictation did not arrive\n");
                    return 1;
                }
                std::lock_guard lock(mu);
                figures.ms.push_back(Ms(Clock::now() - stopped - answering));
            }
            figures.Print("app: Stop -> last char - service", KindName(kind), c.name);
        }
    }
    fs::remove_all(folder);
    return 0;
}
