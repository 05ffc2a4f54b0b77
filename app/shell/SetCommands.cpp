/*
 * Fills the window's menu bar and keeps the items' enablement, titles, check mark and keys in step
 * with the document on show. The build functions make the items once and sort them into lists by
 * what they need; refresh walks those lists and works the state out afresh from the window, the
 * devices and the key bindings. When the window changes its document, followDocuments moves the
 * signal connections to the new one and refreshes. Handlers that act on a document look it up when
 * they run, so a menu built once serves whichever document is shown. Work beyond the document,
 * such as opening a set or quitting, goes through hooks that may be empty.
 */
#include "app/shell/SetCommands.h"

#include "app/document/DeviceSettings.h"
#include "app/document/SetDocument.h"
#include "app/set/SetOrderNames.h"
#include "app/shell/MainWindow.h"
#include "app/shortcuts/ShortcutSettings.h"
#include "app/timeline/TimelineCanvas.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

// The order matters: the hooks are stored before the menus are built, since buildHelp looks at
// them, and the menus are complete before the first refresh, which uses `exportPlaylist_`,
// `paste_` and `monitorMode_` without a null check. Without device settings the monitor items stay
// disabled.
SetCommands::SetCommands(MainWindow& window, ShortcutSettings& shortcuts, DeviceSettings* devices, Hooks hooks)
    : QObject(&window), window_(window), shortcuts_(shortcuts), devices_(devices), hooks_(std::move(hooks)) {
    menuBar_ = new QMenuBar(&window);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    window.setMenuBar(menuBar_);
    buildFile();
    buildEdit();
    buildView();
    buildOrder();
    buildPlayback();
    buildHelp();
    shortcuts_.setMainMenu(menuBar_);

    window.zoomIn = [this] { zoom(zoomInFactor); };
    connect(&window, &MainWindow::documentChanged, this, [this] { followDocuments(); });
    connect(&window, &MainWindow::browsedChanged, this, [this] { refresh(); });
    connect(&shortcuts_, &ShortcutSettings::bindingsChanged, this, [this] { refresh(); });
    if (devices_) {
        for (auto signal : {&DeviceSettings::outputsChanged, &DeviceSettings::monitorOutputChanged,
                            &DeviceSettings::monitorChannelChanged})
            connect(devices_, signal, this, [this] { refresh(); });
    }
    followDocuments();
}

// QObject would drop these connections itself, but only after this class's own members are
// destroyed. Ending them here keeps a document's signal from reaching refresh in between.
SetCommands::~SetCommands() {
    for (const QMetaObject::Connection& connection : documentConnections_) disconnect(connection);
}

// Leaves enablement to the caller: an item that depends on a document, a browsed set or a monitor
// must be put in the matching list or member, or refresh never touches it. An empty key sets no
// shortcut.
QAction* SetCommands::add(QMenu* menu, const QString& title, const QKeySequence& key, std::function<void()> run) {
    QAction* action = menu->addAction(title);
    if (!key.isEmpty()) action->setShortcut(key);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return action;
}

void SetCommands::buildFile() {
    QMenu* file = menuBar_->addMenu(tr("&File"));
    add(file, tr("New Set"), QKeySequence(Qt::CTRL | Qt::Key_N), [this] {
        if (hooks_.newSet) hooks_.newSet();
    });
    add(file, tr("Open Set…"), QKeySequence(Qt::CTRL | Qt::Key_O), [this] {
        if (hooks_.openSet) hooks_.openSet();
    });
    file->addSeparator();
    needsDocument_.push_back(add(file, tr("Import Tracks…"), QKeySequence(Qt::CTRL | Qt::Key_I), [this] {
        SetDocument* document = window_.document();
        if (document == nullptr || !hooks_.chooseImport) return;
        const std::vector<FileUrl> items = hooks_.chooseImport();
        // The panel runs modally: the window may have another set by now.
        if (!items.empty() && window_.document() == document) document->importItems(items, std::nullopt);
    }));
    add(file, tr("Search Tracks…"), QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        if (hooks_.searchTracks) hooks_.searchTracks();
    });
    file->addSeparator();
    needsDocument_.push_back(add(file, tr("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] {
        if (SetDocument* document = window_.document()) document->saveNow();
    }));
    file->addSeparator();
    for (const auto& [title, key, format] :
         {std::tuple{tr("Export Mix as WAV…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), SetExporter::Format::wav},
          std::tuple{tr("Export Mix as AAC…"), QKeySequence(), SetExporter::Format::aac}}) {
        // The format is copied into the handler because the tuple it comes from is gone after the
        // loop.
        exports_.push_back(add(file, title, key, [this, format = format] {
            SetDocument* document = window_.document();
            // Asked again although refresh disables the item, as the document's state may have
            // changed since the last refresh.
            if (document != nullptr && document->canExport()) document->exportMix(format);
        }));
    }
    file->addSeparator();
    exportPlaylist_ = add(file, tr("Export Playlist…"), {}, [this] {
        SetDocument* document = window_.document();
        if (document != nullptr && !document->tracks().empty()) document->exportPlaylist();
    });
    file->addSeparator();
    QAction* settings = add(file, tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] {
        if (hooks_.openSettings) hooks_.openSettings();
    });
    settings->setMenuRole(QAction::PreferencesRole);
    QAction* quit = add(file, tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
        if (hooks_.quit) hooks_.quit();
    });
    quit->setMenuRole(QAction::QuitRole);
    // Also while another window of the application (a report that asks nothing) is in front.
    quit->setShortcutContext(Qt::ApplicationShortcut);
}

