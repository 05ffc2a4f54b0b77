/*
 * Checks monitor mode and previews of a set document: which commands reach the monitor player, in
 * what order, and how the document's own state follows. A case usually notes the request count
 * with skip, acts on the document and compares what was sent after that. The fake engine plays
 * nothing, so positions and playing flags change only when a case reports them through restMainAt,
 * setMain or setMonitorState. The last case leaves the monitor aside and follows main playback
 * across a lost connection.
 */
#include "DevicesFixture.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The fixture's documents also run at 120 BPM, so a track bar and a set bar last equally long and
// either converts to seconds with this one factor.
constexpr double bar = 2;  // seconds of a bar at 120 BPM

// An analysed track of 128 bars at 120 BPM whose entry asks for cue bars 4 to 48.
Track searched(std::vector<Section> sections, const std::string& file = "/music/searched.wav") {
    SetEntry entry;
    entry.id = Uuid::random();
    entry.file = FileUrl::fromPath(file);
    entry.cueInBar = 4;
    entry.cueOutBar = 48;
    Track track = Track::reading(entry);
    TrackAnalysis analysis;
    // 256 seconds. The kick list below holds 128 values to match, one for each bar.
    analysis.duration = 128 * bar;
    analysis.grid = BeatGrid{120, 0, 0, 1};
    analysis.sections = std::move(sections);
    analysis.kickPresence.assign(128, 1.0f);
    track.analysis = std::make_shared<const TrackAnalysis>(analysis);
    track.headerDuration = analysis.duration;
    // The track is marked ready by hand, as no analysis runs on it; the file need not exist.
    track.status = Track::Status::ready();
    return track;
}

// A set of three 40 s tracks (20 bars each) on the fake engine with the quad sink as the
// monitor output; the main player rests at bar 12.3.
struct Monitor : DevicesFixture {
    std::unique_ptr<SetDocument> document;
    // Number of requests already recorded when skip was last called. Until a case calls skip it is
    // 0, so the helpers look at everything since the engine started.
    std::size_t mark = 0;
    // Counts the change signals, so that a signal sent without a real change is noticed too.
    int modeSignals = 0;

    void SetUp() override {
        startEngine();
        // The settings are made here, because makeDocument would otherwise make them itself,
        // without a monitor output.
        makeSettings().setMonitorOutput("ravelmint_quad");
        ASSERT_TRUE(settings->hasMonitorOutput());
        document = makeDocument(3);
        QObject::connect(document.get(), &SetDocument::monitorModeChanged, [this] { ++modeSignals; });
    }

    void restMainAt(double barValue) {
        // The player and the connection must exist first, since setMain waits until the link's
        // connection holds the reported state. A failed assertion leaves only this helper, not the
        // case.
        ASSERT_NE(document->ensurePlayer(), nullptr);
        setMain(false, false, barValue * bar, 120);
    }
    void skip() { mark = engine->requests().size(); }
    // The commands sent to player `id` since the mark.
    std::vector<PlayerCommand> sentTo(const Uuid& id) {
        std::vector<PlayerCommand> commands;
        for (const auto& player : onlyRequests<EngineRequest::Player>(requestsFrom(mark)))
            if (player.id == id) commands.push_back(player.command);
        return commands;
    }
    std::vector<PlayerCommand> toMonitor() { return sentTo(monitorID); }
    PlayerCommand levels(bool listening) const {
        // Asks the settings for the gains, so the cases check when levels are sent and whether the
        // monitor is heard, not how the gains are computed.
        const auto [own, reference] = settings->monitorGains(listening);
        return PlayerCommand{PlayerCommand::SetLevels{own, reference}};
    }
    bool listening() { return !settings->listening().players().empty(); }
    // Whether any player was made or commanded since the mark (the settings' own sync
    // requests aside).
    bool playersTouched() {
        for (const std::string& kind : kindsOf(requestsFrom(mark)))
            if (kind == "createMain" || kind == "createMonitor" || kind == "player") return true;
        return false;
    }
    // Gives the set's track `index` an analysis, keeping its id.
    Uuid analyse(std::size_t index) {
        auto tracks = document->tracks();
        Track track = searched({});
        // Putting the old entry back keeps the id but also drops the cue bars 4 and 48 that
        // searched() asked for. The track now lasts 256 seconds instead of 40, so the set's layout
        // changes as well.
        track.entry = tracks.at(index).entry;
        tracks.at(index) = track;
        document->setTracks(tracks);
        return track.id();
    }
};

