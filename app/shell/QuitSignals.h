#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns the signals a desktop session and a terminal send to end a program (SIGTERM, SIGHUP,
// SIGINT) into a call on the main thread, so the application leaves through its own quit path
// (saving its sets) instead of dying where it stands. A signal that the program was started
// with set to be ignored stays ignored, as in every program run from a terminal: `nohup` ignores
// SIGHUP so that closing the terminal leaves the program running, and a shell ignores SIGINT
// for the background jobs of a script. One at a time; main thread only.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Takes the signals that are not ignored from now on, before the application object
    // exists: one that comes meanwhile is kept for the next QuitSignals object. Main thread;
    // uses only system calls, so it may run before the C++ runtime and the libraries have
    // initialised.
    static void install();

    // Installs the handlers; `quit` runs on the main thread for every signal received, and,
    // once the event loop turns, for one kept from before.
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    // Restores the default handlers of the signals it took.
    ~QuitSignals() override;

private:
    static void handle(int signal);
    void received();

    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
};
