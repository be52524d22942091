#pragma once

// One Parlova per user. A later start hands its wish to the running one over a local socket
// that only the same user can reach, and ends: `parlova --toggle` (what a desktop's own keyboard
// shortcut runs where no global shortcut can be grabbed) toggles listening as the shortcut does,
// and a plain start brings the running window forward.

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace parlova {

enum class InstanceRequest {
    Show,    // bring the window forward
    Toggle,  // start or stop listening, as the global shortcut does
};

// Whether the command line asks for a toggle (`--toggle`). Every other argument is ignored, as
// the program ignores its command line otherwise.
bool AsksForToggle(int argc, char** argv);

// The socket's name: in the user's own runtime folder where the platform has one, so another
// user can neither reach it nor put one in its place.
QString InstanceSocketName();

// Hands `request` to the running instance at `socketName`. True once that instance has taken
// it; false when none answers within `timeoutMs` (then this start goes on as the only one).
// Needs no application object.
bool HandToRunningInstance(InstanceRequest request, const QString& socketName,
                           int timeoutMs = 2000);

// The running instance's side: takes the requests of later starts and runs `onRequest` for each
// on the UI thread. A peer of another user, or one that says anything else, is dropped unheard.
class InstanceLink : public QObject {
public:
    InstanceLink(const QString& socketName, std::function<void(InstanceRequest)> onRequest,
                 QObject* parent = nullptr);

    // Whether later starts can reach this one; when not, `Problem` says why.
    bool Listening() const;
    QString Problem() const { return problem_; }

private:
    void takeConnection(QLocalSocket* socket);

    QLocalServer* server_;
    std::function<void(InstanceRequest)> onRequest_;
    QString problem_;
};

}  // namespace parlova
