// The set player with its producer thread, on a device output driven by hand.
#include "PlayerFixtures.h"

#include "engine/OfflineDeviceOutput.h"
#include "engine/PhaseAlignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace PlayerFixtures;

namespace {

SetLayout twoTracks(double bpm = 120) {
    return SetLayout{bpm, {entry("a.wav", 0, 8, 120), entry("silent.wav", 8, 92, 120)}};
}

std::shared_ptr<ManualDevices> devices() {
    return std::make_shared<ManualDevices>(std::map<std::string, std::uint32_t>{{"speakers", 1}, {"phones", 2}}, 1);
}

std::unique_ptr<SetPlayer> makePlayer(std::shared_ptr<ManualDevices> d = devices(), const SetPlayer* following = nullptr) {
    auto sources = cacheOf({{"a.wav", constant(20, 0.5f)}, {"silent.wav", constant(1, 0)}});
    return std::make_unique<SetPlayer>(playback(), sources, false, following, nullptr, d);
}

// Plays the device's thread: one 512-frame buffer at a time, host time advancing with it.
struct Device {
    SetPlayer& player;
    double time = HostTime::now();
    std::vector<float> pull() {
        auto buffer = manual(player).pull(512, stamp(time));
        time += 512 / rate;
        return buffer.at(0);
    }
    // Pulls until `done`, sleeping a little so the producer keeps up; false after `seconds`.
    // (A pull from an empty ring plays silence without moving on, so on a busy machine the
    // number of buffers it takes to reach a place is not bounded; time is.)
    bool pullUntil(const std::function<bool()>& done, double seconds = 30) {
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            if (Fixtures::secondsSince(start) > seconds) return false;
            pull();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return true;
    }
};

}  // namespace

TEST(SetPlayer, NewPlayerReportsNothing) {
    auto player = makePlayer();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->isSounding());
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_FALSE(player->pendingMove());
    EXPECT_FALSE(player->heardBPM());
    EXPECT_FALSE(player->producedBPM());
    EXPECT_FALSE(player->takeOutputFailure());
    EXPECT_TRUE(player->output().running());
    EXPECT_EQ(player->output().placed(), 1u);
}

TEST(SetPlayer, CreationNeedsADefaultOutputUnlessOffline) {
    auto none = std::make_shared<ManualDevices>(std::map<std::string, std::uint32_t>{}, std::nullopt);
    EXPECT_TRUE(isOutputUnavailable([&] { makePlayer(none); }));
    SetPlayer offline(playback(), cacheOf({}), true, nullptr, nullptr, none);
    EXPECT_TRUE(offline.output().running());
    EXPECT_EQ(offline.output().placed(), 0u);
    EXPECT_NO_THROW(offline.play());
    EXPECT_TRUE(offline.isPlaying());
}

