#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class EngineLink;
class QApplication;
class SetLibraryInterface;
class Telemetry;

// The application's controller of launch, activation, open requests and quitting. It owns no
// data: it wires the set library, the engine link, the playback recovery file, telemetry and
// the phone remote together at the moments the application's life cycle gives.
//
// Every quit path a person takes (closing the main window as the last window, a quit request,
// the session's logout) passes one gate, `shouldTerminate()`, which saves the open sets' waiting
// changes at once and asks about those that cannot be saved, then the stop confirmation while
// the engine's main player plays. A termination signal is a request to end, not a question:
// `terminate()` quits without asking, whatever plays (a change that cannot be saved is kept as
// a new set where the documents can write one, said on standard error and at the next start);
// so does the quit a session manager sends (its Die) after a save that let nothing be asked. Once the gate lets a quit through, every event loop ends at
// once, whatever the window shows (an export's progress sheet among them), and
// `willTerminate()` wakes a stopped engine, closes every set (the library writes its quit
// snapshot; a running export stops and removes its temporary file), tells the engine to quit
// and removes the playback recovery file, in that order. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Setup {
        SetLibraryInterface* library = nullptr;
        Telemetry* telemetry = nullptr;
        // The engine link; null: no engine at all.
        std::shared_ptr<EngineLink> link;
        // Deletes the playback recovery file; may throw (the failure is ignored).
        std::function<void()> removeRecovery;
        // The stop confirmation (message, action) → confirmed.
        std::function<bool(const QString&, const QString&)> confirm;
        // Asks about open sets whose change cannot be saved; true when the quit may go on.
        // Unset: nothing is asked.
        std::function<bool()> unsavedChanges;
        // Starts the updater at launch; unset: none.
        std::function<void()> startUpdater;
        // Restarts the phone remote when it is switched on and holds no signalling loop; run at
        // launch and at every activation. Unset: none.
        std::function<void()> resumeRemote;

        // `library`, the shared telemetry hook, the shared engine link (none when the runtime
        // folder cannot be used), the documents' recovery file, `StopConfirmation::confirmed`,
        // `UnsavedChanges` over the library's open sets, the shared updater and the shared
        // remote control.
        static Setup standard(SetLibraryInterface& library);
    };

    explicit AppDelegate(Setup setup, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Follows `application`: activations, the quit request, the session's logout and
    // `aboutToQuit`.
    void attach(QApplication& application);
    // The main window: closing it quits unless the settings window is open.
    void watchMainWindow(QWidget* window);
    // The settings window while it exists.
    void setSettingsWindow(QWidget* window) { settingsWindow_ = window; }

    // Launch: hands the documents' usage to telemetry, counts "app.launch", sends the daily
    // retention ping, starts the updater and resumes the phone remote. Once; later calls do
    // nothing.
    void didFinishLaunching();
    // Every activation, the first included: the daily retention ping (at most one a day) and
    // the phone remote's resumption.
    void didBecomeActive();
    // An open request (the command line of a launch): only the last path is loaded, asking
    // first while the loaded set plays; none does nothing. A playlist, a folder or an audio
    // file is no set: `said` tells how to import it instead, and the loaded set stays.
    void open(const QStringList& paths);
    // The quit gate: saves the open sets' waiting changes and asks about those that cannot be
    // saved (false unless none), then, while the engine's main player plays, asks "Quitting
    // Ravelmint stops the music." with "Quit"; otherwise (no engine, no state, only the monitor
    // playing) true at once. After the first true it stays true; a `terminate()` while a
    // question is open ends it, and the answer is true.
    bool shouldTerminate();
    // How long a logout waits for the questions it asks: a session manager holds the logout
    // until the application says it is done, so a question nobody answers is cancelled then,
    // and the logout with it.
    static constexpr double sessionAnswerSeconds = 20;

    // A request to end (a signal that would end the program): the application quits without
    // the stop confirmation, whatever plays; a question or dialog open now ends unanswered
    // (cancelled), and the gate answers true from now on. Main thread, from the event loop.
    void terminate();
    // Wakes a stopped engine, closes every set, shuts the engine down and removes the recovery
    // file. Once.
    void willTerminate();

signals:
    // What the user should be told (an open request that names no set), for the window.
    void said(const QString& title, const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool settingsWindowOpen() const;

    Setup setup_;
    QPointer<QWidget> mainWindow_;
    QPointer<QWidget> settingsWindow_;
    QApplication* application_ = nullptr;
    bool launched_ = false;
    // Asks the gate for the session manager, cancelling a question still open after
    // `sessionAnswerSeconds`.
    bool shouldTerminateWithinSessionTime();

    bool terminating_ = false;
    bool terminated_ = false;
    // The session saved without letting the application ask: the quit that follows is the
    // session's (its Die) and passes without a question, until the user's next key or click.
    bool sessionQuits_ = false;
};
