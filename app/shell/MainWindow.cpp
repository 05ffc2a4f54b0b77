/*
 * Builds the main window around a loaded set and an optional browsed one, and keeps panes,
 * toolbar, alerts and undo in step with them. View settings live in the user defaults: setters
 * write there, and layout and toolbar read them back. Signals of the loaded set lead to one
 * deferred updateTimeline, which makes the clips that the timeline and the decks share. Joining
 * the undo group, starting the ticker and directing MIDI wait for the first showEvent; from then
 * on setDocument does them at once. A null browsed_ means that the loaded set is the browsed one.
 */
#include "app/shell/MainWindow.h"

#include "app/decks/DeckPanel.h"
#include "app/decks/MixerStrip.h"
#include "app/document/MIDIMappings.h"
#include "app/document/MixSettings.h"
#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"
#include "app/inspector/TransitionInspector.h"
#include "app/shell/ImportNotice.h"
#include "app/shell/ImportPanel.h"
#include "app/shell/LibraryPendingAdd.h"
#include "app/shell/PaneSplitter.h"
#include "app/shell/PastedTracks.h"
#include "app/shell/SetFileAlert.h"
#include "app/shell/WindowAlerts.h"
#include "app/shell/WindowToolbar.h"
#include "app/shortcuts/Shortcut.h"
#include "app/shortcuts/ShortcutSettings.h"
#include "app/timeline/TimelineCanvas.h"
#include "app/timeline/TimelineFocus.h"
#include "app/timelinehost/TimelineClips.h"
#include "app/timelinehost/TimelineView.h"
#include "app/tracklist/FileDrop.h"
#include "app/tracklist/TrackListView.h"
#include "app/widgets/Theme.h"

#include <QAction>
#include <QApplication>
#include <QVBoxLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUndoStack>

namespace {

// Keys of the stored view settings. Renaming one loses the user's stored value, and reading then
// falls back to the default.
const QString showsDecksKey = QStringLiteral("showsDecks");
const QString followsPlayheadKey = QStringLiteral("followsPlayhead");
const QString trackListHeightKey = QStringLiteral("trackListHeight");
const QString showsSetsSidebarKey = QStringLiteral("showsSetsSidebar");
const QString showsVisualsPanelKey = QStringLiteral("showsVisualsPanel");
const QString setsSidebarWidthKey = QStringLiteral("setsSidebarWidth");
const QString visualsPanelWidthKey = QStringLiteral("visualsPanelWidth");

// A plain pane of one colour: the thin dividers, and the places of the sets sidebar and the
// visuals panel, which hold their content once it is handed in (`setSetsSidebar`,
// `setVisualsPanel`).
QWidget* filledPane(QWidget* parent, const QColor& color, const char* name) {
    auto* pane = new QWidget(parent);
    pane->setObjectName(QLatin1String(name));
    // A plain QWidget paints its palette's window colour only with this set; without it the
    // dividers would show no colour of their own.
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, color);
    pane->setPalette(palette);
    return pane;
}

// Laid over the whole content while importable items hover over the window: a rounded
// accent outline inside its edge that lets the mouse through.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("dropHighlight"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        constexpr qreal lineWidth = 3;
        constexpr qreal radius = 8;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The stroke lies inside the border: its centre line is inset by half its width.
        const QRectF inset = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
        QPainterPath outline;
        // The corner radius shrinks with the inset: 8 less half of 3 gives 6.5 for the centre
        // line, so the outer edge of the stroke still has a radius of 8.
        outline.addRoundedRect(inset, radius - lineWidth / 2, radius - lineWidth / 2);
        painter.strokePath(outline, QPen(Theme::accent, lineWidth));
    }
};

}  // namespace

