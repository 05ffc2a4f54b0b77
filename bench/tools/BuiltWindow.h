#pragma once

// What the benchmarks that drive the built window share: the window as a process of its own
// in a private home (XDG folders under one temporary folder, no session bus), its X window
// found by its process id, keys pressed in it with xdotool, and the main thread of this
// program kept running while they wait.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace bench {

// Runs this program's events until `condition` holds or `seconds` passed; the condition's
// last value.
inline bool pumpUntil(const std::function<bool()>& condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return condition();
}
inline void pumpFor(double seconds) { pumpUntil([] { return false; }, seconds); }

// Runs `program` to its end (at most `seconds`) in `environment`; true when it ended normally
// with status 0. `output` takes its standard output; without it, its output goes with its
// errors.
inline bool run(const QString& program, const QStringList& arguments, QString* output = nullptr, int seconds = 60,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(seconds * 1000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (output) *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QString xdotool(const QStringList& arguments) {
    QString output;
    run("xdotool", arguments, &output, 30);
    return output.trimmed();
}

// A private home under `root`: HOME, the XDG configuration, data, cache and runtime folders
// and the Music folder, made by `make`; `environment` is this program's with them in place
// and without the session bus.
struct PrivateHome {
    QString root;

    QString home() const { return root + "/home"; }
    QString config() const { return root + "/config"; }
    QString cache() const { return root + "/cache"; }
    QString runtime() const { return root + "/runtime"; }
    QString music() const { return root + "/home/Music"; }

    void make() const {
        for (const QString& made : {home(), config() + "/Ravelmint", root + "/data", cache(), runtime(), music()}) QDir().mkpath(made);
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(config() + "/Ravelmint", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home());
        environment.insert("XDG_CONFIG_HOME", config());
        environment.insert("XDG_DATA_HOME", root + "/data");
        environment.insert("XDG_CACHE_HOME", cache());
        environment.insert("XDG_RUNTIME_DIR", runtime());
        environment.insert("XDG_MUSIC_DIR", music());
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        return environment;
    }
};

// The built window, started by `start` with its standard error in `errorFile`.
struct BuiltWindow {
    QProcess process;
    std::string errorFile;
    QString id;  // the main window's X window, once `shown`

    pid_t pid() const { return pid_t(process.processId()); }

    bool start(const std::string& app, const QProcessEnvironment& environment, const std::string& errors) {
        errorFile = errors;
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QString::fromStdString(errorFile));
        process.start(QString::fromStdString(app), {});
        return process.waitForStarted(30000);
    }

    // Waits up to `seconds` for the window's first visible X window.
    bool shown(double seconds) {
        return pumpUntil(
            [&] { return !(id = xdotool({"search", "--onlyvisible", "--pid", QString::number(pid())}).section('\n', 0, 0)).isEmpty(); },
            seconds);
    }

    // Keys pressed in the X window `window`, which gets the input focus first.
    static void press(const QString& window, const QString& keys) {
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", keys});
    }
    void press(const QString& keys) const { press(id, keys); }
};

}  // namespace bench
