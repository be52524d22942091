// A stand-in for the desktop portal's GlobalShortcuts interface on a private session bus: it
// takes the portal's name, answers CreateSession and BindShortcuts with the Response signals a
// real portal sends, and keeps a log of what it was asked. A test drives it through
// org.parlova.PortalStandIn on /control: Press(id) sends Activated for the newest session, Log()
// gives the log.
//
//     portal_standin <bind|cancel|string-handle|kde|silent>
//
//   bind           every request succeeds, handles as object paths
//   cancel         the user cancels the binding dialog (Response 1)
//   string-handle  the session handle comes back as a string, as older portals send it
//   kde            binds only what CreateSession's "shortcuts" option named, as KDE 5.27 does
//   silent         the portal object exists but offers no GlobalShortcuts interface

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTimer>
#include <cstdio>

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

QString mode;
QStringList log;
QString newestSession;
bool namedAtCreation = false;  // CreateSession's options held the shortcuts

QString senderPart(const QDBusMessage& m) {
    return m.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
}

// "id:trigger" for each shortcut of an a(sa{sv}) argument.
QString describe(const QDBusArgument& arg) {
    QStringList out;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString id;
        QVariantMap properties;
        arg.beginStructure();
        arg >> id >> properties;
        arg.endStructure();
        out << id + QLatin1Char(':') +
                   properties.value(QStringLiteral("preferred_trigger")).toString();
    }
    arg.endArray();
    return out.join(QLatin1Char(','));
}

class Portal : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        const QString member = m.member();
        if (m.interface() == QStringLiteral("org.freedesktop.DBus.Properties") &&
            member == QStringLiteral("Get")) {
            if (mode == QStringLiteral("silent") ||
                m.arguments().value(0).toString() != kShortcuts) {
                bus.send(m.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("no")));
            } else {
                bus.send(m.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            }
            return true;
        }
        if (m.interface() == QStringLiteral("org.freedesktop.portal.Session") &&
            member == QStringLiteral("Close")) {
            log << QStringLiteral("Close ") + m.path();
            bus.send(m.createReply());
            return true;
        }
        if (m.interface() != kShortcuts || mode == QStringLiteral("silent")) {
            return false;
        }
        const QList<QVariant> args = m.arguments();
        const QVariantMap options = qdbus_cast<QVariantMap>(args.last());
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(senderPart(m), token);
        uint code = 0;
        QVariantMap results;
        if (member == QStringLiteral("CreateSession")) {
            const QVariant shortcuts = options.value(QStringLiteral("shortcuts"));
            namedAtCreation = shortcuts.isValid();
            log << QStringLiteral("CreateSession ") +
                       (shortcuts.isValid() ? describe(qvariant_cast<QDBusArgument>(shortcuts))
                                            : QString());
            newestSession =
                QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                    .arg(senderPart(m),
                         options.value(QStringLiteral("session_handle_token")).toString());
            if (mode == QStringLiteral("string-handle")) {
                results.insert(QStringLiteral("session_handle"), newestSession);
            } else {
                results.insert(QStringLiteral("session_handle"),
                               QVariant::fromValue(QDBusObjectPath(newestSession)));
            }
        } else if (member == QStringLiteral("BindShortcuts")) {
            log << QStringLiteral("BindShortcuts ") +
                       qvariant_cast<QDBusObjectPath>(args.value(0)).path() + QLatin1Char(' ') +
                       describe(qvariant_cast<QDBusArgument>(args.value(1)));
            code = mode == QStringLiteral("cancel")                    ? 1
                   : mode == QStringLiteral("kde") && !namedAtCreation ? 2
                                                                       : 0;
        } else {
            bus.send(m.createErrorReply(QDBusError::UnknownMethod, member));
            return true;
        }
        bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // The answer comes after the reply, as from a portal that asked the user.
        QTimer::singleShot(10, [bus, request, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"));
            response << code << results;
            QDBusConnection(bus).send(response);
        });
        return true;
    }
};

class Control : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.member() == QStringLiteral("Press")) {
            QDBusMessage activated =
                QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("Activated"));
            activated << QVariant::fromValue(QDBusObjectPath(newestSession))
                      << m.arguments().value(0).toString() << qulonglong(1) << QVariantMap();
            QDBusConnection(bus).send(activated);
            bus.send(m.createReply());
            return true;
        }
        if (m.member() == QStringLiteral("Log")) {
            bus.send(m.createReply(log));
            return true;
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    mode = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("bind");
    QDBusConnection bus = QDBusConnection::sessionBus();
    Portal portal;
    Control control;
    if (!bus.registerVirtualObject(kPath, &portal, QDBusConnection::SubPath) ||
        !bus.registerVirtualObject(QStringLiteral("/control"), &control) ||
        !bus.registerService(QStringLiteral("org.parlova.PortalStandIn")) ||
        !bus.registerService(kPortal)) {
        std::fprintf(stderr, "portal_standin: cannot take the portal's name on the bus\n");
        return 1;
    }
    return app.exec();
}
