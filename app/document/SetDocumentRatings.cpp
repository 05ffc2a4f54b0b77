/*
 * Shows a new star rating at once and writes it to the file's tags in the background. A click
 * updates the tracks, then queues a write behind the previous one, so writes run in the order of
 * the clicks. Per file, the document keeps the number of waiting writes and the stars the file
 * holds, which is what a failed write falls back to. Failures end up in a single error message.
 */
#include "app/document/SetDocument.h"

#include "app/document/ForEachConcurrently.h"
#include "tags/TagWriter.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <filesystem>

namespace {

// The name a rating failure shows: the title tag, else the file name without extension.
QString ratedName(const Track& track) {
    if (track.tags.title && !track.tags.title->empty()) return QString::fromStdString(*track.tags.title);
    return QString::fromStdString(std::filesystem::path(track.entry.file.path()).stem().string());
}

QString ratingMessage(const std::exception_ptr& error) {
    // Rethrowing is how the type of a stored exception is found again.
    try {
        std::rethrow_exception(error);
    } catch (const TagWriter::Failure&) {
        return QCoreApplication::translate("SetDocument", "Its tags are laid out in a way Ravelmint doesn't write.");
    } catch (const std::exception& other) {
        return QString::fromStdString(other.what());
    } catch (...) {
        return QCoreApplication::translate("SetDocument", "Unknown error");
    }
}

// Both can be set: the tags may be written and a later step still fail. The stars then stay and
// the message appears.
struct RatingOutcome {
    bool tagsWritten = false;
    std::exception_ptr failure;
};

}  // namespace

void SetDocument::rate(const Uuid& id, std::int64_t stars) {
    const auto found = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.id() == id; });
    if (found == tracks_.end() || !TagWriter::canRate(found->entry.file)) return;
    const std::int64_t old = found->tags.rating.value_or(0);
    // An unrated track counts as 0 and larger values are cut, so 5 becomes 3.
    const std::int64_t wanted = std::clamp<std::int64_t>(stars, 0, 3);
    if (wanted == old) return;
    // Copied, because setRating below replaces the tracks and would leave the iterator dangling.
    const Track before = *found;
    // The first write of a run of writes to this file starts from what the track shows.
    RatingFile& state = ratingFiles_[before.entry.file];
    if (state.pending == 0) state.holds = old;
    ++state.pending;
    setRating(wanted, before.entry.file);
    auto predecessor = ratings_;
    ratings_ = std::make_shared<QCoro::Task<>>(
        ratingWrite(std::move(predecessor), wanted, before.entry.file, ratedName(before)));
}

QCoro::Task<> SetDocument::ratingWrite(std::shared_ptr<QCoro::Task<>> predecessor, std::int64_t stars, FileUrl file,
                                       QString name) {
    // Taken before the first wait, after which the document may be gone.
    QPointer<SetDocument> self(this);
    auto write = setup_.writeRating;
    if (predecessor) co_await *predecessor;
    auto writing = inBackground<RatingOutcome>([write, stars, file] {
        RatingOutcome outcome;
        try {
            write(stars, file, outcome.tagsWritten);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    });
    auto done = co_await writing;
    if (!self) co_return;
    // Without a value the background task itself failed, which counts as tags not written.
    const RatingOutcome outcome = done.value.value_or(RatingOutcome{false, done.failure});
    RatingFile& state = self->ratingFiles_[file];
    --state.pending;
    // If a file holds 1 and clicks ask for 2 and then 3, two failures bring back 1; if just the
    // second fails, 2 comes back.
    if (outcome.tagsWritten) state.holds = stars;
    // Only a failed tag write takes stars back, and only once no later click on this file
    // waits: they come back to what the file holds, not to what this click replaced.
    if (!outcome.tagsWritten && state.pending == 0) self->setRating(state.holds, file);
    // Erased after the last use of state, which refers into this map.
    if (state.pending == 0) self->ratingFiles_.erase(file);
    if (outcome.failure) {
        const QString message = QStringLiteral("\u201C") + name + QStringLiteral("\u201D: ") + ratingMessage(outcome.failure);
        if (self->ratingError_ != message) {
            self->ratingError_ = message;
            emit self->ratingErrorChanged();
        }
    }
}

void SetDocument::setRating(std::int64_t stars, const FileUrl& file) {
    std::vector<Track> changed = tracks_;
    bool any = false;
    for (Track& track : changed) {
        // Tracks sharing the file change together, in one update.
        if (track.entry.file != file || track.tags.rating == stars) continue;
        track.tags.rating = stars;
        any = true;
    }
    if (any) setTracks(std::move(changed));
}

void SetDocument::clearRatingError() {
    if (!ratingError_) return;
    ratingError_.reset();
    emit ratingErrorChanged();
}

void SetDocument::writeRating(std::int64_t stars, const FileUrl& file, const std::optional<AnalysisCache>& cache,
                              bool& tagsWritten) {
    tagsWritten = false;
    if (!cache) {
        TagWriter::setRating(stars, file);
        tagsWritten = true;
        return;
    }
    // The flag is set inside the callback, so an exception from the cache afterwards still reports
    // the tags as written.
    cache->keepingResults(file, [&] {
        TagWriter::setRating(stars, file);
        tagsWritten = true;
    });
}

QCoro::Task<> SetDocument::ratingsIdle() {
    QPointer<SetDocument> self(this);
    while (self) {
        auto last = self->ratings_;
        if (!last) co_return;
        co_await *last;
        // A click during the wait queues a newer write, so the loop goes on until the awaited one
        // is still the latest.
        if (!self || last == self->ratings_) co_return;
    }
}