void SetCommands::buildEdit() {
    QMenu* edit = menuBar_->addMenu(tr("&Edit"));
    // Undo and redo follow the group's active stack by themselves, enabled state and text
    // included, so refresh leaves them alone. Their text changes with the command on the stack;
    // the object name stays the same.
    QAction* undo = window_.undoGroup().createUndoAction(edit, tr("Undo"));
    undo->setObjectName(QStringLiteral("undo"));
    undo->setShortcut(QKeySequence::Undo);
    edit->addAction(undo);
    QAction* redo = window_.undoGroup().createRedoAction(edit, tr("Redo"));
    redo->setObjectName(QStringLiteral("redo"));
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    edit->addAction(redo);
    edit->addSeparator();
    // The window's own paste action, with its one Ctrl+V: it picks the set by the focus.
    paste_ = window_.pasteAction();
    edit->addAction(paste_);
}

void SetCommands::buildView() {
    QMenu* view = menuBar_->addMenu(tr("&View"));
    needsDocument_.push_back(add(view, tr("Zoom In"), QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { zoom(zoomInFactor); }));
    needsDocument_.push_back(add(view, tr("Zoom Out"), QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { zoom(zoomOutFactor); }));
    needsDocument_.push_back(add(view, tr("Reset Zoom"), QKeySequence(Qt::CTRL | Qt::Key_0), [this] { resetZoom(); }));
}

void SetCommands::buildOrder() {
    QMenu* order = menuBar_->addMenu(tr("&Order"));
    for (const SetOrder::Criterion criterion : SetOrder::allCriteria) {
        // The set curve is the one criterion with a key, and a separator sets it apart from
        // whatever follows.
        const QKeySequence key = criterion == SetOrder::Criterion::setCurve ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)
                                                                            : QKeySequence();
        needsBrowsed_.push_back(
            add(order, SetOrderNames::title(criterion), key, [this, criterion] { this->order(criterion); }));
        if (criterion == SetOrder::Criterion::setCurve) order->addSeparator();
    }
}

void SetCommands::buildPlayback() {
    QMenu* playback = menuBar_->addMenu(tr("&Playback"));
    // Made without a key, like the other items in `bound_`: refresh gives them their titles and
    // keys from the current bindings. This one is also remembered by itself because its title
    // switches between Play and Pause.
    play_ = add(playback, tr("Play"), {}, [this] { perform(ShortcutAction::playPause); });
    bound_.emplace_back(play_, ShortcutAction::playPause);
    needsDocument_.push_back(play_);
    for (const ShortcutAction action : {ShortcutAction::backToStart, ShortcutAction::forwardPhrase, ShortcutAction::backPhrase,
                                        ShortcutAction::forwardBar, ShortcutAction::backBar, ShortcutAction::nextTrack,
                                        ShortcutAction::previousTrack}) {
        QAction* item = add(playback, action.title(), {}, [this, action] { perform(action); });
        bound_.emplace_back(item, action);
        needsDocument_.push_back(item);
    }
    playback->addSeparator();
    // Qt flips the check mark on a click before this handler runs. The handler therefore goes by
    // the document's own mode, and refresh sets the mark from the document again when the mode
    // changes.
    monitorMode_ = add(playback, ShortcutAction(ShortcutAction::monitorMode).title(), {}, [this] {
        SetDocument* document = window_.document();
        if (document != nullptr && devices_ && devices_->hasMonitorOutput()) document->setMonitorMode(!document->monitorMode());
    });
    monitorMode_->setCheckable(true);
    bound_.emplace_back(monitorMode_, ShortcutAction::monitorMode);
    // Not in `needsDocument_` as well: the monitor condition already includes having a document,
    // and an item in both lists would be set twice, with the later loop deciding.
    needsMonitor_.push_back(monitorMode_);
    for (const ShortcutAction action : {ShortcutAction::previewTrack, ShortcutAction::previewTransition}) {
        QAction* item = add(playback, action.title(), {}, [this, action] {
            if (devices_ && devices_->hasMonitorOutput()) perform(action);
        });
        bound_.emplace_back(item, action);
        needsMonitor_.push_back(item);
    }
}

void SetCommands::buildHelp() {
    // Without the hook there is no Help menu at all, which is why the handler below can call it
    // unchecked.
    if (!hooks_.checkForUpdates) return;
    QMenu* help = menuBar_->addMenu(tr("&Help"));
    add(help, tr("Check for Updates…"), {}, [this] { hooks_.checkForUpdates(); });
}