// The window's content: the panes, placed by `PaneStack` whenever its size changes. Drops of
// local files and collections anywhere on it (except on panes that take drops themselves)
// import into the loaded set at its end.
class MainWindow::Content : public QWidget {
public:
    Content(MainWindow* window) : QWidget(window), window_(window) {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Theme::window);
        setPalette(palette);
        setAcceptDrops(true);
        highlight_ = new DropHighlight(this);
    }

    DropHighlight* highlight() const { return highlight_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        window_->layoutPanes();
        highlight_->setGeometry(rect());
    }

    void dragEnterEvent(QDragEnterEvent* event) override {
        // A drag left unaccepted here brings this widget no move events and no drop, which is why
        // dragMoveEvent accepts without looking at the data again.
        if (!FileDrop::accepts(*event->mimeData())) return;
        event->acceptProposedAction();
        setTargeted(true);
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dragLeaveEvent(QDragLeaveEvent*) override { setTargeted(false); }
    void dropEvent(QDropEvent* event) override {
        setTargeted(false);
        event->acceptProposedAction();
        // Held weakly: the drop's files arrive later, and the set may close meanwhile.
        QPointer<SetDocument> target = window_->document();
        FileDrop::loadURLs(*event->mimeData(), [target](const std::vector<QUrl>& urls) {
            const std::vector<FileUrl> files = FileDrop::localFiles(urls);
            if (target && !files.empty()) target->importItems(files, std::nullopt);
        });
    }

private:
    void setTargeted(bool targeted) {
        highlight_->setVisible(targeted);
        // The highlight is made in this widget's constructor, before the panes, so as their older
        // sibling it would lie beneath them if it were not raised.
        if (targeted) highlight_->raise();
    }

    MainWindow* window_;
    DropHighlight* highlight_ = nullptr;
};

MainWindow::MainWindow(SetDocument* document, SetDocument* browsed, QWidget* parent)
    : MainWindow(document, browsed, UserDefaults::standard(), ShortcutSettings::shared(), parent) {}

