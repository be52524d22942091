// Typing on Wayland against a real compositor: headless sway, with the Qt text field as its
// window. This process types, as root if need be (which reaches the compositor's socket); the
// compositor and the target run as an unprivileged user.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <wayland-server.h>

#include <QGuiApplication>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "desktop/desktop.h"
#include "tests/desktop/typing_checks.h"
#include "tests/support/wayland/sway_session.h"

namespace parlova {
namespace {

namespace fs = std::filesystem;
using testing::SwaySession;
using testing::WaylandTarget;

// "Příliš žluťoučký kůň „úpěl“ ďábelské ódy." with its Czech quotes.
const std::string kCzech =
    "P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148 \u201e\u00fap\u011bl\u201c "
    "\u010f\u00e1belsk\u00e9 \u00f3dy.";

class WaylandTypingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session_ = new SwaySession; }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }

    void SetUp() override {
        if (session_->Missing()) {
            GTEST_SKIP() << session_->Why();
        }
        ASSERT_TRUE(session_->Why().empty()) << session_->Why();
    }

    std::unique_ptr<Desktop> typer() const {
        ::setenv("XDG_CURRENT_DESKTOP", "sway", 1);
        WaylandOptions options;
        options.display = session_->Socket();
        auto made = NewWaylandDesktop(options);
        EXPECT_EQ(made->Unavailable(), "");
        return made;
    }
    std::unique_ptr<WaylandTarget> target() {
        auto made = std::make_unique<WaylandTarget>(*session_, "field" + std::to_string(next_++));
        EXPECT_TRUE(made->Ready()) << "the text field never had the focus";
        return made;
    }

    static SwaySession* session_;
    int next_ = 0;
};

SwaySession* WaylandTypingTest::session_ = nullptr;

std::string Repeated(const std::string& text, size_t characters) {
    std::string out;
    while (utf8::DecodeUtf8(out).size() < characters) {
        out += text + " ";
    }
    return Prefix(out, characters);
}

TEST_F(WaylandTypingTest, TypesTextsAsTheyAre) {
    struct Case {
        const char* what;
        std::string text;
        bool enterInTerminals;
        std::string expected;
    };
    // More distinct characters than one keymap holds, a few of them again after the switch.
    const std::string many = MissingCharacters(300) + MissingCharacters(5);
    const std::string paced = Repeated(kCzech, 600);
    const Case cases[] = {
        {"Czech with quotes", kCzech, false, kCzech},
        // Nothing tells a terminal on Wayland: line breaks follow the terminal setting.
        {"line breaks as Return", "první\nřádek\n\ndruhý", true, "první\nřádek\n\ndruhý"},
        {"line breaks as spaces", "první\nřádek\n\ndruhý", false, "první řádek druhý"},
        {"control characters", "a\x1b[31mb\rc\td\x07", true, "a[31mbc d"},
        {"several keymaps", many, false, many},
        {"600 characters", paced, false, paced},
    };
    auto desktop = typer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto field = target();
        TypingOptions options;
        options.lineBreaksAsEnterInTerminals = c.enterInTerminals;
        const TypingReport report =
            TypeAndWait(*desktop, desktop->FocusedWindow(), c.text, options);
        EXPECT_EQ(report.outcome, TypingOutcome::Typed) << report.message;
        EXPECT_EQ(report.typed, report.total);
        EXPECT_TRUE(SameText(c.expected, field->WaitFor(c.expected)));
    }
    EXPECT_FALSE(desktop->Typing());
}

TEST_F(WaylandTypingTest, CancelStopsALongTextAndTheTextsWaiting) {
    auto desktop = typer();
    auto field = target();
    const std::string text = Repeated(kCzech, 5000);
    auto first = StartTyping(*desktop, desktop->FocusedWindow(), text);
    auto second = StartTyping(*desktop, desktop->FocusedWindow(), "druhý");
    ASSERT_TRUE(WaitUntil([&] { return field->Received().size() > 60; }));
    desktop->CancelTyping();
    const TypingReport outcome = Outcome(*first);
    EXPECT_EQ(outcome.outcome, TypingOutcome::Cancelled);
    EXPECT_LT(outcome.typed, outcome.total);
    EXPECT_FALSE(first->progress.empty());
    EXPECT_EQ(Outcome(*second).outcome, TypingOutcome::Cancelled);
    EXPECT_FALSE(desktop->Typing());
    const std::string typed = Prefix(text, outcome.typed);
    EXPECT_TRUE(SameText(typed, field->WaitFor(typed)));

    // The same keyboard types the next text as usual.
    EXPECT_EQ(TypeAndWait(*desktop, desktop->FocusedWindow(), "|dál").outcome,
              TypingOutcome::Typed);
    EXPECT_TRUE(SameText(typed + "|dál", field->WaitFor(typed + "|dál")));
}

