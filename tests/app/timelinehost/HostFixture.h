#pragma once

#include "app/document/set/DocumentFixture.h"
#include "app/document/set/ScriptedPlayer.h"
#include "app/timeline/TimelineFocus.h"
#include "app/timelinehost/TimelineClips.h"
#include "app/timelinehost/TimelineView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QUndoGroup>
#include <QUndoStack>

#include <memory>
#include <vector>

// The timeline host over a real set document: a started document in a window's undo group
// whose tracks the test sets (analysed, ready, at 120 bpm: 2-second bars), and the host
// updated as the main window updates it, at once whenever the tracks change.
//
// With the default three 32-bar tracks and 8-bar transitions (set bars 0–32, 24–56, 48–80) on
// an 800 × 200 view at 4 points per bar from time 0: clip 0 spans x 0 to 128 on lane 0 (y 32
// to 108, body from 52), clip 1 x 96 to 224 on lane 1 (y 116 to 192), clip 2 x 192 to 320 on
// lane 0; the ruler is y 0 to 24.
struct HostFixture : DocumentFixture {
    struct Spec {
        std::int64_t lengthBars = 32;
        std::int64_t overlapBars = 0;
    };

    QUndoGroup group;
    TimelineFocus focus;
    std::unique_ptr<SetDocument> document;
    std::unique_ptr<TimelineView> view;
    int fitRequest = 0;
    bool followsPlayhead = true;
    std::vector<bool> followWrites;
    int updates = 0;

    explicit HostFixture(const std::vector<Spec>& specs = {{32, 0}, {32, 8}, {32, 8}}) {
        document = std::make_unique<SetDocument>(writeSet(SetFile{}), setup());
        document->start();
        document->setUndoGroup(&group);
        document->setTempo(std::optional<double>(120));
        view = std::make_unique<TimelineView>(focus);
        view->hasMonitorOutput = [] { return true; };
        // Hidden widgets get their resize events when shown: the canvas is sized as a shown
        // host would size it.
        view->resize(800, 200);
        view->canvas()->resize(800, 200);
        QObject::connect(document.get(), &SetDocument::tracksChanged, view.get(), [this] { update(); });
        document->setTracks(tracks(specs));
    }

    // Tracks cued to their first `lengthBars` bars of twice as many analysed ones.
    static std::vector<Track> tracks(const std::vector<Spec>& specs) {
        std::vector<Track> result;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            SetEntry made = entry(FileUrl::fromPath("/music/track" + std::to_string(i) + ".flac"));
            made.cueInBar = 0;
            made.cueOutBar = specs[i].lengthBars;
            made.overlapBars = specs[i].overlapBars;
            made.fadeInBars = 0;
            made.fadeOutBars = 0;
            Track track = Track::reading(made);
            TrackAnalysis analysis;
            analysis.grid.bpm = 120;
            analysis.duration = static_cast<double>(specs[i].lengthBars) * 4;
            analysis.waveform.pointsPerSecond = 10;
            const auto points = static_cast<std::size_t>(analysis.duration * 10);
            analysis.waveform.low.assign(points, 200);
            analysis.waveform.mid.assign(points, 120);
            analysis.waveform.high.assign(points, 60);
            track.analysis = std::make_shared<const TrackAnalysis>(analysis);
            track.headerDuration = analysis.duration;
            track.status = Track::Status::ready();
            result.push_back(std::move(track));
        }
        return result;
    }

    // One update pass as the main window runs it.
    void update() {
        ++updates;
        TimelineView::Inputs inputs;
        inputs.document = document.get();
        inputs.clips = std::make_shared<const std::vector<TimelineClip>>(TimelineClips::clips(document->layout(), document->tracks()));
        inputs.fitRequest = fitRequest;
        inputs.followsPlayhead = followsPlayhead;
        inputs.setFollowsPlayhead = [this](bool follows) { followWrites.push_back(follows); };
        view->update(std::move(inputs));
    }

    // Makes track `index` one whose file could not be read: failed and not analysed, so the
    // planner gives it no length where the set goes on.
    void fail(std::size_t index) {
        std::vector<Track> tracks = document->tracks();
        tracks.at(index).analysis.reset();
        tracks.at(index).status = Track::Status::failed("The file could not be read.");
        document->setTracks(std::move(tracks));
    }

    TimelineCanvas& canvas() const { return *view->canvas(); }
    Uuid id(std::size_t index) const { return document->tracks().at(index).id(); }
    std::vector<Uuid> order() const {
        std::vector<Uuid> ids;
        for (const Track& track : document->tracks()) ids.push_back(track.id());
        return ids;
    }
    int steps() const { return document->undoStack()->count(); }
    QString lastStep() const { return document->undoStack()->text(document->undoStack()->count() - 1); }

    // The view as in the geometry above: 4 points per bar from time 0, where the user put it.
    void placeView(double pointsPerBar = 4, double origin = 0) {
        canvas().userHasNavigated = true;
        canvas().setPointsPerSecond(pointsPerBar / 2);
        canvas().setOrigin(origin);
    }

    // Mouse events at fractional view points of the canvas.
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(type, at, canvas().mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
        QCoreApplication::sendEvent(&canvas(), &event);
    }
    void press(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { send(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers); }
    void move(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { send(QEvent::MouseMove, at, Qt::LeftButton, modifiers); }
    void release(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        send(QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        press(at, modifiers);
        release(at, modifiers);
    }
    void drag(QPointF from, qreal dx, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        press(from, modifiers);
        move(from + QPointF(dx, 0), modifiers);
        release(from + QPointF(dx, 0), modifiers);
    }
};
