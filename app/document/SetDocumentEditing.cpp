/*
 * Changes the track list and tempo of a set in undoable steps and keeps the player in line with
 * them. An edit hands a change function to performStep, which takes a snapshot, runs the change
 * and pushes the snapshot as an undo step; perform lets a continuing change join the step already
 * open under the same name. Undo and redo come back through restore, which brings back the
 * arrangement but keeps what is now known of tracks still present. openChange_ names the step that
 * may still be joined.
 */
#include "app/document/SetDocument.h"

#include "app/document/SetDocumentTexts.h"
#include "app/document/UsageRecorder.h"
#include "app/set/SetOrderNames.h"

#include <QCoreApplication>
#include <QUndoCommand>
#include <QUndoGroup>
#include <QUndoStack>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace {

using SetDocumentTexts::named;

// The tracks with the block at `positions` (ascending) moved before position `destination`
// of the list as it was, keeping their order; a destination past the end appends.
std::vector<Track> movingBlock(const std::vector<Track>& tracks, const std::set<std::size_t>& positions,
                               std::size_t destination) {
    std::vector<Track> block;
    std::vector<Track> rest;
    std::size_t before = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (positions.count(i)) {
            block.push_back(tracks[i]);
            if (i < destination) ++before;
        } else {
            rest.push_back(tracks[i]);
        }
    }
    // The destination counts positions in the full list, while rest lacks the block's tracks ahead
    // of that point, so these are subtracted. With A B C D, positions 0 and 2 and destination 3,
    // before is 2 and at is 1: rest B D becomes B A C D. For a destination past the end, before
    // covers the whole block and at equals the size of rest.
    const std::size_t at = std::min(destination, tracks.size()) - before;
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    return rest;
}

std::vector<Uuid> idsOf(const std::vector<Track>& tracks) {
    std::vector<Uuid> ids;
    ids.reserve(tracks.size());
    for (const Track& track : tracks) ids.push_back(track.id());
    return ids;
}

}  // namespace

// One undo step of a document: the arrangement before the change. Undoing and redoing swap it
// with the present arrangement, so each direction keeps what it replaced for the other.
class ArrangementStep final : public QUndoCommand {
public:
    ArrangementStep(SetDocument* document, SetDocument::Arrangement arrangement, const QString& name)
        : QUndoCommand(name), document_(document), kept_(std::move(arrangement)) {}

    void undo() override { exchange(); }
    void redo() override {
        // The stack redoes a step as it is pushed; the change is already in effect then.
        if (pushed_) return exchange();
        pushed_ = true;
    }

private:
    void exchange() {
        if (!document_) return;
        // The present must be captured before restore changes it, and kept_ may be overwritten
        // only once restore has read it.
        SetDocument::Arrangement present = document_->snapshot();
        document_->restore(kept_);
        kept_ = std::move(present);
    }

    // Turns null by itself when the document is destroyed; undo and redo then do nothing.
    QPointer<SetDocument> document_;
    SetDocument::Arrangement kept_;
    bool pushed_ = false;
};

QUndoStack* SetDocument::undoStack() const { return undoStack_; }

void SetDocument::setUndoGroup(QUndoGroup* group) {
    if (!undoStack_) return;
    // The stack leaves its former group before it joins the next. With a null group it joins none,
    // and registerUndo records nothing from then on.
    if (undoGroup_) undoGroup_->removeStack(undoStack_);
    undoGroup_ = group;
    if (group) group->addStack(undoStack_);
}

SetDocument::Arrangement SetDocument::snapshot() const { return {tracks_, tempo_, folder_}; }

void SetDocument::registerUndo(Arrangement before, const QString& name) {
    // Closed, or not yet handed to a window: the change stays without an undo step.
    if (!undoStack_ || !undoGroup_) return;
    // The stack takes ownership of the step and, as QUndoStack does on a push, drops the steps
    // that were undone before it.
    undoStack_->push(new ArrangementStep(this, std::move(before), name));
}

