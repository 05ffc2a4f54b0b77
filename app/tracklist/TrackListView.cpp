/*
 * Lays out the track list's page: a header strip above either the table or a placeholder for an
 * empty set. `setDocument` exchanges the document, and `buildTable` then makes a new table with
 * its model and helpers, since these belong to one document. The document's signals lead to
 * `refresh` for the header and page and to `revealSelection` for scrolling, while the rows are
 * kept current by the model itself. Actions go to the document or to callbacks that the owner of
 * the view may leave unset.
 */
#include "app/tracklist/TrackListView.h"

#include "app/decks/EnergyCurve.h"
#include "app/document/SetDocument.h"
#include "app/set/SetOrderNames.h"
#include "app/tracklist/ColumnHeader.h"
#include "app/tracklist/EmptySetPlaceholder.h"
#include "app/tracklist/FileDrop.h"
#include "app/tracklist/ListScrollMemory.h"
#include "app/tracklist/SelectedRowReveal.h"
#include "app/tracklist/TrackListModel.h"
#include "app/tracklist/TrackTable.h"
#include "app/widgets/FileReveal.h"
#include "app/widgets/FormatDuration.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/Theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A plain child widget does not paint its palette's window colour without auto-fill. Returns the
// same widget so that the call can wrap its creation.
QWidget* filled(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    return widget;
}

// Plain text is set because a label otherwise guesses the format, and a set name that looks like
// markup would be drawn as such.
QLabel* label(const QFont& font, const QColor& color, QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setFont(font);
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, color);
    made->setPalette(palette);
    made->setTextFormat(Qt::PlainText);
    return made;
}

}  // namespace

// Builds the parts that outlast a change of document. The header and both pages must exist before
// the closing `refresh`, which writes to them; the table itself comes with the first document.
TrackListView::TrackListView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("trackList"));
    filled(this, Theme::window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = filled(new QWidget(this), Theme::panel);
    header->setFixedHeight(30);
    buildHeader(header);
    column->addWidget(header);
    auto* divider = filled(new QWidget(this), Theme::hairline);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    pages_ = new QStackedWidget(this);
    tablePage_ = filled(new QWidget(pages_), Theme::window);
    auto* tableColumn = new QVBoxLayout(tablePage_);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(0);
    columnHeader_ = new ColumnHeader(tablePage_);
    // Uses the width inside the table's scroll bar, so the titles line up with the cells. It looks
    // the table up at the time of the call, so it follows a replaced table, and falls back to the
    // header's own width without one.
    columnHeader_->rowWidth = [this] { return table_ ? table_->viewport()->width() : columnHeader_->width(); };
    tableColumn->addWidget(columnHeader_);
    placeholder_ = new EmptySetPlaceholder(pages_);
    placeholder_->dropped = [this](const QMimeData& data) { dropOnPlaceholder(data); };
    pages_->addWidget(tablePage_);
    pages_->addWidget(placeholder_);
    column->addWidget(pages_, 1);
    refresh();
}

TrackListView::~TrackListView() = default;

void TrackListView::buildHeader(QWidget* header) {
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(10);
    // Makes a button for a pane that can be shown or hidden. It takes a pointer to the member, so
    // the binding is read at the click and may be assigned after construction.
    const auto toggle = [this, header](Toggle TrackListView::*binding, const QString& symbol, const QKeySequence& keys) {
        auto* button = new IconButton(QString(), symbol, Theme::secondaryText, 24, [this, binding] {
            const Toggle& toggle = this->*binding;
            // Acts when both halves of the binding are set, and asks for the opposite of the state
            // read now.
            if (toggle.isOn && toggle.set) toggle.set(!toggle.isOn());
            // The new state is read back here, as the binding sends no signal of its own.
            refreshHeader();
        }, header);
        auto* shortcut = new QAction(button);
        shortcut->setShortcut(keys);
        shortcut->setShortcutContext(Qt::WindowShortcut);
        // The keys go through the button's click, so both ways run the same code.
        connect(shortcut, &QAction::triggered, button, &IconButton::click);
        // The action belongs to the button but is added to this view, which gives the shortcut its
        // place in the window.
        addAction(shortcut);
        return button;
    };
    sidebarToggle_ = toggle(&TrackListView::showsSidebar, QStringLiteral("sidebar.left"),
                            QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S));
    row->addWidget(sidebarToggle_);
    name_ = label(Theme::font(13, QFont::DemiBold), Theme::text, header);
    row->addWidget(name_);
    summary_ = label(Theme::font(12), Theme::secondaryText, header);
    row->addWidget(summary_);
    row->addStretch(1);
    curve_ = new EnergyCurve(header);
    curve_->setFixedSize(240, 20);
    curve_->setToolTip(tr("Energy of each track along the set"));
    row->addWidget(curve_);
    loadButton_ = new IconButton(tr("Load"), QStringLiteral("square.and.arrow.up.on.square"), Theme::secondaryText, 24,
                                 [this] {
                                     // Read at the click, so it may be set later or not at all.
                                     if (load) load();
                                 },
                                 header);
    loadButton_->setToolTip(tr("Load into the timeline and decks"));
    row->addWidget(loadButton_);
    visualsToggle_ = toggle(&TrackListView::showsVisualsPanel, QStringLiteral("sidebar.right"),
                            QKeySequence(Qt::CTRL | Qt::META | Qt::Key_V));
    row->addWidget(visualsToggle_);
}

