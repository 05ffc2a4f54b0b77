/*
 * Shows the controls of one transition, or a count and a reset button for several selected tracks,
 * by replacing its widgets instead of updating them. Signals from the focus and the document lead
 * to `schedule`, which later compares a fresh `shownNow` with the snapshot in `shown_` and calls
 * `rebuild` only if they differ. `arrangement` wires the fields to edits of the document, whose
 * signals lead back to `schedule`. Document data that the strip displays must therefore be part of
 * `Shown`, or its changes can go unseen.
 */
#include "app/inspector/TransitionInspector.h"

#include "app/document/SetDocument.h"
#include "app/inspector/StepperArrows.h"
#include "app/inspector/SwapSelector.h"
#include "app/set/ArrangementEdit.h"
#include "app/timeline/TimelineFocus.h"
#include "app/widgets/FirstFitLayout.h"
#include "app/widgets/IconButton.h"
#include "app/widgets/KeyChip.h"
#include "app/widgets/Theme.h"
#include "set/SetLayout.h"
#include "config/AppConfig.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

QLabel* text(const QString& content, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Null when no track has the id. The result points into the document's own list, so use it at once
// and don't keep it across a change of the tracks; `shownNow` copies the track for that reason.
const Track* trackOf(const SetDocument& document, const Uuid& id) {
    const auto& tracks = document.tracks();
    const auto found = std::find_if(tracks.begin(), tracks.end(), [&](const Track& track) { return track.id() == id; });
    return found == tracks.end() ? nullptr : &*found;
}

// A key from the file's tags wins over the detected one. A track with neither, or not yet analysed
// and untagged, gives an empty result.
std::optional<CamelotKey> keyOf(const Track& track) {
    if (track.tags.key) return track.tags.key;
    return track.analysis ? track.analysis->detectedKey : std::nullopt;
}

// Passing the owner installs the layout on it, so call this once per widget.
QHBoxLayout* row(QWidget* owner, int spacing) {
    auto* made = new QHBoxLayout(owner);
    made->setContentsMargins(0, 0, 0, 0);
    made->setSpacing(spacing);
    return made;
}

// The track's name and, after a previous track, the keys and tempos of the transition.
QWidget* titleView(const Track& track, const Track* previous, QWidget* parent) {
    auto* title = new QWidget(parent);
    auto* lines = new QVBoxLayout(title);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    lines->addWidget(text(QString::fromStdString(track.title()), Theme::font(13, QFont::DemiBold), Theme::text, title));
    if (previous) {
        auto* line = new QWidget(title);
        auto* items = row(line, 5);
        const QFont font = Theme::font(10);
        items->addWidget(new SmallKeyChip(keyOf(*previous), line));
        items->addWidget(text(QStringLiteral("→"), font, Theme::tertiaryText, line));
        items->addWidget(new SmallKeyChip(keyOf(track), line));
        // Tempos need both analyses, while the key chips appear without them.
        if (previous->analysis && track.analysis) {
            const double from = previous->analysis->grid.bpm;
            const double to = track.analysis->grid.bpm;
            auto* tempos = text(QString::asprintf("%.1f → %.1f", from, to), font, Theme::secondaryText, line);
            tempos->setContentsMargins(4, 0, 0, 0);
            items->addWidget(tempos);
            // The sign is always printed, and the difference is taken before rounding: 124.04 to
            // 126.46 reads "124.0 → 126.5" and "+2.4 BPM".
            items->addWidget(text(QString::asprintf("%+.1f BPM", to - from), font, Theme::tertiaryText, line));
        }
        items->addStretch(1);
        lines->addWidget(line);
    }
    title->setMinimumWidth(180);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return title;
}

}  // namespace

TransitionInspector::TransitionInspector(TimelineFocus& focus, PreviewButtons previewButtons, QWidget* parent)
    : QWidget(parent), focus_(focus), previewButtons_(std::move(previewButtons)) {
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&focus_, &TimelineFocus::touchedTransitionChanged, this, [this] { schedule(); });
    connect(&focus_, &TimelineFocus::visibleBarsChanged, this, [this] { schedule(); });
    // Has to exist before `rebuild`, which adds the content through `layout()`.
    auto* strip = new QHBoxLayout(this);
    strip->setContentsMargins(16, 0, 12, 0);
    rebuild();
}

