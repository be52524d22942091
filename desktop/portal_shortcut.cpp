#include "desktop/portal_shortcut.h"

#include <xkbcommon/xkbcommon.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "desktop/desktop.h"

namespace parlova::desktop_internal {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const QString kToggleId = QStringLiteral("toggle");
// A fixed session token: the portal keeps what the user rebinds it to from one run to the next.
const QString kSessionToken = QStringLiteral("parlova");

// One shortcut as the portal takes it: an id and its properties, a(sa{sv}).
struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};
using ShortcutEntries = QList<ShortcutEntry>;

}  // namespace

}  // namespace parlova::desktop_internal

Q_DECLARE_METATYPE(parlova::desktop_internal::ShortcutEntry)
Q_DECLARE_METATYPE(parlova::desktop_internal::ShortcutEntries)

namespace parlova::desktop_internal {

namespace {

QDBusArgument& operator<<(QDBusArgument& out, const ShortcutEntry& entry) {
    out.beginStructure();
    out << entry.id << entry.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ShortcutEntry& entry) {
    in.beginStructure();
    in >> entry.id >> entry.properties;
    in.endStructure();
    return in;
}

ShortcutEntries toggleEntries(const QString& trigger) {
    QVariantMap properties;
    properties.insert(QStringLiteral("description"), QStringLiteral("Parlova: listen / stop"));
    properties.insert(QStringLiteral("preferred_trigger"), trigger);
    return {ShortcutEntry{kToggleId, properties}};
}

// A handle in a reply or result: an object path, or a string on older portals.
QString handleOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

}  // namespace

QString PortalTrigger(const QKeySequence& keys) {
    if (keys.isEmpty()) {
        return {};
    }
    const QKeyCombination combination = keys[0];
    QStringList parts;
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    if (mods & Qt::ControlModifier) {
        parts << QStringLiteral("CTRL");
    }
    if (mods & Qt::AltModifier) {
        parts << QStringLiteral("ALT");
    }
    if (mods & Qt::ShiftModifier) {
        parts << QStringLiteral("SHIFT");
    }
    if (mods & Qt::MetaModifier) {
        parts << QStringLiteral("LOGO");
    }
    // The key by its keysym's name, as libxkbcommon spells it: "space", "a", "F5", "Pause".
    QString name = QKeySequence(combination.key()).toString(QKeySequence::PortableText);
    if (name.size() == 1) {
        name = name.toLower();
    }
    const xkb_keysym_t sym =
        xkb_keysym_from_name(name.toUtf8().constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (sym == XKB_KEY_NoSymbol) {
        return {};
    }
    char canonical[64];
    if (xkb_keysym_get_name(sym, canonical, sizeof canonical) <= 0) {
        return {};
    }
    parts << QString::fromUtf8(canonical);
    return parts.join(QLatin1Char('+'));
}

std::unique_ptr<PortalShortcut> PortalShortcut::Open(std::string* why) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *why = "No session bus to reach the desktop portal";
        return nullptr;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        kPortal, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << kShortcuts << QStringLiteral("version");
    const QDBusMessage answer = bus.call(ask, QDBus::Block, 1000);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        *why = "The desktop portal offers no global shortcuts";
        return nullptr;
    }
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<ShortcutEntries>();
    return std::unique_ptr<PortalShortcut>(new PortalShortcut(bus));
}

PortalShortcut::PortalShortcut(QDBusConnection bus) : bus_(std::move(bus)) {
    sender_ = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    // Only the portal itself is heard: Qt matches the signal's sender against the owner of the
    // portal's name, so another program on the bus cannot press the shortcut.
    bus_.connect(kPortal, kPath, kShortcuts, QStringLiteral("Activated"), this,
                 SLOT(onActivated(QDBusMessage)));
}

PortalShortcut::~PortalShortcut() {
    closeSession();
}

void PortalShortcut::closeSession() {
    if (session_.isEmpty()) {
        return;
    }
    bus_.asyncCall(
        QDBusMessage::createMethodCall(kPortal, session_, kSession, QStringLiteral("Close")));
    session_.clear();
}