// A toggle without a binding counts as hidden. Title, tint and tool tip are set together so that
// they describe the same state.
void TrackListView::refreshHeader() {
    const bool sidebar = showsSidebar.isOn && showsSidebar.isOn();
    sidebarToggle_->setTitle(sidebar ? tr("Hide Sets") : tr("Show Sets"));
    sidebarToggle_->setTint(sidebar ? Theme::accent : Theme::secondaryText);
    sidebarToggle_->setToolTip(sidebar ? tr("Hide your sets and groups (Ctrl+Meta+S)")
                                       : tr("Show your sets and groups (Ctrl+Meta+S)"));
    const bool visuals = showsVisualsPanel.isOn && showsVisualsPanel.isOn();
    visualsToggle_->setTitle(visuals ? tr("Hide VFX") : tr("Show VFX"));
    visualsToggle_->setTint(visuals ? Theme::accent : Theme::secondaryText);
    visualsToggle_->setToolTip(visuals ? tr("Hide the VFX output and its effect (Ctrl+Meta+V)")
                                       : tr("Show the VFX output and its effect (Ctrl+Meta+V)"));
}

// With the same document again, the table keeps its scroll position and selection, and only the
// loaded state is taken over. A different document gets a new table.
void TrackListView::setDocument(SetDocument* document, bool isLoaded) {
    isLoaded_ = isLoaded;
    if (document != document_) {
        // The old document can live on and must no longer refresh this view.
        for (const auto& connection : documentConnections_) disconnect(connection);
        documentConnections_.clear();
        document_ = document;
        // Comes before the connections below: Qt calls slots in the order they were connected, so
        // the model's rows are updated before this view refreshes.
        buildTable();
        if (document_) {
            // `playedChanged` is left out because the header shows the playing tracks and not the
            // played ones.
            for (auto signal : {&SetDocument::tracksChanged, &SetDocument::tempoChanged, &SetDocument::nowPlayingChanged,
                                &SetDocument::fileURLChanged})
                documentConnections_.push_back(connect(document_, signal, this, &TrackListView::refresh));
            documentConnections_.push_back(
                connect(document_, &SetDocument::selectionChanged, this, &TrackListView::revealSelection));
        }
    }
    refresh();
}

// Replaces the table along with its model, scroll memory and reveal helper. Without a document the
// old ones go and nothing takes their place.
void TrackListView::buildTable() {
    if (table_) {
        // The old table may be handling the event that changed the document: it goes later,
        // taking its model with it.
        table_->hide();
        // The pointers are cleared right away, so calls that arrive before the deletion do not
        // reach the old table.
        table_->deleteLater();
        table_ = nullptr;
        model_ = nullptr;
        scrollMemory_ = nullptr;
        reveal_ = nullptr;
    }
    if (!document_) return;
    // The table needs the model in its constructor, so the model starts without a parent and is
    // handed to the table afterwards, to be deleted with it.
    auto* model = new TrackListModel(document_);
    table_ = new TrackTable(*model, tablePage_);
    model->setParent(table_);
    model_ = model;
    table_->menu = [this](const std::set<Uuid>& ids) { return menu(ids); };
    table_->primaryAction = [this](const std::set<Uuid>& ids) { primaryAction(ids); };
    table_->focused = [this] {
        if (focus) focus(SetLibraryModel::BrowsePane::tracks);
    };
    tablePage_->layout()->addWidget(table_);
    scrollMemory_ = new ListScrollMemory(*table_, document_->fileURL());
    reveal_ = new SelectedRowReveal(*table_);
    // What was selected when the set was shown counts as revealed already.
    reveal_->update(document_->selection(), std::nullopt, int(document_->tracks().size()));
    // A view already on screen gets no show event for its new table, so the scroll position is
    // restored from here.
    if (isVisible()) installScrollMemory();
}

