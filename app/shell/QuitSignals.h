#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns every signal that would end the program from outside (EndingSignals: a session
// manager's SIGTERM, a terminal's SIGINT, SIGHUP or SIGQUIT, a stray SIGUSR1, a SIGPIPE another
// process sends, not one the program's own write to a reader that went away raises) into a
// call on the main thread, so the application leaves through its own quit path (saving its
// sets, ending its engine and closing its JACK clients) instead of dying where it stands. A
// signal that the program was started with set to be ignored stays ignored, as in every
// program run from a terminal: `nohup` ignores SIGHUP so that closing the terminal leaves the
// program running, and a shell ignores SIGINT and SIGQUIT for the background jobs of a script.
// One left blocked by the launcher is unblocked. One at a time; main thread only.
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
    // Gives the signals it took their default action again (SIGPIPE then ends nothing).
    ~QuitSignals() override;

private:
    static void handle(int signal);
    void received();

    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
};