void PortalShortcut::Bind(const QKeySequence& keys) {
    // Whatever was under way is forgotten: its answer no longer matters.
    if (!waiting_.isEmpty()) {
        bus_.disconnect(kPortal, waiting_, kRequest, QStringLiteral("Response"), this,
                        SLOT(onResponse(uint, QVariantMap)));
        waiting_.clear();
    }
    closeSession();
    step_ = Step::Idle;
    if (keys.isEmpty()) {
        if (settled) {
            settled({});
        }
        return;
    }
    trigger_ = PortalTrigger(keys);
    if (trigger_.isEmpty()) {
        fail("The desktop portal has no name for the key of " +
             keys.toString(QKeySequence::PortableText).toStdString());
        return;
    }
    step_ = Step::Creating;
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), kSessionToken);
    // KDE binds only the shortcuts it is handed here; newer portals drop the option and take
    // them from BindShortcuts. Both get them.
    options.insert(QStringLiteral("shortcuts"), QVariant::fromValue(toggleEntries(trigger_)));
    request(QStringLiteral("CreateSession"), {options}, QStringLiteral("create"));
}

void PortalShortcut::request(const QString& method, const QList<QVariant>& arguments,
                             const QString& kind) {
    const QString token = QStringLiteral("parlova_%1_%2").arg(kind).arg(++serial_);
    waiting_ = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender_, token);
    // Heard before the call goes out, so that a quick answer is not missed.
    bus_.connect(kPortal, waiting_, kRequest, QStringLiteral("Response"), this,
                 SLOT(onResponse(uint, QVariantMap)));
    QList<QVariant> args = arguments;
    QVariantMap options = args.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    args << options;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPath, kShortcuts, method);
    call.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    const QString expected = waiting_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, expected](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (expected != waiting_) {
                    return;
                }
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                if (reply.isError()) {
                    fail("The desktop portal refused the shortcut: " +
                         reply.error().message().toStdString());
                    return;
                }
                // An older portal may name the request otherwise: listen there too.
                const QString handle = reply.value().path();
                if (handle != waiting_) {
                    bus_.disconnect(kPortal, waiting_, kRequest, QStringLiteral("Response"), this,
                                    SLOT(onResponse(uint, QVariantMap)));
                    waiting_ = handle;
                    bus_.connect(kPortal, waiting_, kRequest, QStringLiteral("Response"), this,
                                 SLOT(onResponse(uint, QVariantMap)));
                }
            });
}

void PortalShortcut::onResponse(uint code, const QVariantMap& results) {
    bus_.disconnect(kPortal, waiting_, kRequest, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
    waiting_.clear();
    if (code == 1) {
        fail("The desktop's shortcut dialog was cancelled");
        return;
    }
    if (code != 0) {
        fail("The desktop portal refused the shortcut");
        return;
    }
    if (step_ == Step::Creating) {
        session_ = handleOf(results.value(QStringLiteral("session_handle")));
        if (!session_.startsWith(QLatin1Char('/'))) {
            session_.clear();
            fail("The desktop portal opened no shortcut session");
            return;
        }
        step_ = Step::Binding;
        request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(session_)),
                 QVariant::fromValue(toggleEntries(trigger_)), QString(), QVariantMap()},
                QStringLiteral("bind"));
        return;
    }
    if (step_ == Step::Binding) {
        step_ = Step::Idle;
        if (settled) {
            settled({});
        }
    }
}

void PortalShortcut::onActivated(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || session_.isEmpty()) {
        return;
    }
    const QString session = handleOf(args[0]);
    if (session != session_ || args[1].toString() != kToggleId) {
        return;
    }
    if (pressed) {
        pressed();
    }
}

void PortalShortcut::fail(const std::string& why) {
    step_ = Step::Idle;
    closeSession();
    if (settled) {
        settled(Error{why, ErrorKind::Settings, 0, ErrorCause::Unspecified, kShortcutSetting});
    }
}

}  // namespace parlova::desktop_internal