// Puts back the order, entries, tempo and folder of an arrangement. It pushes no undo step itself,
// since the calling ArrangementStep is that step.
void SetDocument::restore(const Arrangement& arrangement) {
    // A continuing change made after an undo must open a step of its own instead of joining one
    // that may have been undone.
    openChange_.reset();
    std::unordered_map<Uuid, const Track*> present;
    // The map points into tracks_, so it may be used only until setTracks replaces the list below.
    for (const Track& track : tracks_) present.emplace(track.id(), &track);
    setTempo(arrangement.tempo);
    if (arrangement.folder && folder_) {
        SetFolder folder = *arrangement.folder;
        // The ordered flag stays as it is now: undoing a track change does not undo that.
        folder.isOrdered = folder_->isOrdered;
        setFolder(std::move(folder));
    }
    std::vector<Track> restored;
    std::vector<Uuid> returning;
    restored.reserve(arrangement.tracks.size());
    for (const Track& old : arrangement.tracks) {
        const auto found = present.find(old.id());
        if (found == present.end()) {
            restored.push_back(old);
            // A track that was still pending when the snapshot was taken has no results to come
            // back with, so it is processed again once it is in the list.
            if (old.status.isPending()) returning.push_back(old.id());
        } else {
            Track track = *found->second;
            // Only the entry goes back in time. Status, tags and analysis stay as they are now, so
            // an analysis finished since the snapshot is not lost by undoing.
            track.entry = old.entry;
            restored.push_back(std::move(track));
        }
    }
    setTracks(std::move(restored));
    if (!returning.empty()) process(returning);
    fixAutomaticTempo();
    syncPlayer();
    syncFolder();
}

// Joins a run of continuing calls into one undo step. If the tempo goes from 120 to 121 to 122
// this way, only the first call takes a snapshot, and one undo returns to 120. A different name,
// or a call that is not continuing, starts a new step.
void SetDocument::perform(const QString& name, bool continuing, const std::function<void()>& change) {
    if (continuing && openChange_ == name) {
        change();
        syncPlayer();
        return;
    }
    performStep(name, change);
}

// Pushes a step even if the change alters nothing, so a caller that wants no empty step must check
// beforehand, as remove and order do.
void SetDocument::performStep(const QString& name, const std::function<void()>& change) {
    Arrangement before = snapshot();
    change();
    registerUndo(std::move(before), name);
    openChange_ = name;
    syncPlayer();
}

// Fills in a missing tempo from the median, without an undo step. It waits until no track is
// pending, because each further result could shift the median, and it leaves a tempo that is
// already set alone.
void SetDocument::fixAutomaticTempo() {
    if (tempo_ || pendingCount() > 0) return;
    if (const auto median = medianTempo()) setTempo(median);
}

std::vector<Track> SetDocument::applying(const ArrangementEdit& edit, std::vector<Track> tracks) {
    std::vector<SetEntry> entries;
    entries.reserve(tracks.size());
    for (const Track& track : tracks) entries.push_back(track.entry);
    edit.apply(entries);
    // Entries return to their tracks by index, so an edit must keep their number and order.
    for (std::size_t i = 0; i < tracks.size(); ++i) tracks[i].entry = std::move(entries[i]);
    return tracks;
}

void SetDocument::apply(const ArrangementEdit& edit, bool continuing) {
    perform(edit.name, continuing, [&] { setTracks(applying(edit, tracks_)); });
}

// Shows what an edit would lead to: it runs on a copy of the tracks, so the document and its undo
// steps stay untouched.
SetLayout SetDocument::layout(const ArrangementEdit& edit) const {
    return layout(applying(edit, tracks_), effectiveTempo());
}

void SetDocument::edit(const Uuid& id, const QString& name, const ArrangementEdit::Change& change) {
    ArrangementEdit single{name, {{id, change}}};
    apply(single, false);
}

// Ids that match no track are ignored, and if none match, no step is pushed.
void SetDocument::remove(const std::set<Uuid>& ids) {
    const bool any = std::any_of(tracks_.begin(), tracks_.end(), [&](const Track& t) { return ids.count(t.id()); });
    if (!any) return;
    performStep(ids.size() == 1 ? named("Remove Track") : named("Remove Tracks"), [&] {
        std::vector<Track> kept;
        std::vector<FileUrl> removedFiles;
        for (const Track& track : tracks_) {
            if (ids.count(track.id()))
                removedFiles.push_back(track.entry.file);
            else
                kept.push_back(track);
        }
        if (folder_) {
            std::vector<FileUrl> unused;
            for (const FileUrl& file : removedFiles) {
                // The parts of a split track share one file. Removing one part must not exclude
                // the file from the folder while another part is kept.
                const auto stillUsed = std::any_of(kept.begin(), kept.end(), [&](const Track& t) {
                    return t.entry.file.standardizedPath() == file.standardizedPath();
                });
                if (!stillUsed) unused.push_back(file);
            }
            SetFolder folder = *folder_;
            folder.exclude(unused);
            setFolder(std::move(folder));
        }
        setTracks(std::move(kept));
    });
}

