#pragma once

#include "analysis/AudioFileScanner.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

// What an import could not take, said in the window so that an import that finds nothing
// does not look like one still at work: each given item that yielded no track (a playlist or
// library whose tracks are all missing or not audio, that names none, that could not be read,
// or that is of a format or in an encoding Ravelmint does not read, a folder without audio, a
// file that is gone or is not audio), each playlist that yielded some of its tracks but left
// others out, and each playlist or library that broke off partway, whose tracks before the
// break are taken. A plain value; its texts are translated (main thread).
struct ImportReport {
    struct Item {
        FileUrl url;
        AudioFileScanner::ItemScan::Kind kind = AudioFileScanner::ItemScan::Kind::missing;
        std::size_t taken = 0;  // tracks it gave
        std::size_t leftOut = 0;  // a playlist's entries that are missing or not audio
        // What kept a playlist from being read whole, and its encoding when that was why.
        PlaylistReader::Reading::Failure failure = PlaylistReader::Reading::Failure::none;
        std::string encoding;

        bool operator==(const Item&) const = default;
    };
    std::vector<Item> items;  // in the order given, only those that left something out
    std::size_t taken = 0;    // the tracks the whole import found

    bool operator==(const ImportReport&) const = default;

    // The report of an import's scan; none when it left nothing out.
    static std::optional<ImportReport> of(const std::vector<AudioFileScanner::ItemScan>& scans);
    // This report and `other`'s in one, for imports that ran side by side: `other`'s items
    // after these, the tracks taken added up.
    void join(const ImportReport& other);

    // "Nothing to import" when the import found no track, else "Some tracks were left out".
    QString title() const;
    // One line an item ("“list.m3u”: 3 of its 12 tracks were left out", "“library.xml” could
    // be read only up to track 1180"), at most five, then "and N more"; after a playlist's
    // line, what makes a track be left out.
    QString message() const;
};