TEST(SetPlayer, SeekAndMoveTargetsAreBoundedAndShownAtOnce) {
    const double most = SetPlayer::maxTargetSeconds;
    struct Case {
        double seconds;
        double expected;
    } cases[] = {
        {-3, 0},
        {12.5, 12.5},
        {std::nan(""), 0},
        {1e300, most},
        {std::numeric_limits<double>::infinity(), most},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    auto player = makePlayer();
    // With a layout the producer carries each seek out to the same place, so the position shows
    // the target whether or not the producer has got to it yet (without one, a seek it took
    // would fall back to 0).
    player->load(twoTracks());
    ASSERT_TRUE(waitFor([&] { return player->heardBPM().has_value(); }));
    for (const Case& c : cases) {
        player->seek(c.seconds);
        EXPECT_DOUBLE_EQ(player->currentTime(), std::floor(c.expected * rate) / rate) << c.seconds;
        player->seek(1);
        player->moveTo(c.seconds);  // stopped: only seeks
        EXPECT_DOUBLE_EQ(player->currentTime(), std::floor(c.expected * rate) / rate) << c.seconds;
        EXPECT_FALSE(player->pendingMove());
    }
}

TEST(SetPlayer, PlaysPausesAndResumesWithTheNextFrame) {
    auto player = makePlayer();
    Device device{*player};
    player->load(twoTracks());
    ASSERT_TRUE(waitFor([&] { return player->heardBPM().has_value(); }));
    EXPECT_DOUBLE_EQ(*player->heardBPM(), 120);
    player->play();
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(device.pullUntil([&] { return player->isSounding(); }));
    ASSERT_TRUE(device.pullUntil([&] { return player->currentTime() > 0.5; }));
    // A position on the clock, heard at the buffers' times.
    ASSERT_TRUE(player->clock()->position());

    player->pause();
    EXPECT_FALSE(player->isPlaying());
    device.pull();
    const double paused = player->currentTime();
    EXPECT_FALSE(player->clock()->position());
    for (int k = 0; k < 5; ++k) device.pull();
    EXPECT_EQ(player->currentTime(), paused);

    player->play();
    ASSERT_TRUE(device.pullUntil([&] { return player->isSounding(); }));
    // The first buffer after the start takes the next unplayed frame.
    EXPECT_EQ(player->currentTime(), paused + 512 / rate);
}

TEST(SetPlayer, PendingMoveClearsWhenTheJumpIsHeard) {
    auto player = makePlayer();
    Device device{*player};
    player->load(twoTracks());
    player->play();
    ASSERT_TRUE(device.pullUntil([&] { return player->isSounding(); }));
    player->moveByBars(2);
    player->moveByBars(2);
    // The producer may take the first command before the second arrives (showing bar 3 for a
    // moment); both must add up before the bar line: from the first bar line not yet rendered
    // (bar 1), four bars on is bar 5 at 120 BPM.
    EXPECT_TRUE(waitFor([&] { return player->pendingMove() == 10.0; }));
    ASSERT_TRUE(player->pendingMove());
    EXPECT_DOUBLE_EQ(*player->pendingMove(), 10.0);
    ASSERT_TRUE(device.pullUntil([&] { return !player->pendingMove(); }));
    EXPECT_GE(player->currentTime(), 10.0);
    EXPECT_LT(player->currentTime(), 10.0 + 1024 / rate);
    device.pull();
    const auto position = player->clock()->position();
    ASSERT_TRUE(position);
    EXPECT_GE(position->beat, 20.0);
}

TEST(SetPlayer, MoveToWhilePlayingWaitsForTheBarLine) {
    auto player = makePlayer();
    Device device{*player};
    player->load(twoTracks());
    player->play();
    ASSERT_TRUE(device.pullUntil([&] { return player->isSounding(); }));
    player->moveTo(-7);  // a wild time goes to the start of the set
    EXPECT_EQ(player->pendingMove(), 0.0);
    EXPECT_TRUE(player->isSounding());
    ASSERT_TRUE(device.pullUntil([&] { return !player->pendingMove(); }));
    EXPECT_LT(player->currentTime(), 1024 / rate);
}

// The producer renders at the new tempo at once; it is heard once the buffered audio played.
TEST(SetPlayer, TempoChangeWhilePlayingShowsOnceReached) {
    auto player = makePlayer();
    Device device{*player};
    player->load(twoTracks());
    player->play();
    ASSERT_TRUE(device.pullUntil([&] { return player->isSounding(); }));
    ASSERT_TRUE(device.pullUntil([&] { return player->currentTime() > 0.2; }));
    // Let the producer fill the ring, so the change lands behind buffered audio.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = player->currentTime();
    EXPECT_EQ(player->producedBPM(), 120);
    player->load(twoTracks(126));
    ASSERT_TRUE(waitFor([&] { return player->producedBPM() == 126; })) << "the producer takes it at once";
    device.pull();
    EXPECT_DOUBLE_EQ(*player->heardBPM(), 120);  // the buffered audio plays out first
    ASSERT_TRUE(device.pullUntil([&] { return player->heardBPM() && std::fabs(*player->heardBPM() - 126) < 1e-9; }));
    EXPECT_TRUE(player->isSounding());
    // No flush: the position went on, re-based to the same musical place at the new tempo.
    EXPECT_GT(player->currentTime(), before * 120 / 126);
}

TEST(SetPlayer, MainPlayerPlayingNowhereStopsItsDeviceAndClock) {
    auto player = makePlayer();
    Device device{*player};
    player->load(twoTracks());
    player->play();
    ASSERT_TRUE(device.pullUntil([&] { return player->clock()->position().has_value(); }));
    player->setOutput(std::nullopt, 0);
    // Nothing renders any more: followers must not run on the last position (the anchor is
    // cleared right after the device stops).
    ASSERT_TRUE(waitFor([&] { return !player->output().running() && !player->clock()->position(); }));
    EXPECT_TRUE(player->isSounding());
    player->play();
    EXPECT_FALSE(player->output().running());
    EXPECT_FALSE(player->takeOutputFailure());

    player->setOutput("phones", 0);
    ASSERT_TRUE(waitFor([&] { return player->output().running(); }));
    EXPECT_EQ(player->output().placed(), 2u);
}

TEST(SetPlayer, DroppedPlayerLeavesItsClockWithoutPosition) {
    auto player = makePlayer();
    Device device{*player};
    player->load(twoTracks());
    player->play();
    ASSERT_TRUE(device.pullUntil([&] { return player->clock()->position().has_value(); }));
    const std::shared_ptr<PlayheadClock> followed = player->clock();  // as the MIDI clock holds it
    player.reset();
    EXPECT_FALSE(followed->position());
}

TEST(SetPlayer, MonitorStartsInBarPhaseWithTheMainPlayer) {
    auto d = devices();
    auto main = makePlayer(d);
    Device mainDevice{*main};
    main->load(twoTracks());
    main->play();
    ASSERT_TRUE(mainDevice.pullUntil([&] { return main->clock()->position().has_value(); }));

    auto monitor = makePlayer(d, main.get());
    monitor->keepToItsOutput();
    monitor->load(twoTracks());
    // play(from:) moves the start to the followed bar phase: the first time at or after the
    // asked one whose beat within the bar equals that of the followed player's first whole
    // beat at the earliest start (now plus the buffer).
    const auto followed = main->clock()->position();
    ASSERT_TRUE(followed);
    // The check needs the call to fall within one beat of the followed player; a busy machine
    // may straddle a beat now and then, so it tries again.
    double before = 0;
    for (int attempt = 0;; ++attempt) {
        before = std::ceil(followed->beatAt(HostTime::now() + playback().bufferSeconds));
        monitor->play(10.3);
        const double after = std::ceil(followed->beatAt(HostTime::now() + playback().bufferSeconds));
        if (before == after) break;
        ASSERT_LT(attempt, 5) << "a beat passed during every call";
        monitor->pause();
    }
    const double t = monitor->currentTime();
    EXPECT_GE(t, 10.3);
    EXPECT_LT(t, 10.3 + 2.0);  // within a bar
    const double monitorBeat = t * 2;
    EXPECT_NEAR(PhaseAlignment::phase(monitorBeat - before), 0.0, 1e-4);
}

TEST(SetPlayer, MoveWhileStartingRestartsFromThere) {
    auto player = makePlayer();
    Device device{*player};
    player->load(twoTracks());
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->heardBPM().has_value(); }));
    player->moveTo(5);  // not sounding yet: no bar-line move, a new start
    EXPECT_FALSE(player->pendingMove());
    EXPECT_EQ(player->currentTime(), 5.0);
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(device.pullUntil([&] { return player->isSounding(); }));
    EXPECT_GE(player->currentTime(), 5.0);
    EXPECT_LT(player->currentTime(), 5.0 + 1024 / rate);
}

