#pragma once

// A visuals controller without output in a private home, following the engine's feed while a
// long show plays: the visuals benchmarks' common ground.
#include "app/document/UserDefaults.h"
#include "app/visuals/VisualsController.h"
#include "config/AppConfig.h"
#include "fixtures/TempHome.h"
#include "service/FeedServer.h"
#include "OffscreenApplication.h"

#include <chrono>
#include <memory>
#include <thread>

// A two-hour set: 40 tracks of 96 bars at 124 BPM, each overlapping the next by 32 bars.
inline ShowTimeline twoHourShow() {
    std::vector<ShowTrack> tracks;
    for (int i = 0; i < 40; ++i) {
        const std::int64_t start = i * 64;
        tracks.emplace_back(Uuid::random(), "Track", std::nullopt, std::nullopt, std::nullopt, start, start + 96, start + 16,
                            std::vector<ShowSection>{}, std::vector<float>(96, 0.75f));
    }
    return ShowTimeline(124, 39 * 64 + 96, std::move(tracks));
}

// A controller without output in a private home, following a feed that plays mid-transition;
// its host clock moves a sixtieth of a second a frame.
struct PlayingController {
    Fixtures::TempHome home;
    UserDefaults defaults{QStringLiteral("bench.ravelmint.visuals")};
    FeedServer feed{(home.path() / "runtime" / "feed.sock").string(), AppConfig::current().engine};
    double now = 5000;
    std::unique_ptr<VisualsController> controller;

    PlayingController() {
        application();
        feed.start();
        FeedState state;
        state.isSounding = true;
        state.currentTime = 1234.5;
        state.hostTime = now;
        state.levels = FeedLevels{0.3f, 0.2f, 0.1f};
        feed.publish(FeedShow{std::make_shared<const ShowTimeline>(twoHourShow()), 1, {}}, state);
        VisualsController::Setup setup;
        setup.feedSocketPath = (home.path() / "runtime" / "feed.sock").string();
        setup.defaults = &defaults;
        setup.hostTime = [this] { return now; };
        setup.output = false;
        controller = std::make_unique<VisualsController>(std::move(setup));
        // The feed's first show and state reach the client's reader thread.
        for (int i = 0; i < 500 && !(controller->feed().client() && controller->feed().client()->state()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};
