/*
 * Turns the scans of an import into a report and the report into text. of() keeps only the items
 * that fell short, while its total counts the tracks of the whole import; title() depends on that
 * total, and message() words each kept item through line(). Reports of imports run side by side
 * can be joined before they are shown.
 */
#include "app/document/ImportReport.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace {

using Kind = AudioFileScanner::ItemScan::Kind;
using Failure = PlaylistReader::Reading::Failure;

QString reportText(const char* source) { return QCoreApplication::translate("ImportReport", source); }

// A name the file wrote, cut to what a line can show.
QString shortened(const std::string& text) {
    // The ellipsis counts towards the limit: a name of 70 UTF-16 units becomes its first 63 and
    // the ellipsis.
    constexpr qsizetype longest = 64;
    const QString whole = QString::fromStdString(text);
    return whole.size() <= longest ? whole : whole.left(longest - 1) + QChar(0x2026);
}

// The line of one item, its name in quotes.
QString line(const ImportReport::Item& item) {
    const QString name = QString::fromStdString(item.url.lastPathComponent());
    // The entries read from a playlist, whether taken or not: 9 taken and 3 left out make 12.
    const std::size_t named = item.taken + item.leftOut;
    switch (item.kind) {
    case Kind::missing: return reportText("“%1” was not found").arg(name);
    case Kind::other: return reportText("“%1” is neither an audio file nor a playlist").arg(name);
    case Kind::folder: return reportText("“%1” holds no audio files").arg(name);
    case Kind::audioFile: break;
    case Kind::playlist:
        switch (item.failure) {
        case Failure::unreadable: return reportText("“%1” could not be read").arg(name);
        case Failure::otherFormat: return reportText("“%1” is in a format Ravelmint does not read").arg(name);
        case Failure::unknownEncoding:
            return reportText("“%1” is written in “%2”, an encoding Ravelmint does not know").arg(name, shortened(item.encoding));
        case Failure::damaged:
            // Damage before the first entry leaves no track number to give, so it reads like an
            // unreadable file.
            if (named == 0) return reportText("“%1” could not be read").arg(name);
            if (item.leftOut == 0) return reportText("“%1” could be read only up to track %2").arg(name).arg(named);
            if (item.leftOut == 1)
                return reportText("“%1” could be read only up to track %2, and 1 of those tracks was left out")
                    .arg(name)
                    .arg(named);
            return reportText("“%1” could be read only up to track %2, and %3 of those tracks were left out")
                .arg(name)
                .arg(named)
                .arg(item.leftOut);
        // Only a playlist read whole gets past this switch, to the wordings by count below.
        case Failure::none: break;
        }
        // The order matters, as each test relies on those before it. With 0 taken and 4 left out
        // the line says all 4 were; with 9 and 3 it falls through to the last, 3 of 12.
        if (named == 0) return reportText("“%1” names no tracks").arg(name);
        // The one track must be a left-out one, since of() drops a playlist that gave its only
        // track without a failure.
        if (named == 1) return reportText("“%1”: its only track was left out").arg(name);
        if (item.taken == 0) return reportText("“%1”: all %2 of its tracks were left out").arg(name).arg(named);
        if (item.leftOut == 1) return reportText("“%1”: 1 of its %2 tracks was left out").arg(name).arg(named);
        return reportText("“%1”: %2 of its %3 tracks were left out").arg(name).arg(item.leftOut).arg(named);
    }
    return name;
}

// As many lines as the duplicates question lists names.
constexpr std::size_t shownLines = 5;

}  // namespace

std::optional<ImportReport> ImportReport::of(const std::vector<AudioFileScanner::ItemScan>& scans) {
    ImportReport report;
    for (const AudioFileScanner::ItemScan& scan : scans) {
        report.taken += scan.files.size();
        const std::size_t leftOut = scan.missing + scan.notAudio;
        // A playlist that broke off is kept even when it left nothing out: 1180 tracks taken and a
        // damaged end still make an item. The total above is raised before this skip, so items
        // without trouble count in it.
        if (!scan.files.empty() && leftOut == 0 && scan.failure == Failure::none) continue;
        report.items.push_back({scan.item, scan.kind, scan.files.size(), leftOut, scan.failure, scan.encoding});
    }
    if (report.items.empty()) return std::nullopt;
    return report;
}

void ImportReport::join(const ImportReport& other) {
    items.insert(items.end(), other.items.begin(), other.items.end());
    taken += other.taken;
}

QString ImportReport::title() const {
    return taken == 0 ? reportText("Nothing to import") : reportText("Some tracks were left out");
}

QString ImportReport::message() const {
    QStringList lines;
    for (std::size_t i = 0; i < items.size() && i < shownLines; ++i) lines.append(line(items[i]) + QLatin1Char('.'));
    // Seven items give five lines and then "and 2 more".
    if (items.size() > shownLines) lines.append(reportText("and %1 more").arg(items.size() - shownLines));
    // Looks at the items beyond the shown ones too, so the explanation can appear for a track that
    // only a hidden line would mention.
    const bool leftOutTracks = std::any_of(items.begin(), items.end(), [](const Item& item) { return item.leftOut > 0; });
    if (leftOutTracks)
        lines.append(reportText("A track is left out when its file is missing or is not MP3, WAV, AIFF, FLAC or M4A."));
    return lines.join(QLatin1Char('\n'));
}