// The order of the steps matters. The panes come first, because the timeline, the keys and the
// layout use them. documentsChanged comes last, because it needs the alerts, the notice, the
// toolbar and decksAction_. Nothing between buildToolbar and the making of decksAction_ may call
// refreshToolbar, which goes on to use that action as soon as toolbar_ is set.
MainWindow::MainWindow(SetDocument* document, SetDocument* browsed, UserDefaults& defaults,
                       ShortcutSettings& shortcuts, QWidget* parent)
    : QMainWindow(parent), defaults_(defaults), shortcuts_(shortcuts), document_(document),
      browsed_(browsed == document ? nullptr : browsed), keyMonitors_(this) {
    buildPanes();
    wireTimeline();
    installKeyMonitors();
    connect(&shortcuts_, &ShortcutSettings::bindingsChanged, this, &MainWindow::installKeyMonitors);
    connect(&shortcuts_, &ShortcutSettings::followPlayheadRequested, this,
            [this] { setFollowsPlayhead(!followsPlayhead()); });
    // A closed set's stack leaves the group with its steps; Undo then acts on the loaded set.
    connect(&undoGroup_, &QUndoGroup::activeStackChanged, this, [this](QUndoStack* stack) {
        // Only a stack of the group: the loaded set's own stack may be the one going away.
        if (stack == nullptr && document_ && document_->undoStack() && undoGroup_.stacks().contains(document_->undoStack()))
            undoGroup_.setActiveStack(document_->undoStack());
    });
    ticker_ = std::make_unique<PlaybackTicker>(document_.data());
    layoutPanes();

    alerts_ = new WindowAlerts(this);
    importNotice_ = new ImportNotice(this);
    fileAlert_ = new SetFileAlert(this);
    buildToolbar();
    connect(&shortcuts_, &ShortcutSettings::bindingsChanged, this, &MainWindow::refreshToolbar);
    pasteAction_ = new QAction(tr("Paste"), this);
    pasteAction_->setShortcut(QKeySequence::Paste);
    connect(pasteAction_, &QAction::triggered, this, &MainWindow::paste);
    addAction(pasteAction_);
    decksAction_ = new QAction(tr("Hide Decks"), this);
    decksAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    connect(decksAction_, &QAction::triggered, this, [this] { setShowsDecks(!showsDecks()); });
    addAction(decksAction_);
    documentsChanged();
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::inspector() const { return inspector_; }

// Null when the deck panel's mixer is not a MixerStrip.
MixerStrip* MainWindow::mixerStrip() const { return dynamic_cast<MixerStrip*>(deckPanel_->mixer()); }

// ---- Panes

void MainWindow::buildPanes() {
    content_ = new Content(this);
    setCentralWidget(content_);
    timelineFocus_ = new TimelineFocus(this);
    timelineView_ = new TimelineView(*timelineFocus_, content_);
    timeline_ = timelineView_->canvas();
    decksDivider_ = filledPane(content_, Theme::hairline, "decksDivider");
    deckPanel_ = new DeckPanel(content_);
    deckPanel_->setObjectName(QStringLiteral("decks"));
    decks_ = deckPanel_;
    inspectorDivider_ = filledPane(content_, Theme::hairline, "inspectorDivider");
    inspector_ = new TransitionInspector(*timelineFocus_, {}, content_);
    inspector_->setObjectName(QStringLiteral("inspector"));
    inspector_->setDocument(document_);
    paneSplitter_ = new PaneSplitter(content_);
    sidebar_ = filledPane(content_, Theme::panel, "setsSidebar");
    trackListView_ = new TrackListView(content_);
    // Both switches read the stored setting each time and write through the window's setter, so a
    // change made in the track list also lays out the panes and refreshes the toolbar.
    trackListView_->showsSidebar = {[this] { return layoutSettings().showsSetsSidebar; },
                                    [this](bool shows) { setShowsSetsSidebar(shows); }};
    trackListView_->showsVisualsPanel = {[this] { return layoutSettings().showsVisualsPanel; },
                                         [this](bool shows) { setShowsVisualsPanel(shows); }};
    trackList_ = trackListView_;
    showBrowsed();
    visualsPanel_ = filledPane(content_, Theme::panel, "visualsPanel");
    sidebarSplitter_ = new ColumnSplitter(PaneStack::minimumSidebarWidth, PaneStack::maximumSidebarWidth, +1, content_);
    visualsSplitter_ = new ColumnSplitter(PaneStack::minimumVisualsWidth, PaneStack::maximumVisualsWidth, -1, content_);

    paneSplitter_->heights = [this] {
        return PaneSplitter::Heights{double(frames_.row.height()), double(frames_.timeline.height())};
    };
    // The height is worked out from the heights handed in and dy, not from frames_, which changes
    // during a drag because setTrackListHeight lays the panes out again.
    paneSplitter_->resizeRow = [this](const PaneSplitter::Heights& start, double dy) {
        setTrackListHeight(PaneStack::draggedListHeight(start.list, start.timeline, dy));
    };
    sidebarSplitter_->storedWidth = [this] { return layoutSettings().setsSidebarWidth; };
    sidebarSplitter_->setStoredWidth = [this](double width) { setSetsSidebarWidth(width); };
    visualsSplitter_->storedWidth = [this] { return layoutSettings().visualsPanelWidth; };
    visualsSplitter_->setStoredWidth = [this](double width) { setVisualsPanelWidth(width); };
}

void MainWindow::layoutPanes() {
    const PaneStack::Settings settings = layoutSettings();
    const PaneStack::FixedHeights fixed{decksHeight, inspectorHeight};
    // Set before the size is read: a content smaller than its new minimum is enlarged here, and
    // the frames must be computed for that larger size. The enlargement can raise a resizeEvent
    // that enters layoutPanes again; it ends there, since the size then meets the minimum.
    content_->setMinimumSize(PaneStack::minimumSize(settings, fixed));
    frames_ = PaneStack::layout(content_->size(), settings, fixed);

    // A pane without a frame is hidden and keeps its old geometry until a later layout gives it a
    // frame again.
    auto place = [](QWidget* widget, const std::optional<QRect>& frame) {
        widget->setVisible(frame.has_value());
        if (frame) widget->setGeometry(*frame);
    };
    place(timelineView_, frames_.timeline);
    place(decksDivider_, frames_.decksDivider);
    place(decks_, frames_.decks);
    place(inspectorDivider_, frames_.inspectorDivider);
    place(inspector_, frames_.inspector);
    place(paneSplitter_, frames_.paneSplitter);
    place(sidebar_, frames_.setsSidebar);
    place(trackList_, frames_.trackList);
    trackListView_->refreshHeader();
    place(visualsPanel_, frames_.visualsPanel);
    // The grab areas reach into both neighbours and lie above them.
    auto grab = [](const std::optional<QRect>& hairline) -> std::optional<QRect> {
        if (!hairline) return std::nullopt;
        // The left edge moves out by the reach and the right edge by the same amount, so the area
        // is wider than the hairline by twice the reach, at an unchanged height.
        return hairline->adjusted(-PaneStack::columnGrabReach, 0, PaneStack::columnGrabReach, 0);
    };
    place(sidebarSplitter_, grab(frames_.setsSidebarSplitter));
    place(visualsSplitter_, grab(frames_.visualsPanelSplitter));
    sidebarSplitter_->raise();
    visualsSplitter_->raise();
}

// ---- Stored settings

PaneStack::Settings MainWindow::layoutSettings() const {
    // The fresh struct carries the defaults. A key with no stored value leaves its field as it is,
    // so a default is changed in PaneStack::Settings and not here.
    PaneStack::Settings settings;
    settings.showsDecks = defaults_.boolean(showsDecksKey).value_or(settings.showsDecks);
    settings.showsSetsSidebar = defaults_.boolean(showsSetsSidebarKey).value_or(settings.showsSetsSidebar);
    settings.showsVisualsPanel = defaults_.boolean(showsVisualsPanelKey).value_or(settings.showsVisualsPanel);
    settings.trackListHeight = defaults_.number(trackListHeightKey).value_or(settings.trackListHeight);
    settings.setsSidebarWidth = defaults_.number(setsSidebarWidthKey).value_or(settings.setsSidebarWidth);
    settings.visualsPanelWidth = defaults_.number(visualsPanelWidthKey).value_or(settings.visualsPanelWidth);
    return settings;
}

bool MainWindow::followsPlayhead() const {
    return defaults_.boolean(followsPlayheadKey).value_or(true);
}

// The value must be written first, because layoutPanes and refreshToolbar take no arguments and
// read the settings back from the defaults.
void MainWindow::store(const QString& key, const QVariant& value) {
    defaults_.set(key, value);
    layoutPanes();
    refreshToolbar();
}

void MainWindow::setFollowsPlayhead(bool follows) {
    defaults_.set(followsPlayheadKey, follows);
    // The call may come from the timeline itself, through the callback given to it in
    // updateTimeline. If the canvas already has the value, nothing is sent back to it. The panes
    // do not depend on this setting, so store with its layout pass is not used.
    if (timeline_->followsPlayhead() != follows) updateTimeline();
    refreshToolbar();
}

void MainWindow::setShowsDecks(bool shows) { store(showsDecksKey, shows); }
void MainWindow::setShowsSetsSidebar(bool shows) { store(showsSetsSidebarKey, shows); }
void MainWindow::setShowsVisualsPanel(bool shows) { store(showsVisualsPanelKey, shows); }
void MainWindow::setTrackListHeight(double height) { store(trackListHeightKey, height); }
void MainWindow::setSetsSidebarWidth(double width) { store(setsSidebarWidthKey, width); }
void MainWindow::setVisualsPanelWidth(double width) { store(visualsPanelWidthKey, width); }

// ---- Timeline

void MainWindow::wireTimeline() {
    observeDocument();
    updateTimeline();
}

void MainWindow::observeDocument() {
    // Disconnecting by handle also works when the former set is already destroyed, and it leaves
    // that set's other connections to this window, such as those of watchDocuments, untouched.
    for (const QMetaObject::Connection& connection : timelineConnections_) disconnect(connection);
    timelineConnections_.clear();
    if (!document_) return;
    // The clips change with the tracks, the tempo and the band-swap preferences.
    const auto schedule = [this] { scheduleTimelineUpdate(); };
    timelineConnections_.push_back(connect(document_, &SetDocument::tracksChanged, this, schedule));
    timelineConnections_.push_back(connect(document_, &SetDocument::tempoChanged, this, schedule));
    // The decks follow the previewed track's clip in monitor mode.
    timelineConnections_.push_back(connect(document_, &SetDocument::previewChanged, this, schedule));
    timelineConnections_.push_back(connect(document_, &SetDocument::monitorModeChanged, this, schedule));
    if (MixSettings* mix = document_->mixSettings()) {
        timelineConnections_.push_back(connect(mix, &MixSettings::swapsMidsChanged, this, schedule));
        timelineConnections_.push_back(connect(mix, &MixSettings::swapsHighsChanged, this, schedule));
    }
}

void MainWindow::updateTimeline() {
    // Cleared at the start, so a direct call also settles an update that is still queued: its
    // timer finds the flag down and does nothing.
    timelineUpdatePending_ = false;
    TimelineView::Inputs inputs;
    inputs.document = document_;
    // The document's planned layout itself and one set of clips, which the timeline, the decks
    // and their mixer strip share: an analysis result on a large set copies neither for them.
    std::shared_ptr<const SetLayout> layout = document_ ? document_->sharedLayout() : std::make_shared<const SetLayout>();
    // Two buffers take turns. The first update fills a new A and the second a new B, which makes A
    // the spare. The third takes A back and refills it if nobody else holds it, which a use count
    // of 1 shows because spareClips_ has just been emptied. If a pane still holds A, a new buffer
    // is made, since refilling A would change clips that are in use.
    std::shared_ptr<std::vector<TimelineClip>> buffer = std::exchange(spareClips_, nullptr);
    if (!buffer || buffer.use_count() != 1) buffer = std::make_shared<std::vector<TimelineClip>>();
    static const std::vector<Track> noTracks;
    TimelineClips::fill(*buffer, *layout, document_ ? document_->tracks() : noTracks);
    spareClips_ = std::exchange(shownClips_, buffer);
    std::shared_ptr<const std::vector<TimelineClip>> clips = std::move(buffer);
    inputs.clips = clips;
    updateDecks(layout, std::move(clips));
    inputs.fitRequest = fitRequest_;
    inputs.followsPlayhead = followsPlayhead();
    inputs.setFollowsPlayhead = [this](bool follows) { setFollowsPlayhead(follows); };
    timelineView_->update(std::move(inputs));
}

void MainWindow::updateDecks(std::shared_ptr<const SetLayout> layout, std::shared_ptr<const std::vector<TimelineClip>> clips) {
    DeckPanel::Inputs inputs;
    inputs.document = document_;
    // In monitor mode a previewed track plays alone: the decks show its one clip.
    const std::optional<SetLayout> preview = document_ && document_->monitorMode() ? document_->previewLayout() : std::nullopt;
    // Clips and layout are chosen as a pair, because the clips are computed from that layout;
    // preview clips beside the set's full layout would not match it.
    if (preview && document_->preview()) {
        inputs.clips = std::make_shared<const std::vector<TimelineClip>>(TimelineClips::clips(*preview, {*document_->preview()}));
        inputs.layout = std::make_shared<const SetLayout>(*preview);
    } else {
        inputs.clips = std::move(clips);
        inputs.layout = std::move(layout);
    }
    deckPanel_->setInputs(std::move(inputs));
}

void MainWindow::scheduleTimelineUpdate() {
    // Several signals in one pass of the event loop give one update. If tracksChanged and
    // tempoChanged come together, the first raises the flag and starts the timer, and the second
    // returns here.
    if (std::exchange(timelineUpdatePending_, true)) return;
    QTimer::singleShot(0, this, [this] {
        if (timelineUpdatePending_) updateTimeline();
    });
}

void MainWindow::requestFit() {
    // A growing count rather than a flag, so that each request hands the timeline a number
    // different from the one before and needs no resetting.
    ++fitRequest_;
    updateTimeline();
    emit fitRequestChanged();
}

// ---- Documents and undo

void MainWindow::setDocument(SetDocument* document) {
    if (document == document_) return;
    document_ = document;
    // Keeps the rule that browsed_ never equals the loaded set: when the browsed set becomes the
    // loaded one, null stands for it.
    if (browsed_ == document) browsed_ = nullptr;
    inspector_->setDocument(document);
    ticker_ = std::make_unique<PlaybackTicker>(document);
    observeDocument();
    // Before the first show these steps are left to showEvent, which does them for whichever set
    // is loaded by then. The handover comes before the activation, because an undo group activates
    // only stacks that belong to it.
    if (shown_) {
        handOver(document);
        if (document && document->undoStack()) undoGroup_.setActiveStack(document->undoStack());
        startTicker();
        // Mapped MIDI controls act on the set the window shows.
        MIDIMappings::shared().document = document;
        MIDIMappings::shared().start();
    }
    requestFit();
    showBrowsed();
    documentsChanged();
    emit documentChanged();
}

void MainWindow::setBrowsed(SetDocument* browsed) {
    // The loaded set is turned into null before the comparison. With A loaded and browsed_ null, a
    // call with A therefore returns on the next line and emits nothing.
    if (browsed == document_) browsed = nullptr;
    if (browsed == browsed_) return;
    browsed_ = browsed;
    if (shown_) handOver(browsed);
    showBrowsed();
    documentsChanged();
    emit browsedChanged();
}

void MainWindow::showBrowsed() { trackListView_->setDocument(browsed(), browsed() == document_); }

void MainWindow::handOver(SetDocument* document) {
    if (document == nullptr || document->undoStack() == nullptr) return;
    QUndoStack* stack = document->undoStack();
    // A stack already in the group has its connections; going on would connect it a second time.
    if (undoGroup_.stacks().contains(stack)) return;
    document->setUndoGroup(&undoGroup_);
    // Undo acts on the set that registered the latest step.
    lastSteps_[stack] = stack->command(stack->count() - 1);
    // Tells a new step from undo and redo. With three steps, an undo gives index 2, which is not
    // the count. The redo gives 3 again, but the top is the one already noted. Only a push brings
    // both the full count and a top not seen before, and it makes this stack the active one.
    connect(stack, &QUndoStack::indexChanged, this, [this, stack](int index) {
        const QUndoCommand* top = stack->command(stack->count() - 1);
        // A cleared stack (also while it is being destroyed) has no top and registered nothing.
        const bool pushed = index == stack->count() && top != nullptr && top != lastSteps_[stack];
        lastSteps_[stack] = top;
        if (pushed) undoGroup_.setActiveStack(stack);
    });
    // The stack is used only as a key here, since it is already being destroyed. Its last
    // indexChanged comes before this signal, so the entry is not made anew afterwards.
    connect(stack, &QObject::destroyed, this, [this, stack] { lastSteps_.erase(stack); });
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window gets further show events when it is hidden and shown again; the steps below belong
    // to the first one only.
    if (shown_) return;
    shown_ = true;
    handOver(document_);
    handOver(browsed_);
    if (document_ && document_->undoStack()) undoGroup_.setActiveStack(document_->undoStack());
    startTicker();
    MIDIMappings::shared().document = document_;
    MIDIMappings::shared().start();
}

void MainWindow::startTicker() {
    if (ticker_ && document_) ticker_->start();
}

// ---- Keys

void MainWindow::installKeyMonitors() {
    // The whole list is made anew at each change of the bindings. The first match wins, so a
    // user's binding goes before the fixed keys added below it, even when its key and modifiers
    // are the same.
    std::vector<KeyMonitor> monitors;
    for (const ShortcutBinding& binding : shortcuts_.bindings()) {
        if (!binding.action) continue;
        const ShortcutAction action = *binding.action;
        KeyMonitor monitor;
        monitor.keyCode = binding.shortcut.keyCode;
        monitor.modifiers = binding.shortcut.modifierFlags;
        monitor.repeats = action.repeats();
        monitor.action = [this, action] {
            // Following belongs to the window and not to a set, so this action is done here and
            // also works with no set loaded.
            if (action == ShortcutAction::followPlayhead) {
                setFollowsPlayhead(!followsPlayhead());
            } else if (document_) {
                action.perform(*document_);
            }
        };
        monitors.push_back(std::move(monitor));
    }

    KeyMonitor escape;
    escape.keyCode = Shortcut::escapeCode;
    // Escape is taken only while a move of the playhead or the monitor head is pending; at other
    // times it goes on to the window's widgets.
    escape.when = [this] {
        return document_ && (document_->pendingPlayheadBar().has_value() || document_->pendingMonitorHeadBar().has_value());
    };
    // document_ needs no check, because KeyMonitors runs the action only right after when has
    // returned true. Either the player or the monitor may be absent, and each one present gets the
    // cancel.
    escape.action = [this] {
        const PlayerCommand cancel{PlayerCommand::CancelMove{}};
        if (document_->player()) document_->player()->send(cancel);
        if (document_->monitor()) document_->monitor()->send(cancel);
        document_->refreshTransport();
    };
    monitors.push_back(std::move(escape));

    KeyMonitor zoom;
    zoom.keyCode = Shortcut::equalsCode;
    zoom.modifiers = Shortcut::command;
    zoom.repeats = true;
    zoom.action = [this] {
        // With no zoomIn set nothing happens, yet the key is still taken, since this monitor keeps
        // the default when, which answers true.
        if (zoomIn) zoomIn();
    };
    monitors.push_back(std::move(zoom));

    KeyMonitor remove;
    remove.keyCode = Shortcut::deleteCode;
    remove.modifiers = Shortcut::command;
    // The sets sidebar handles the key itself while it has the focus.
    remove.when = [this] { return !sidebar_->isVisible() || !sidebar_->isAncestorOf(QApplication::focusWidget()); };
    remove.action = [this] {
        // Only focus on the timeline itself points to the loaded set; any other focus, or none,
        // means the browsed set. paste picks its target by the same rule.
        SetDocument* target = QApplication::focusWidget() == timeline_ ? document_.data() : browsed();
        if (target) target->remove(target->selection());
    };
    monitors.push_back(std::move(remove));

    keyMonitors_.setMonitors(std::move(monitors));
}

// ---- Toolbar, alerts, import by panel and paste

void MainWindow::buildToolbar() {
    WindowToolbar::Actions actions;
    actions.importTracks = [this] { importTracks(); };
    actions.toggleDecks = [this] { setShowsDecks(!showsDecks()); };
    actions.fit = [this] { requestFit(); };
    actions.toggleFollow = [this] { setFollowsPlayhead(!followsPlayhead()); };
    actions.toggleMonitor = [this] {
        // The mode is read and set through the hooks, not on the set directly, and the toolbar is
        // refreshed here without waiting for a signal.
        if (document_) monitorModeHooks_.set(*document_, !monitorModeHooks_.isOn(*document_));
        refreshToolbar();
    };
    actions.monitorMode = [this] { return monitorMode(); };
    toolbar_ = new WindowToolbar(std::move(actions), this);
    addToolBar(Qt::TopToolBarArea, toolbar_);
}

void MainWindow::setMonitorModeHooks(MonitorModeHooks hooks) {
    monitorModeHooks_ = std::move(hooks);
    // The new hooks may give a different answer for the same set.
    refreshToolbar();
}

bool MainWindow::monitorMode() const { return document_ && monitorModeHooks_.isOn(*document_); }

void MainWindow::setLibrary(LibraryPendingAdd* library) { alerts_->setLibrary(library); }

namespace {

// Puts `content` into `pane` in place of what it held.
void fillPane(QWidget* pane, QWidget* content) {
    auto* layout = pane->layout() ? pane->layout() : new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    // takeAt hands the item over, so both the item and its widget are deleted here; left alone,
    // the widget would stay a child of the pane. Deletion is immediate, so content must not be the
    // widget the pane already holds, and callers must not keep pointers to the former one.
    while (QLayoutItem* old = layout->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    layout->addWidget(content);
}

}  // namespace

void MainWindow::setSetsSidebar(QWidget* content) { fillPane(sidebar_, content); }

void MainWindow::setVisualsPanel(QWidget* content) { fillPane(visualsPanel_, content); }

// The common last step of the constructor, setDocument and setBrowsed. document_ and browsed_ must
// have their new values by then, because they are passed on from here.
void MainWindow::documentsChanged() {
    alerts_->setDocuments(document_, browsed_);
    importNotice_->setDocuments(document_, browsed_);
    fileAlert_->setDocuments(document_, browsed_);
    watchDocuments();
    refreshToolbar();
}

void MainWindow::watchDocuments() {
    for (const auto& connection : documentConnections_) disconnect(connection);
    documentConnections_.clear();
    if (!document_) return;
    // The braced list needs one type for all its entries, so a signal with other parameters cannot
    // join it and needs its own connect.
    for (auto signal : {&SetDocument::isPlayingChanged, &SetDocument::isMonitoringChanged, &SetDocument::tracksChanged,
                        &SetDocument::tempoChanged, &SetDocument::previewChanged, &SetDocument::monitorModeChanged})
        documentConnections_.push_back(connect(document_.data(), signal, this, &MainWindow::refreshToolbar));
}

void MainWindow::refreshToolbar() {
    // The setters end here too, and may run before buildToolbar has made the toolbar.
    if (toolbar_ == nullptr) return;
    WindowToolbar::State state;
    state.document = document_;
    state.showsDecks = showsDecks();
    state.followsPlayhead = followsPlayhead();
    state.monitorMode = monitorMode();
    if (const std::optional<Shortcut> key = shortcuts_.shortcut(ShortcutAction::followPlayhead)) state.followKey = key->symbol();
    // Depends on the monitor mode, which therefore has to be filled in above; without a set the
    // duration is 0.
    state.duration = document_ ? WindowToolbar::transportDuration(*document_, state.monitorMode) : 0;
    toolbar_->present(state);
    decksAction_->setText(state.showsDecks ? tr("Hide Decks") : tr("Show Decks"));
}

void MainWindow::importTracks() {
    // The set is held before the dialog opens, because events go on while it is up. The items go
    // to the set that was loaded at the start, even if another one is loaded meanwhile, and
    // nowhere if that set is gone.
    QPointer<SetDocument> target = document_;
    const std::vector<FileUrl> items = ImportPanel::choose(defaults_);
    if (target && !items.empty()) target->importItems(items, std::nullopt);
}

void MainWindow::paste() {
    QWidget* focus = QApplication::focusWidget();
    // A paste made while text is being edited must not turn into an import into the set.
    if (KeyMonitors::isEditingText(focus)) return;
    SetDocument* target = focus != nullptr && focus == timeline_ ? document_.data() : browsed();
    if (target == nullptr) return;
    const std::vector<FileUrl> urls = PastedTracks::read();
    if (!urls.empty()) target->importItems(urls, std::nullopt);
}

// isHidden asks for the highlight's own state; isVisible would also be false whenever the window
// itself is not on screen.
bool MainWindow::isDropTargeted() const { return !content_->highlight()->isHidden(); }

QWidget* MainWindow::dropHighlight() const { return content_->highlight(); }
