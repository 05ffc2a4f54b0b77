// The context menu of a clip: split the track at a bar, preview it on the monitor output,
// show the tracks' files in the file manager, remove the tracks.
#include "app/timeline/TimelineCanvas.h"

#include "app/timeline/CanvasGeometry.h"
#include "app/widgets/FileReveal.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace {

using CanvasGeometry::within;

// The item's data when it holds a `T`.
template <class T>
std::optional<T> represented(const QAction* item) {
    // Compares the stored type exactly, because QVariant::value would otherwise convert or hand
    // back a default value that looks like real data.
    if (item == nullptr || item->data().metaType() != QMetaType::fromType<T>()) return std::nullopt;
    return item->data().value<T>();
}

}  // namespace

// Returns null during a gesture or when no sounding clip lies under the point. As a side effect it
// may change the selection, and the items are then built for the new selection. Each action
// carries its own data, which the handlers read back.
std::unique_ptr<QMenu> TimelineCanvas::menu(const QPointF& point, Qt::KeyboardModifiers modifiers) {
    if (gesture) return nullptr;
    const std::vector<TimelineClip>& shown = shownClips();
    // Searches from the back, so where clips overlap the later one wins, as in pressHit.
    const auto under =
        std::find_if(shown.rbegin(), shown.rend(), [&](const TimelineClip& c) { return c.placed.sounds() && within(rect(c), point); });
    if (under == shown.rend()) return nullptr;
    // A copy, so the clip stays valid even if changing the selection replaces the list it came
    // from.
    const TimelineClip clip = *under;
    const QRectF clipRect = rect(clip);
    // Opening the menu on a selected clip keeps a multiple selection; on another clip it selects
    // that one alone.
    if (selectedIDs_.count(clip.id()) == 0) select({clip.id()}, clip.id());

    auto result = std::make_unique<QMenu>(this);
    const bool single = selectedIDs_.size() == 1;
    if (single && clip.analysis) {
        // Points become bars of the track, not of the set. At 2 seconds per bar and 10 points per
        // second a bar is 20 points wide, so 200 points into a clip with cue-in 8 is bar 18.
        const double trackBar = (point.x() - clipRect.left()) / (clip.barDuration * pointsPerSecond_) + static_cast<double>(clip.placed.cueInBar);
        std::int64_t bar = std::llround(trackBar);
        if (modifiers.testFlag(Qt::ShiftModifier)) {
            // Shift snaps to the nearest phrase start, counted from the grid's offset. With offset
            // 2 and phrases of 8, bar 13 gives round(11 / 8) = 1, hence bar 10.
            const auto offset = static_cast<double>(clip.analysis->grid.phraseOffsetBars);
            const auto phrase = static_cast<double>(phraseBars_);
            bar = std::llround(std::round((trackBar - offset) / phrase) * phrase + offset);
        }
        const std::optional<PlacedEntry::BarRange> range = clip.placed.splitRange(clip.next ? &*clip.next : nullptr);
        // Clamps after snapping, so a permitted bar takes precedence over a phrase start. Without
        // a range the item still names the bar under the pointer, but is disabled and not
        // connected.
        if (range) bar = std::clamp(bar, range->lower, range->upper);
        QAction* split = result->addAction(tr("Split at Bar %1").arg(bar));
        split->setData(QVariant::fromValue(SplitTarget{clip.id(), bar}));
        split->setEnabled(range.has_value());
        if (range) connect(split, &QAction::triggered, this, [this, split] { splitFromMenu(split); });
        result->addSeparator();
    }
    if (single) {
        QAction* preview = result->addAction(tr("Preview Track"));
        preview->setData(QVariant::fromValue(clip.id()));
        preview->setEnabled(hasMonitorOutput());
        if (preview->isEnabled()) connect(preview, &QAction::triggered, this, [this, preview] { previewFromMenu(preview); });
    }
    QList<QUrl> files;
    // Walks the clips instead of the set of IDs, so the files come in clip order.
    for (const TimelineClip& c : clips()) {
        if (selectedIDs_.count(c.id()) > 0) files.push_back(QUrl::fromLocalFile(QString::fromStdString(c.placed.file.path())));
    }
    QAction* reveal = result->addAction(tr("Show in File Manager"));
    reveal->setData(QVariant::fromValue(files));
    connect(reveal, &QAction::triggered, this, [this, reveal] { showInFileManagerFromMenu(reveal); });
    result->addSeparator();

    const auto count = static_cast<qlonglong>(selectedIDs_.size());
    QAction* remove = result->addAction(count == 1 ? tr("Remove Track") : tr("Remove %1 Tracks").arg(count));
    remove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    // The action holds its own copy of the IDs, so it removes what was selected when the menu was
    // built.
    remove->setData(QVariant::fromValue(selectedIDs_));
    connect(remove, &QAction::triggered, this, [this, remove] { removeFromMenu(remove); });
    return result;
}

void TimelineCanvas::splitFromMenu(const QAction* item) {
    if (const std::optional<SplitTarget> target = represented<SplitTarget>(item)) onSplit(target->id, target->bar);
}

void TimelineCanvas::previewFromMenu(const QAction* item) {
    if (const std::optional<Uuid> id = represented<Uuid>(item)) onPreview(*id);
}

void TimelineCanvas::removeFromMenu(const QAction* item) {
    if (const std::optional<IDs> ids = represented<IDs>(item)) onRemove(*ids);
}

void TimelineCanvas::showInFileManagerFromMenu(const QAction* item) {
    const std::optional<QList<QUrl>> files = represented<QList<QUrl>>(item);
    if (!files) return;
    // When set, this callback takes the place of the file manager call.
    if (revealFiles) {
        revealFiles(*files);
    } else {
        FileReveal::showItems(*files);
    }
}

void TimelineCanvas::contextMenuEvent(QContextMenuEvent* event) {
    // The hit test uses widget coordinates, while exec needs global ones. The menu and its actions
    // live until the end of this function; exec blocks until the menu closes, so the handlers find
    // their action alive.
    const std::unique_ptr<QMenu> shownMenu = menu(event->pos(), event->modifiers());
    if (!shownMenu) return;
    event->accept();
    shownMenu->exec(event->globalPos());
}
