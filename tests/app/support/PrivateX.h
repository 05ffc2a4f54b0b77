#pragma once

#include "fixtures/Waiting.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <string>

namespace AppTest {

// An X server of the case's own (Xvfb on the first free display, no TCP, no cookie), which the
// case may take away; ended with the case.
struct PrivateX {
    QProcess server;
    QString display;  // ":<n>", empty when it did not start

    PrivateX() {
        server.setProgram(QStringLiteral("Xvfb"));
        server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                             QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x720x24")});
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start();
        if (!server.waitForStarted(10000)) return;
        QByteArray number;
        const auto start = std::chrono::steady_clock::now();
        while (!number.contains('\n') && Fixtures::secondsSince(start) < 30 && server.state() == QProcess::Running)
            if (server.waitForReadyRead(1000)) number += server.readAllStandardOutput();
        if (number.contains('\n')) display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    }
    ~PrivateX() { end(); }
    PrivateX(const PrivateX&) = delete;
    PrivateX& operator=(const PrivateX&) = delete;

    // Takes the server away at once, as a crash does.
    void kill() {
        if (server.state() == QProcess::NotRunning) return;
        server.kill();
        server.waitForFinished(10000);
    }

    void end() {
        if (server.state() == QProcess::NotRunning) return;
        server.terminate();
        if (!server.waitForFinished(10000)) {
            server.kill();
            server.waitForFinished(10000);
        }
    }

    // The environment of the application started on `display` (offscreen when it is empty):
    // not the developer's X cookie, Wayland, desktop bus (the phone remote keeps its link in the
    // desktop's keyring) or session, but the session manager at `sessionManager` when one is given.
    static QProcessEnvironment programEnvironment(const QString& display, const std::string& sessionManager = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (display.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("DISPLAY"), display);
        }
        environment.remove(QStringLiteral("XAUTHORITY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // A bus that is not there, rather than none: with no address at all the bus library
        // starts one through the X server, forking the threaded program to do so, and a
        // sanitized program's child can stay stuck in a lock it took over from another thread.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/ravelmint-no-session-bus"));
        environment.remove(QStringLiteral("SESSION_MANAGER"));
        if (!sessionManager.empty()) environment.insert(QStringLiteral("SESSION_MANAGER"), QString::fromStdString(sessionManager));
        return environment;
    }

    // Runs xdotool on this display; its output.
    QString xdotool(const QStringList& arguments) const {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.remove(QStringLiteral("XAUTHORITY"));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(30000)) {
            tool.kill();
            tool.waitForFinished();
        }
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    // The visible X windows of process `pid`.
    QStringList windowsOf(pid_t pid) const {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

}  // namespace AppTest
