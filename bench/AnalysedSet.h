#pragma once

// A set document of analysed six-minute tracks (120 to 127 BPM, no waveforms) in a private
// home, planned with the lows swapping only: the large set the application benchmarks act on.
// `adjust` adds what a benchmark draws besides (titles, sections, waveforms) to each track and
// its analysis, before the analysis is shared.
#include "app/document/DocumentPlayer.h"
#include "app/document/SetDocument.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"
#include "set/SetFile.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AnalysedSet {
    Fixtures::TempHome home;
    std::unique_ptr<SetDocument> document;

    explicit AnalysedSet(std::size_t count, const std::function<void(std::size_t, Track&, TrackAnalysis&)>& adjust = {}) {
        const std::filesystem::path file = home.path() / "bench.rvm";
        Files::writeAtomically(file, SetFile{}.encoded());
        SetDocument::Setup setup = SetDocument::Setup::standard();
        setup.mixSettings = nullptr;  // lows only; no shared preferences
        document = std::make_unique<SetDocument>(FileUrl::fromPath(file.string()), setup);
        std::vector<Track> tracks;
        for (std::size_t i = 0; i < count; ++i) {
            SetEntry entry;
            entry.id = Uuid::random();
            entry.file = FileUrl::fromPath("/music/" + std::to_string(i) + ".flac");
            Track track = Track::reading(entry);
            TrackAnalysis analysis;
            analysis.grid.bpm = 120 + static_cast<double>(i % 8);
            analysis.duration = 360;
            track.headerDuration = 360;
            track.status = Track::Status::ready();
            if (adjust) adjust(i, track, analysis);
            track.analysis = std::make_shared<const TrackAnalysis>(std::move(analysis));
            tracks.push_back(std::move(track));
        }
        document->setTracks(std::move(tracks));
    }
};

// A main player that plays on at the bar the benchmark moves it to; `sounding` says whether its
// output is heard (the decks draw their live state only then).
class MovingPlayer final : public DocumentPlayer {
public:
    double bar = 0;
    bool sounding = false;
    void send(const PlayerCommand&) override {}
    void setShow(const std::shared_ptr<const ShowTimeline>&) override {}
    bool isPlaying() const override { return true; }
    bool isSounding() const override { return sounding; }
    double currentBar() override { return bar; }
};
