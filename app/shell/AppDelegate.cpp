#include "app/shell/AppDelegate.h"

#include "analysis/AudioFileScanner.h"
#include "app/document/EngineLink.h"
#include "app/document/SetDocument.h"
#include "app/remote/RemoteControl.h"
#include "app/settings/Updater.h"
#include "app/shell/SetLibraryInterface.h"
#include "app/shell/StopConfirmation.h"
#include "app/shell/UnsavedChanges.h"
#include "app/telemetry/Telemetry.h"
#include "app/telemetry/TelemetryUsageRecorder.h"
#include "config/FileUrl.h"
#include "set/SetLibrary.h"
#include "tags/PlaylistReader.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QDialog>
#include <QSessionManager>
#include <QTimer>

#include <chrono>
#include <cstdint>

AppDelegate::Setup AppDelegate::Setup::standard(SetLibraryInterface& library) {
    Setup setup;
    setup.library = &library;
    setup.telemetry = &Telemetry::shared();
    try {
        setup.link = EngineLink::shared();
    } catch (const std::exception&) {
        // Without a usable runtime folder there is no engine to stop.
    }
    // After the records the closed sets asked the writer for, so none of them comes back.
    setup.removeRecovery = [] {
        RecoveryWriter::shared().remove(SetDocument::recoveryFile(), {});
        RecoveryWriter::shared().flush();
    };
    setup.confirm = StopConfirmation::confirmed;
    setup.unsavedChanges = [&library] {
        return UnsavedChanges::mayLeave({library.loaded(), library.browsed()}, UnsavedChanges::Leaving::quit,
                                        UnsavedChanges::Setup::standard(), [] { QCoreApplication::quit(); });
    };
    setup.startUpdater = [] { Updater::shared().start(); };
    setup.resumeRemote = [] { RemoteControl::shared().restartIfIdle(); };
    return setup;
}

AppDelegate::AppDelegate(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {}

AppDelegate::~AppDelegate() {
    if (application_) application_->removeEventFilter(this);
}

void AppDelegate::attach(QApplication& application) {
    application_ = &application;
    // An application-wide filter sees the main window's events too.
    if (mainWindow_) mainWindow_->removeEventFilter(this);
    application.installEventFilter(this);
    connect(&application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) didBecomeActive();
    });
    connect(&application, &QCoreApplication::aboutToQuit, this, &AppDelegate::willTerminate);
#ifndef QT_NO_SESSIONMANAGER
    connect(&application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (!manager.allowsInteraction()) {
            sessionQuits_ = true;
            return;
        }
        // Ended with the interaction still open, a cancel tells the session manager to cancel
        // its logout; the interaction ended first (release) would let the logout go on.
        if (shouldTerminateWithinSessionTime()) manager.release();
        else manager.cancel();
    });
#endif
}

void AppDelegate::watchMainWindow(QWidget* window) {
    mainWindow_ = window;
    if (application_ == nullptr && window != nullptr) window->installEventFilter(this);
}

void AppDelegate::didFinishLaunching() {
    if (launched_) return;
    launched_ = true;
    if (setup_.telemetry != nullptr) {
        UsageRecorder::install(std::make_shared<TelemetryUsageRecorder>(*setup_.telemetry));
        setup_.telemetry->client()->counter("app.launch")->inc();
        setup_.telemetry->active();
    }
    if (setup_.startUpdater) setup_.startUpdater();
    if (setup_.resumeRemote) setup_.resumeRemote();
}

void AppDelegate::didBecomeActive() {
    if (setup_.telemetry != nullptr) setup_.telemetry->active();
    if (setup_.resumeRemote) setup_.resumeRemote();
}

void AppDelegate::open(const QStringList& paths) {
    if (paths.isEmpty() || setup_.library == nullptr) return;
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(paths.last()));
    const FileUrl url = FileUrl::fromPath(path.toStdString());
    // Tracks to import, not a set: opened as a set it would fail unseen and leave the set as it
    // was, as if the request had never come. A set file's name says it is one: a folder that
    // does not answer (a hung network mount) is never looked at here, on the main thread.
    if (!SetLibrary::isSetFile(url) &&
        (QFileInfo(path).isDir() || AudioFileScanner::isAudio(url) || PlaylistReader::isPlaylist(url))) {
        emit said(tr("“%1” is not a set").arg(QFileInfo(path).fileName()),
                  tr("Ravelmint opens sets. To add the tracks of a playlist, a folder or audio files to the set, "
                     "import them (Import Tracks…, Ctrl+I) or drop them on the window."));
        return;
    }
    setup_.library->load(url, true);
}

bool AppDelegate::shouldTerminate() {
    if (terminating_) return true;
    // A termination that came while a question was open has ended it: it stands, and nothing
    // more is asked.
    if (setup_.unsavedChanges && !setup_.unsavedChanges() && !terminating_) return false;
    if (!terminating_ && mainPlayerPlays(setup_.link.get()) &&
        !setup_.confirm(tr("Quitting Ravelmint stops the music."), tr("Quit")) && !terminating_)
        return false;
    terminating_ = true;
    return true;
}

bool AppDelegate::shouldTerminateWithinSessionTime() {
    // Past the time, each application-modal question is answered as its Cancel, also one asked
    // after the first was.
    QTimer cancelling;
    cancelling.setInterval(std::chrono::milliseconds(100));
    connect(&cancelling, &QTimer::timeout, this, [] {
        auto* question = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (question && question->windowModality() == Qt::ApplicationModal) question->reject();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &cancelling, qOverload<>(&QTimer::start));
    deadline.start(std::chrono::milliseconds(std::int64_t(sessionAnswerSeconds * 1000)));
    return shouldTerminate();
}

void AppDelegate::terminate() {
    terminating_ = true;
    // Ends every event loop, a modal question's among them, and the main loop after it.
    QCoreApplication::quit();
}

void AppDelegate::willTerminate() {
    if (terminated_) return;
    terminated_ = true;
    if (setup_.link) setup_.link->wakeStopped();
    if (setup_.library != nullptr) setup_.library->closeAll();
    if (setup_.link) setup_.link->shutDown();
    try {
        if (setup_.removeRecovery) setup_.removeRecovery();
    } catch (...) {
        // A recovery file that cannot be deleted is claimed or dropped at the next launch.
    }
}

bool AppDelegate::settingsWindowOpen() const { return settingsWindow_ && settingsWindow_->isVisible(); }

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (sessionQuits_) {
        // The user is back: a quit from now on is theirs again, and may ask.
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride || type == QEvent::MouseButtonPress ||
            (type == QEvent::Close && event->spontaneous()))
            sessionQuits_ = false;
    }
    if (event->type() == QEvent::Close && watched == mainWindow_ && mainWindow_->isWindow()) {
        // With the settings window open the application goes on without the main window.
        if (settingsWindowOpen() || shouldTerminate()) return false;
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::Quit && watched == application_) {
        if (sessionQuits_) terminating_ = true;
        if (shouldTerminate()) {
            // Every loop ends now, a question's or a dialog's among them. Qt would first close
            // each window and give the quit up at one that refuses, as the export's progress
            // sheet does while its export runs; closing the sets stops their exports instead.
            QCoreApplication::exit(0);
            return true;
        }
        // Cancelled after the last window had closed: show the main window again rather than
        // run on without any.
        if (mainWindow_ && !mainWindow_->isVisible()) mainWindow_->show();
        event->ignore();
        return true;
    }
    return false;
}
