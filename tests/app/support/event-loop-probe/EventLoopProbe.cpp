// A Qt generic plugin that the shell suite loads into the real program to watch its main
// thread from inside: QT_PLUGIN_PATH names the folder holding generic/<this plugin>, and
// QT_QPA_GENERIC_PLUGINS=ravelmintprobe:<report file> makes the application create it while it
// starts. It changes nothing in the program; it appends one line to the report file for each
// thing it sees, times in milliseconds since it was made:
//   window <t>                          the main window is visible
//   message <t>\t<title>\t<text>\t<informative text>   a message box is visible (first seen), or a
//                                       notice in a window ("settingsNotice", "importNotice": its
//                                       accessible name as title and text, its message as
//                                       informative text)
//   rows <t> <n>                        the track list's table shows <n> rows (at the first
//                                       look, and whenever that changes)
//   stall <t> <ms>                      the event loop did not turn for <ms> (at <t>, its end)
//   quit <t>                            the application is about to quit
// A stall is the time between two turns of a 5 ms timer beyond those 5 ms, less the time the
// main thread waited for a processor meanwhile (the kernel's run-queue wait of the thread), so
// a machine busy with other work does not pass for a blocked program. Only stalls of 20 ms and
// more are written.
#include "app/support/RunQueueWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGenericPlugin>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

QString oneLine(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

class Probe : public QObject {
public:
    explicit Probe(const QString& reportPath) : report_(std::fopen(reportPath.toLocal8Bit().constData(), "a")) {
        clock_.start();
        lastTurn_ = clock_.nsecsElapsed();
        lastWait_ = AppTest::runQueueWaitNanoseconds();
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(intervalMs);
        connect(&timer_, &QTimer::timeout, this, &Probe::turn);
        timer_.start();
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { write(QStringLiteral("quit %1").arg(now())); });
    }
    ~Probe() override {
        if (report_) std::fclose(report_);
    }

private:
    static constexpr int intervalMs = 5;
    static constexpr double reportedMs = 20;
    static constexpr const char* seenProperty = "ravelmintProbeSeen";

    qint64 now() const { return clock_.elapsed(); }

    void write(const QString& line) {
        if (!report_) return;
        std::fputs(line.toUtf8().constData(), report_);
        std::fputc('\n', report_);
        std::fflush(report_);
    }

    void turn() {
        const qint64 turned = clock_.nsecsElapsed();
        const long long wait = AppTest::runQueueWaitNanoseconds();
        const double stalledMs = double(turned - lastTurn_ - (wait - lastWait_)) / 1e6 - intervalMs;
        lastTurn_ = turned;
        lastWait_ = wait;
        if (stalledMs >= reportedMs) write(QStringLiteral("stall %1 %2").arg(now()).arg(stalledMs, 0, 'f', 1));
        look();
    }

    // What the program shows now: its main window, and message boxes and notices not seen before.
    void look() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible()) continue;
            if (!windowSeen_ && qobject_cast<QMainWindow*>(widget)) {
                windowSeen_ = true;
                write(QStringLiteral("window %1").arg(now()));
            }
            for (QWidget* notice : widget->findChildren<QWidget*>()) {
                const QString name = notice->objectName();
                if (name != QLatin1String("settingsNotice") && name != QLatin1String("importNotice")) continue;
                const auto* message = notice->findChild<QLabel*>(name + QStringLiteral("Message"));
                if (!notice->isVisible() || !message || notice->property(seenProperty).toString() == message->text()) continue;
                notice->setProperty(seenProperty, message->text());
                write(QStringLiteral("message %1\t%2\t%3\t%4")
                          .arg(now())
                          .arg(oneLine(notice->accessibleName()), oneLine(notice->accessibleName()), oneLine(message->text())));
            }
            lookAtRows(*widget);
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || box->property(seenProperty).toBool()) continue;
            box->setProperty(seenProperty, true);
            write(QStringLiteral("message %1\t%2\t%3\t%4")
                          .arg(now())
                          .arg(oneLine(box->windowTitle()), oneLine(box->text()), oneLine(box->informativeText())));
        }
    }

    // The rows of the table in the track list ("trackList"), when it shows one.
    void lookAtRows(QWidget& window) {
        auto* list = window.findChild<QWidget*>(QStringLiteral("trackList"));
        auto* table = list ? list->findChild<QTableView*>() : nullptr;
        if (!table || !table->model()) return;
        const int count = table->model()->rowCount();
        if (count == rows_) return;
        rows_ = count;
        write(QStringLiteral("rows %1 %2").arg(now()).arg(count));
    }

    std::FILE* report_;
    int rows_ = -1;
    QElapsedTimer clock_;
    QTimer timer_;
    qint64 lastTurn_ = 0;
    long long lastWait_ = 0;
    bool windowSeen_ = false;
};

}  // namespace

class EventLoopProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")
public:
    // What follows the colon of "ravelmintprobe:<report file>" is the report's path.
    QObject* create(const QString& key, const QString& reportPath) override {
        if (key != QLatin1String("ravelmintprobe")) return nullptr;
        return new Probe(reportPath);
    }
};

#include "EventLoopProbe.moc"
