#pragma once

#include "app/shortcuts/Shortcut.h"
#include "config/FileUrl.h"
#include "config/Uuid.h"
#include "set/SetOrder.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class DeviceSettings;
class MainWindow;
class QAction;
class QMenu;
class QMenuBar;
class SetDocument;
class ShortcutSettings;

// The main window's menu bar: File, Edit, View, Order, Playback and Help. Items that work on a
// set act on the window's loaded set (`document`) or, for the Order menu, on the set with the
// keyboard focus (the loaded one while the timeline has it, else the browsed one). Titles,
// enabled states, check marks and the Playback menu's shown keys follow the window's sets,
// their transport, monitor mode, tracks and exports, the chosen monitor output and the user's
// key bindings at once.
//
// Ctrl stands for the other desktops' Command key. The Playback items show the user's bindings
// as their keys without answering them: the window's key monitors take a bound key first (also
// while a field has the focus), so a key is never run twice. Work that belongs to other parts of the application (the import and search panels,
// paste, the settings window, update checks) is reached through the hooks below; an unset
// hook does nothing. Main thread.
class SetCommands : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // "New Set": a new empty set in the sets folder, browsed.
        std::function<void()> newSet;
        // "Open Set…": the open panel for set files; the chosen set loads, asking while one plays.
        std::function<void()> openSet;
        // "Import Tracks…": the import panel's chosen files and folders; empty when cancelled.
        std::function<std::vector<FileUrl>()> chooseImport;
        // "Search Tracks…": opens the search across all sets.
        std::function<void()> searchTracks;
        // "Settings…".
        std::function<void()> openSettings;
        // "Quit": the application's ordinary quit (through the stop confirmation).
        std::function<void()> quit;
        // "Check for Updates…": a check the user asked for; the item exists only when set.
        std::function<void()> checkForUpdates;
        // The transition keyboard and MIDI edits act on, which zooms centre on; none: the
        // canvas's own centre.
        std::function<std::optional<Uuid>(SetDocument&)> selectedTransition;
    };

    // The commands of `window`, whose menu bar they fill, with the bindings of `shortcuts`
    // (which searches that menu bar for the owners of keys) and the monitor output of
    // `devices` (null: no monitor output is ever chosen).
    SetCommands(MainWindow& window, ShortcutSettings& shortcuts, DeviceSettings* devices, Hooks hooks);
    ~SetCommands() override;

    QMenuBar* menuBar() const { return menuBar_; }
    // The item titled `title` (the first, in menu order), or null.
    QAction* action(const QString& title) const;

    // Runs `action` on the loaded set; nothing without one.
    void perform(ShortcutAction action);
    // Orders the selected tracks of the set with the keyboard focus.
    void order(SetOrder::Criterion criterion);
    // Zooms the window's timeline by `factor` around the selected transition.
    void zoom(double factor);
    // The factor that brings the timeline to the reset zoom: eight Zoom In steps below the
    // highest zoom.
    void resetZoom();
    static constexpr double zoomInFactor = 1.5;
    static constexpr double zoomOutFactor = 2.0 / 3.0;
    static constexpr double resetZoomDivisor = 25.62890625;  // 1.5 to the eighth power

    // Titles, enabled states, check marks and shown keys from the present state.
    void refresh();

private:
    QAction* add(QMenu* menu, const QString& title, const QKeySequence& key, std::function<void()> run);
    void buildFile();
    void buildEdit();
    void buildView();
    void buildOrder();
    void buildPlayback();
    void buildHelp();
    void followDocuments();

    MainWindow& window_;
    ShortcutSettings& shortcuts_;
    QPointer<DeviceSettings> devices_;
    Hooks hooks_;
    QMenuBar* menuBar_ = nullptr;

    // Items by their enabling rule.
    std::vector<QAction*> needsDocument_;
    std::vector<QAction*> needsBrowsed_;
    std::vector<QAction*> needsMonitor_;
    std::vector<QAction*> exports_;
    QAction* paste_ = nullptr;
    QAction* exportPlaylist_ = nullptr;
    QAction* play_ = nullptr;
    QAction* monitorMode_ = nullptr;
    // The Playback items that show a binding, with their plain titles.
    std::vector<std::pair<QAction*, ShortcutAction>> bound_;
    std::vector<QMetaObject::Connection> documentConnections_;
};
