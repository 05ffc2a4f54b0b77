#pragma once

#include "app/document/set/DocumentFixture.h"
#include "app/tracklist/ListScrollMemory.h"
#include "app/tracklist/TrackListModel.h"
#include "app/tracklist/TrackListView.h"
#include "app/tracklist/TrackTable.h"

#include <QMimeData>

// Track lists over real set documents: started documents on set files in a private home,
// handed to an undo group, whose tracks the tests set directly (tags, analyses and statuses
// made up) or import from synthesized audio files.
struct TrackListFixture : DocumentFixture {
    QUndoGroup group;
    std::vector<std::unique_ptr<SetDocument>> documents;

    TrackListFixture() { ListScrollMemory::forgetAll(); }

    SetDocument& open(const std::string& name = "set.rvm") {
        documents.push_back(std::make_unique<SetDocument>(writeSet(SetFile{}, name), setup()));
        SetDocument& document = *documents.back();
        document.start();
        document.setUndoGroup(&group);
        return document;
    }

    // A ready track of a file in the home folder (not written unless the test writes it).
    Track track(const std::string& file, const std::string& title = {}) const {
        Track made = Track::reading(entry(FileUrl::fromPath(path(file).string())));
        if (!title.empty()) made.tags.title = title;
        made.status = Track::Status::ready();
        return made;
    }

    // A ready track with an analysis at `bpm` lasting `seconds`.
    Track analysed(const std::string& file, double bpm, double seconds, const std::string& title = {}) const {
        Track made = track(file, title);
        TrackAnalysis analysis;
        analysis.grid.bpm = bpm;
        analysis.duration = seconds;
        made.analysis = std::make_shared<const TrackAnalysis>(analysis);
        return made;
    }

    // `count` ready tracks "Track 1" … of files t1.mp3 …
    std::vector<Track> tracks(int count) const {
        std::vector<Track> made;
        for (int i = 1; i <= count; ++i) made.push_back(track("t" + std::to_string(i) + ".mp3", "Track " + std::to_string(i)));
        return made;
    }

    static std::vector<std::string> titles(const SetDocument& document) {
        std::vector<std::string> result;
        for (const Track& track : document.tracks()) result.push_back(track.title());
        return result;
    }

    static std::unique_ptr<QMimeData> urls(const QList<QUrl>& list) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(list);
        return data;
    }
};