// Rewrites the header from the document and picks the page. It can be called at any time, as it
// keeps nothing from the last call.
void TrackListView::refresh() {
    const bool hasTracks = document_ && !document_->tracks().empty();
    // The placeholder stands for a set without tracks; with no set at all the table page stays,
    // without a table.
    pages_->setCurrentWidget(hasTracks || !document_ ? tablePage_ : placeholder_);
    loadButton_->setVisible(document_ && !isLoaded_);
    if (!document_) {
        name_->clear();
        summary_->clear();
        curve_->hide();
        refreshHeader();
        return;
    }
    // Drops the part after the last dot: "A.B.ext" becomes "A.B".
    name_->setText(QString::fromStdString(document_->fileURL().lastPathComponent()).section(QLatin1Char('.'), 0, -2));
    // A name without a dot, or with just a leading one, leaves nothing above and is shown in full.
    if (name_->text().isEmpty()) name_->setText(QString::fromStdString(document_->fileURL().lastPathComponent()));
    summary_->setText(summary(*document_));
    auto values = energies(*document_);
    // Has to be worked out before the values are moved into the curve. The curve is hidden when no
    // track has an energy.
    const bool anyEnergy = std::any_of(values.begin(), values.end(), [](const auto& value) { return value.has_value(); });
    curve_->setVisible(anyEnergy);
    curve_->setEnergies(std::move(values), playedCount(*document_));
    refreshHeader();
}

// Passes on the selection with its position; whether to scroll is decided by the helper, which
// remembers what it has revealed.
void TrackListView::revealSelection() {
    if (!document_ || !reveal_) return;
    reveal_->update(document_->selection(), selectedIndex(*document_), int(document_->tracks().size()));
}

void TrackListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    installScrollMemory();
}

// Runs on the next pass of the event loop, when the view has its size. The table may have been
// replaced or hidden by then, so guarded pointers are captured and visibility is checked again.
void TrackListView::installScrollMemory() {
    // Once the table is on screen and laid out, it goes back to where the set was left.
    QTimer::singleShot(0, this, [table = QPointer<TrackTable>(table_), memory = QPointer<ListScrollMemory>(scrollMemory_)] {
        if (!table || !memory || !table->isVisible()) return;
        // Lays the rows out now, since the scroll range needed for a position depends on them.
        table->doItemsLayout();
        memory->install();
    });
}

QString TrackListView::summary(const SetDocument& document) {
    const std::vector<Track>& tracks = document.tracks();
    if (tracks.empty()) return tr("Empty set");
    const SetLayout& layout = document.layout();
    // A bar of four beats lasts 240 / BPM seconds: at 120 BPM that is 2 seconds, so 300 bars give
    // 600 seconds.
    QStringList parts{tr("%n tracks", nullptr, int(tracks.size())),
                      formatDuration(240 / layout.bpm * double(layout.totalBars()))};
    // The part about analysis is left out when nothing is pending.
    if (const std::int64_t pending = document.pendingCount(); pending > 0)
        parts.append(tr("analyzing %n…", nullptr, int(pending)));
    return parts.join(QStringLiteral(" · "));
}

// The tagged energy goes before the detected one. A track with neither still adds an empty value,
// so the list keeps one place per track.
std::vector<std::optional<std::int64_t>> TrackListView::energies(const SetDocument& document) {
    std::vector<std::optional<std::int64_t>> values;
    for (const Track& track : document.tracks()) {
        if (track.tags.energy) values.push_back(track.tags.energy);
        else if (track.analysis) values.push_back(track.analysis->detectedEnergy);
        else values.push_back(std::nullopt);
    }
    return values;
}