void TransitionInspector::setPreviewButtons(PreviewButtons previewButtons) {
    previewButtons_ = std::move(previewButtons);
    // Called directly, because the buttons are not part of `Shown` and `schedule` would find
    // nothing changed.
    rebuild();
}

void TransitionInspector::setDocument(SetDocument* document) {
    if (document == document_) return;
    // Without this the strip would keep reacting to the document it has left. Disconnecting an
    // empty connection, as on the first call, does nothing.
    for (auto& connection : connections_) disconnect(connection);
    document_ = document;
    if (document) {
        connections_[0] = connect(document, &SetDocument::tracksChanged, this, [this] { schedule(); });
        connections_[1] = connect(document, &SetDocument::tempoChanged, this, [this] { schedule(); });
        connections_[2] = connect(document, &SetDocument::selectionChanged, this, [this] { schedule(); });
    }
    // A null document ends up here too and leaves an empty strip.
    rebuild();
}

// Tracks are compared by the listed members only. A control that shows another property of a track
// needs that property added here, or the strip keeps the old value.
bool TransitionInspector::Shown::operator==(const Shown& other) const {
    const auto same = [](const std::optional<Track>& a, const std::optional<Track>& b) {
        // With one side missing, the two are the same only if both are.
        if (!a || !b) return !a && !b;
        return a->entry == b->entry && a->tags == b->tags && a->analysis == b->analysis && a->status == b->status &&
               a->headerDuration == b->headerDuration;
    };
    return placed == other.placed && previous == other.previous && same(track, other.track) &&
           same(previousTrack, other.previousTrack) && selection == other.selection;
}

// Collects what `rebuild` would show, with the same order of cases: the transition to edit if its
// track is found, otherwise a selection of two or more. Keep the two functions in step, since the
// comparison in `schedule` stands in for comparing widgets.
TransitionInspector::Shown TransitionInspector::shownNow() const {
    Shown shown;
    if (!document_) return shown;
    const SetLayout& layout = document_->layout();
    const auto index = focus_.transitionToEdit(layout, document_->selection());
    if (index) {
        if (const Track* track = trackOf(*document_, layout.entries[*index].id)) {
            shown.placed = layout.entries[*index];
            shown.track = *track;
            // Empty for an entry with no transition into it; `previous` then stays empty and only
            // the entry itself counts.
            if (const std::optional<std::size_t> from = SetLayout::transitionFrom(layout.entries, *index)) {
                shown.previous = layout.entries[*from];
                if (const Track* previous = trackOf(*document_, layout.entries[*from].id)) shown.previousTrack = *previous;
            }
            // Leaves `selection` empty, so a selection change that keeps the same transition does
            // not replace the controls.
            return shown;
        }
    }
    // Selections of zero or one track are left out, because the strip looks the same for both.
    if (document_->selection().size() >= 2) shown.selection = document_->selection();
    return shown;
}

void TransitionInspector::schedule() {
    // An edit made from a control of the strip reports its change while that control's event
    // is still running: the controls are replaced only after it. A change elsewhere in the set
    // (another track analysed, the view refitted) leaves the strip as it is.
    if (scheduled_) return;
    // Further signals before the timer fires return early, so a burst of them costs one
    // comparison.
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct `rebuild` in the meantime clears the flag, and this timer then has nothing left
        // to do.
        if (!scheduled_) return;
        if (shown_ && *shown_ == shownNow()) {
            scheduled_ = false;
            return;
        }
        rebuild();
    });
}

