// How long typing takes on Wayland: Type() called as at Stop -> the last character in the
// target, on headless sway with the Qt text field as its window. Texts of 50 and 1,000
// characters of Czech; goals 100 ms and 1.5 s (the typer waits about 1 ms after each character,
// which a target needs to keep up). The target's file is polled every millisecond.
//
//   wayland_typing_bench [rounds]

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/utf8.h"
#include "desktop/desktop.h"
#include "tests/support/wayland/sway_session.h"

namespace {

using namespace parlova;
using namespace parlova::testing;
using Clock = std::chrono::steady_clock;

std::string czech(size_t characters) {
    const std::u32string sentence = utf8::DecodeUtf8("Příliš žluťoučký kůň „úpěl“ ďábelské ódy. ");
    std::u32string out;
    while (out.size() < characters) {
        out += sentence;
    }
    return utf8::EncodeUtf8(out.substr(0, characters));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    SwaySession session;
    if (!session.Why().empty()) {
        std::fprintf(stderr, "wayland_typing_bench: %s\n", session.Why().c_str());
        return session.Missing() ? 0 : 1;
    }
    WaylandOptions options;
    options.display = session.Socket();
    auto desktop = NewWaylandDesktop(options);
    if (!desktop->Unavailable().empty()) {
        std::fprintf(stderr, "wayland_typing_bench: %s\n", desktop->Unavailable().c_str());
        return 1;
    }
    int field = 0;
    for (size_t characters : {size_t{50}, size_t{1000}}) {
        const std::string text = czech(characters);
        std::vector<double> ms;
        for (int round = 0; round < rounds; ++round) {
            WaylandTarget target(session, "bench" + std::to_string(field++));
            if (!target.Ready()) {
                std::fprintf(stderr, "wayland_typing_bench: the target did not get the focus\n");
                return 1;
            }
            std::optional<TypingReport> outcome;
            const auto start = Clock::now();
            desktop->Type(desktop->FocusedWindow(), text, {}, [&](const TypingReport& report) {
                if (report.Finished()) {
                    outcome = report;
                }
            });
            const auto limit = start + std::chrono::seconds(60);
            while (target.Received() != text && Clock::now() < limit) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const auto end = Clock::now();
            while (!outcome && Clock::now() < limit) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (target.Received() != text || !outcome || outcome->outcome != TypingOutcome::Typed) {
                std::fprintf(stderr, "wayland_typing_bench: the text did not arrive whole\n");
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf(
            "Type -> last character, %4zu characters: median %7.1f ms, max %7.1f ms "
            "(%d rounds)\n",
            characters, ms[ms.size() / 2], ms.back(), rounds);
    }
    return 0;
}
