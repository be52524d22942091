#pragma once

// Inside the desktop module: the global shortcut through the desktop portal's GlobalShortcuts
// interface (KDE 5.27 and later, GNOME 48 and later, Hyprland), where a Wayland program cannot
// take a key for the whole desktop itself. Everything is asynchronous on the UI thread: the
// portal may show the user a dialog before it binds anything.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <string>

#include "common/error.h"

namespace parlova::desktop_internal {

// The trigger as the XDG shortcuts format writes it ("CTRL+ALT+space"); empty for a sequence
// it cannot express.
QString PortalTrigger(const QKeySequence& keys);

class PortalShortcut : public QObject {
    Q_OBJECT

public:
    // The portal of the session bus, if it offers global shortcuts; null with `why` otherwise.
    // Asks it once, waiting at most a second.
    static std::unique_ptr<PortalShortcut> Open(std::string* why);
    ~PortalShortcut() override;

    // Asks the portal for `keys` as the toggle (an empty sequence only lets go of the one held);
    // returns at once. `settled` tells how it ended.
    void Bind(const QKeySequence& keys);

    std::function<void()> pressed;              // the shortcut went down
    std::function<void(const Error&)> settled;  // a Bind ended: empty error when bound

private slots:
    void onResponse(uint code, const QVariantMap& results);
    // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
    void onActivated(const QDBusMessage& message);

private:
    explicit PortalShortcut(QDBusConnection bus);
    // Calls `method` with a request token; its Response comes to onResponse.
    void request(const QString& method, const QList<QVariant>& arguments, const QString& token);
    void closeSession();
    void fail(const std::string& why);

    enum class Step { Idle, Creating, Binding };
    QDBusConnection bus_;
    QString sender_;   // our unique name as request paths spell it
    QString waiting_;  // the request path whose Response is awaited
    Step step_ = Step::Idle;
    QString session_;  // the open session's handle
    QString trigger_;  // what is being bound
    int serial_ = 0;   // for request tokens
};

}  // namespace parlova::desktop_internal