TEST(SetPlayer, SeeksWhileTheDeviceRendersKeepThePositionWhole) {
    // The device thread keeps rendering while seeks flush the ring under it: each seek must
    // land on its target, never on a position left over from a render pass of the old ring.
    auto player = makePlayer();
    player->load(twoTracks());
    player->play();
    std::atomic<bool> done{false};
    std::thread deviceThread([&] {
        Device device{*player};
        while (!done) {
            device.pull();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int k = 0; k < 40; ++k) {
        const double target = 0.25 * (k % 13);
        player->seek(target);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double now = player->currentTime();
        EXPECT_GE(now, target) << k;
        EXPECT_LT(now, target + 0.5) << k;
    }
    done = true;
    deviceThread.join();
}

// The position of a playing set moves only through entries that can sound: one whose beat grid
// has not come yet (its analysis runs) or whose audio is not decoded yet holds the player where
// it is, not sounding, until it can. The first frame heard is then the one Play was pressed at.
TEST(SetPlayer, AStartWaitsUntilTheEntryAtThePlayheadCanSound) {
    auto player = makePlayer();
    Device device{*player};
    PlacedEntry first = entry("a.wav", 0, 8, 0);
    player->load(SetLayout{120, {first}});
    player->play();
    const auto pressed = std::chrono::steady_clock::now();
    while (Fixtures::secondsSince(pressed) < 0.3) {
        device.pull();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(player->isPlaying());
    EXPECT_FALSE(player->isSounding()) << "preparing, not playing silence";
    EXPECT_EQ(player->currentTime(), 0.0) << "the position stays where Play was pressed";

    first.grid = BeatGrid{120, 0, 0, 1};
    player->load(SetLayout{120, {first}});
    ASSERT_TRUE(device.pullUntil([&] { return player->isSounding(); }));
    EXPECT_LE(player->currentTime(), 512 / rate) << "the set starts at its start";
    const std::vector<float> heard = device.pull();
    EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.1f) << "and sounds";
}

TEST(SetPlayer, PlayingHoldsWhereAnEntryCannotSoundYet) {
    auto player = makePlayer();
    Device device{*player};
    const PlacedEntry first = entry("a.wav", 0, 2, 120);
    PlacedEntry second = entry("a.wav", 2, 6, 0);
    player->load(SetLayout{120, {first, second}});
    player->play();
    ASSERT_TRUE(device.pullUntil([&] { return player->currentTime() >= 3.9; }));
    const auto reached = std::chrono::steady_clock::now();
    while (Fixtures::secondsSince(reached) < 0.5) {
        device.pull();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LE(player->currentTime(), 4.0) << "held at the start of the entry without a grid";

    second.grid = BeatGrid{120, 0, 0, 1};
    player->load(SetLayout{120, {first, second}});
    ASSERT_TRUE(device.pullUntil([&] { return player->currentTime() > 4.5; })) << "goes on once it can sound";
}

// A file that cannot be decoded is told once (until the next layout) as soon as it is
// prefetched, and the position holds before it until a layout without it comes.
TEST(SetPlayer, AnUnreadableFileIsToldAndHeldBeforeUntilALayoutLeavesItOut) {
    auto player = makePlayer();
    Device device{*player};
    const PlacedEntry first = entry("a.wav", 0, 2, 120);
    const PlacedEntry gone = entry("gone.wav", 2, 2, 120);
    PlacedEntry third = entry("a.wav", 4, 2, 120);
    player->load(SetLayout{120, {first, gone, third}});
    player->play();
    std::vector<UnreadableFile> told;
    ASSERT_TRUE(device.pullUntil([&] {
        for (UnreadableFile& file : player->takeUnreadableFiles()) told.push_back(std::move(file));
        return player->currentTime() >= 3.9;
    }));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, gone.file);
    EXPECT_EQ(told[0].reason, "no such file");
    const auto reached = std::chrono::steady_clock::now();
    while (Fixtures::secondsSince(reached) < 0.3) device.pull();
    EXPECT_LE(player->currentTime(), 4.0) << "no silence on the clock for it";
    EXPECT_TRUE(player->takeUnreadableFiles().empty()) << "told once";

    third.startBar = 2;
    player->load(SetLayout{120, {first, third}});
    ASSERT_TRUE(device.pullUntil([&] { return player->currentTime() > 4.5; })) << "the set goes on";
    EXPECT_TRUE(player->takeUnreadableFiles().empty());
}