const QString noOutput = QStringLiteral("Choose a monitor output in Settings to preview the set.");

}  // namespace

TEST_F(Monitor, WithoutAMonitorOutputMonitorModeAndPreviewsOnlySetTheMessage) {
    // Takes away the output that SetUp chose.
    settings->setMonitorOutput(std::nullopt);
    const Uuid setTrack = analyse(1);
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"monitor mode", [&] { document->setMonitorMode(true); }},
        {"searched track", [&] { document->preview(searched({{Phase::drop, 16, 24}})); }},
        {"set track", [&] { document->previewTrack(setTrack); }},
        {"transition", [&] { document->previewTransition(setTrack); }},
    };
    for (const auto& [name, action] : actions) {
        // Clears the previous message, so each action has to set its own.
        document->clearPlaybackError();
        action();
        EXPECT_EQ(document->playbackError(), noOutput) << name;
        EXPECT_FALSE(document->monitorMode()) << name;
        EXPECT_EQ(document->preview(), std::nullopt) << name;
    }
    EXPECT_FALSE(playersTouched()) << "no player was made";
    EXPECT_EQ(modeSignals, 0);
    EXPECT_EQ(usage->count("monitor") + usage->count("preview"), 0);
}

TEST_F(Monitor, TheFirstActivationCuesTheMonitorAtTheBarAfterThePlayheadAndLaterOnesLeaveIt) {
    restMainAt(12.3);
    skip();
    document->setMonitorMode(true);
    EXPECT_EQ(kindsOf(requestsFrom(mark)).front(), "createMonitor");
    // The order keeps the monitor silent until it is ready: it gets its output and closed levels,
    // then the set and the position, and is opened last. The playhead rests at bar 12.3, so the
    // next bar is 13 and the seek goes to 26 seconds.
    EXPECT_EQ(toMonitor(), (std::vector<PlayerCommand>{{PlayerCommand::SetOutput{"ravelmint_quad", 0}},
                                                       levels(false),
                                                       {PlayerCommand::Load{document->layout()}},
                                                       {PlayerCommand::Seek{13 * bar}},
                                                       levels(true)}));
    EXPECT_TRUE(document->monitorMode());
    EXPECT_TRUE(listening());
    EXPECT_EQ(usage->count("monitor"), 1);

    skip();
    document->setMonitorMode(true);
    EXPECT_TRUE(requestsFrom(mark).empty()) << "already on";
    EXPECT_EQ(usage->count("monitor"), 1);

    document->setMonitorMode(false);
    // Turning the mode off pauses the player and then closes its levels; the player itself stays.
    EXPECT_EQ(toMonitor(), (std::vector<PlayerCommand>{{PlayerCommand::Pause{}}, levels(false)}));
    EXPECT_FALSE(document->monitorMode());
    EXPECT_FALSE(listening());
    EXPECT_NE(document->monitor(), nullptr) << "kept for the next time";
    skip();
    document->setMonitorMode(false);
    EXPECT_TRUE(requestsFrom(mark).empty()) << "already off";

    restMainAt(20.1);
    skip();
    document->setMonitorMode(true);
    // Cueing again would seek to bar 21, or 42 seconds. Only the levels are sent, so the monitor
    // keeps its place.
    EXPECT_EQ(toMonitor(), (std::vector<PlayerCommand>{levels(true)})) << "the kept monitor is not moved";
    EXPECT_EQ(usage->count("monitor"), 2);
    // On, off and on again. The two calls that changed nothing gave no signal.
    EXPECT_EQ(modeSignals, 3);
}

TEST_F(Monitor, ACreateReplyOtherThanCreatedMakesNoMonitor) {
    struct Case {
        EngineReply::Outcome outcome;
        QString message;
    };
    // The first reply is a failure, whose own message is shown. The second is a success of the
    // wrong kind, which carries no player id and gets a general message.
    for (const Case& c : {Case{{EngineReply::Outcome::Failed{EngineFailure(EngineFailure::Case::noMainPlayer)}},
                               QStringLiteral("There is no main player to follow.")},
                          Case{{EngineReply::Outcome::Done{}}, QStringLiteral("The audio engine did not make the monitor player.")}}) {
        {
            // The fake engine's handler reads the outcome under this same lock.
            std::lock_guard guard(stateLock);
            monitorOutcome = c.outcome;
        }
        document->setMonitorMode(true);
        EXPECT_EQ(document->playbackError(), c.message);
        EXPECT_FALSE(document->monitorMode());
        EXPECT_EQ(document->monitor(), nullptr);
    }
    EXPECT_EQ(usage->count("monitor"), 0);
}

