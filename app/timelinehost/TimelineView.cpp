/*
 * Ties one canvas to whichever set document the window hands over. The constructor installs the
 * callbacks that don't depend on a document; `update` binds the others to the current document
 * again on every pass, then pushes the document's state into the canvas. Gestures travel back
 * through those callbacks as calls on the document, and a selection change returns to the canvas
 * through the `selectionChanged` connection without another `update`.
 */
#include "app/timelinehost/TimelineView.h"

#include "app/document/DeviceSettings.h"
#include "app/document/MIDIMappings.h"
#include "app/document/SetDocument.h"
#include "app/timeline/TimelineFocus.h"
#include "app/timelinehost/TimelineClips.h"

#include <QCoreApplication>

TimelineView::TimelineView(TimelineFocus& focus, QWidget* parent)
    : QWidget(parent), focus_(focus), canvas_(new TimelineCanvas(this)) {
    canvas_->setGeometry(rect());
    canvas_->setAccessibleName(QCoreApplication::translate("TimelineView", "Timeline"));
    MIDIMappings& mappings = MIDIMappings::shared();
    mappings.timeline = canvas_;
    mappings.focus = &focus_;
    // The view's own `hasMonitorOutput` is looked at on every call, so it may be set or replaced
    // after construction.
    canvas_->hasMonitorOutput = [this] {
        return hasMonitorOutput ? hasMonitorOutput() : DeviceSettings::shared().hasMonitorOutput();
    };
    installFocusCallbacks();
}

TimelineView::~TimelineView() = default;

void TimelineView::resizeEvent(QResizeEvent*) { canvas_->setGeometry(rect()); }

void TimelineView::update(Inputs inputs) {
    // `document_` is a `QPointer` and turns null when its document is destroyed, so a new document
    // always gets its own connection, even at the old one's address. Disconnecting a connection
    // that was never made does nothing.
    if (inputs.document != document_) {
        QObject::disconnect(selectionConnection_);
        document_ = inputs.document;
        // The canvas's selection follows the document's, whoever changed it.
        if (document_) {
            selectionConnection_ = connect(document_, &SetDocument::selectionChanged, canvas_, [this] {
                if (document_) canvas_->setSelectedIDs(document_->selection());
            });
        }
    }
    // Installed before any state is pushed, so that whatever the canvas asks for during the calls
    // below is answered by the new document, not the previous one.
    installDocumentCallbacks();
    // Turning following on jumps to the followed head at once (the canvas does it).
    canvas_->setFollowsPlayhead(inputs.followsPlayhead);
    canvas_->onFollowsPlayheadChange = std::move(inputs.setFollowsPlayhead);
    canvas_->restoredPosition = document_ ? document_->restoredTimeline() : std::nullopt;
    canvas_->setSharedClips(std::move(inputs.clips));
    canvas_->setSelectedIDs(document_ ? document_->selection() : TimelineCanvas::IDs{});
    // Compared for change, not size, and stored before fitting: handing over 3 in two updates
    // running fits once. It comes after the clips so that the fit covers the new ones.
    if (canvas_->fitRequest != inputs.fitRequest) {
        canvas_->fitRequest = inputs.fitRequest;
        canvas_->fitAll();
    }
}

// Replaces every callback bound to a document. Without a document they stay installed, and then
// ignore edits and answer queries with empty values.
void TimelineView::installDocumentCallbacks() {
    // Each callback holds the document weakly: a set closed under a running gesture is not
    // touched.
    const QPointer<SetDocument> document = document_;
    canvas_->onSelect = [document](const TimelineCanvas::IDs& ids) {
        if (document) document->setSelection(ids);
    };
    canvas_->onMove = [document](const TimelineCanvas::IDs& ids, std::optional<Uuid> before) {
        if (document) document->move(ids, before);
    };
    // A finished edit never continues an earlier one, hence the fixed false; `onLiveEdit` passes
    // on the canvas's own flag.
    canvas_->onEdit = [document](const ArrangementEdit& edit) {
        if (document) document->apply(edit, false);
    };
    canvas_->onLiveEdit = [document](const ArrangementEdit& edit, bool continuing) {
        if (document) document->apply(edit, continuing);
    };
    canvas_->onSplit = [document](const Uuid& id, std::int64_t bar) {
        if (document) document->split(id, bar);
    };
    canvas_->onPreview = [document](const Uuid& id) {
        if (document) document->previewTrack(id);
    };
    canvas_->onRemove = [document](const TimelineCanvas::IDs& ids) {
        if (document) document->remove(ids);
    };
    // Works out how the set would look under `edit` and returns the clips, without calling
    // `apply`.
    canvas_->arrange = [document](const ArrangementEdit& edit) {
        if (!document) return std::vector<TimelineClip>{};
        // An arrangement edit changes entries, never their order: the present tracks pair up.
        return TimelineClips::clips(document->layout(edit), document->tracks());
    };
    canvas_->onSeek = [document](double seconds) {
        if (!document) return;
        document->endPreview();
        document->seek(seconds);
    };
    // Without a player the head stands at bar 0, while the playing state still comes from the
    // document.
    canvas_->playhead = [document] {
        if (!document) return TimelineCanvas::Head{};
        const double bar = document->player() ? document->player()->currentBar() : 0;
        return TimelineCanvas::Head{bar, document->isPlaying()};
    };
    canvas_->monitorHead = [document]() -> std::optional<TimelineCanvas::Head> {
        if (!document) return std::nullopt;
        const std::optional<SetDocument::MonitorHead> head = document->monitorHead();
        if (!head) return std::nullopt;
        return TimelineCanvas::Head{head->bar, head->isPlaying};
    };
    canvas_->pendingHeads = [document] {
        if (!document) return TimelineCanvas::PendingHeads{};
        return TimelineCanvas::PendingHeads{document->pendingPlayheadBar(), document->pendingMonitorHeadBar()};
    };
    // Clears the position held by the document; otherwise the next `update` would hand the canvas
    // the same one again.
    canvas_->onRestorePosition = [document] {
        if (document) document->setRestoredTimeline(std::nullopt);
    };
    canvas_->onPositionChange = [document](const TimelinePosition& position) {
        if (document) document->setTimelinePosition(position);
    };
}

// Installed once, since these callbacks reach only `focus_`, a reference that stays the same for
// the view's whole life.
void TimelineView::installFocusCallbacks() {
    canvas_->onVisibleBarsChange = [this](const TimelineCanvas::BarRange& bars) {
        focus_.setVisibleBars({bars.lowerBound, bars.upperBound});
    };
    canvas_->onTouchTransition = [this](const Uuid& touched, std::optional<Uuid> incoming) {
        // A transition needs both its clips, so a touch without an incoming one clears the focus's
        // pair.
        if (incoming) {
            focus_.setTouchedTransition(TimelineFocus::TouchedTransition{touched, *incoming});
        } else {
            focus_.setTouchedTransition(std::nullopt);
        }
    };
}
