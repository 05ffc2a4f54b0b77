#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <utility>
#include <vector>

namespace AppTest {

// What the test program printed when it ran again, and how it ended.
struct SuiteRun {
    bool finished = false;  // within the time given
    bool crashed = false;
    int exitCode = -1;
    QString output;  // standard output and error
};

// Runs this test program again, with `variables` added to its environment, on the cases that
// `filter` selects (a GoogleTest filter): for what a program decides only when it starts, such
// as Qt's platform, its screens and its OpenGL.
inline SuiteRun runSuiteAgain(const std::vector<std::pair<QString, QString>>& variables, const QString& filter,
                              int milliseconds = 300'000) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables) environment.insert(name, value);
    QProcess again;
    again.setProcessEnvironment(environment);
    again.setProcessChannelMode(QProcess::MergedChannels);
    again.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    SuiteRun run;
    run.finished = again.waitForFinished(milliseconds);
    run.crashed = again.exitStatus() != QProcess::NormalExit;
    run.exitCode = again.exitCode();
    run.output = QString::fromLocal8Bit(again.readAll());
    return run;
}

}  // namespace AppTest
