// Switching the remote off while it waits for a locked keyring ends the waiting: the watch on
// the session bus and the looks at the lock go, and nothing of the keyring's is asked again.
#include "ControlFixture.h"

namespace {

using Status = RemoteControl::Status;

}  // namespace

TEST_F(ControlFixture, SwitchedOffWhileTheKeyringIsLockedItWatchesTheKeyringNoMore) {
    std::filesystem::remove(secrets->fallbackFile());  // the secrets are the keyring's alone here
    TestSession keyring(TestSession::Kind::keyring);
    ASSERT_TRUE(keyring.ready()) << "gnome-keyring-daemon did not answer";
    ASSERT_EQ(secrets->write(RemoteControl::tokenSecret, "the-phones-link"), SecretStore::Answer::keyring);
    ASSERT_TRUE(keyring.lock());
    RemoteControl::Setup setup = controlSetup();
    setup.keyringPollSeconds = 0.1;
    startControl(setup);
    const int before = keyring.connections();
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(Status::locked));
    // It watches the bus and looks at the lock.
    EXPECT_TRUE(processUntil([&] { return keyring.connections() > before; }))
        << "a connection of its own watches the keyring while it is locked";
    const int watching = keyring.connections();

    control->setEnabled(false);
    EXPECT_EQ(control->status(), Status::off);
    EXPECT_TRUE(processUntil([&] { return keyring.connections() < watching; })) << "the watch on the bus goes";
    // Unlocked now, nothing starts: nothing waited for it any more.
    ASSERT_TRUE(keyring.unlock());
    AppTest::processFor(0.5);
    EXPECT_EQ(control->status(), Status::off);
    EXPECT_EQ(streamCount(), 0u);
}