TEST_F(Monitor, ASearchedTrackPreviewsFromItsFirstDropElseGrooveElseCueIn) {
    struct Case {
        const char* name;
        std::vector<Section> sections;
        double fromBar;  // track bar
    };
    // The range runs from bar 4 up to, but not including, bar 48. A drop at 48 or at 0 is
    // therefore outside and the groove at 8 is taken; with neither section the preview starts at
    // the cue in, bar 4.
    const std::vector<Case> cases = {
        {"drop and groove in the cue range", {{Phase::groove, 8, 16}, {Phase::drop, 40, 48}}, 40},
        {"drop at the cue out", {{Phase::groove, 8, 16}, {Phase::drop, 48, 56}}, 8},
        {"drop before the cue in", {{Phase::drop, 0, 4}, {Phase::groove, 8, 16}}, 8},
        {"neither", {{Phase::intro, 0, 16}, {Phase::outro, 40, 48}}, 4},
    };
    for (const Case& c : cases) {
        const Track track = searched(c.sections);
        // The rounds share one monitor, so the starts of earlier rounds must be left out.
        skip();
        document->preview(track);
        ASSERT_FALSE(document->playbackError()) << c.name << ": " << document->playbackError()->toStdString();
        ASSERT_TRUE(document->previewLayout()) << c.name;
        const PlacedEntry& placed = document->previewLayout()->entries.at(0);
        // The start expected below counts from bar 4, so the placement must have kept the cue bars
        // asked for.
        ASSERT_EQ(placed.cueInBar, 4) << c.name;
        ASSERT_EQ(placed.cueOutBar, 48) << c.name;
        const auto starts = only<PlayerCommand::PlayFrom>(toMonitor());
        // Time in the preview layout starts at the cue in: a drop at track bar 40 gives (40 - 4) ×
        // 2 = 72 seconds, the groove at 8 gives 8 seconds, and the cue in gives 0.
        EXPECT_EQ(starts, (std::vector<PlayerCommand::PlayFrom>{{(c.fromBar - 4) * bar}})) << c.name;
    }
}

TEST_F(Monitor, APreviewTurnsMonitorModeOnWithoutCountingOrCueingIt) {
    restMainAt(12.3);
    const Track track = searched({{Phase::drop, 16, 24}});
    skip();
    document->preview(track);
    EXPECT_TRUE(document->monitorMode());
    EXPECT_EQ(modeSignals, 1);
    // Only a switch made by the user of monitor mode itself counts as "monitor"; here the preview
    // turned it on.
    EXPECT_EQ(usage->count("monitor"), 0);
    EXPECT_EQ(usage->count("preview"), 1);
    EXPECT_TRUE(listening());

    SetEntry entry;
    entry.id = track.id();
    entry.file = track.entry.file;
    entry.cueInBar = 4;
    entry.cueOutBar = 48;
    ASSERT_TRUE(document->preview());
    EXPECT_EQ(document->preview()->entry, entry) << "only the cue range of the placement is kept";
    const auto previewLayout = *document->previewLayout();
    const auto sent = toMonitor();
    EXPECT_TRUE(only<PlayerCommand::Seek>(sent).empty()) << "not cued at the main playhead";
    // Earlier commands set up the new monitor, so only the last four are compared: stop, load the
    // preview, open the levels, start. The drop at bar 16 lies 12 bars after the cue in, so
    // playback starts at 24 seconds.
    const std::vector<PlayerCommand> tail(sent.end() - 4, sent.end());
    EXPECT_EQ(tail, (std::vector<PlayerCommand>{{PlayerCommand::Pause{}},
                                                {PlayerCommand::Load{previewLayout}},
                                                levels(true),
                                                {PlayerCommand::PlayFrom{12 * bar}}}));
}