// Finds an item by its exact current text, looking one level deep and not into submenus; null when
// nothing matches. The first match in menu order wins. A title that refresh rewrites, such as Play
// while playing, is found under its new text only.
QAction* SetCommands::action(const QString& title) const {
    for (QAction* menu : menuBar_->actions()) {
        if (menu->menu() == nullptr) continue;
        for (QAction* item : menu->menu()->actions()) {
            if (item->isSeparator()) continue;
            if (item->text() == title) return item;
        }
    }
    return nullptr;
}

void SetCommands::perform(ShortcutAction action) {
    if (SetDocument* document = window_.document()) action.perform(*document);
}

// Orders the selection of the timeline's document while the canvas itself has the keyboard focus,
// and of the browsed set otherwise. Both sets must be present in either case, which matches the
// condition refresh uses to enable these items.
void SetCommands::order(SetOrder::Criterion criterion) {
    SetDocument* document = window_.document();
    SetDocument* browsed = window_.browsed();
    if (document == nullptr || browsed == nullptr) return;
    const bool timelineFocused = window_.timeline() != nullptr && QApplication::focusWidget() == window_.timeline();
    SetDocument* target = timelineFocused ? document : browsed;
    target->order(target->selection(), criterion);
}

void SetCommands::zoom(double factor) {
    SetDocument* document = window_.document();
    TimelineCanvas* canvas = window_.timeline();
    if (document == nullptr || canvas == nullptr) return;
    // The selected transition, if the hook names one, goes along with the factor to the canvas.
    const std::optional<Uuid> transition = hooks_.selectedTransition ? hooks_.selectedTransition(*document) : std::nullopt;
    canvas->zoom(factor, transition);
}

// Zooming takes a factor relative to the present scale, so the reset scale, a fixed fraction of
// the range's upper end, is divided by that scale. If the reset scale were 20 and the present one
// 5, the factor would be 4. A scale of zero or less is turned away first, as it cannot be divided
// by.
void SetCommands::resetZoom() {
    TimelineCanvas* canvas = window_.timeline();
    if (window_.document() == nullptr || canvas == nullptr || canvas->pointsPerSecond() <= 0) return;
    zoom(canvas->zoomRange().upperBound / resetZoomDivisor / canvas->pointsPerSecond());
}

// Drops the old connections before making new ones, so a document no longer shown cannot cause a
// refresh and repeated calls do not connect the same document twice. It refreshes even without a
// document, to disable the items that need one.
void SetCommands::followDocuments() {
    for (const QMetaObject::Connection& connection : documentConnections_) disconnect(connection);
    documentConnections_.clear();
    if (SetDocument* document = window_.document()) {
        for (auto signal : {&SetDocument::isPlayingChanged, &SetDocument::isMonitoringChanged, &SetDocument::monitorModeChanged,
                            &SetDocument::tracksChanged, &SetDocument::exportProgressChanged})
            documentConnections_.push_back(connect(document, signal, this, [this] { refresh(); }));
        // A document that closes while shown takes its items' state with it.
        documentConnections_.push_back(connect(document, &QObject::destroyed, this, [this] { refresh(); }));
    }
    refresh();
}

// Recomputes everything on each call and keeps nothing from the last one, so any signal may
// trigger it, in any order. The document is read only behind `hasDocument`, which has to come
// first in each condition.
void SetCommands::refresh() {
    SetDocument* document = window_.document();
    const bool hasDocument = document != nullptr;
    const bool hasMonitor = hasDocument && devices_ && devices_->hasMonitorOutput();
    for (QAction* item : needsDocument_) item->setEnabled(hasDocument);
    for (QAction* item : needsBrowsed_) item->setEnabled(hasDocument && window_.browsed() != nullptr);
    for (QAction* item : needsMonitor_) item->setEnabled(hasMonitor);
    for (QAction* item : exports_) item->setEnabled(hasDocument && document->canExport());
    exportPlaylist_->setEnabled(hasDocument && !document->tracks().empty());
    paste_->setEnabled(hasDocument);
    // Setting the check mark from code emits `toggled` but not `triggered`, so this does not run
    // the item's handler and switch the mode back.
    monitorMode_->setChecked(hasDocument && document->monitorMode());

    for (const auto& [item, action] : bound_) {
        QString title = action.title();
        // Goes by the transport's state at this moment; the connection to `isPlayingChanged` is
        // what brings refresh here when it changes.
        if (item == play_) title = hasDocument && document->transportIsPlaying() ? tr("Pause") : tr("Play");
        item->setText(title);
        // The item shows the binding as its key (and screen readers are told it as its
        // shortcut), but never runs it: the window's key monitors take a bound key first.
        const std::optional<Shortcut> key = shortcuts_.shortcut(action);
        // An action without a binding gets an empty sequence, which clears a key left from an
        // earlier binding.
        item->setShortcut(key ? key->keyboardShortcut() : QKeySequence());
    }
}
