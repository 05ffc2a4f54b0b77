// The producer of a set player, stepped by hand over a real renderer; the test plays the
// render side by taking what the ring holds.
#include "PlayerFixtures.h"

#include "engine/Producer.h"
#include "engine/SharedState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace PlayerFixtures;

namespace {

constexpr double framesPerBar = 88200;  // 120 BPM

// One audible 8-bar track of a constant 0.5 and a silent track up to bar 100.
SetLayout layout(double bpm = 120, std::int64_t shiftBars = 0) {
    PlacedEntry audible = entry("a.wav", shiftBars, 8, 120);
    PlacedEntry silent = entry("silent.wav", 8 + shiftBars, 92, 120);
    // Fixed ids, so two layouts of the same set match.
    audible.id = Uuid::parse("11111111-1111-1111-1111-111111111111").value();
    silent.id = Uuid::parse("22222222-2222-2222-2222-222222222222").value();
    return SetLayout{bpm, {audible, silent}};
}

struct Rig {
    std::shared_ptr<SharedState> shared = std::make_shared<SharedState>(
        playback(), std::make_shared<PlayheadClock>(rate), std::make_shared<HeardAudio>(rate, 1024), std::nullopt, nullptr);
    Producer producer{shared, playback(), decodedCacheOf({{"a.wav", constant(40, 0.5f)}, {"silent.wav", constant(1, 0)}})};
    std::vector<float> tape;  // every frame taken from the ring, in ring order since the last flush

    void queue(SharedState::Command command) { shared->commands.push_back(std::move(command)); }
    void queueSeconds(double seconds) { queue({SharedState::Command::Seek{seconds}}); }

    // Takes everything buffered, as the render side would.
    void drain() {
        const std::int64_t r = shared->read.load(), w = shared->written.load();
        for (std::int64_t p = r; p < w; ++p) tape.push_back(shared->left[size_t(p % shared->capacity)]);
        shared->read = w;
        shared->consumed = w;
    }
    // Steps and drains until the renderer's production reaches ring position `count`.
    void produceUntil(std::int64_t count) {
        for (int guard = 0; shared->written.load() < count && guard < 10000; ++guard) {
            producer.step();
            drain();
        }
    }
};

// Seconds whose frame, truncated, is exactly `frame`.
double secondsOf(std::int64_t frame) { return (double(frame) + 0.5) / rate; }

}  // namespace

TEST(SetPlayerProducer, NextBarLineIsStrictlyAhead) {
    struct Case {
        std::int64_t position;
        double perBar;
        std::int64_t expected;
    } cases[] = {
        {0, 88200, 88200},
        {88199, 88200, 88200},
        {88200, 88200, 176400},  // standing on a bar line: the following one
        {1, 85354.8, 85355},
        {85355, 85354.8, 170710},
    };
    for (const Case& c : cases) EXPECT_EQ(Producer::nextBarLine(c.position, c.perBar), c.expected) << c.position;
}