TEST_F(Monitor, AnUnanalysedTrackIsNotPreviewed) {
    Track titled = searched({});
    titled.analysis.reset();
    titled.tags.title = "Night Drive";
    Track untitled = searched({}, "/music/Deep Water.flac");
    untitled.analysis.reset();
    // The message uses the title from the tags, or else the file name without its extension.
    for (const auto& [track, name] : {std::pair{titled, "Night Drive"}, std::pair{untitled, "Deep Water"}}) {
        document->preview(track);
        EXPECT_EQ(document->playbackError(),
                  QStringLiteral("“%1” can be previewed once it is analyzed.").arg(QString::fromUtf8(name)));
        EXPECT_EQ(document->preview(), std::nullopt);
    }
    // No skip was called, so this covers every request since the engine started.
    EXPECT_FALSE(playersTouched()) << "the monitor is untouched";
    EXPECT_FALSE(document->monitorMode());
}

TEST_F(Monitor, AfterEndingAPreviewTheMonitorHoldsTheSetPausedAtTheBarAfterThePlayhead) {
    restMainAt(12.3);
    document->preview(searched({{Phase::drop, 16, 24}}));
    skip();
    document->endPreview();
    // No levels are sent, because the monitor stays audible. The playhead at 12.3 again gives bar
    // 13, and no start follows, so the set waits paused.
    EXPECT_EQ(toMonitor(), (std::vector<PlayerCommand>{{PlayerCommand::Pause{}},
                                                       {PlayerCommand::Load{document->layout()}},
                                                       {PlayerCommand::Seek{13 * bar}}}));
    EXPECT_EQ(document->preview(), std::nullopt);
    EXPECT_TRUE(document->monitorMode());
    EXPECT_TRUE(listening());

    skip();
    document->endPreview();
    EXPECT_TRUE(requestsFrom(mark).empty()) << "no preview to end";

    // The transport now drives the monitor on the set.
    document->togglePlayback();
    // In monitor mode the play command goes to the monitor, and the main player receives nothing.
    EXPECT_EQ(only<PlayerCommand::PlayFrom>(toMonitor()).size(), 1u);
    EXPECT_TRUE(sentTo(mainID).empty());
}

TEST_F(Monitor, ASetTrackPreviewsFromItsCueIn) {
    const Uuid id = analyse(1);
    skip();
    document->previewTrack(Uuid::random());
    EXPECT_FALSE(playersTouched()) << "an unknown id does nothing";
    document->previewTrack(id);
    // 0 is the start of the preview layout, which is the track's cue in.
    EXPECT_EQ(only<PlayerCommand::PlayFrom>(toMonitor()), (std::vector<PlayerCommand::PlayFrom>{{0}}));
    ASSERT_TRUE(document->preview());
    EXPECT_EQ(document->preview()->id(), id);
}

TEST_F(Monitor, ATransitionPreviewJumpsOnAPlayingMonitorAndStartsAStoppedOne) {
    // A copy owned by the case, so the reference to its entries stays valid while previews come
    // and go.
    const SetLayout planned = document->layout();
    const auto& entries = planned.entries;
    ASSERT_EQ(entries.size(), 3u);
    const Uuid into = entries[1].id;
    const double start = double(entries[1].startBar) * bar;
    document->preview(searched({{Phase::drop, 16, 24}}));

    skip();
    document->previewTransition(into);
    EXPECT_EQ(document->preview(), std::nullopt);
    // The engine has not reported the monitor as playing, so it counts as stopped and is started
    // at the bar where the second entry begins. The track preview ends with this.
    EXPECT_EQ(only<PlayerCommand::PlayFrom>(toMonitor()), (std::vector<PlayerCommand::PlayFrom>{{start}}));

    // Now the monitor is reported as playing, so the same call must jump with a move instead of
    // starting it again.
    setMonitorState(true, true, 3 * bar, 120);
    skip();
    document->previewTransition(into);
    const auto sent = toMonitor();
    EXPECT_TRUE(only<PlayerCommand::PlayFrom>(sent).empty());
    EXPECT_EQ(only<PlayerCommand::MoveTo>(sent), (std::vector<PlayerCommand::MoveTo>{{start}}));
    // One track preview and two transition previews.
    EXPECT_EQ(usage->count("preview"), 3);
}

