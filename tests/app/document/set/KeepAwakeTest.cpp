// The computer stays awake while the main player plays: a logind inhibitor lock from the
// refresh that first sees the main player play to the one that sees it stop, or the close.
#include "DocumentFixture.h"
#include "ScriptedPlayer.h"

#include "app/support/FakeLogin.h"

namespace {

bool lockHeldFor(const AppTest::FakeLogin& login, const QString& reason, std::size_t count) {
    const auto locks = login.locks();
    return locks.size() == count && locks.back().why == reason;
}

}  // namespace

TEST_F(DocumentFixture, TheComputerStaysAwakeWhileTheMainPlayerPlays) {
    AppTest::FakeLogin login;
    ASSERT_TRUE(login.ready()) << "dbus-daemon did not start";
    SetDocument document(writeSet(SetFile{}), setup());
    auto player = std::make_shared<ScriptedPlayer>();
    document.setPlayer(player);
    document.refreshTransport();

    player->playing = true;
    document.refreshTransport();
    ASSERT_TRUE(AppTest::processUntil([&] { return lockHeldFor(login, QStringLiteral("Plays a set"), 1); }));
    const AppTest::FakeLogin::Lock lock = login.locks().front();
    EXPECT_EQ(lock.what, QStringLiteral("sleep:idle"));
    EXPECT_EQ(lock.who, QStringLiteral("Ravelmint"));
    EXPECT_EQ(lock.mode, QStringLiteral("block"));
    document.refreshTransport();  // still playing: the same lock

    player->playing = false;
    document.refreshTransport();
    EXPECT_TRUE(AppTest::processUntil([&] { return login.released(0); }));

    // A preview on the monitor output alone keeps nothing awake.
    auto monitor = std::make_shared<ScriptedPlayer>();
    monitor->playing = true;
    document.setMonitor(monitor);
    document.refreshTransport();

    player->playing = true;
    document.refreshTransport();
    ASSERT_TRUE(AppTest::processUntil([&] { return lockHeldFor(login, QStringLiteral("Plays a set"), 2); }));
    document.close();
    EXPECT_TRUE(AppTest::processUntil([&] { return login.released(1); })) << "closing the set ends playing";
    EXPECT_EQ(login.locks().size(), 2u);
}

TEST_F(DocumentFixture, WithoutLogindTheSetPlaysAsBefore) {
    AppTest::FakeLogin login(false);
    ASSERT_TRUE(login.ready()) << "dbus-daemon did not start";
    SetDocument document(writeSet(SetFile{}), setup());
    auto player = std::make_shared<ScriptedPlayer>();
    player->playing = true;
    document.setPlayer(player);
    document.refreshTransport();
    EXPECT_TRUE(document.isPlaying());
    player->playing = false;
    document.refreshTransport();
    EXPECT_FALSE(document.isPlaying());
    document.close();
}