TEST(SetPlayerProducer, CommandsBeforeTheFirstLayoutDoNothing) {
    struct Case {
        const char* name;
        bool seekFirst;
        std::int64_t expectedBase;
    } cases[] = {
        {"seek then layout", true, 0},
        {"layout then seek", false, 30 * 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.shared->requestedSeek = 30 * 44100;  // as the control side marks it
        if (c.seekFirst) rig.queueSeconds(30);
        rig.queue({SharedState::Command::Layout{layout()}});
        if (!c.seekFirst) rig.queueSeconds(30);
        rig.producer.step();
        EXPECT_EQ(rig.shared->baseFrame.load(), c.expectedBase);
        EXPECT_EQ(rig.shared->requestedSeek.load(), -1);  // carried out, or fallen back to the position
        EXPECT_EQ(rig.shared->written.load(), 1024);
        EXPECT_EQ(rig.shared->clock->framesPerBeat(), 22050);
    }
}

TEST(SetPlayerProducer, StartAskedBecomesStartingUnlessPausedMeanwhile) {
    Rig rig;
    rig.shared->transport = 1;
    rig.queue({SharedState::Command::Start{}});
    rig.producer.step();
    EXPECT_EQ(rig.shared->transport.load(), 2);
    rig.shared->transport = 0;  // a pause after the start was queued wins
    rig.queue({SharedState::Command::Start{}});
    rig.producer.step();
    EXPECT_EQ(rig.shared->transport.load(), 0);
}

TEST(SetPlayerProducer, MovesByBarsAddUpAndJumpAtTheBarLineWithFades) {
    Rig rig;
    rig.queue({SharedState::Command::Layout{layout()}});
    rig.shared->transport = 3;
    rig.produceUntil(80000);
    rig.queue({SharedState::Command::JumpBy{2}});
    rig.queue({SharedState::Command::JumpBy{2}});
    rig.producer.step();
    EXPECT_EQ(rig.shared->requestedJump.load(), 5 * 88200);
    rig.produceUntil(100000);

    ASSERT_EQ(rig.shared->jumpsWritten.load(), 1);
    EXPECT_EQ(rig.shared->jumps[0], (SharedState::Jump{88200, 5 * 88200 - 88200, 22050}));
    // The block before the bar line ends on it, fading out over 128 frames; the first block
    // after the jump fades in over 128 frames.
    const auto& tape = rig.tape;
    const std::int64_t line = 88200;
    EXPECT_EQ(tape[size_t(line - 1)], 0.0f);
    EXPECT_NEAR(tape[size_t(line - 1 - 64)], 0.5f * 64 / 128, 0.03f);
    EXPECT_NEAR(tape[size_t(line - 200)], 0.5f, 0.03f);
    // After the jump: what a renderer sent to bar 5 plays, faded in.
    SetRenderer fresh(layout(), cacheOf({{"a.wav", constant(40, 0.5f)}, {"silent.wav", constant(1, 0)}}), playback());
    fresh.seek(5 * 88200);
    std::vector<float> left(1024), right(1024);
    fresh.render(1024, left.data(), right.data());
    for (std::int64_t i = 0; i < 128; ++i) ASSERT_FLOAT_EQ(tape[size_t(line + i)], left[size_t(i)] * float(i) / 128) << i;
    for (std::int64_t i = 128; i < 1024; ++i) ASSERT_FLOAT_EQ(tape[size_t(line + i)], left[size_t(i)]) << i;
}

TEST(SetPlayerProducer, MovesByBarsStayWithinTheSet) {
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t bars;
        std::int64_t expectedBar;
    } cases[] = {
        {-100, 0}, {-1, 0}, {3, 4}, {98, 99}, {1000, 99}, {most, 99}, {least, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bars);
        Rig rig;
        rig.queue({SharedState::Command::Layout{layout()}});
        rig.queue({SharedState::Command::JumpBy{c.bars}});  // from the bar line of bar 1
        rig.producer.step();
        EXPECT_EQ(rig.shared->requestedJump.load(), c.expectedBar * 88200);
    }
}

TEST(SetPlayerProducer, MoveOnABarLineWaitsForTheNextOne) {
    Rig rig;
    rig.queue({SharedState::Command::Layout{layout()}});
    rig.queueSeconds(2);  // exactly bar 1
    rig.queue({SharedState::Command::JumpBy{1}});
    rig.producer.step();
    EXPECT_EQ(rig.shared->requestedJump.load(), 3 * 88200);
    rig.shared->transport = 3;
    rig.produceUntil(2 * 88200 - 88200 + 2000);
    ASSERT_EQ(rig.shared->jumpsWritten.load(), 1);
    EXPECT_EQ(rig.shared->jumps[0].count + rig.shared->baseFrame.load(), 2 * 88200);
}

