#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <csignal>

#include <sys/prctl.h>

namespace AppTest {

// A dbus-daemon of the test's own, of the given type ("session" or "system"), listening in a
// temporary folder, with no service files (nothing is started on demand) and a policy that
// lets every peer own any name and call anything. `address()` is empty when it did not start.
// The daemon ends with the test program, also when the program ends without unwinding.
class PrivateBus {
public:
    explicit PrivateBus(const QString& type) {
        const QString config = folder_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return;
        // Plain literals: moc, which reads the suites that include this, cannot read raw
        // strings that hold quotes.
        file.write(QStringLiteral("<busconfig>\n"
                                  "  <type>%1</type>\n"
                                  "  <listen>unix:dir=%2</listen>\n"
                                  "  <auth>EXTERNAL</auth>\n"
                                  "  <policy context=\"default\">\n"
                                  "    <allow user=\"*\"/>\n"
                                  "    <allow own=\"*\"/>\n"
                                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                  "    <allow eavesdrop=\"true\"/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n")
                       .arg(type, folder_.path())
                       .toUtf8());
        file.close();
        daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return address_; }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

}  // namespace AppTest
