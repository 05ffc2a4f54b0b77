// Screen readers' questions through Qt's own AT-SPI bridge (the X11 platform's, so the suite runs
// on a private X server), on buses of the suite's own: a session bus where a stand-in for the
// desktop's accessibility bus launcher tells the bridge where the accessibility bus is, and that
// bus, where a second connection asks the suite's objects as a screen reader does.
#include "app/support/AppTestSupport.h"
#include "app/support/PrivateBus.h"
#include "app/widgets/AtSpiRangeGuard.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QLineEdit>
#include <QThread>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Ends the program with `message` unless it is let go within `seconds`: a case whose answer
// comes from this thread cannot wait for it there when the answer never comes.
class Watchdog {
public:
    Watchdog(double seconds, const char* message)
        : thread_([this, seconds, message] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return released_; })) {
                  std::fprintf(stderr, "%s\n", message);
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    std::thread thread_;
};

// What the desktop's launcher of the accessibility bus answers on the session bus: where that
// bus is. Served on a thread of its own, since the bridge asks it and waits.
class AccessibilityBusService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")
public:
    explicit AccessibilityBusService(QString address) : address_(std::move(address)) {}

public slots:
    QString GetAddress() const { return address_; }

private:
    QString address_;
};

class AccessibilityBusLauncher {
public:
    AccessibilityBusLauncher(const QString& sessionAddress, const QString& accessibilityAddress) : service_(accessibilityAddress) {
        service_.moveToThread(&thread_);
        thread_.start();
        QDBusConnection connection = QDBusConnection::connectToBus(sessionAddress, name);
        registered_ = connection.registerObject(QStringLiteral("/org/a11y/bus"), &service_, QDBusConnection::ExportAllSlots) &&
                      connection.registerService(QStringLiteral("org.a11y.Bus"));
    }
    ~AccessibilityBusLauncher() {
        QDBusConnection::disconnectFromBus(name);
        thread_.quit();
        thread_.wait();
    }
    bool registered() const { return registered_; }

private:
    static inline const QString name = QStringLiteral("launcher");
    AccessibilityBusService service_;
    QThread thread_;
    bool registered_ = false;
};

}  // namespace

// The bridge asks the extents of every offset of a range, however far past the text its end
// lies, and with an end of INT_MAX it never ended: it now gets the range within the text, and
// answers with the box around the text.
TEST(AtSpiBridge, ARangeOfTextThatEndsAtIntMaxIsAnswered) {
    const AppTest::PrivateBus session(QStringLiteral("session"));
    const AppTest::PrivateBus bus(QStringLiteral("session"));
    ASSERT_FALSE(session.address().isEmpty());
    ASSERT_FALSE(bus.address().isEmpty());
    const AccessibilityBusLauncher launcher(session.address(), bus.address());
    ASSERT_TRUE(launcher.registered());
    qputenv("DBUS_SESSION_BUS_ADDRESS", session.address().toUtf8());
    // As when a screen reader runs.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QLineEdit field;
    field.setText(QStringLiteral("Drift Line"));
    field.show();
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(&field);

    // Asking whether accessibility is on starts the bridge, which connects and registers.
    QAccessible::isActive();
    // The bridge's connection (a connection is found by its name once it exists).
    const auto bridge = [] { return QDBusConnection(QStringLiteral("a11y")); };
    ASSERT_TRUE(AppTest::processUntil(
        [&] { return qobject_cast<AtSpiRangeGuard*>(bridge().objectRegisteredAt(QStringLiteral("/org/a11y/atspi/accessible"))); }, 30))
        << "the guard stands in front of the bridge";

    QDBusConnection reader = QDBusConnection::connectToBus(bus.address(), QStringLiteral("reader"));
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(object));
    const auto extents = [&](int start, int end) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(bridge().baseService(), path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetRangeExtents"));
        call << start << end << 0u;
        QDBusPendingCall pending = reader.asyncCall(call, 60000);
        const Watchdog watchdog(120, "GetRangeExtents did not return within 120 s");
        AppTest::processUntil([&] { return pending.isFinished(); }, 100);
        const QDBusMessage answer = pending.reply();
        EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
        QList<int> box;
        for (const QVariant& value : answer.arguments()) box.append(value.toInt());
        return box;
    };
    const QList<int> whole = extents(0, int(field.text().size()));
    ASSERT_EQ(whole.size(), 4);
    EXPECT_GT(whole[2], 0);
    EXPECT_EQ(extents(0, INT_MAX), whole);
    EXPECT_EQ(extents(INT_MIN, INT_MAX), whole);
    QDBusConnection::disconnectFromBus(QStringLiteral("reader"));
}

#include "AtSpiBridgeTest.moc"
