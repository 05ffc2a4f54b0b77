/*
 * Boils a track and its place in the set down to the texts and optionals that the delegate draws.
 * The constructor does this once and gets the tempo cell from `tempoCell`, while `partText` is
 * formatted only when asked for. An empty tempo or rating leaves its cell blank.
 */
#include "app/tracklist/TrackRow.h"

#include "app/widgets/FormatDuration.h"
#include "tags/TagWriter.h"

#include <QCoreApplication>

#include <cmath>

namespace {

QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

QString signedPercent(double value) { return QString::asprintf("%+.1f%%", value); }

}  // namespace

// In the body `part` names the parameter, which has already been moved from.
TrackRow::TrackRow(std::int64_t position, const Track& track, std::optional<std::pair<std::int64_t, std::int64_t>> part,
                   double setBPM, bool isPlaying, bool wasPlayed)
    : id(track.id()), file(track.entry.file), position(position), part(std::move(part)), isPlaying(isPlaying),
      wasPlayed(wasPlayed), title(QString::fromStdString(track.title())), artist(text(track.tags.artist)),
      genre(text(track.tags.genre)) {
    const auto& analysis = track.analysis;
    key = track.tags.key ? track.tags.key : (analysis ? analysis->detectedKey : std::nullopt);
    energy = track.tags.energy ? track.tags.energy : (analysis ? analysis->detectedEnergy : std::nullopt);
    if (analysis) tempo = tempoCell(analysis->grid.bpm, setBPM);
    if (analysis) {
        time = formatDuration(analysis->duration);
    } else if (track.headerDuration) {
        time = formatDuration(*track.headerDuration);
    }
    // A file that can be rated but has no rating gets 0, drawn as three outlined stars; an absent
    // rating draws nothing and ignores clicks.
    if (TagWriter::canRate(track.entry.file)) rating = track.tags.rating.value_or(0);
    switch (track.status.kind) {
    case Track::Status::Kind::reading:
    case Track::Status::Kind::analyzing:
        status = {Symbol::hourglass, QCoreApplication::translate("TrackRow", "Analyzing…")};
        break;
    case Track::Status::Kind::failed: status = {Symbol::warning, QString::fromStdString(track.status.message)}; break;
    case Track::Status::Kind::ready: break;
    }
}

// `bpm` is the divisor and must not be 0. A 120 track in a 126 set gives 5, so "+5.0%" without
// highlight; in a 128 set it gives 6.67 and is highlighted.
TrackRow::Tempo TrackRow::tempoCell(double bpm, double setBPM) {
    const double stretch = (setBPM / bpm - 1) * 100;
    Tempo cell;
    cell.highlighted = std::abs(stretch) > 6;
    // Anything smaller would print as zero at one decimal, so the cell omits it; `help` still
    // states it.
    cell.stretch = std::abs(stretch) < 0.05 ? QString() : signedPercent(stretch);
    cell.bpm = QString::asprintf("%.1f", bpm);
    cell.help = QCoreApplication::translate("TrackRow", "Stretched %1 to the set tempo").arg(signedPercent(stretch));
    return cell;
}

std::int64_t TrackRow::nextRating(std::int64_t rating) { return rating >= 3 ? 0 : rating + 1; }

QString TrackRow::partText() const {
    if (!part) return {};
    return QCoreApplication::translate("TrackRow", "bars %1–%2").arg(part->first).arg(part->second);
}