TEST_F(Monitor, TheMonitorHeadFollowsTheMonitorOnlyInMonitorModeWithoutAPreview) {
    EXPECT_EQ(document->monitorHead(), std::nullopt);
    document->setMonitorMode(true);
    // Resting at 12 seconds, which is bar 6, with a move pending to 20 seconds, which is bar 10.
    setMonitorState(false, false, 6 * bar, 120, 10 * bar);
    EXPECT_EQ(document->monitorHead(), (SetDocument::MonitorHead{6, false}));
    EXPECT_EQ(document->pendingMonitorHeadBar(), 10);
    EXPECT_EQ(document->transportTime(), 6 * bar);
    document->preview(searched({{Phase::drop, 16, 24}}));
    // While a preview is loaded the monitor's position belongs to the preview layout, not to the
    // set, so there is no head to show.
    EXPECT_EQ(document->monitorHead(), std::nullopt);
    EXPECT_EQ(document->pendingMonitorHeadBar(), std::nullopt);
}

TEST_F(Monitor, ALossEndsMonitorModeAndThePreviewWithoutAWordToTheEngine) {
    document->preview(searched({{Phase::drop, 16, 24}}));
    ASSERT_TRUE(document->monitorMode());
    skip();
    document->engineLost(std::nullopt);
    EXPECT_FALSE(document->monitorMode());
    // One signal when the preview turned the mode on, one when the loss turned it off.
    EXPECT_EQ(modeSignals, 2);
    EXPECT_EQ(document->preview(), std::nullopt);
    EXPECT_EQ(document->monitor(), nullptr);
    EXPECT_FALSE(listening()) << "the dropped monitor is no longer heard";
    // The lost engine gets no pause and no closing levels; the document only drops its own state.
    EXPECT_TRUE(requestsFrom(mark).empty());
    EXPECT_EQ(usage->counted, (std::vector<std::string>{"engine.lost"}));
}

TEST_F(DevicesFixture, ALostConnectionResumesOnANewConnectionOnceTheQueueEnds) {
    // One extra track whose tags are read only when the test says so, holding the queue.
    std::atomic<bool> release = false;
    // Must be set before makeDocument, which applies it while building the setup. The hook refers
    // to the flag declared above, which outlives the document.
    adjustSetup = [&](SetDocument::Setup& setup) {
        setup.readTags = [&release](const FileUrl&) {
            // Waits at most 2000 × 5 ms, about 10 seconds, so a failing case does not hang on the
            // queue.
            for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return AnalysisPipeline::TagsAndDuration{{}, 40};
        };
    };
    startEngine();
    auto document = makeDocument(8);
    SetDocument::routeEngineLoss(*link, document.get());
    ASSERT_NE(document->ensurePlayer(), nullptr);
    setMain(true, true, 30, 128);
    {
        std::lock_guard guard(stateLock);
        // The reported position of 30 seconds has to be carried forward by this age, to 32 seconds
        // at the moment of the loss.
        host = engineState.hostTime + 2;  // the last state is two seconds old at the loss
        engineState.main.reset();  // the new connection knows no player yet
    }
    auto tracks = document->tracks();
    // Puts one track back to unread and processes it, which keeps the queue busy. Recovery has to
    // wait until the flag lets the tags through.
    tracks.back().status = Track::Status::reading();
    document->setTracks(tracks);
    document->process({tracks.back().id()});

    const std::size_t mark = engine->requests().size();
    engine->dropConnections();
    ASSERT_TRUE(AppTest::processUntil([&] { return document->player() == nullptr; }));
    EXPECT_EQ(usage->counted, (std::vector<std::string>{"engine.lost"}));
    // Time spent waiting for the queue counts as well: half a second passes on the wall clock
    // before the recovery.
    wall += 0.5;
    release = true;
    // The second counter is the recovery, so both the loss and the restart are over here.
    ASSERT_TRUE(AppTest::processUntil([&] { return usage->counted.size() == 2; }));
    // (2 s + 30 s) / (240 / 128) ≈ bar 17.07, half a second later ≈ 17.3: bar 17.
    const auto after = requestsFrom(mark);
    // The elapsed time is turned into bars at the reported 128 BPM, while the start is given in
    // the set's time at 120 BPM: bar 17 × 2 seconds = 34 seconds.
    EXPECT_EQ(only<PlayerCommand::PlayFrom>(commandsIn(after)), (std::vector<PlayerCommand::PlayFrom>{{17 * 2.0}}));
    EXPECT_EQ(onlyRequests<EngineRequest::CreateMain>(after).size(), 1u);
    EXPECT_EQ(engine->connectionCount(), 2u) << "a new connection";
    EXPECT_EQ(usage->counted.back(), "playback.recovered");
    // The link belongs to the fixture and outlives the document, so the loss handler must go
    // before the document it points to is destroyed.
    link->onLost = nullptr;
}
