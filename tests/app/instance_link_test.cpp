// One instance per user: later starts reach the running one over its local socket, and whatever
// else connects there is heard out without effect.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <future>
#include <vector>

#include "app/instance_link.h"

namespace parlova {
namespace {

class InstanceLinkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString SocketName() const { return dir_.filePath(QStringLiteral("parlova.socket")); }

    // Hands a request over from another thread, as a second program would, while this thread's
    // event loop serves it.
    bool HandOver(InstanceRequest request) {
        auto answer = std::async(std::launch::async, [this, request] {
            return HandToRunningInstance(request, SocketName(), 5000);
        });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            15000));
        return answer.get();
    }

    QTemporaryDir dir_;
    std::vector<InstanceRequest> heard_;
};

TEST_F(InstanceLinkTest, LaterStartsHandTheirRequestOver) {
    EXPECT_FALSE(HandToRunningInstance(InstanceRequest::Show, SocketName(), 1000))
        << "nobody runs yet";

    InstanceLink link(SocketName(), [&](InstanceRequest r) { heard_.push_back(r); });
    ASSERT_TRUE(link.Listening()) << link.Problem().toStdString();
    EXPECT_TRUE(HandOver(InstanceRequest::Toggle));
    EXPECT_TRUE(HandOver(InstanceRequest::Show));
    EXPECT_TRUE(HandOver(InstanceRequest::Toggle));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard_.size() == 3; }, 5000));
    EXPECT_EQ(heard_, (std::vector{InstanceRequest::Toggle, InstanceRequest::Show,
                                   InstanceRequest::Toggle}));
}

// A crashed instance leaves its socket file behind; the next start takes the name over.
TEST_F(InstanceLinkTest, ASocketLeftByACrashIsTakenOver) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = SocketName().toLocal8Bit();
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, and nobody listens on it

    InstanceLink link(SocketName(), [&](InstanceRequest r) { heard_.push_back(r); });
    ASSERT_TRUE(link.Listening()) << link.Problem().toStdString();
    EXPECT_TRUE(HandOver(InstanceRequest::Toggle));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard_.size() == 1; }, 5000));
}

// Anything but one of the two requests does nothing, and the instance goes on serving.
TEST_F(InstanceLinkTest, AnythingElseSaidIsDroppedUnheard) {
    InstanceLink link(SocketName(), [&](InstanceRequest r) { heard_.push_back(r); });
    ASSERT_TRUE(link.Listening());
    const QByteArray sayings[] = {
        "toggle",             // no line end: never taken as said
        "TOGGLE\n",           // not the word
        "toggle\nshow\n",     // one request per connection: the second line is not read
        "rm -rf ~\n",         // a stranger's words
        QByteArray(1 << 20, 'x'),
        QByteArray("show\0\n", 6),
    };
    QLocalSocket silent;  // connects and says nothing, holding its connection
    silent.connectToServer(SocketName());
    for (const QByteArray& said : sayings) {
        SCOPED_TRACE(said.left(20).toStdString());
        auto done = std::async(std::launch::async, [&] {
            QLocalSocket socket;
            socket.connectToServer(SocketName());
            if (!socket.waitForConnected(5000)) {
                return false;
            }
            socket.write(said);
            socket.waitForBytesWritten(5000);
            socket.waitForReadyRead(500);
            return true;
        });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            15000));
        EXPECT_TRUE(done.get());
    }
    EXPECT_TRUE(HandOver(InstanceRequest::Show)) << "still serving";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard_.empty(); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(heard_, std::vector{InstanceRequest::Show});
}

// The program itself: a second start, plain or with --toggle, reaches the first one and ends.
TEST_F(InstanceLinkTest, ASecondProgramStartEndsAtOnce) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(PARLOVA_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(SocketName()); }, 60000))
        << first.readAllStandardError().toStdString();

    for (const QStringList& arguments : {QStringList{}, QStringList{"--toggle"},
                                         QStringList{"--toggle"}}) {
        QProcess later;
        later.setProcessEnvironment(env);
        later.start(QStringLiteral(PARLOVA_PROGRAM), arguments);
        ASSERT_TRUE(later.waitForFinished(30000)) << "a second instance kept running";
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(20000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

}  // namespace
}  // namespace parlova
