#pragma once

#include "app/remote/SecretStore.h"
#include "app/support/AppTestSupport.h"
#include "app/support/PrivateBus.h"
#include "TestPrompter.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

// The session bus the secret store sees while the object lives: none at all, a private bus
// with no Secret Service on it, a private bus with gnome-keyring's Secret Service, its login
// keyring made in the user's (temporary) data folder and unlocked with a test password, or a
// private bus where the Secret Service's name is held by one that never answers. The previous
// DBUS_SESSION_BUS_ADDRESS comes back at the end. Make it after the temporary home. No
// password prompt can show on these buses (a keyring that would ask gets no answer) unless
// the test holds one open with `holdPrompts`.
class TestSession {
public:
    enum class Kind { noBus, busWithoutKeyring, keyring, silentKeyring };

    static constexpr const char* password = "test password";
    // How long a case waits for the keyring to start, answer or show a prompt: the wait ends
    // as soon as it does, and a loaded two-core machine (where the daemon first derives the
    // login keyring's key from the password) still gets there in time.
    static constexpr int waitSeconds = 60;

    explicit TestSession(Kind kind) {
        const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (previous) previous_ = previous;
        if (kind == Kind::noBus) {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            return;
        }
        bus_ = std::make_unique<AppTest::PrivateBus>(QStringLiteral("session"));
        ready_ = !bus_->address().isEmpty();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toUtf8().constData(), 1);
        if (kind == Kind::keyring) startKeyring();
        if (kind == Kind::silentKeyring) holdSilently();
    }

    ~TestSession() {
        QDBusConnection::disconnectFromBus(QStringLiteral("test-keyring"));
        QDBusConnection::disconnectFromBus(QStringLiteral("test-prompter"));
        if (keyring_) {
            keyring_->terminate();
            keyring_->waitForFinished(5000);
        }
        if (previous_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    // The bus started (and for `keyring`, the Secret Service answers on it).
    bool ready() const { return ready_; }

    // The login keyring locks, as a screen lock or the keyring's own time-out would; no
    // prompt is involved.
    bool lock() {
        return !call(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                     {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(login)})})
                    .isEmpty();
    }
    // The user unlocks it elsewhere (with the keyring's own tools), as the desktop's prompt does.
    bool unlock() {
        const QList<QVariant> opened =
            call(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                 {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        if (opened.size() != 2) return false;
        QDBusArgument secret;
        secret.beginStructure();
        secret << opened[1].value<QDBusObjectPath>() << QByteArray() << QByteArray(password) << QStringLiteral("text/plain");
        secret.endStructure();
        return !call(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"), QStringLiteral("UnlockWithMasterPassword"),
                     {QVariant::fromValue(QDBusObjectPath(login)), QVariant::fromValue(secret)}, true)
                    .isEmpty();
    }

    // From now on the keyring's password prompts show on a prompter of the test's own that
    // never answers, as a user who leaves the prompt open: the keyring waits for it.
    bool holdPrompts() {
        QDBusConnection connection = QDBusConnection::connectToBus(bus_->address(), QStringLiteral("test-prompter"));
        return connection.registerVirtualObject(QStringLiteral("/org/gnome/keyring/Prompter"), &prompter_, QDBusConnection::SubPath) &&
               connection.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
    }
    // Or on one where the user types the keyring's password `afterSeconds` after a prompt
    // shows.
    bool answerPrompts(double afterSeconds) {
        prompter_.answer(password, afterSeconds);
        return holdPrompts();
    }
    // How many prompts the keyring has begun on that prompter, withdrawn again, and had
    // answered.
    int promptsShown() const { return prompter_.begun; }
    int promptsWithdrawn() const { return prompter_.stopped; }
    int promptsAnswered() const { return prompter_.answered; }
    // The keyring daemon still runs (it did not abort).
    bool keyringRuns() const { return keyring_ && keyring_->state() == QProcess::Running; }

    // How many connections the bus holds now (the test's own included): who listens there.
    int connections() {
        QDBusConnection connection = QDBusConnection::connectToBus(bus_->address(), QStringLiteral("test-keyring"));
        const QDBusMessage reply = connection.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("ListNames")));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return -1;
        int count = 0;
        for (const QString& name : reply.arguments().front().toStringList())
            if (name.startsWith(QLatin1Char(':'))) ++count;
        return count;
    }

private:
    static constexpr const char* login = "/org/freedesktop/secrets/collection/login";

    // A call to the keyring's service object on a connection of the test's own; its answers
    // (none when it failed). `anyReply`: a call whose answer holds nothing counts as done.
    QList<QVariant> call(const QString& interface, const QString& member, const QList<QVariant>& arguments, bool anyReply = false) {
        QDBusConnection connection = QDBusConnection::connectToBus(bus_->address(), QStringLiteral("test-keyring"));
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                              QStringLiteral("/org/freedesktop/secrets"), interface, member);
        message.setArguments(arguments);
        const QDBusMessage reply = connection.call(message, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        if (anyReply && reply.arguments().isEmpty()) return {QVariant(true)};
        return reply.arguments();
    }

    // The Secret Service's name, held by a service that takes every call and answers none.
    class Silent : public QDBusVirtualObject {
    public:
        bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
        QString introspect(const QString&) const override { return {}; }
    };
    void holdSilently() {
        QDBusConnection connection = QDBusConnection::connectToBus(bus_->address(), QStringLiteral("test-keyring"));
        ready_ = ready_ && connection.registerVirtualObject(QStringLiteral("/"), &silent_, QDBusConnection::SubPath) &&
                 connection.registerService(QStringLiteral("org.freedesktop.secrets"));
    }

    void startKeyring() {
        keyring_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
        keyring_->setProcessEnvironment(environment);
        keyring_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring_->start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!keyring_->waitForStarted(waitSeconds * 1000)) {
            ready_ = false;
            return;
        }
        keyring_->write(password);
        keyring_->closeWriteChannel();
        // Answers once the daemon owns its name and has opened the login keyring: a probe kept
        // in the keyring, not in its file. Asked again until then; each probe waits as long.
        SecretStore probe(std::filesystem::path(probeFolder_.path().toStdString()) / "probe.json",
                          SecretStore::Limits{waitSeconds, waitSeconds});
        ready_ = ready_ && AppTest::processUntil([&] { return probe.write("probe", "x") == SecretStore::Answer::keyring; }, waitSeconds);
        probe.remove("probe");
    }

    std::optional<std::string> previous_;
    std::unique_ptr<AppTest::PrivateBus> bus_;
    std::unique_ptr<QProcess> keyring_;
    QTemporaryDir probeFolder_;
    Silent silent_;
    TestPrompter prompter_{QStringLiteral("test-prompter")};
    bool ready_ = true;
};