TEST(SetPlayerProducer, CancelDropsAMoveOnlyBeforeItsBarLine) {
    struct Case {
        const char* name;
        bool atTrigger;
        bool happens;
    } cases[] = {{"before the bar line", false, false}, {"at the bar line", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.queue({SharedState::Command::Layout{layout()}});
        // 15500 frames before bar 1: the ring fills up exactly when production reaches it.
        rig.queueSeconds(secondsOf(88200 - 15500));
        rig.queue({SharedState::Command::JumpBy{2}});
        rig.producer.step();
        if (c.atTrigger)
            while (rig.producer.step()) {}
        EXPECT_EQ(rig.shared->written.load(), c.atTrigger ? 15500 : 1024);
        rig.queue({SharedState::Command::CancelJump{}});
        rig.producer.step();
        rig.drain();
        rig.produceUntil(20000);
        EXPECT_EQ(rig.shared->jumpsWritten.load(), c.happens ? 1 : 0);
        EXPECT_EQ(rig.shared->requestedJump.load(), c.happens ? 3 * 88200 : -1);
    }
}

TEST(SetPlayerProducer, AMoveAskedAfterWhatClearsMovesStaysAsked) {
    // Commands run in order: a move queued after a cancel, a seek or a tempo change in the same
    // batch is still pending, and shows as pending.
    struct Case {
        const char* name;
        SharedState::Command before;
    } cases[] = {
        {"cancel", {SharedState::Command::CancelJump{}}},
        {"seek", {SharedState::Command::Seek{1}}},
        {"tempo change", {SharedState::Command::Layout{layout(124)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.queue({SharedState::Command::Layout{layout()}});
        rig.shared->transport = 3;
        rig.queue({SharedState::Command::JumpBy{2}});
        rig.producer.step();
        rig.drain();
        rig.queue(c.before);
        rig.queue({SharedState::Command::Jump{10}});
        rig.producer.step();
        EXPECT_EQ(rig.shared->requestedJump.load(), 441000);
    }
}

TEST(SetPlayerProducer, AMoveChangedAtItsBarLineFadesBackIn) {
    // The block ending on a move's bar line is already faded out when the move is replaced or
    // dropped there: what follows must fade in, not start at full level.
    struct Case {
        const char* name;
        SharedState::Command change;
    } cases[] = {
        {"replaced", {SharedState::Command::Jump{secondsOf(6 * 88200)}}},
        {"dropped by a tempo change", {SharedState::Command::Layout{layout(121)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.queue({SharedState::Command::Layout{layout()}});
        rig.shared->transport = 3;
        // 15500 frames before bar 1: the ring fills up exactly when production reaches it.
        rig.queueSeconds(secondsOf(88200 - 15500));
        rig.queue({SharedState::Command::JumpBy{2}});
        while (rig.producer.step()) {}
        ASSERT_EQ(rig.shared->written.load(), 15500);
        rig.queue(c.change);
        rig.producer.step();
        rig.drain();
        rig.produceUntil(20000);
        const auto& tape = rig.tape;
        ASSERT_GT(tape.size(), 15500u + 128);
        EXPECT_EQ(tape[15499], 0.0f);
        EXPECT_LT(std::abs(tape[15500]), 0.02f);
        EXPECT_LT(std::abs(tape[15500 + 32]), 0.5f * 40 / 128);
    }
}

TEST(SetPlayerProducer, TempoChangeWhilePlayingReBasesWithoutFlushing) {
    Rig rig;
    rig.queue({SharedState::Command::Layout{layout()}});
    rig.shared->transport = 3;
    rig.produceUntil(30000);
    const std::int64_t written = rig.shared->written.load();
    const std::int64_t read = rig.shared->read.load();
    rig.queue({SharedState::Command::Layout{layout(126)}});
    rig.producer.step();
    EXPECT_GT(rig.shared->written.load(), written);  // nothing discarded
    EXPECT_EQ(rig.shared->read.load(), read);
    EXPECT_EQ(rig.shared->baseFrame.load(), 0);
    ASSERT_EQ(rig.shared->jumpsWritten.load(), 1);
    const SharedState::Jump& jump = rig.shared->jumps[0];
    EXPECT_EQ(jump.count, written);
    EXPECT_NEAR(jump.framesPerBeat, 44100.0 * 60 / 126, 1e-9);
    // The same musical place at the new tempo.
    EXPECT_NEAR(double(jump.count + jump.base) / (framesPerBar * 120 / 126), double(written) / framesPerBar, 1e-4);
    // The tempo being heard changes only when playback reaches the new audio.
    EXPECT_EQ(rig.shared->clock->framesPerBeat(), 22050);
}

TEST(SetPlayerProducer, TempoChangeWhileStoppedFlushesToTheSameMusicalPlace) {
    struct Case {
        const char* name;
        std::int64_t shiftBars;  // how far the new layout moved the track
        double expectedBar;
    } cases[] = {{"same set", 0, 2.5}, {"track moved one bar later", 1, 3.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.queue({SharedState::Command::Layout{layout()}});
        rig.queueSeconds(5);  // bar 2.5 at 120 BPM
        rig.producer.step();
        rig.queue({SharedState::Command::Layout{layout(60, c.shiftBars)}});
        rig.producer.step();
        EXPECT_EQ(rig.shared->baseFrame.load(), std::int64_t(c.expectedBar * 176400));
        EXPECT_EQ(rig.shared->clock->framesPerBeat(), 44100);
        EXPECT_EQ(rig.shared->jumpsWritten.load(), 0);
    }
}

// A tempo knob turned far faster than blocks are rendered: while playing, the newest tempo
// wins and is taken at most once per block, each time re-basing the position where the new
// audio begins; nothing buffered is discarded.
TEST(SetPlayerProducer, TemposWhilePlayingAreTakenOnceABlockTheNewestWinning) {
    Rig rig;
    rig.queue({SharedState::Command::Layout{layout()}});
    rig.shared->transport = 3;
    rig.produceUntil(30000);
    const auto framesPerBeat = [&](std::int64_t entry) { return rig.shared->jumps[size_t(entry % 64)].framesPerBeat; };
    const auto beatOf = [](double bpm) { return 44100.0 * 60 / bpm; };

    // A hundred in one batch: one step, to the last.
    for (int i = 1; i <= 100; ++i) rig.queue({SharedState::Command::Layout{layout(120 + 0.05 * i)}});
    rig.producer.step();
    ASSERT_EQ(rig.shared->jumpsWritten.load(), 1);
    EXPECT_NEAR(framesPerBeat(0), beatOf(125), 1e-9);
    EXPECT_EQ(rig.shared->producedBPM.load(), 125);

    // The ring fills; a tempo then is taken at once, the next ones wait for the next block.
    while (rig.producer.step()) {}
    const std::int64_t read = rig.shared->read.load(), written = rig.shared->written.load();
    rig.queue({SharedState::Command::Layout{layout(123)}});
    rig.producer.step();
    ASSERT_EQ(rig.shared->jumpsWritten.load(), 2);
    EXPECT_NEAR(framesPerBeat(1), beatOf(123), 1e-9);
    for (double bpm : {124.0, 121.0}) {
        rig.queue({SharedState::Command::Layout{layout(bpm)}});
        rig.producer.step();
    }
    EXPECT_EQ(rig.shared->jumpsWritten.load(), 2);
    EXPECT_EQ(rig.shared->producedBPM.load(), 123);
    EXPECT_EQ(rig.shared->read.load(), read) << "nothing flushed";
    EXPECT_EQ(rig.shared->written.load(), written);

    rig.drain();
    rig.producer.step();  // the next block, still at 123
    EXPECT_EQ(rig.shared->jumpsWritten.load(), 2);
    rig.producer.step();
    ASSERT_EQ(rig.shared->jumpsWritten.load(), 3);
    EXPECT_NEAR(framesPerBeat(2), beatOf(121), 1e-9);
    EXPECT_EQ(rig.shared->baseFrame.load(), 0) << "the position is re-based through the jump ring only";
}

// A seek or a move after a tempo that waits is meant at that tempo: the tempo is taken first.
TEST(SetPlayerProducer, ASeekAfterAWaitingTempoLandsAtThatTempo) {
    Rig rig;
    rig.queue({SharedState::Command::Layout{layout()}});
    rig.shared->transport = 3;
    rig.produceUntil(30000);
    rig.queue({SharedState::Command::Layout{layout(126)}});
    rig.producer.step();
    while (rig.producer.step()) {}
    rig.queue({SharedState::Command::Layout{layout(60)}});  // waits: a step was taken in this block
    rig.queueSeconds(8);                                     // bar 2 at 60 BPM
    rig.producer.step();
    EXPECT_EQ(rig.shared->producedBPM.load(), 60);
    EXPECT_EQ(rig.shared->baseFrame.load(), std::int64_t(8 * rate));
    EXPECT_EQ(rig.shared->clock->framesPerBeat(), 44100);
}

// A position held where an entry cannot sound yet holds that entry's music, not the bar: a
// layout planned anew meanwhile (tracks before it analysed, one removed, the set's tempo found,
// its own analysis come) moves the position to the same offset into that entry, where it
// starts once it can. Held while sounding, what the ring holds plays out first.
TEST(SetPlayerProducer, AHeldPositionFollowsTheEntryItStandsOn) {
    const auto fixed = [](PlacedEntry e, int n) {
        e.id = Uuid::parse("00000000-0000-0000-0000-00000000000" + std::to_string(n)).value();
        return e;
    };
    // Two analysed tracks of 8 bars, then one whose analysis runs (no grid) and one after it.
    const auto set = [&](double bpm, std::int64_t firstBars, bool withSecond, bool heldHasGrid) {
        std::vector<PlacedEntry> entries{fixed(entry("a.wav", 0, firstBars, 120), 1)};
        std::int64_t at = firstBars;
        if (withSecond) {
            entries.push_back(fixed(entry("a.wav", at, 8, 120), 2));
            at += 8;
        }
        entries.push_back(fixed(entry("held.wav", at, 24, heldHasGrid ? 120 : 0), 3));
        entries.push_back(fixed(entry("a.wav", at + 24, 8, 120), 4));
        return SetLayout{bpm, entries};
    };
    const struct {
        const char* name;
        SetLayout newer;
        double heldStart;  // where the held entry starts now
    } cases[] = {
        {"the first track grew", set(120, 12, true, false), 20},
        {"the second track was removed", set(120, 8, false, false), 8},
        {"the set's tempo found", set(126, 8, true, false), 16},
        {"its own analysis came", set(120, 12, true, true), 20},
    };
    for (const auto& c : cases) {
        for (const bool sounding : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sounding ? ", held while sounding" : ", held at a start"));
            Rig rig;
            rig.queue({SharedState::Command::Layout{set(120, 8, true, false)}});
            // At a start: placed 2 bars into the held entry. Sounding: played from a whole
            // number of blocks before its start, up to there.
            if (sounding) rig.shared->transport = 3;
            rig.queueSeconds(sounding ? secondsOf(std::int64_t(16 * framesPerBar) - 100 * 1024) : 18 * 2.0);
            for (int guard = 0; guard < 1000 && !rig.producer.isHolding(); ++guard) {
                rig.producer.step();
                rig.drain();
            }
            ASSERT_TRUE(rig.producer.isHolding());
            EXPECT_TRUE(rig.shared->holding.load());
            const double offset = sounding ? 0 : 2;
            ASSERT_EQ(rig.shared->position(), std::int64_t((16 + offset) * framesPerBar));

            rig.queue({SharedState::Command::Layout{c.newer}});
            rig.producer.step();
            const auto expected = std::int64_t(std::llround((c.heldStart + offset) * 240 / c.newer.bpm * rate));
            if (sounding) {
                ASSERT_EQ(rig.shared->jumpsWritten.load(), 1) << "re-based where the next audio begins";
                const SharedState::Jump& jump = rig.shared->jumps[0];
                EXPECT_EQ(jump.count + jump.base, expected);
            } else {
                EXPECT_EQ(rig.shared->baseFrame.load(), expected);
                EXPECT_EQ(rig.shared->jumpsWritten.load(), 0);
            }
        }
    }
}

// Put on an entry's start (as a move to the next track puts it) at a tempo whose bars are no
// whole number of frames, the seek's time truncated to a frame lies a hair before that start:
// still that entry's music, not the end of the one it comes in over.
TEST(SetPlayerProducer, AHeldPositionOnAnEntrysStartStaysWithThatEntry) {
    const auto set = [](std::int64_t firstBars, std::int64_t overlap) {
        PlacedEntry first = entry("a.wav", 0, firstBars, 124);
        PlacedEntry held = entry("held.wav", firstBars - overlap, 24, 0);
        held.overlapBars = overlap;
        first.id = Uuid::parse("00000000-0000-0000-0000-000000000001").value();
        held.id = Uuid::parse("00000000-0000-0000-0000-000000000002").value();
        return SetLayout{124, {first, held}};
    };
    Rig rig;
    rig.queue({SharedState::Command::Layout{set(4, 1)}});
    rig.queueSeconds(3 * 240.0 / 124);  // its start, bar 3: 256064.5 frames, truncated
    rig.producer.step();
    ASSERT_TRUE(rig.producer.isHolding());
    ASSERT_EQ(rig.shared->position(), 256064);

    rig.queue({SharedState::Command::Layout{set(6, 2)}});  // now from bar 4, over a longer transition
    rig.producer.step();
    EXPECT_EQ(rig.shared->baseFrame.load(), std::llround(4 * 240.0 / 124 * rate));
}

// A move waiting for its bar line (the next track asked for while the set plays) goes to the
// music it was meant for: a layout planned anew before the bar line comes moves its target with
// the entry there.
TEST(SetPlayerProducer, AWaitingMoveGoesToTheMusicItWasMeantFor) {
    const auto set = [](std::int64_t firstBars) {
        PlacedEntry first = entry("a.wav", 0, firstBars, 120);
        PlacedEntry second = entry("a.wav", firstBars, 8, 120);
        first.id = Uuid::parse("00000000-0000-0000-0000-000000000001").value();
        second.id = Uuid::parse("00000000-0000-0000-0000-000000000002").value();
        return SetLayout{120, {first, second}};
    };
    Rig rig;
    rig.queue({SharedState::Command::Layout{set(8)}});
    rig.shared->transport = 3;
    rig.produceUntil(30000);
    rig.queue({SharedState::Command::Jump{8 * 2.0 + 2 * 2.0}});  // 2 bars into the second
    rig.producer.step();
    ASSERT_EQ(rig.shared->requestedJump.load(), std::int64_t(10 * framesPerBar));

    rig.queue({SharedState::Command::Layout{set(6)}});  // the first cut to 6 bars
    rig.producer.step();
    EXPECT_EQ(rig.shared->requestedJump.load(), std::int64_t(8 * framesPerBar)) << "still 2 bars into the second";
    rig.produceUntil(std::int64_t(2 * framesPerBar));
    ASSERT_GE(rig.shared->jumpsWritten.load(), 1);
    const SharedState::Jump& jump = rig.shared->jumps[std::size_t(rig.shared->jumpsWritten.load() - 1) % 64];
    EXPECT_EQ(jump.count + jump.base, std::int64_t(8 * framesPerBar));
}
