#pragma once

#include "app/remote/SecretStore.h"
#include "app/support/AppTestSupport.h"
#include "app/support/PrivateBus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

// The session bus the secret store sees while the object lives: none at all, a private bus
// with no Secret Service on it, or a private bus with gnome-keyring's Secret Service, its login
// keyring made in the user's (temporary) data folder and unlocked with a test password. The
// previous DBUS_SESSION_BUS_ADDRESS comes back at the end. Make it after the temporary home.
class TestSession {
public:
    enum class Kind { noBus, busWithoutKeyring, keyring };

    explicit TestSession(Kind kind) {
        const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (previous) previous_ = previous;
        if (kind == Kind::noBus) {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            settle();
            return;
        }
        bus_ = std::make_unique<AppTest::PrivateBus>(QStringLiteral("session"));
        ready_ = !bus_->address().isEmpty();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toUtf8().constData(), 1);
        settle();
        if (kind == Kind::keyring) startKeyring();
    }

    ~TestSession() {
        if (keyring_) {
            keyring_->terminate();
            keyring_->waitForFinished(5000);
        }
        settle();
        if (previous_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    // The bus started (and for `keyring`, the Secret Service answers on it).
    bool ready() const { return ready_; }

private:
    // Lets GLib drop its shared bus connection of a previous case: it lets go of it on the
    // main loop.
    static void settle() { AppTest::processFor(0.05); }

    void startKeyring() {
        keyring_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
        keyring_->setProcessEnvironment(environment);
        keyring_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring_->start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!keyring_->waitForStarted(5000)) {
            ready_ = false;
            return;
        }
        keyring_->write("test password");
        keyring_->closeWriteChannel();
        // Answers once the daemon owns its name: a probe kept in the keyring, not in its file.
        SecretStore probe(std::filesystem::path(probeFolder_.path().toStdString()) / "probe.json");
        ready_ = ready_ && AppTest::processUntil([&] { return probe.write("probe", "x") == SecretStore::Place::keyring; }, 10);
        probe.remove("probe");
    }

    std::optional<std::string> previous_;
    std::unique_ptr<AppTest::PrivateBus> bus_;
    std::unique_ptr<QProcess> keyring_;
    QTemporaryDir probeFolder_;
    bool ready_ = true;
};
