// The global shortcut through the desktop portal, against a stand-in portal on a private session
// bus (tests/support/portal): what the portal is asked, the shortcut pressed, a rebinding, the
// user cancelling, an older portal's handles, KDE's way of taking the shortcuts, and another
// program on the bus pretending to be the portal.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/desktop.h"
#include "desktop/portal_shortcut.h"
#include "tests/desktop/typing_checks.h"
#include "tests/support/x11/x_session.h"

namespace parlova {
namespace {

using testing::Child;

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");

// The stand-in portal, in the given mode, for one test.
class StandIn {
public:
    explicit StandIn(const std::string& mode)
        : process_({PORTAL_STANDIN, mode}, {}), up_(WaitUntil([] {
              return QDBusConnection::sessionBus()
                  .interface()
                  ->isServiceRegistered(kPortal)
                  .value();
          })) {}
    ~StandIn() {
        process_ = Child();
        // The next stand-in takes the name afresh.
        WaitUntil([] {
            return !QDBusConnection::sessionBus().interface()->isServiceRegistered(kPortal).value();
        });
    }
    bool Up() const { return up_; }
    QStringList Log() const {
        return call(QStringLiteral("Log")).arguments().value(0).toStringList();
    }
    void Press(const QString& id) const { call(QStringLiteral("Press"), id); }

private:
    QDBusMessage call(const QString& member, const QString& arg = {}) const {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.parlova.PortalStandIn"), QStringLiteral("/control"),
            QStringLiteral("org.parlova.PortalStandIn"), member);
        if (!arg.isEmpty()) {
            m << arg;
        }
        return QDBusConnection::sessionBus().call(m, QDBus::Block, 5000);
    }
    Child process_;
    bool up_;
};

// A Wayland desktop with no compositor to type into: only the portal's shortcut.
struct PortalDesktop {
    PortalDesktop() {
        WaylandOptions options;
        options.display = "/nonexistent/wayland-0";
        desktop = NewWaylandDesktop(options);
        desktop->ShortcutPressed = [this] { ++presses; };
        desktop->ShortcutSettled = [this](const Error& err) { settled.push_back(err); };
    }
    bool Settles() const {
        return WaitUntil([&] { return !settled.empty(); });
    }
    std::unique_ptr<Desktop> desktop;
    int presses = 0;
    std::vector<Error> settled;
};

const QKeySequence kCtrlAltSpace(Qt::CTRL | Qt::ALT | Qt::Key_Space);

TEST(PortalShortcut, BindsTheShortcutAndHearsItPressed) {
    for (const std::string mode : {"bind", "string-handle", "kde"}) {
        SCOPED_TRACE(mode);
        StandIn portal(mode);
        ASSERT_TRUE(portal.Up());
        PortalDesktop d;
        EXPECT_EQ(d.desktop->Unavailable(), "");
        EXPECT_TRUE(d.desktop->TakesShortcut());
        EXPECT_NE(d.desktop->TypingUnavailable(), "");
        EXPECT_FALSE(d.desktop->SetShortcut(kCtrlAltSpace));
        ASSERT_TRUE(d.Settles());
        EXPECT_FALSE(d.settled.back()) << d.settled.back().message;
        const QStringList log = portal.Log();
        ASSERT_EQ(log.size(), 2) << log.join(QLatin1Char('|')).toStdString();
        // Both ways of handing the shortcut over, for the portals that read only one of them.
        EXPECT_EQ(log[0], QStringLiteral("CreateSession toggle:CTRL+ALT+space"));
        EXPECT_TRUE(log[1].startsWith(
            QStringLiteral("BindShortcuts /org/freedesktop/portal/desktop/session/")));
        EXPECT_TRUE(log[1].endsWith(QStringLiteral("/parlova toggle:CTRL+ALT+space")))
            << log[1].toStdString();

        portal.Press(QStringLiteral("toggle"));
        ASSERT_TRUE(WaitUntil([&] { return d.presses == 1; }));
        portal.Press(QStringLiteral("something-else"));
        portal.Press(QStringLiteral("toggle"));
        ASSERT_TRUE(WaitUntil([&] { return d.presses == 2; }));

        // Typing has no compositor here: it says so and the shortcut still works.
        const TypingReport typed = TypeAndWait(*d.desktop, d.desktop->FocusedWindow(), "ahoj");
        EXPECT_EQ(typed.outcome, TypingOutcome::Failed);
        EXPECT_NE(typed.message.find("Wayland"), std::string::npos) << typed.message;
    }
}

// A new shortcut closes the old session and binds afresh; none lets go of it; a shortcut the
// portal cannot name, or a plain key, never reaches it.
TEST(PortalShortcut, RebindsAndLetsGo) {
    StandIn portal("bind");
    ASSERT_TRUE(portal.Up());
    PortalDesktop d;
    EXPECT_FALSE(d.desktop->SetShortcut(kCtrlAltSpace));
    ASSERT_TRUE(d.Settles());
    d.settled.clear();
    EXPECT_FALSE(d.desktop->SetShortcut(QKeySequence(Qt::META | Qt::Key_F5)));
    ASSERT_TRUE(d.Settles());
    EXPECT_FALSE(d.settled.back());
    QStringList log = portal.Log();
    ASSERT_EQ(log.size(), 5) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(
        log[2].startsWith(QStringLiteral("Close /org/freedesktop/portal/desktop/session/")));
    EXPECT_EQ(log[3], QStringLiteral("CreateSession toggle:LOGO+F5"));

    EXPECT_TRUE(d.desktop->SetShortcut(QKeySequence(Qt::Key_A)));  // a plain key: refused here
    d.settled.clear();
    EXPECT_FALSE(d.desktop->SetShortcut(QKeySequence()));
    ASSERT_TRUE(d.Settles());
    EXPECT_FALSE(d.settled.back());
    log = portal.Log();
    ASSERT_EQ(log.size(), 6) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(log[5].startsWith(QStringLiteral("Close ")));
    portal.Press(QStringLiteral("toggle"));
    EXPECT_FALSE(WaitUntil([&] { return d.presses > 0; }, std::chrono::milliseconds(300)));
}

TEST(PortalShortcut, ACancelledDialogIsAClearRefusal) {
    StandIn portal("cancel");
    ASSERT_TRUE(portal.Up());
    PortalDesktop d;
    EXPECT_FALSE(d.desktop->SetShortcut(kCtrlAltSpace));
    ASSERT_TRUE(d.Settles());
    const Error err = d.settled.back();
    EXPECT_TRUE(err);
    EXPECT_EQ(err.setting, kShortcutSetting);
    EXPECT_NE(err.message.find("cancelled"), std::string::npos) << err.message;
    portal.Press(QStringLiteral("toggle"));
    EXPECT_FALSE(WaitUntil([&] { return d.presses > 0; }, std::chrono::milliseconds(300)));
}

// Another program on the bus sends Activated for Parlova's own session, on the portal's path:
// only the portal itself is heard.
TEST(PortalShortcut, OnlyThePortalCanPressTheShortcut) {
    StandIn portal("bind");
    ASSERT_TRUE(portal.Up());
    PortalDesktop d;
    EXPECT_FALSE(d.desktop->SetShortcut(kCtrlAltSpace));
    ASSERT_TRUE(d.Settles());
    const QString session = portal.Log().value(1).section(QLatin1Char(' '), 1, 1);
    ASSERT_FALSE(session.isEmpty());

    QDBusConnection rogue = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "rogue");
    ASSERT_TRUE(rogue.isConnected());
    QDBusMessage fake = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
    fake << QVariant::fromValue(QDBusObjectPath(session)) << QStringLiteral("toggle")
         << qulonglong(1) << QVariantMap();
    ASSERT_TRUE(rogue.send(fake));
    // Heard after the fake, the real press proves the fake was delivered first and dropped.
    portal.Press(QStringLiteral("toggle"));
    ASSERT_TRUE(WaitUntil([&] { return d.presses >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(d.presses, 1);
    QDBusConnection::disconnectFromBus("rogue");
}

TEST(PortalShortcut, WithoutThePortalNeitherPartIsThere) {
    StandIn portal("silent");
    ASSERT_TRUE(portal.Up());
    PortalDesktop d;
    EXPECT_NE(d.desktop->Unavailable(), "");
    EXPECT_TRUE(d.desktop->SetShortcut(kCtrlAltSpace));
}

TEST(PortalShortcut, TriggersAreWrittenAsTheShortcutsFormatHasThem) {
    const struct {
        QKeySequence keys;
        const char* trigger;
    } cases[] = {
        {kCtrlAltSpace, "CTRL+ALT+space"},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), "CTRL+SHIFT+a"},
        {QKeySequence(Qt::META | Qt::Key_F5), "LOGO+F5"},
        {QKeySequence(Qt::Key_Pause), "Pause"},
        {QKeySequence(Qt::ALT | Qt::Key_5), "ALT+5"},
        {QKeySequence(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktop_internal::PortalTrigger(c.keys).toStdString(), c.trigger)
            << c.keys.toString().toStdString();
    }
}

}  // namespace
}  // namespace parlova

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
