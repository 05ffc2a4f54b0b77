#pragma once

#include "app/support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace AppTest {

// A system bus of the test's own, named by DBUS_SYSTEM_BUS_ADDRESS while the object lives, and
// on it (unless told otherwise) logind's Manager as far as inhibitor locks go: every Inhibit
// call is recorded and answered with one end of a pipe as the lock, the other end kept, so the
// test sees the lock released when the caller closes its descriptor. Make it before the code
// under test first asks for a lock. Calls are answered on the main thread's event loop.
class FakeLogin : public QDBusVirtualObject {
public:
    struct Lock {
        QString what, who, why, mode;
        int kept = -1;  // the pipe's other end
    };

    // `serves` false: the bus has no logind on it.
    explicit FakeLogin(bool serves = true) {
        if (const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) previous_ = previous;
        if (bus_.address().isEmpty()) return;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().toUtf8().constData(), 1);
        if (!serves) {
            ready_ = true;
            return;
        }
        QDBusConnection connection = QDBusConnection::connectToBus(bus_.address(), QString::fromLatin1(connectionName));
        ready_ = connection.isConnected() && connection.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), this) &&
                 connection.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    ~FakeLogin() override {
        QDBusConnection::disconnectFromBus(QString::fromLatin1(connectionName));
        if (previous_)
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_->c_str(), 1);
        else
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        for (const Lock& lock : locks_) ::close(lock.kept);
    }
    FakeLogin(const FakeLogin&) = delete;
    FakeLogin& operator=(const FakeLogin&) = delete;

    bool ready() const { return ready_; }

    // The locks handed out, in order.
    std::vector<Lock> locks() const {
        std::lock_guard guard(lock_);
        return locks_;
    }
    // Whether the holder of lock `index` has let go of it (closed every copy of its descriptor).
    bool released(std::size_t index) const {
        std::lock_guard guard(lock_);
        if (index >= locks_.size()) return false;
        pollfd watched{locks_[index].kept, POLLIN, 0};
        return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLIN));
    }
    // How many locks are held now.
    std::size_t held() const {
        std::size_t count = 0;
        for (std::size_t i = 0; i < locks().size(); ++i) count += !released(i);
        return count;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QStringLiteral("org.freedesktop.login1.Manager") || message.member() != QStringLiteral("Inhibit"))
            return false;
        const QList<QVariant> arguments = message.arguments();
        int ends[2];
        if (arguments.size() != 4 || ::pipe2(ends, O_CLOEXEC) != 0) return false;
        {
            std::lock_guard guard(lock_);
            locks_.push_back({arguments[0].toString(), arguments[1].toString(), arguments[2].toString(), arguments[3].toString(), ends[0]});
        }
        // The reply holds a copy of the descriptor; only the caller's stays once it is sent.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    static constexpr const char* connectionName = "fake-login";

    PrivateBus bus_{QStringLiteral("system")};
    std::optional<std::string> previous_;
    bool ready_ = false;
    mutable std::mutex lock_;
    std::vector<Lock> locks_;
};

}  // namespace AppTest
