#include "support/WaitFor.h"

#include "platform/UrlEventRouter.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using platform::UrlEventRouter;
using testsupport::waitFor;

namespace {

const QString kRedirect = "com.googleusercontent.apps.123-abc:/oauthredirect?code=4/0Ab-code&state=xyz";

// Runs the helper program as a second start of the program; its exit code.
int secondStart(const QStringList& arguments, std::function<void()> modifier = {}, const QString& helper = QUILLMERE_URL_FORWARDER)
{
    QProcess process;
    if (modifier)
        process.setChildProcessModifier(modifier);
    process.start(helper, arguments);
    // The running instance must keep serving while the helper talks to it.
    if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The address of a local socket under the name.
sockaddr_un socketAddress(const QString& name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(name).constData(), sizeof(address.sun_path));
    return address;
}

class UrlEventRouterTest : public ::testing::Test
{
protected:
    QTemporaryDir directory;
    QString socketName = directory.filePath("url-events");
    UrlEventRouter router{socketName};
    QStringList received;

    void SetUp() override
    {
        QObject::connect(&router, &UrlEventRouter::urlReceived, [this](const QString& url) { received << url; });
    }
};

} // namespace

TEST_F(UrlEventRouterTest, ASecondStartHandsItsUrlToTheRunningInstance)
{
    ASSERT_EQ(router.start({}), UrlEventRouter::Role::Primary);
    EXPECT_EQ(secondStart({socketName, kRedirect}), 0);
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList({kRedirect}));

    // One start may carry several URLs; a start without any changes nothing.
    EXPECT_EQ(secondStart({socketName, "a:/one", "a:/two"}), 0);
    EXPECT_EQ(secondStart({socketName}), 0);
    ASSERT_TRUE(waitFor([&] { return received.size() == 3; }));
    testsupport::spin(50);
    EXPECT_EQ(received, QStringList({kRedirect, "a:/one", "a:/two"}));
}

TEST_F(UrlEventRouterTest, TheFirstStartDeliversItsOwnUrlFromTheEventLoop)
{
    ASSERT_EQ(router.start({kRedirect}), UrlEventRouter::Role::Primary);
    EXPECT_TRUE(received.isEmpty()) << "not before the caller has connected its handler";
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList({kRedirect}));

    // A later start in this process is a second instance too.
    UrlEventRouter another(socketName);
    EXPECT_EQ(another.start({"a:/again"}), UrlEventRouter::Role::Forwarded);
    ASSERT_TRUE(waitFor([&] { return received.size() == 2; }));
}

TEST_F(UrlEventRouterTest, TextLongerThan8KiBIsDropped)
{
    ASSERT_EQ(router.start({}), UrlEventRouter::Role::Primary);
    const QString longest = "a:/" + QString(UrlEventRouter::maximumLength - 3, 'x');
    const QString tooLong = longest + "x";
    EXPECT_EQ(secondStart({socketName, tooLong}), 0);
    EXPECT_EQ(secondStart({socketName, longest}), 0);
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));

    // A peer that sends an overlong line anyway loses that line, not the next.
    EXPECT_EQ(secondStart({"--raw", socketName, tooLong + "\na:/after\n" + tooLong}), 0);
    ASSERT_TRUE(waitFor([&] { return received.size() == 2; }));
    testsupport::spin(50);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].size(), longest.size());
    EXPECT_EQ(received[1], "a:/after");
}

TEST_F(UrlEventRouterTest, ASocketLeftByADeadInstanceIsTakenOver)
{
    // A socket file that nobody listens on any more.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = socketAddress(socketName);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(socketName));

    EXPECT_EQ(secondStart({socketName, kRedirect}), 3) << "with nobody listening the start becomes the running instance";
    ASSERT_EQ(router.start({}), UrlEventRouter::Role::Primary);
    EXPECT_EQ(secondStart({socketName, kRedirect}), 0);
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));
}

// A running instance too busy to accept (its queue of connections is full)
// is still running: the second start neither takes its socket nor runs beside it.
TEST_F(UrlEventRouterTest, ABusyInstanceIsNeverTakenOver)
{
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = socketAddress(socketName);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // Fill its queue; it never accepts.
    std::vector<int> waiting;
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            break;
        }
        waiting.push_back(fd);
    }
    struct stat before{};
    ASSERT_EQ(::stat(QFile::encodeName(socketName).constData(), &before), 0);

    EXPECT_EQ(secondStart({socketName, kRedirect}), 5);
    struct stat after{};
    ASSERT_EQ(::stat(QFile::encodeName(socketName).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the running instance keeps its socket";

    for (int fd : waiting)
        ::close(fd);
    ::close(listener);
}

// Peers that connect and go, however many, leave nothing behind: each
// connection's socket and buffers go when it closes, not seconds later.
TEST_F(UrlEventRouterTest, ConnectionsThatComeAndGoLeaveNothingBehind)
{
    ASSERT_EQ(router.start({}), UrlEventRouter::Role::Primary);
    for (int i = 0; i < 2000; ++i) {
        QLocalSocket peer;
        peer.connectToServer(socketName);
        ASSERT_TRUE(peer.waitForConnected(2000));
        if (i % 2)
            peer.write(QByteArray(4000, 'x'));
        peer.flush();
        peer.abort();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(waitFor([&] { return router.findChildren<QLocalSocket*>().isEmpty(); }, 3000))
        << router.findChildren<QLocalSocket*>().size() << " connections still held";
}

TEST_F(UrlEventRouterTest, OnlyTheSameUserIsHeard)
{
    ASSERT_EQ(router.start({}), UrlEventRouter::Role::Primary);
    struct stat status{};
    ASSERT_EQ(::stat(QFile::encodeName(socketName).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0u) << "the socket is the user's alone";

    if (geteuid() != 0)
        GTEST_SKIP() << "speaking as another user needs root";
    // Open the way on purpose, so that only the peer check stands in between.
    ::chmod(QFile::encodeName(directory.path()).constData(), 0755);
    ::chmod(QFile::encodeName(socketName).constData(), 0777);
    const auto asNobody = [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(9);
    };
    // The build tree may lie where only its owner may enter: the other user
    // runs a copy of the helper from a directory beside the socket's.
    QTemporaryDir reachable;
    const QString helper = reachable.filePath("url_forwarder");
    ASSERT_TRUE(QFile::copy(QUILLMERE_URL_FORWARDER, helper));
    ::chmod(QFile::encodeName(reachable.path()).constData(), 0755);
    ::chmod(QFile::encodeName(helper).constData(), 0755);
    if (secondStart({}, asNobody, helper) != 2) // without arguments it only answers its usage
        GTEST_SKIP() << "the user nobody cannot run a program in " << QDir::tempPath().toStdString()
                     << " (a temporary directory only its owner may enter?)";
    EXPECT_EQ(secondStart({"--raw", socketName, kRedirect + "\n"}, asNobody, helper), 0);
    EXPECT_EQ(secondStart({socketName, kRedirect}, asNobody, helper), 4) << "the sender checks the listener too";
    testsupport::spin(200);
    EXPECT_TRUE(received.isEmpty());

    EXPECT_EQ(secondStart({socketName, kRedirect}), 0);
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));
}
