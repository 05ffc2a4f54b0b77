// The program `Ravelmint`: the windowed application. A second launch hands its command line's
// set files to the running one and ends.
#include "analysis/AnalysisWorker.h"
#include "app/document/DeviceSettings.h"
#include "app/document/EngineLink.h"
#include "app/document/ExportPanel.h"
#include "app/document/ExportsUnderWay.h"
#include "app/document/ForEachConcurrently.h"
#include "app/document/Identity.h"
#include "app/document/MIDIServerQueue.h"
#include "app/document/MainThreadPoster.h"
#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"
#include "app/inspector/TransitionInspector.h"
#include "app/library/SetLibraryModel.h"
#include "app/midi/MIDIAction.h"
#include "app/midi/MIDIMappingsModel.h"
#include "app/midi/MIDISettings.h"
#include "app/remote/RemoteControl.h"
#include "app/remote/RemoteSettings.h"
#include "app/search/TrackSearchModel.h"
#include "app/search/TrackSearchPanel.h"
#include "app/settings/Languages.h"
#include "app/settings/Restart.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/Updater.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppIcon.h"
#include "app/shell/AppWindow.h"
#include "app/shell/DesktopSession.h"
#include "app/shell/FileExportPanel.h"
#include "app/shell/ImportNotice.h"
#include "app/shell/ImportPanel.h"
#include "app/shell/ModelLibrary.h"
#include "app/shell/PreviewButtons.h"
#include "app/shell/QuitSignals.h"
#include "app/shell/SettingsAlert.h"
#include "app/shell/SetCommands.h"
#include "app/shell/SettingsMigration.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StopConfirmation.h"
#include "app/shell/UnsavedChanges.h"
#include "app/shortcuts/ShortcutSettings.h"
#include "app/timeline/TimelineFocus.h"
#include "app/visuals/VisualsController.h"
#include "app/visuals/VisualsControls.h"
#include "app/visuals/VisualsPanel.h"
#include "app/widgets/Accessibility.h"
#include "app/widgets/DarkLook.h"
#include "platform/Digest.h"
#include "platform/ProcessMemory.h"
#include "platform/RealtimeScheduling.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// The command line's paths made absolute (Qt has taken its own options out already).
QStringList commandLinePaths(const QStringList& arguments) {
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(QLatin1Char('-')))
            paths.append(QDir::cleanPath(QDir::current().absoluteFilePath(arguments[i])));
    return paths;
}

// Whether the program was started as its analysis worker.
bool startedAsWorker(int argc, char** argv) {
    return argc == 2 && std::string_view(argv[1]) == AnalysisWorker::workerArgument;
}

// The signals that would end the program are taken in hand, and unblocked where the launcher
// left them blocked, before the shared libraries run their own initialisation, which comes
// before `main` (and before any thread, each of which inherits that mask), so a session that
// ends while the application starts still has it leave through its quit path. Only while the
// loader maps the libraries, before any code of the program runs, does a signal still end it
// where it stands. The analysis worker has no quit path: such a signal ends it as the
// window's going does.
void takeQuitSignalsEarly(int argc, char** argv, char**) {
    if (startedAsWorker(argc, argv)) AnalysisWorker::takeEndingSignals(STDIN_FILENO);
    else QuitSignals::install();
}
[[maybe_unused]] __attribute__((section(".preinit_array"), used)) void (*const quitSignalsBeforeLibraries)(int, char**,
                                                                                                      char**) = takeQuitSignalsEarly;

