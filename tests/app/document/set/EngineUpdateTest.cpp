// What a set document sends its engine player when one analysis finishes, measured on the wire.

#include "DocumentFixture.h"
#include "app/document/EngineLink.h"
#include "app/document/EnginePlayer.h"
#include "app/document/ScriptedEngine.h"

#include <future>

namespace {

// A four-minute analysed track at 124 BPM: sections, a kick per bar, a small waveform.
TrackAnalysis fourMinutes() {
    TrackAnalysis analysis;
    analysis.duration = 240;
    analysis.grid = BeatGrid{124, 0.2, 0, 0.9};
    const std::int64_t bars = 124;
    analysis.sections = {{Phase::intro, 0, 16}, {Phase::groove, 16, 48}, {Phase::drop, 48, 80}, {Phase::breakdown, 80, 96},
                         {Phase::drop, 96, 112}, {Phase::outro, 112, bars}};
    analysis.kickPresence.assign(std::size_t(bars), 1.0f);
    analysis.detectedEnergy = 6;
    analysis.waveform.pointsPerSecond = 1;
    analysis.waveform.low.assign(240, 100);
    analysis.waveform.mid.assign(240, 80);
    analysis.waveform.high.assign(240, 60);
    return analysis;
}

struct EngineUpdateFixture : DocumentFixture {
    // The wire size of the layout change and of the show change the document sends its engine
    // player when the analysis of the middle track of `count` finishes last.
    std::pair<std::size_t, std::size_t> lastAnalysisChange(int count) {
        std::vector<SetEntry> entries;
        for (int i = 0; i < count; ++i) entries.push_back(entry(FileUrl::fromPath("/music/track" + std::to_string(i) + ".flac")));
        const FileUrl held = entries[std::size_t(count / 2)].file;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();

        SetDocument::Setup made = setup();
        made.readTags = [](const FileUrl&) { return AnalysisPipeline::TagsAndDuration{TrackTags{}, 240}; };
        made.analyze = [held, released](const FileUrl& file, bool) {
            if (file == held) released.wait();
            return AnalysisPipeline::Outcome{fourMinutes(), false};
        };
        EngineLink::Setup linkSetup = EngineLink::Setup::standard();
        linkSetup.executable = RAVELMINT_ENGINE_STUB_PATH;
        const std::shared_ptr<EngineLink> link = EngineLink::make(linkSetup);
        ScriptedEngine engine(linkSetup.socketPath, ScriptedEngine::answering(ScriptedEngine::buildOf(linkSetup.executable)));
        EXPECT_NE(link->connected(), nullptr);

        SetFile file;
        file.entries = entries;
        SetDocument document(writeSet(file, "set" + std::to_string(count) + ".rvm"), made);
        document.setPlayer(DocumentPlayer::engine(std::make_shared<EnginePlayer>(Uuid::random(), link)));
        document.start();
        const auto until = [&](const std::function<bool()>& done) {
            return AppTest::processUntil(
                [&] {
                    clock.advance(0.2);  // the results' batches go out 0.1 s after their first
                    return done();
                },
                60);
        };
        EXPECT_TRUE(until([&] { return document.pendingCount() == 1; }));
        int rounds = 0;
        until([&] { return ++rounds > 20; });  // every batch applied and sent
        const std::size_t before = engine.requests().size();

        release.set_value();
        EXPECT_TRUE(until([&] { return document.pendingCount() == 0 && engine.requests().size() > before; }));
        EXPECT_TRUE(settle(document));
        const std::vector<EngineRequest> requests = engine.requests();
        std::size_t layoutChange = 0, showChange = 0, whole = 0;
        for (std::size_t i = before; i < requests.size(); ++i) {
            const std::size_t size = JsonCoding::write(Json(requests[i])).size();
            if (const auto* player = std::get_if<EngineRequest::Player>(&requests[i].value)) {
                if (std::holds_alternative<PlayerCommand::Update>(player->command.value)) layoutChange += size;
                if (std::holds_alternative<PlayerCommand::Load>(player->command.value)) whole += size;
            }
            if (std::holds_alternative<EngineRequest::ShowUpdate>(requests[i].value)) showChange += size;
            if (std::holds_alternative<EngineRequest::Show>(requests[i].value)) whole += size;
        }
        EXPECT_EQ(whole, 0u) << "nothing went whole";
        document.close();
        return {layoutChange, showChange};
    }
};

}  // namespace

// One finished analysis costs the engine a message of the entries it changed: the same on a
// set four times as long.
TEST_F(EngineUpdateFixture, OneAnalysisSendsAChangeWhoseSizeDoesNotGrowWithTheSet) {
    const auto [layout100, show100] = lastAnalysisChange(100);
    const auto [layout400, show400] = lastAnalysisChange(400);
    ASSERT_GT(layout100, 0u);
    ASSERT_GT(show100, 0u);
    EXPECT_LT(layout400, 8000u);
    EXPECT_LT(show400, 8000u);
    EXPECT_LE(layout400, layout100 + 64) << "a layout change of " << layout400 << " bytes on 400 tracks, " << layout100 << " on 100";
    EXPECT_LE(show400, show100 + 64) << "a show change of " << show400 << " bytes on 400 tracks, " << show100 << " on 100";
}
