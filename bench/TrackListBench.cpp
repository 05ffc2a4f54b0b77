// A change of the browsed set reaches the track table as a model update and a repaint of the
// rows on screen; on a 500-track set both must stay well inside one frame.
#include "app/document/SetDocument.h"
#include "app/tracklist/TrackListModel.h"
#include "app/tracklist/TrackListView.h"
#include "app/tracklist/TrackTable.h"
#include "fixtures/Fixtures.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>

namespace {

// 500 analysed, tagged, rateable tracks cycling through three real analyses.
std::vector<Track> tracks(std::size_t count) {
    // Holds the rendered wavs only. Each one is analysed before the loop moves on, since get()
    // waits for the result, and the returned tracks name paths under /music, so nothing handed
    // back depends on this folder.
    Fixtures::TempDir dir;
    const AnalysisPipeline pipeline{AppConfig::current().analysis, std::nullopt};
    std::vector<std::shared_ptr<const TrackAnalysis>> analyses;
    for (const double bpm : {120.0, 124.0, 128.0}) {
        auto audio = Fixtures::concat(Fixtures::kickPattern(bpm, 32, 44100, 1, 0.2), Fixtures::silence(1, 44100, 1));
        const auto file = Fixtures::write(audio, Fixtures::Format::wav, dir.path(), "k" + std::to_string(int(bpm)));
        analyses.push_back(std::make_shared<const TrackAnalysis>(pipeline.analyze(FileUrl::fromPath(file.string()), false).get().analysis));
    }
    std::vector<Track> made;
    for (std::size_t i = 0; i < count; ++i) {
        SetEntry entry;
        entry.id = Uuid::random();
        entry.file = FileUrl::fromPath("/music/track" + std::to_string(i) + ".mp3");
        Track track = Track::reading(entry);
        track.tags.title = "Track " + std::to_string(i);
        track.tags.artist = "Artist " + std::to_string(i % 17);
        track.tags.genre = "House";
        track.tags.energy = std::int64_t(i % 10) + 1;
        track.tags.rating = std::int64_t(i % 4);
        // Tracks share the three analyses by pointer: 0, 3, 6 and so on take the 120 BPM one, 1,
        // 4, 7 the 124 BPM one.
        track.analysis = analyses[i % analyses.size()];
        track.status = Track::Status::ready();
        made.push_back(std::move(track));
    }
    return made;
}

void changeOnA500TrackSet(benchmark::State& state) {
    application();
    Fixtures::TempHome home;
    const auto file = home.path() / "bench.rvm";
    Files::writeAtomically(file, SetFile{}.encoded());
    SetDocument document(FileUrl::fromPath(file.string()));
    std::vector<Track> set = tracks(500);
    document.setTracks(set);
    // Declared after the document it points to, so the view is destroyed first.
    TrackListView view;
    view.resize(1200, 400);
    view.setDocument(&document, true);
    view.show();
    // Lets the pending show and layout events run, so the viewport has settled before the image
    // below copies its size.
    QCoreApplication::processEvents();
    TrackTable& table = *view.table();
    QImage canvas(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Steps of seven modulo 20 pick tracks 0, 7, 14, 1, 8 and so on. As 7 and 20 share no factor,
    // each of the first 20 changes once before one repeats.
    std::size_t step = 0;
    for (auto _ : state) {
        // One track's rating changes, as after a click on its stars.
        Track& changed = set[(step++ * 7) % 20];
        // Wraps from 3 to 0 and counts a missing rating as 0, so the new value differs from the
        // old on every pass.
        changed.tags.rating = (changed.tags.rating.value_or(0) + 1) % 4;
        document.setTracks(set);
        // Draws the viewport at once into the image, which puts the repaint inside the measured
        // time instead of leaving it to a later event.
        table.viewport()->render(&canvas);
        benchmark::DoNotOptimize(canvas.bits());
    }
}

}  // namespace

BENCHMARK(changeOnA500TrackSet)->Unit(benchmark::kMillisecond);
