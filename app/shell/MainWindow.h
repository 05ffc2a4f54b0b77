#pragma once

#include "app/document/SetDocument.h"
#include "app/shell/KeyMonitors.h"
#include "app/shell/PaneStack.h"
#include "app/shell/PlaybackTicker.h"

#include <QMainWindow>
#include <QPointer>
#include <QUndoGroup>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class ColumnSplitter;
class DeckPanel;
class ImportNotice;
class LibraryPendingAdd;
class MixerStrip;
struct TimelineClip;
class PaneSplitter;
class QAction;
class SetFileAlert;
class ShortcutSettings;
class QUndoCommand;
class QUndoStack;
class TimelineCanvas;
class TimelineFocus;
class TimelineView;
class TransitionInspector;
class TrackListView;
class UserDefaults;
class WindowAlerts;
class WindowToolbar;

// The application's main window while a set is loaded: the loaded set (`document`) in the
// timeline, the decks and the transition inspector, the browsed set (`browsed`, the loaded
// one unless another is browsed) in the track list, laid out by `PaneStack` with the sizes
// and visibility the user stored, resized with the pane and column splitters. It drives the
// loaded set's playback ticks, answers the user's shortcut bindings and its own keys through
// key monitors, and keeps one undo group in which every handed-over document has its own
// stack. Main thread.
//
// Stored settings (user defaults): "showsDecks" (true), "followsPlayhead" (true),
// "trackListHeight" (260), "showsSetsSidebar" (false), "showsVisualsPanel" (false),
// "setsSidebarWidth" (230), "visualsPanelWidth" (260). A stored size outside its range is
// shown limited and stays stored until the next drag.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The fixed heights of the decks pane (the deck panel, its content at the top) and the
    // transition inspector.
    static constexpr int decksHeight = 200;
    static constexpr int inspectorHeight = 48;

    // `browsed` null: the loaded set is browsed.
    MainWindow(SetDocument* document, SetDocument* browsed, UserDefaults& defaults, ShortcutSettings& shortcuts,
               QWidget* parent = nullptr);
    // Over the standard user defaults and the shared shortcut bindings.
    explicit MainWindow(SetDocument* document, SetDocument* browsed = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The two documents the menus act on: the loaded set and the browsed set (the loaded set
    // when none other is browsed).
    SetDocument* document() const { return document_; }
    SetDocument* browsed() const { return browsed_ ? browsed_.data() : document_.data(); }
    // A new loaded set is handed the window's undo group and fitted into the timeline (the
    // fit counter goes up by 1); the same document again changes nothing.
    void setDocument(SetDocument* document);
    // Null browses the loaded set.
    void setBrowsed(SetDocument* browsed);

    // The timeline's fit counter: each increase shows the whole set.
    int fitRequest() const { return fitRequest_; }
    void requestFit();

    // Stored layout settings; each setter stores and lays out again.
    PaneStack::Settings layoutSettings() const;
    bool followsPlayhead() const;
    void setFollowsPlayhead(bool follows);
    void setShowsDecks(bool shows);
    void setShowsSetsSidebar(bool shows);
    void setShowsVisualsPanel(bool shows);
    void setTrackListHeight(double height);
    void setSetsSidebarWidth(double width);
    void setVisualsPanelWidth(double width);

    // The panes as last laid out.
    const PaneStack::Frames& frames() const { return frames_; }
    QUndoGroup& undoGroup() { return undoGroup_; }
    TimelineCanvas* timeline() const { return timeline_; }
    // Which transition edits outside the timeline act on; kept current by the timeline.
    TimelineFocus& timelineFocus() const { return *timelineFocus_; }
    PaneSplitter* paneSplitter() const { return paneSplitter_; }
    ColumnSplitter* setsSidebarSplitter() const { return sidebarSplitter_; }
    ColumnSplitter* visualsPanelSplitter() const { return visualsSplitter_; }
    QWidget* setsSidebar() const { return sidebar_; }
    // Fills the sets-sidebar pane with `content` (the window owns it).
    void setSetsSidebar(QWidget* content);
    QWidget* trackList() const { return trackList_; }
    TrackListView* trackListView() const { return trackListView_; }
    QWidget* visualsPanel() const { return visualsPanel_; }
    // Fills the visuals-panel pane with `content` (the window owns it).
    void setVisualsPanel(QWidget* content);
    QWidget* decks() const { return decks_; }
    // The loaded set's mixer strip, centred in the deck panel; null without a loaded set.
    MixerStrip* mixerStrip() const;
    QWidget* inspector() const;
    // The transition inspector strip of the loaded set.
    TransitionInspector& transitionInspector() const { return *inspector_; }
    PlaybackTicker* ticker() const { return ticker_.get(); }

    // Zooms the timeline in around the focused transition (Ctrl+=); nothing until a zoom is set.
    std::function<void()> zoomIn;

    // How the toolbar reads and switches the loaded set's monitor mode: the document's own
    // `monitorMode` and `setMonitorMode` (tests without a monitor output stand in for them).
    struct MonitorModeHooks {
        std::function<bool(const SetDocument&)> isOn = [](const SetDocument& document) { return document.monitorMode(); };
        std::function<void(SetDocument&, bool)> set = [](SetDocument& document, bool on) { document.setMonitorMode(on); };
    };
    void setMonitorModeHooks(MonitorModeHooks hooks);
    bool monitorMode() const;

    // The set library's duplicates question, asked after the documents' own.
    void setLibrary(LibraryPendingAdd* library);

    bool showsDecks() const { return layoutSettings().showsDecks; }

    // Imports the items chosen in the import panel at the end of the loaded set.
    void importTracks();
    // Imports the clipboard's tracks at the end of the loaded set while the timeline has the
    // focus, else of the browsed set (Ctrl+V while no text field has the focus).
    void paste();
    QAction* pasteAction() const { return pasteAction_; }
    QAction* decksAction() const { return decksAction_; }

    // Re-reads what the toolbar shows (the documents' observed values, stored settings,
    // bindings).
    void refreshToolbar();

    WindowAlerts& alerts() const { return *alerts_; }
    // What an import left out, or an open request could not open, at the window's foot.
    ImportNotice& importNotice() const { return *importNotice_; }
    WindowToolbar* toolbar() const { return toolbar_; }
    // A drag with importable items hovers over the window.
    bool isDropTargeted() const;
    QWidget* dropHighlight() const;

signals:
    void documentChanged();
    void browsedChanged();
    void fitRequestChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    class Content;

    void buildPanes();
    void layoutPanes();
    void wireTimeline();
    // Hands the timeline the loaded set's clips and the window's settings; the scheduled form
    // runs once on the next turn of the event loop however often the set changed before.
    void updateTimeline();
    // Hands the deck panel the clips and layout the transport plays.
    void updateDecks(std::shared_ptr<const SetLayout> layout, std::shared_ptr<const std::vector<TimelineClip>> clips);
    void scheduleTimelineUpdate();
    void observeDocument();
    void installKeyMonitors();
    void handOver(SetDocument* document);
    // The track list follows the browsed set.
    void showBrowsed();
    void startTicker();
    void store(const QString& key, const QVariant& value);
    void buildToolbar();
    void watchDocuments();
    void documentsChanged();

    UserDefaults& defaults_;
    ShortcutSettings& shortcuts_;
    QPointer<SetDocument> document_;
    QPointer<SetDocument> browsed_;
    QUndoGroup undoGroup_;
    // The top step of each handed-over stack as last seen, to tell a new step from a redo.
    std::map<const QUndoStack*, const QUndoCommand*> lastSteps_;
    int fitRequest_ = 0;
    bool shown_ = false;

    Content* content_ = nullptr;
    TimelineFocus* timelineFocus_ = nullptr;
    TimelineView* timelineView_ = nullptr;
    TimelineCanvas* timeline_ = nullptr;
    // The loaded set's signals that refresh the timeline.
    std::vector<QMetaObject::Connection> timelineConnections_;
    bool timelineUpdatePending_ = false;
    // The clips the timeline and the decks show, and the ones they showed before: once nothing
    // holds those any more, the next update writes its clips over them, so an analysis result
    // on a large set takes no fresh memory for a thousand clips.
    std::shared_ptr<std::vector<TimelineClip>> shownClips_, spareClips_;
    QWidget* decksDivider_ = nullptr;
    QWidget* decks_ = nullptr;
    DeckPanel* deckPanel_ = nullptr;
    QWidget* inspectorDivider_ = nullptr;
    TransitionInspector* inspector_ = nullptr;
    PaneSplitter* paneSplitter_ = nullptr;
    QWidget* sidebar_ = nullptr;
    ColumnSplitter* sidebarSplitter_ = nullptr;
    QWidget* trackList_ = nullptr;
    TrackListView* trackListView_ = nullptr;
    ColumnSplitter* visualsSplitter_ = nullptr;
    QWidget* visualsPanel_ = nullptr;
    PaneStack::Frames frames_;

    WindowAlerts* alerts_ = nullptr;
    ImportNotice* importNotice_ = nullptr;
    SetFileAlert* fileAlert_ = nullptr;
    WindowToolbar* toolbar_ = nullptr;
    QAction* pasteAction_ = nullptr;
    QAction* decksAction_ = nullptr;
    MonitorModeHooks monitorModeHooks_;
    std::vector<QMetaObject::Connection> documentConnections_;

    KeyMonitors keyMonitors_;
    std::unique_ptr<PlaybackTicker> ticker_;
};
