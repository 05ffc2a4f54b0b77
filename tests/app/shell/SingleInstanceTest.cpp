/*
 * Checks how a launch finds an earlier one over a local socket and hands its paths to it. Where
 * delivery is tested, listen comes first, then handOver on the same path, and the event loop then
 * turns until a signal spy has counted the request. The spies are set up before the request goes
 * out, because they record only what is emitted after that. The refusal test forks a child that
 * connects as another user.
 */
#include "app/shell/SingleInstance.h"
#include "app/support/AppTestSupport.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/TempHome.h"
#include "fixtures/Unprivileged.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <fstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct SingleInstanceFixture : ::testing::Test {
    // Built before each test body and torn down after it, so the socket path, which lies below
    // this home, is new for each test.
    Fixtures::TempHome home;
};

}  // namespace

TEST_F(SingleInstanceFixture, TheSocketLivesInThePrivateRuntimeFolder) {
    const std::filesystem::path path = SingleInstance::standardPath().toStdString();
    EXPECT_EQ(path.parent_path(), home.path() / "runtime");
    EXPECT_EQ(path.filename(), "app.ravelmint.Ravelmint.sock");
}

TEST_F(SingleInstanceFixture, ALaterLaunchHandsItsPathsToTheFirst) {
    const QString path = SingleInstance::standardPath();
    // Nobody listens yet: the launch is the first.
    EXPECT_FALSE(SingleInstance::handOver(path, {QStringLiteral("/sets/One.rvm")}, 0.5));

    SingleInstance first(path);
    ASSERT_TRUE(first.listen());
    QSignalSpy requests(&first, &SingleInstance::openRequested);
    const QStringList paths = {QStringLiteral("/sets/One.rvm"), QStringLiteral("/sets/Two Ü.rvm"),
                               QStringLiteral("/sets/Three.rvm")};
    // The hand-over blocks until the request is written; the listener reads it in its loop.
    EXPECT_TRUE(SingleInstance::handOver(path, paths));
    ASSERT_TRUE(AppTest::processUntil([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests.at(0).at(0).toStringList(), paths);

    // A launch without paths only asks the first to come forward.
    EXPECT_TRUE(SingleInstance::handOver(path, {}));
    ASSERT_TRUE(AppTest::processUntil([&] { return requests.size() == 2; }));
    EXPECT_TRUE(requests.at(1).at(0).toStringList().isEmpty());
}

TEST_F(SingleInstanceFixture, AStaleSocketFileIsReplaced) {
    const QString path = SingleInstance::standardPath();
    {
        SingleInstance crashed(path);
        ASSERT_TRUE(crashed.listen());
    }
    // The inner block has ended the first listener, so the path now holds a file with nobody
    // accepting behind it. The temporary stream closes at the end of the statement, before
    // handOver tries the path.
    std::ofstream(path.toStdString()) << "left behind";
    EXPECT_FALSE(SingleInstance::handOver(path, {}, 0.5));
    SingleInstance next(path);
    EXPECT_TRUE(next.listen());
    EXPECT_TRUE(SingleInstance::handOver(path, {}));
}

TEST_F(SingleInstanceFixture, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // A folder and socket anyone may reach, so only the peer check stands in the way.
    const Fixtures::UnprivilegedFolder open;
    const std::string path = (open.path() / "instance.sock").string();
    SingleInstance instance(QString::fromStdString(path));
    ASSERT_TRUE(instance.listen());
    ::chmod(path.c_str(), 0777);
    QSignalSpy requests(&instance, &SingleInstance::openRequested);
    QSignalSpy refused(&instance, &SingleInstance::peerRefused);

    // What the child returns becomes its exit status: 2 when it could not change user, 3 when the
    // connection failed, 0 once it has sent. The check for 0 below rules out a pass in which
    // nobody reached the socket.
    const pid_t child = Fixtures::forkChild([&] {
        // Plain system calls only: nobody sends an open request.
        if (!Fixtures::becomeUnprivileged()) return 2;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
        const char request[] = "[\"/tmp/Evil.rvm\"]";
        (void)::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        ::close(fd);
        return 0;
    });
    ASSERT_GE(child, 0);
    int status = 0;
    // The wait holds up the event loop, yet the child can finish: the kernel queues its connection
    // on the listening socket, and the refusal follows when the loop turns again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(AppTest::processUntil([&] { return refused.size() == 1; }));
    // The extra time gives an open request that should not come the chance to arrive before the
    // zero is checked.
    AppTest::processFor(0.1);
    EXPECT_EQ(requests.size(), 0);

    // The owner's own request still arrives.
    EXPECT_TRUE(SingleInstance::handOver(QString::fromStdString(path), {QStringLiteral("/sets/Mine.rvm")}));
    EXPECT_TRUE(AppTest::processUntil([&] { return requests.size() == 1; }));
}
