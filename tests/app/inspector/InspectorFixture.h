/*
 * Builds a started set document and fills it with made-up tracks, so inspector tests need no
 * audio. A test describes its tracks as specs, which become entries with fixed cues and an
 * optional analysis, and then replace the document's tracks. The remaining helpers read ids and
 * undo steps back from that document.
 */
#pragma once

#include "app/document/set/DocumentFixture.h"

#include <QUndoGroup>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

// A started set document in a window's undo group whose tracks the test sets: 32-bar tracks
// cued to their first `lengthBars` bars, analysed (or not) at a given tempo.
struct InspectorFixture : DocumentFixture {
    struct Spec {
        std::int64_t lengthBars = 32;
        std::int64_t overlapBars = 0;
        std::optional<double> bpm = 120;  // absent: not analysed
    };

    // Declared before the document, which is given its address, so it is destroyed after the
    // document.
    QUndoGroup group;
    std::unique_ptr<SetDocument> document;

    InspectorFixture() {
        document = std::make_unique<SetDocument>(writeSet(SetFile{}), setup());
        document->start();
        document->setUndoGroup(&group);
    }

    static std::vector<Track> tracks(const std::vector<Spec>& specs) {
        std::vector<Track> result;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            SetEntry made = entry(FileUrl::fromPath("/music/track" + std::to_string(i) + ".flac"));
            made.cueInBar = 0;
            made.cueOutBar = specs[i].lengthBars;
            made.overlapBars = specs[i].overlapBars;
            Track track = Track::reading(made);
            track.headerDuration = 64 * 4;
            if (specs[i].bpm) {
                TrackAnalysis analysis;
                analysis.grid.bpm = *specs[i].bpm;
                // A bar of four beats lasts 240 / bpm seconds, so at 120 this is 64 × 2 = 128
                // seconds: 64 bars at any tempo.
                analysis.duration = 64 * 240 / *specs[i].bpm;
                track.analysis = std::make_shared<const TrackAnalysis>(analysis);
            }
            track.status = Track::Status::ready();
            result.push_back(std::move(track));
        }
        return result;
    }

    void setTracks(const std::vector<Spec>& specs) { document->setTracks(tracks(specs)); }

    Uuid id(std::size_t index) const { return document->tracks().at(index).id(); }
    int steps() const { return document->undoStack()->count(); }
    // Reads the top of the stack, even if that step has been undone. An empty stack gives an empty
    // text.
    QString lastStep() const { return document->undoStack()->text(document->undoStack()->count() - 1); }
};