// A compositor that froze holds neither typing nor the program: a text it never confirms fails
// after the stall limit, Cancel ends one at once, and the desktop closes with a text under way.
// Once the compositor runs again, typing works as before.
TEST_F(WaylandTypingTest, AFrozenCompositorHoldsNeitherTypingNorTheProgram) {
    auto field = target();
    WaylandOptions options;
    options.display = session_->Socket();
    options.stallLimit = std::chrono::milliseconds(1500);
    auto desktop = NewWaylandDesktop(options);
    ASSERT_EQ(desktop->Unavailable(), "");
    struct Thaw {
        pid_t pid;
        ~Thaw() { ::kill(pid, SIGCONT); }
    } thaw{session_->Pid()};
    ASSERT_EQ(::kill(thaw.pid, SIGSTOP), 0);

    const TypingReport unconfirmed = TypeAndWait(*desktop, desktop->FocusedWindow(), "zamrzlo");
    EXPECT_EQ(unconfirmed.outcome, TypingOutcome::Failed);
    EXPECT_NE(unconfirmed.message.find("did not confirm"), std::string::npos)
        << unconfirmed.message;

    // Long enough to fill the connection's buffers while nobody reads them.
    auto cancelled = StartTyping(*desktop, desktop->FocusedWindow(), Repeated(kCzech, 5000));
    ASSERT_TRUE(WaitUntil([&] { return !cancelled->progress.empty(); }));
    desktop->CancelTyping();
    EXPECT_EQ(Outcome(*cancelled).outcome, TypingOutcome::Cancelled);

    auto underWay = StartTyping(*desktop, desktop->FocusedWindow(), Repeated(kCzech, 5000));
    ASSERT_TRUE(WaitUntil([&] { return !underWay->progress.empty(); }));
    desktop.reset();

    ASSERT_EQ(::kill(thaw.pid, SIGCONT), 0);
    auto again = typer();
    auto next = target();
    EXPECT_EQ(TypeAndWait(*again, again->FocusedWindow(), "|dál").outcome, TypingOutcome::Typed);
    EXPECT_TRUE(SameText("|dál", next->WaitFor("|dál")));
}

TEST_F(WaylandTypingTest, RefusesWhatItCannotDo) {
    auto desktop = typer();
    auto field = target();
    const TypingReport tooLong =
        TypeAndWait(*desktop, desktop->FocusedWindow(), std::string(kMaxTypedCharacters + 1, 'a'));
    EXPECT_EQ(tooLong.outcome, TypingOutcome::TooLong);
    EXPECT_EQ(TypeAndWait(*desktop, TargetWindow{}, "nikam").outcome, TypingOutcome::NoTarget);
    EXPECT_EQ(TypeAndWait(*desktop, desktop->FocusedWindow(), "jen tohle").outcome,
              TypingOutcome::Typed);
    EXPECT_EQ(field->WaitFor("jen tohle"), "jen tohle");

    // The shortcut is the compositor's to bind, and the error says how.
    EXPECT_EQ(desktop->Kind(), DesktopKind::Sway);
    EXPECT_FALSE(desktop->SetShortcut(QKeySequence()));
    const Error err = desktop->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space")));
    EXPECT_NE(err.message.find("parlova --toggle"), std::string::npos) << err.message;
    EXPECT_NE(err.message.find("bindsym"), std::string::npos) << err.message;
    EXPECT_EQ(err.setting, kShortcutSetting);
}

// A compositor with a seat but no virtual keyboards, on a thread of this process.
class BareCompositor {
public:
    explicit BareCompositor(const fs::path& folder) : display_(wl_display_create()) {
        socket_ = (folder / "bare-0").string();
        wl_global_create(display_, &wl_seat_interface, 1, nullptr,
                         [](wl_client* client, void*, uint32_t version, uint32_t id) {
                             wl_resource_create(client, &wl_seat_interface,
                                                static_cast<int>(version), id);
                         });
        listening_ = wl_display_add_socket(display_, socket_.c_str()) == 0;
        thread_ = std::thread([this] { wl_display_run(display_); });
    }
    ~BareCompositor() {
        wl_display_terminate(display_);
        thread_.join();
        wl_display_destroy(display_);
    }
    bool Listening() const { return listening_; }
    const std::string& Socket() const { return socket_; }

private:
    wl_display* display_;
    std::string socket_;
    bool listening_ = false;
    std::thread thread_;
};

TEST(WaylandUnavailableTest, SaysWhyWhereTypingCannotWork) {
    std::string dir = (fs::temp_directory_path() / "parlova-wayland-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    struct Case {
        const char* what;
        std::string display;
        const char* reason;
        const char* currentDesktop;
        DesktopKind kind;  // kept without typing: the dialog still shows how to bind the shortcut
    };
    BareCompositor bare(dir);
    ASSERT_TRUE(bare.Listening());
    const Case cases[] = {
        {"no compositor", (fs::path(dir) / "wayland-none").string(), "Cannot connect", "KDE",
         DesktopKind::Kde},
        {"no virtual keyboards", bare.Socket(), "zwp_virtual_keyboard_manager_v1", "ubuntu:GNOME",
         DesktopKind::Gnome},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("XDG_CURRENT_DESKTOP", c.currentDesktop, 1);
        WaylandOptions options;
        options.display = c.display;
        auto desktop = NewWaylandDesktop(options);
        const std::string why = desktop->Unavailable();
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(desktop->Kind(), c.kind);
        const TypingReport report = TypeAndWait(*desktop, TargetWindow{1}, "nic");
        EXPECT_EQ(report.outcome, TypingOutcome::Failed);
        EXPECT_EQ(report.message, why);
        EXPECT_EQ(desktop->SetShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Space"))).message,
                  why);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace parlova

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // The tests' own application runs offscreen; the desktop part talks to sway by itself.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