// Searches from the end, so during a transition the later track counts: with the tracks at indexes
// 2 and 3 playing, the result is 4. Without a playing track it is 0.
std::int64_t TrackListView::playedCount(const SetDocument& document) {
    const std::vector<Track>& tracks = document.tracks();
    for (std::size_t i = tracks.size(); i-- > 0;)
        if (document.nowPlaying().count(tracks[i].id()) > 0) return std::int64_t(i) + 1;
    return 0;
}

// None unless exactly one track is selected and it is still in the set.
std::optional<int> TrackListView::selectedIndex(const SetDocument& document) {
    if (document.selection().size() != 1) return std::nullopt;
    const Uuid& id = *document.selection().begin();
    const std::vector<Track>& tracks = document.tracks();
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id() == id) return int(i);
    return std::nullopt;
}

// Builds the context menu for the given tracks, or returns null when there is nothing to act on.
// The actions copy the ids and hold a guarded pointer to the document, so they act on the tracks
// the menu was opened for and do nothing once the document is gone.
QMenu* TrackListView::menu(const std::set<Uuid>& ids) {
    if (ids.empty() || !document_) return nullptr;
    QPointer<SetDocument> document = document_;
    auto* made = new QMenu(this);
    const auto count = qlonglong(ids.size());
    if (ids.size() == 1) {
        // The menu is the context object of the connections, so they end with it.
        connect(made->addAction(tr("Move Playhead to Track Start")), &QAction::triggered, made, [document, ids] {
            if (document) document->seek(*ids.begin());
        });
        made->addSeparator();
    }
    connect(made->addAction(tr("Move to Start")), &QAction::triggered, made, [document, ids] {
        if (document) document->moveToStart(ids);
    });
    connect(made->addAction(tr("Move to End")), &QAction::triggered, made, [document, ids] {
        // No target position means the end of the set.
        if (document) document->move(ids, std::nullopt);
    });
    QMenu* order = made->addMenu(ids.size() == 1 ? tr("Order Set") : tr("Order %1 Tracks").arg(count));
    // One entry per criterion, so a new one appears here without a change to the menu.
    for (const SetOrder::Criterion criterion : SetOrder::allCriteria) {
        connect(order->addAction(SetOrderNames::title(criterion)), &QAction::triggered, made, [document, ids, criterion] {
            if (document) document->order(ids, criterion);
        });
    }
    made->addSeparator();
    QList<QUrl> files;
    // Walks the tracks rather than the ids, which gives the files in set order; the ids are sorted
    // by value.
    for (const Track& track : document_->tracks())
        if (ids.count(track.id()) > 0) files.append(QUrl::fromLocalFile(QString::fromStdString(track.entry.file.path())));
    QAction* reveal = made->addAction(tr("Show in File Manager"));
    reveal->setData(QVariant::fromValue(files));
    connect(reveal, &QAction::triggered, made, [files] { FileReveal::showItems(files); });
    made->addSeparator();
    QAction* remove = made->addAction(ids.size() == 1 ? tr("Remove Track") : tr("Remove %1 Tracks").arg(count));
    remove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    connect(remove, &QAction::triggered, made, [document, ids] {
        if (document) document->remove(ids);
    });
    return made;
}

// Acts on a single track. In the loaded set the document plays it; otherwise the callback receives
// the track with its entry in the layout.
void TrackListView::primaryAction(const std::set<Uuid>& ids) {
    if (ids.size() != 1 || !document_) return;
    const Uuid& id = *ids.begin();
    const std::vector<Track>& tracks = document_->tracks();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].id() != id) continue;
        if (isLoaded_) {
            document_->play(id);
            return;
        }
        const SetLayout layout = document_->layout();
        // Skipped when the layout has no entry for the track or no callback is set.
        if (playOrPreview && i < layout.entries.size()) playOrPreview(tracks[i], layout.entries[i]);
        return;
    }
}

// Imports into an empty set, where there is no position to drop at. The document is captured at
// the drop, so files that arrive later go to that set even if another is shown by then.
void TrackListView::dropOnPlaceholder(const QMimeData& data) {
    QPointer<SetDocument> document = document_;
    FileDrop::loadURLs(data, [document](const std::vector<QUrl>& urls) {
        const std::vector<FileUrl> files = FileDrop::localFiles(urls);
        if (document && !files.empty()) document->importItems(files, std::nullopt);
    });
}