// What ends every run once its main loop is over, whichever way (the end of `main`, or a
// library's exit(): Qt's X11 platform ends the process so when the X server has gone, and the
// session library when the session manager has): mix exports still rendering stop and remove
// their temporary files; the changes of sets still open go to their keepers, the last saves
// reach the disk, and what a folder that does not answer holds up is kept in the kept folder
// instead (each within its bound: `SetDocument::endRun`); an engine the link is ending goes (or
// its bound passes) before anything else closes, since a JACK server that has to tell
// one client that closes about another that closes at the same moment may find the first one's
// socket already shut and drop it; then the MIDI clients the shared MIDI mappings and device
// settings hold are handed to the MIDI server queue, which closes them (a JACK server that waits
// for its clients would otherwise stall seconds over each), and the process ends once those
// calls have returned (or after the bound). An engine that plays on (the window went without
// quitting) plays on. Main thread; once.
void finishRun() {
    static bool finished = false;
    if (finished) return;
    finished = true;
    ExportsUnderWay::end(ExportsUnderWay::endSeconds);
    SetDocument::endRun();
    EngineLink::finishEnding(EngineLink::endingSeconds);
    MIDIMappings::install(nullptr);
    DeviceSettings::releaseSharedMidi();
    MIDIServerQueue::finishCalls(MIDIServerQueue::answerSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    Digest::prepareLibrary();
    // Decoded audio and whole-track analysis buffers get mappings of their own, so each goes
    // back to the system when its analysis ends; the documents' queues hand back the rest.
    ProcessMemory::mapLargeBlocksApart();
    // Each phone session runs a dozen threads that land on heap after heap: what they free at
    // the tops goes back too.
    ProcessMemory::giveBackHeapTops();
    // Started as this program's analysis worker: it serves the analyses and nothing else.
    if (startedAsWorker(argc, argv)) return AnalysisWorker::serve(STDIN_FILENO);
    // Analyses, tag reads and exports run below the interface and the engine, whatever the
    // user's rights; background analyses in a worker of their own, which takes its turns on the
    // processors as a program of its own rather than the window's.
    RealtimeScheduling::enableBackground();
    AnalysisWorker::enable("/proc/self/exe", {argv[0], std::string(AnalysisWorker::workerArgument)});
    const std::vector<std::string> arguments(argv, argv + argc);
    // Without a desktop session Qt would abort with advice of its own; say what is missing.
    if (const std::optional<std::string> missing = DesktopSession::unreachable(arguments)) {
        std::fprintf(stderr, "%s\n", missing->c_str());
        return 1;
    }
    // Started by "Restart Now": the application that started us must be gone first.
    if (const std::optional<pid_t> previous = Restart::awaitedProcess(arguments))
        Restart::waitUntilGone(*previous);

    // The visuals draw in a context of their own whose frames the output window and the
    // preview show in theirs: all of them share objects with Qt's global context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravelmint"));
    QApplication::setDesktopFileName(QString::fromLatin1(Identity::applicationId));
    QApplication::setWindowIcon(AppIcon::icon());
    // Screen readers' questions about fields, text views, tables and scroll areas go to the
    // application's own interfaces, which answer every one of them.
    Accessibility::install();
    const MainThreadPosting mainThreadPosting;
    // A signal that would end the program (a session manager's SIGTERM, a terminal's SIGINT,
    // SIGHUP or SIGQUIT, a stray SIGUSR1) ends the application through its quit path without
    // asking, also while it starts, unless the program was started ignoring it (`nohup`); the
    // handlers stay until the waits at the end of the run are over. A write to a reader that
    // has gone (a closed standard error) is that write's error, never a quit.
    QPointer<AppDelegate> ending;
    const QuitSignals quitSignals([&ending] {
        if (ending) ending->terminate();
        else QCoreApplication::quit();
    });

    const QStringList paths = commandLinePaths(QApplication::arguments());
    QString socketPath;
    try {
        socketPath = SingleInstance::standardPath();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "Ravelmint: no private runtime folder, so no single instance: %s\n", failure.what());
    }
    if (!socketPath.isEmpty() && SingleInstance::handOver(socketPath, paths)) return 0;
    SingleInstance instance(socketPath);
    if (!socketPath.isEmpty() && !instance.listen())
        std::fprintf(stderr, "Ravelmint: cannot listen at %s\n", qPrintable(socketPath));

    // Before anything reads the user defaults.
    SettingsMigration::run();
    DarkLook::apply(application);
    Languages::install(application, UserDefaults::standard());
    // The documents ask the window's save dialogs where an export goes.
    ExportPanel::install(std::make_shared<FileExportPanel>());

    // Restores what was open at the last quit; the command line's set is loaded below, as an
    // open request.
    SetLibraryModel::Setup librarySetup = SetLibraryModel::Setup::standard();
    librarySetup.confirmStop = StopConfirmation::confirmed;
    // Opening another set first saves a change of the sets it closes, and asks when it cannot.
    librarySetup.mayClose = [](const std::vector<SetDocument*>& closing, std::function<void()> goOn) {
        return UnsavedChanges::mayLeave(closing, UnsavedChanges::Leaving::otherSet, UnsavedChanges::Setup::standard(),
                                        std::move(goOn));
    };
    ModelLibrary library(SetLibraryModel::shared(std::move(librarySetup)));
    // What a process that died half-way through a save or an export left goes, below the
    // interface, on a thread made for it (a pool thread moved down would stay there).
    backgroundPool().start([folder = SetLibraryModel::shared().folder()] {
        std::async(std::launch::async, [&folder] {
            RealtimeScheduling::lowerCurrentThread();
            SetLibraryModel::removeAbandonedTemporaries(folder);
        }).get();
    });

    // MIDI control, ready before the window that hands it the set to act on and starts it.
    // Its JACK clients are closed when the run ends (`finishRun`), also when a library ends the
    // process with exit() past this function's end.
    struct EndOfRun {
        ~EndOfRun() { finishRun(); }
    } const endOfRun;
    std::atexit(finishRun);
    // Held by the shared mappings alone, so that `finishRun` lets them go on every way out.
    auto owned = std::make_shared<MIDIMappingsModel>(MIDIMappingsModel::Setup::standard());
    MIDIMappingsModel& mappings = *owned;
    MIDIMappings::install(std::move(owned));

    AppDelegate delegate(AppDelegate::Setup::standard(library));
    ending = &delegate;
    const std::unique_ptr<MainWindow> window = makeAppWindow(library);
    window->transitionInspector().setPreviewButtons([](SetDocument& document, const Uuid& entry, QWidget* parent) {
        DeviceSettings& devices = DeviceSettings::shared();
        return std::vector<QWidget*>{
            new TrackPreviewButton(document, entry, [](SetDocument& target, const Uuid& id) { target.previewTrack(id); }, devices, parent),
            new MonitorButton(document, entry, [](SetDocument& target, const Uuid& id) { target.previewTransition(id); }, devices,
                              parent)};
    });
    library.attach(*window);
    QObject::connect(&delegate, &AppDelegate::said, &window->importNotice(), &ImportNotice::say);
    delegate.attach(application);
    delegate.watchMainWindow(window.get());

    QPointer<SettingsWindow> settingsWindow;
    SetCommands::Hooks hooks;
    hooks.newSet = [] { SetLibraryModel::shared().createSet(SetLibraryModel::shared().folder()); };
    hooks.openSet = [] { SetLibraryModel::shared().loadChosenSet(); };
    // Opens or raises the settings window, on `tab` when one is given (the menu opens it as it
    // was; the visuals panel on its VFX tab). A new window is handed to the delegate.
    const auto openSettings = [&](std::optional<SettingsTab> tab) {
        SettingsWindow::present(settingsWindow, UserDefaults::standard(), [&] {
            SettingsWindow::Pages pages = SettingsWindow::Pages::standard();
            pages.midi = [&mappings] {
                DeviceSettings& devices = DeviceSettings::shared();
                auto* tab = new MIDISettings(mappings, [&devices] { return devices.midiDestinations(); });
                QObject::connect(&devices, &DeviceSettings::midiDestinationsChanged, tab, &MIDISettings::refresh);
                return tab;
            };
            pages.remote = [] { return new RemoteSettings(RemoteControl::shared()); };
            pages.visuals = [] { return new VisualsControls(VisualsController::shared()); };
            auto* made = new SettingsWindow(UserDefaults::standard(), std::move(pages));
            made->setAttribute(Qt::WA_DeleteOnClose);
            delegate.setSettingsWindow(made);
            return made;
        }, tab);
    };
    hooks.openSettings = [openSettings] { openSettings(std::nullopt); };
    hooks.chooseImport = [] { return ImportPanel::choose(); };
    // Zooms centre on the transition keyboard and MIDI edits act on.
    hooks.selectedTransition = [main = window.get()](SetDocument& document) {
        return MIDIAction::selectedTransition(document, &main->timelineFocus());
    };
    hooks.searchTracks = [] { TrackSearchModel::shared().present(); };
    // A result dragged out of the search shows the sets sidebar, so the drag can end on a set.
    new TrackSearchOverlay(*window, TrackSearchModel::shared(), SetLibraryModel::shared(),
                           [main = window.get()] { main->setShowsSetsSidebar(true); });
    hooks.quit = [] { QCoreApplication::quit(); };
    if (Updater::isAvailable()) hooks.checkForUpdates = [] { Updater::shared().checkForUpdates(); };
    new SetCommands(*window, ShortcutSettings::shared(), &DeviceSettings::shared(), std::move(hooks));
    QObject::connect(&instance, &SingleInstance::openRequested, &delegate, [&](const QStringList& requested) {
        delegate.open(requested);
        window->show();
        window->raise();
        window->activateWindow();
    });

    window->setVisualsPanel(new VisualsPanel(VisualsController::shared(), [openSettings] { openSettings(SettingsTab::visuals); }));
    // The visuals follow the engine's feed from the start; what they cannot show is said once.
    QObject::connect(&VisualsController::shared(), &VisualsController::failed, window.get(), [main = window.get()](const QString& message) {
        auto* box = new QMessageBox(QMessageBox::Warning, QObject::tr("Visuals"), message, QMessageBox::Ok, main);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });

    window->show();
    // A settings file that could not be read, or changes that cannot be saved, are said there.
    new SettingsAlert(UserDefaults::standard(), window.get());
    delegate.didFinishLaunching();
    delegate.open(paths);
    return application.exec();
}