void SetDocument::move(const std::set<Uuid>& ids, const std::optional<Uuid>& before) {
    std::set<std::size_t> block;
    for (std::size_t i = 0; i < tracks_.size(); ++i)
        if (ids.count(tracks_[i].id())) block.insert(i);
    if (block.empty()) return;
    // A block cannot be placed before one of its own tracks, so such a move does nothing.
    if (before && ids.count(*before)) return;
    // Stays at the end when no target is given or its track is no longer in the list.
    std::size_t destination = tracks_.size();
    if (before) {
        const auto target = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.id() == *before; });
        if (target != tracks_.end()) destination = static_cast<std::size_t>(target - tracks_.begin());
    }
    std::vector<Track> moved = movingBlock(tracks_, block, destination);
    if (idsOf(moved) == idsOf(tracks_)) return;
    performStep(named("Reorder"), [&] { setTracks(std::move(moved)); });
}

// Moves the block before the first track outside it: with A B C and ids A and C, that is B, giving
// A C B. If every track is in the block, move gets no target, finds the order unchanged and pushes
// no step.
void SetDocument::moveToStart(const std::set<Uuid>& ids) {
    const auto target = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return !ids.count(t.id()); });
    move(ids, target == tracks_.end() ? std::nullopt : std::optional<Uuid>(target->id()));
}

// Here toOffset counts in the list as it is before the move, and offsets past the end are dropped.
void SetDocument::move(const std::set<std::size_t>& fromOffsets, std::size_t toOffset) {
    std::set<std::size_t> block;
    for (const std::size_t offset : fromOffsets)
        if (offset < tracks_.size()) block.insert(offset);
    performStep(named("Reorder"), [&] { setTracks(movingBlock(tracks_, block, toOffset)); });
}

void SetDocument::order(const std::set<Uuid>& ids, SetOrder::Criterion criterion) {
    UsageRecorder::current().use("order");
    // A selection of one track or none has nothing to order within itself, so the whole set is
    // ordered instead.
    const bool whole = ids.size() <= 1;
    const auto isOrdered = [&](const Track& t) { return whole || ids.count(t.id()) > 0; };
    const auto first = std::find_if(tracks_.begin(), tracks_.end(), isOrdered);
    if (first == tracks_.end()) return;
    const auto firstIndex = static_cast<std::size_t>(first - tracks_.begin());

    // Consecutive ordered tracks of one file stay together: the parts of a split track.
    std::vector<std::vector<Track>> groups;
    std::vector<Track> others;
    for (const Track& track : tracks_) {
        if (!isOrdered(track)) {
            others.push_back(track);
            continue;
        }
        // Only ordered tracks are compared, so an unselected track lying between two parts of a
        // file does not separate them.
        if (!groups.empty() && groups.back().back().entry.file == track.entry.file)
            groups.back().push_back(track);
        else
            groups.push_back({track});
    }
    std::vector<SetOrder::Item> items;
    // Each group is judged by its first track alone, so the permutation below holds indexes of
    // groups, not of tracks.
    for (const auto& group : groups) items.push_back(group.front().orderItem());
    // The run follows on from the track heard before it: one that cannot sound is passed over.
    const std::optional<std::size_t> before = SetLayout::previousSounding(layout().entries, firstIndex);
    const std::optional<SetOrder::Item> previous = before ? std::optional(tracks_[*before].orderItem()) : std::nullopt;
    const std::vector<std::size_t> permutation =
        SetOrder::order(items, criterion, previous, setup_.config.ordering.peakPosition);

    std::vector<Track> run;
    for (const std::size_t g : permutation) run.insert(run.end(), groups[g].begin(), groups[g].end());
    // The untouched tracks before the first ordered one keep their places; the run follows.
    const std::size_t untouchedBefore = firstIndex;
    // No track before firstIndex is ordered, so the first firstIndex entries of others are exactly
    // those tracks. With A B C D E, B and D selected and D ranked first, others is A C E and the
    // result is A D B C E: the run gathers where its first track was.
    std::vector<Track> reordered(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(untouchedBefore));
    reordered.insert(reordered.end(), run.begin(), run.end());
    reordered.insert(reordered.end(), others.begin() + static_cast<std::ptrdiff_t>(untouchedBefore), others.end());
    if (idsOf(reordered) == idsOf(tracks_)) return;

    // A transition is made with the track heard before: it stays while that track does.
    const auto heardBefore = [this](const std::vector<Track>& tracks) {
        const SetLayout planned = layout(tracks, effectiveTempo());
        std::unordered_map<Uuid, std::optional<Uuid>> result;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const std::optional<std::size_t> from = SetLayout::previousSounding(planned.entries, i);
            result[tracks[i].id()] = from ? std::optional(tracks[*from].id()) : std::nullopt;
        }
        return result;
    };
    const auto predecessor = heardBefore(tracks_);
    const auto now = heardBefore(reordered);
    for (Track& track : reordered)
        if (predecessor.at(track.id()) != now.at(track.id())) track.entry.resetTransitionIn();
    performStep(SetOrderNames::actionName(criterion), [&] { setTracks(std::move(reordered)); });
}

