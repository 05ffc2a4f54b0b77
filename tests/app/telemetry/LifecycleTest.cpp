#include "TelemetryFixture.h"

#include "app/support/PrivateBus.h"

#include <QDBusMessage>

#include <cstdlib>
#include <filesystem>

namespace {

bool suspended(const std::shared_ptr<Orvex::OrvexClient>& client) {
    return client->withCore<bool>([](Orvex::OrvexCore& core) { return core.suspended; }, false);
}

std::shared_ptr<Orvex::OrvexClient> enabledClient(TelemetryFixture& fixture, LifecycleHub& hub) {
    Orvex::OrvexOptions options =
        Orvex::OrvexOptions::with(true, fixture.server.url() + "/", "key", "proj", "app", "0.1.0", "test", "salt");
    Orvex::OrvexEnvironment environment;
    environment.clock = fixture.clock;
    environment.platform = std::make_shared<TelemetryPlatform>(hub);
    return Orvex::OrvexClient::create(options, environment);
}

// A private dbus-daemon whose address stands in for the system bus while it lives.
class PrivateSystemBus {
public:
    PrivateSystemBus() {
        if (!bus_.address().isEmpty()) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().toUtf8().constData(), 1);
    }
    ~PrivateSystemBus() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
    const QString& address() const { return bus_.address(); }

private:
    AppTest::PrivateBus bus_{QStringLiteral("system")};
};

}  // namespace

TEST_F(TelemetryFixture, TheRetainedFileLivesInTheApplicationsDataFolder) {
    const TelemetryPlatform platform(hub);
    const std::filesystem::path path = platform.defaultRetainedPath("p", "r");
    EXPECT_EQ(path, home.path() / ".local" / "share" / "app.ravelmint.Ravelmint" / "orvex-retained-p-r.json");
    EXPECT_FALSE(std::filesystem::exists(path.parent_path())) << "nothing is created";
    // An enabled client takes it as its default.
    const auto client = enabledClient(*this, hub);
    EXPECT_EQ(client->settings().retainedPath,
              (home.path() / ".local" / "share" / "app.ravelmint.Ravelmint" / "orvex-retained-proj-app.json").string());
    client->stop();
}

TEST_F(TelemetryFixture, SleepSuspendsWakeResumesAndQuitStops) {
    const auto client = enabledClient(*this, hub);
    EXPECT_FALSE(suspended(client));
    hub.deliver(LifecycleHub::Event::willSleep);
    EXPECT_TRUE(suspended(client));
    hub.deliver(LifecycleHub::Event::didWake);
    EXPECT_FALSE(suspended(client));
    // A wake without a sleep simply resumes.
    hub.deliver(LifecycleHub::Event::didWake);
    EXPECT_FALSE(suspended(client));
    hub.deliver(LifecycleHub::Event::willTerminate);
    // Stopped: the observer is gone, so a later sleep reaches nobody.
    hub.deliver(LifecycleHub::Event::willSleep);
    EXPECT_FALSE(suspended(client));
}

TEST_F(TelemetryFixture, AnObserverHoldsItsClientWeaklyAndRemovesOnce) {
    std::weak_ptr<Orvex::OrvexClient> weak;
    {
        auto client = enabledClient(*this, hub);
        weak = client;
        client->stop();
    }
    EXPECT_TRUE(AppTest::processUntil([&] { return weak.expired(); }, 5));
    // Events for a released client do nothing.
    hub.deliver(LifecycleHub::Event::willSleep);
    hub.deliver(LifecycleHub::Event::didWake);

    std::weak_ptr<Orvex::OrvexClient> none;
    TelemetryLifecycleObserver observer(none, hub);
    hub.deliver(LifecycleHub::Event::willSleep);
    observer.remove();
    observer.remove();
}

TEST_F(TelemetryFixture, SleepAndWakeArriveFromLogindOnTheSystemBus) {
    PrivateSystemBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    // The hub listens on the system bus, which is the private daemon here.
    const QDBusConnection system = QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("test-system"));
    ASSERT_TRUE(system.isConnected());
    LifecycleHub systemHub(system);
    ASSERT_TRUE(systemHub.watchesSleep());
    const auto client = enabledClient(*this, systemHub);

    // logind's side: owns its name and signals the sleep.
    QDBusConnection logind = QDBusConnection::connectToBus(bus.address(), QStringLiteral("test-logind"));
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    const auto prepareForSleep = [&](bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        return logind.send(signal);
    };
    ASSERT_TRUE(prepareForSleep(true));
    EXPECT_TRUE(AppTest::processUntil([&] { return suspended(client); }, 5));
    ASSERT_TRUE(prepareForSleep(false));
    EXPECT_TRUE(AppTest::processUntil([&] { return !suspended(client); }, 5));
    client->stop();
    QDBusConnection::disconnectFromBus(QStringLiteral("test-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("test-system"));
}