void TransitionInspector::rebuild() {
    // Cancels a pending check, as the strip is about to be current.
    scheduled_ = false;
    shown_ = shownNow();
    if (content_) {
        // The old content may hold the control whose event is still running, so it is deleted
        // later. Until then it is hidden, which keeps it from showing or taking space beside the
        // new content.
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    // These pointed into the old content. `resetButton_` must also be null for `makeResetButton`
    // to record the new one.
    editor_ = nullptr;
    selectionText_ = nullptr;
    resetButton_ = nullptr;
    layout()->addWidget(content_);
    auto* items = row(content_, 6);
    if (!document_) return;

    const SetLayout& layout = document_->layout();
    const auto& selection = document_->selection();
    const auto index = focus_.transitionToEdit(layout, selection);
    if (index && trackOf(*document_, layout.entries[*index].id)) {
        editor_ = new FirstFitLayout(content_);
        // From fullest to barest: the title is given up first, then the cue fields. Each call
        // builds its own set of widgets.
        editor_->addAlternative(arrangement(*index, true, true));
        editor_->addAlternative(arrangement(*index, false, true));
        editor_->addAlternative(arrangement(*index, false, false));
        items->addWidget(editor_);
        // Lay the strip out now, so that it shows the arrangement that fits at once.
        content_->setVisible(isVisible());
        // The outer layout goes first, as it gives `content_` the size within which the inner one
        // places the editor.
        this->layout()->activate();
        items->activate();
        return;
    }
    if (selection.size() >= 2) {
        selectionText_ = text(tr("%1 tracks selected").arg(selection.size()), font(), Theme::secondaryText, content_);
        items->addWidget(selectionText_);
        items->addStretch(1);
        resetButton_ = makeResetButton(selection, content_);
        items->addWidget(resetButton_);
        return;
    }
    items->addStretch(1);
}

// Builds one complete row of controls for the entry at `index`, which must be valid and have a
// track in the document; `rebuild` checks both. The handlers outlive this call, so they capture
// copies of the entries and a guarded document pointer, never references into the layout.
QWidget* TransitionInspector::arrangement(std::size_t index, bool withTitle, bool cues) {
    // Keeps the layout alive while `layout` and `previous` refer into it.
    const std::shared_ptr<const SetLayout> held = document_->sharedLayout();
    const SetLayout& layout = *held;
    const PlacedEntry placed = layout.entries[index];
    // The transition comes from the track heard before this one: a track that cannot sound
    // between them is passed over, and one that cannot sound has no transition of its own.
    const std::optional<std::size_t> from = SetLayout::transitionFrom(layout.entries, index);
    const PlacedEntry* previous = from ? &layout.entries[*from] : nullptr;
    const std::int64_t phrase = AppConfig::current().analysis.phraseBars;
    QPointer<SetDocument> document(document_);

    auto* made = new QWidget;
    auto* items = row(made, 6);
    if (withTitle) {
        const Track* previousTrack = previous ? trackOf(*document_, previous->id) : nullptr;
        items->addWidget(titleView(*trackOf(*document_, placed.id), previousTrack, made), 1);
    }
    auto field = [&](const QString& title, StepperArrows::Value value, const QString& help, StepperArrows::Set set) {
        auto* stepper = new CompactStepper(title, value, std::move(set), made);
        stepper->setToolTip(help);
        stepper->arrows().setAccessibleTitle(title, help);
        items->addWidget(stepper);
    };
    auto apply = [document](ArrangementEdit edit) {
        if (document) document->apply(edit, false);
    };
    // Makes a setter for one optional member of the entry: the outer call fixes the edit's name
    // and the member, the inner one receives the bar. Storing a value fills the optional, which
    // stays set until a reset empties it.
    auto edit = [document, id = placed.id](const QString& name, std::optional<std::int64_t> SetEntry::*member) {
        return [document, id, name, member](long long v) {
            if (document) document->edit(id, name, [member, v](SetEntry& entry) { entry.*member = v; });
        };
    };
    if (previous) {
        // The new transition has to start at least one bar after the previous track's own incoming
        // one ends. With its cue in at 0 and an overlap of 16, `lower` is 17. For a cue out at
        // 128, 136 bars and 16 bars of overlap here, the field shows 112 and allows 17 to 120. The
        // `max` below keeps the range from turning over on short tracks: 30 bars would give 14, so
        // it becomes 17 to 17.
        const std::int64_t lower = previous->cueInBar + previous->overlapBars + 1;
        field(tr("Mix in"),
              {previous->cueOutBar - placed.overlapBars, phrase, std::nullopt,
               {lower, std::max(lower, previous->barCount - placed.overlapBars)}},
              tr("Bar of the previous track where this one comes in. The transition keeps its length."),
              [apply, placed, prior = *previous](long long v) { apply(ArrangementEdit::mixIn(placed, prior, v)); });
        const auto lengths = placed.transitionLengths(*previous);
        field(tr("Length"), {placed.overlapBars, phrase, std::nullopt, {lengths.lower, lengths.upper}},
              tr("Bars both tracks play together. It grows or shrinks on both sides; neither track moves."),
              [apply, placed, prior = *previous](long long v) { apply(ArrangementEdit::resizeTransition(placed, prior, v)); });
        items->addWidget(new SwapSelector(*document_, placed, made));
        field(tr("Fade in"), {placed.fadeInBars, 1, 2, {0, placed.overlapBars}},
              tr("Bars this track takes to reach full volume, from the start of the transition."),
              edit(tr("Change Fade In"), &SetEntry::fadeInBars));
        // Stored on this entry although it shapes the previous track's end, because `edit` writes
        // to `placed.id`.
        field(tr("Fade out"), {placed.fadeOutBars, 1, 2, {0, placed.overlapBars}},
              tr("Bars the previous track takes to fade out, ending with the transition."),
              edit(tr("Change Fade Out"), &SetEntry::fadeOutBars));
    }
    if (cues) {
        // Without a previous track no transition fields stand to the left, so there is nothing to
        // divide.
        if (previous) {
            auto* divider = new QWidget(made);
            divider->setFixedSize(1, 18);
            divider->setAutoFillBackground(true);
            QPalette palette = divider->palette();
            palette.setColor(QPalette::Window, Theme::hairline);
            divider->setPalette(palette);
            items->addSpacing(6);
            items->addWidget(divider);
            items->addSpacing(6);
        }
        // Stays at least one bar before the cue out: 128 allows 0 to 127. The outer `max` turns
        // the -1 of a cue out at 0 into 0, and its explicit type is needed because the literal is
        // an `int`.
        field(tr("Cue in"), {placed.cueInBar, phrase, std::nullopt, {0, std::max<std::int64_t>(placed.cueOutBar - 1, 0)}},
              tr("Bar of the track where it starts to play"), edit(tr("Change Cue In"), &SetEntry::cueInBar));
        // The mirror of the cue in: with a cue in at 8 and 128 bars the range is 9 to 128. If the
        // cue in is at the last bar or beyond, both limits become the bar after it.
        field(tr("Cue out"),
              {placed.cueOutBar, phrase, std::nullopt, {placed.cueInBar + 1, std::max(placed.cueInBar + 1, placed.barCount)}},
              tr("Bar of the track where it stops playing"), edit(tr("Change Cue Out"), &SetEntry::cueOutBar));
    }
    items->addStretch(1);
    // Runs once per arrangement, three times in a rebuild, so the callback has to make new buttons
    // for the given parent on each call.
    if (previewButtons_)
        for (QWidget* button : previewButtons_(*document_, placed.id, made)) items->addWidget(button);
    items->addWidget(makeResetButton({placed.id}, made));
    return made;
}

IconButton* TransitionInspector::makeResetButton(const std::set<Uuid>& ids, QWidget* parent) {
    auto* button = new IconButton(tr("Reset Transition"), QStringLiteral("arrow.counterclockwise"), Theme::secondaryText, 28,
                                  [this, ids] { reset(ids); }, parent);
    button->setToolTip(tr("Back to the automatic, phrase-aligned transition"));
    // Only the first button after a rebuild is recorded; for a transition that is the one in the
    // fullest arrangement. `rebuild` clears the pointer beforehand.
    if (!resetButton_) resetButton_ = button;
    return button;
}

// Collects the changes for all given entries and applies them as one edit. Ids that are not in the
// layout are passed over.
void TransitionInspector::reset(const std::set<Uuid>& ids) {
    if (!document_) return;
    const SetLayout layout = document_->layout();
    ArrangementEdit edit;
    edit.name = ids.size() == 1 ? tr("Reset Transition") : tr("Reset Transitions");
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
        if (!ids.contains(layout.entries[i].id)) continue;
        // Starts from a default entry and carries over only the id and the file. A new member of
        // `SetEntry` that should survive a reset has to be copied here as well.
        edit.changes.push_back({layout.entries[i].id, [](SetEntry& entry) {
                                    SetEntry automatic;
                                    automatic.id = entry.id;
                                    automatic.file = entry.file;
                                    entry = automatic;
                                }});
        // The start of a transition follows from the previous track's cue out, so that is made
        // automatic too, while the rest of that entry stays. Resetting B after A gives B its
        // defaults and clears only A's cue out. If A is selected as well, the second change to it
        // has no further effect.
        if (const std::optional<std::size_t> from = SetLayout::transitionFrom(layout.entries, i))
            edit.changes.push_back({layout.entries[*from].id, [](SetEntry& entry) { entry.cueOutBar.reset(); }});
    }
    document_->apply(edit, false);
}

void TransitionInspector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel);
}