void SetDocument::split(const Uuid& id, std::int64_t atBar) {
    const auto found = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.id() == id; });
    // Only analysed tracks have the bars a split is placed on.
    if (found == tracks_.end() || found->status.kind != Track::Status::Kind::ready) return;
    const auto index = found - tracks_.begin();
    Uuid secondId;
    performStep(named("Split Track"), [&] {
        std::vector<Track> tracks = tracks_;
        // The second part starts as a copy of the whole track, so it keeps the tags and analysis
        // and needs no processing.
        Track second = tracks[static_cast<std::size_t>(index)];
        second.entry = tracks[static_cast<std::size_t>(index)].entry.split(atBar);
        secondId = second.id();
        tracks.insert(tracks.begin() + index + 1, std::move(second));
        setTracks(std::move(tracks));
    });
    setSelection({secondId});
    UsageRecorder::current().use("split");
}

void SetDocument::insert(std::vector<Track> tracks, std::optional<std::int64_t> at) {
    if (tracks.empty()) return;
    // Taken now because the step moves the tracks out of the vector, while selection and
    // processing need the ids afterwards.
    const std::vector<Uuid> ids = idsOf(tracks);
    performStep(named("Import"), [&] {
        const auto size = static_cast<std::int64_t>(tracks_.size());
        // No position means the end, and others are brought into range: in a set of 4 tracks, -3
        // becomes 0 and 10 becomes 4.
        const std::int64_t index = std::clamp<std::int64_t>(at.value_or(size), 0, size);
        if (folder_) {
            std::vector<FileUrl> files;
            for (const Track& track : tracks) files.push_back(track.entry.file);
            SetFolder folder = *folder_;
            folder.include(files);
            setFolder(std::move(folder));
        }
        std::vector<Track> updated = tracks_;
        updated.insert(updated.begin() + index, std::make_move_iterator(tracks.begin()), std::make_move_iterator(tracks.end()));
        setTracks(std::move(updated));
    });
    setSelection(std::set<Uuid>(ids.begin(), ids.end()));
    // Follows the step, so that the tracks are in the document when their processing starts.
    process(ids);
    UsageRecorder::current().use("import");
}

void SetDocument::setTempo(double bpm, bool continuing) {
    if (!continuing) UsageRecorder::current().use("tempo");
    // The explicit optional selects the plain setter, not this method again. Values are held to 60
    // to 200, so 250 becomes 200.
    perform(named("Change Tempo"), continuing, [&] { setTempo(std::optional<double>(std::clamp(bpm, 60.0, 200.0))); });
}

// Sets the tempo to the median as a step of its own, never joined to a tempo change still open.
// Without a median, nothing happens.
void SetDocument::applyMedianTempo() {
    const auto median = medianTempo();
    if (!median) return;
    const double value = std::clamp(*median, 60.0, 200.0);
    UsageRecorder::current().use("tempo");
    performStep(named("Change Tempo"), [&] { setTempo(std::optional<double>(value)); });
}
