// Runs under scripts/with-midi: the program's own JACK client when its server goes away while
// another client of the program is opened, and when a server comes back.
#include "core/engine/midi/JackPeer.h"
#include "platform/JackMidiClient.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Where a cycle lies: it began when the server took its begin date, the frames JACK counts
// since then before the callback's time (also when the callback runs late, after the next
// cycle began), each of the nominal length; a count that cannot be one leaves it at the
// callback's time. 44100 Hz: 22.68 us a frame.
TEST(JackMidiClient, ACycleBeginsWhenTheServerBeganIt) {
    constexpr double nominal = 1e6 / 44100;
    const double now = 5'000'000;
    struct Case {
        const char* what;
        double since;
        double start;
    } cases[] = {
        {"at once", 0, now - 0.5 * nominal},
        {"a client late in its cycle", 900, now - 900.5 * nominal},
        {"a callback a period and more after the begin", 1500, now - 1500.5 * nominal},
        {"no count", NAN, now},
        {"a count that wrapped", 4294967295.0, now},
        {"a negative count", -3, now},
    };
    for (const Case& c : cases) {
        const JackMidiClient::Cycle cycle = JackMidiClient::cycleOf(now, c.since, 44100);
        EXPECT_NEAR(cycle.startUsecs, c.start, 1e-6) << c.what;
        EXPECT_NEAR(cycle.usecsPerFrame, nominal, 1e-9) << c.what;
    }
}

// What a port sends is heard its playback latency later, what it receives was played its
// capture latency earlier; a message goes at the frame heard at its time, at the first frame
// when that can no longer be met, and waits for a later cycle when it lies after this one.
TEST(JackMidiClient, AMessageGoesAtTheFrameHeardAtItsTime) {
    const JackMidiClient::Cycle cycle{1'000'000, 20};  // 50 kHz, 1,024 frames: 20,480 us
    EXPECT_DOUBLE_EQ(JackMidiClient::heardAt(cycle, 10, 0), 1'000'200);
    EXPECT_DOUBLE_EQ(JackMidiClient::heardAt(cycle, 10, 2048), 1'041'160) << "two periods to the outputs";
    EXPECT_DOUBLE_EQ(JackMidiClient::heardAt(cycle, 10, -1024), 979'720) << "played a period before";
    // Through a port heard two periods (2,048 frames) later, this cycle's frames are heard
    // from 1,040,960 us to 1,061,440 us.
    EXPECT_EQ(JackMidiClient::frameFor(cycle, 1'040'960, 2048, 1024), 0u);
    EXPECT_EQ(JackMidiClient::frameFor(cycle, 1'041'170, 2048, 1024), 10u);
    EXPECT_EQ(JackMidiClient::frameFor(cycle, 1'061'420, 2048, 1024), 1023u);
    EXPECT_EQ(JackMidiClient::frameFor(cycle, 1'061'440, 2048, 1024), std::nullopt) << "the next cycle's";
    EXPECT_EQ(JackMidiClient::frameFor(cycle, 1'020'000, 2048, 1024), 0u) << "out of reach: at once";
    EXPECT_EQ(JackMidiClient::frameFor(cycle, 1'000'200, 0, 1024), 10u) << "heard where it arrives";
}

// A client whose server went away stays open until its worker gets to close it, which may take
// a while when the owner's callback keeps the worker busy. libjack would join a client opened
// meanwhile to the dead server's state and crash the process once a new server runs; so no
// client opens (it fails as without a server) until the last such client is closed, and then
// both run on the new server.
TEST(JackMidiClient, NoClientOpensWhileAClientOfALostServerIsStillOpen) {
    ASSERT_TRUE(midi_test::Server::controllable()) << "run this suite under scripts/with-midi";
    const std::string suffix = std::to_string(getpid());
    std::atomic<bool> hold{false}, holding{false}, release{false};
    std::atomic<int> losses{0}, heard{0};
    JackMidiClient::Callbacks callbacks;
    callbacks.setupChanged = [&] {
        if (!hold.exchange(false)) return;
        holding = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    callbacks.lost = [&](const std::string&) { ++losses; };
    callbacks.received = [&](std::int32_t, const std::vector<JackMidiClient::Packet>& packets) {
        heard += static_cast<int>(packets.size());
    };
    JackMidiClient held("Ravelmint held-" + suffix, callbacks);
    // A port coming keeps the worker in the owner's callback.
    hold = true;
    {
        midi_test::JackPeer nudge("nudge-" + suffix, midi_test::JackPeer::outputOnly);
        ASSERT_TRUE(nudge.ok());
        ASSERT_TRUE(midi_test::waitFor([&] { return holding.load(); }));
    }

    midi_test::ServerAway away;
    ASSERT_TRUE(away.stopped());
    ASSERT_TRUE(midi_test::waitFor([] { return JackMidiClient::holdsALostServer(); })) << "the loss was not noticed";
    ASSERT_TRUE(midi_test::Server::startAlone());
    EXPECT_THROW(
        {
            try {
                JackMidiClient other("Ravelmint other-" + suffix);
            } catch (const JackMidiClient::Failure& failure) {
                EXPECT_EQ(failure.which, JackMidiClient::Failure::serverUnavailable);
                throw;
            }
        },
        JackMidiClient::Failure);
    EXPECT_TRUE(JackMidiClient::presentSources().empty()) << "the listing's own client waits too";

    release = true;
    ASSERT_TRUE(midi_test::waitFor([] { return !JackMidiClient::holdsALostServer(); }));
    JackMidiClient other("Ravelmint other-" + suffix);
    midi_test::JackPeer pad("pad-" + suffix, midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(pad.ok());
    const JackMidiClient::Endpoint source{JackMidiClient::idOf(pad.outName()), pad.outName(),
                                          JackMidiClient::displayNameOf(pad.outName())};
    auto lists = [&](const JackMidiClient& client) {
        const auto sources = client.sources();
        return std::find(sources.begin(), sources.end(), source) != sources.end();
    };
    EXPECT_TRUE(lists(other));
    // The held client runs again by itself, and hears the controller once it listens.
    ASSERT_TRUE(midi_test::waitFor([&] { return lists(held); }, 3 * JackMidiClient::reopenSeconds + 5));
    ASSERT_EQ(held.listen({}, {source}).size(), 1u);
    EXPECT_TRUE(midi_test::waitFor([&] {
        pad.send({{0xB0, 7, 64}});
        return heard.load() > 0;
    }));
    EXPECT_EQ(losses.load(), 1) << "the loss is reported once";
}

// Far more messages due at once than the scheduler holds: what does not go out is said on
// standard error with its count, so nothing is lost without a word.
TEST(JackMidiClient, MessagesThatFindNoRoomToGoOutAreCountedOnStandardError) {
    const std::string suffix = std::to_string(getpid());
    midi_test::JackPeer recorder("flood-recorder-" + suffix, midi_test::JackPeer::inputOnly, "in", "out", 16384);
    ASSERT_TRUE(recorder.ok()) << "run this suite under scripts/with-midi";
    testing::internal::CaptureStderr();
    std::size_t received = 0;
    {
        JackMidiClient sender("Ravelmint flood-" + suffix);
        sender.connect(recorder.inName());
        constexpr std::size_t sent = 5000;
        const double due = midi_test::monotonicSeconds() + 0.5;
        const std::uint8_t clock[] = {0xF8};
        for (std::size_t i = 0; i < sent; ++i) sender.send(recorder.inName(), clock, due);
        // Everything that went out has arrived a while after it was due.
        std::size_t seen = 0;
        midi_test::waitFor([&] { return midi_test::monotonicSeconds() > due + 1.0; }, 10.0);
        midi_test::waitFor(
            [&] {
                const std::size_t now = recorder.received().size();
                const bool settled = now == seen;
                seen = now;
                return settled;
            },
            10.0);
        received = recorder.received().size();
        ASSERT_LT(received, sent) << "more than the scheduler holds";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker's next poll
        const std::string said = testing::internal::GetCapturedStderr();
        std::size_t lost = 0;
        const std::string marker = "had more MIDI to send than it could hold; ";
        for (std::size_t at = said.find(marker); at != std::string::npos; at = said.find(marker, at + 1))
            lost += std::stoul(said.substr(at + marker.size()));
        EXPECT_EQ(received + lost, sent) << said;
        EXPECT_NE(said.find("Ravelmint flood-" + suffix), std::string::npos) << "the line names the client";
    }
}

// A connection the client asked for is not asked for again by the messages and listens that
// follow at once (the server logs each such request as a failure), while one that another
// program takes away is made again by the next message.
TEST(JackMidiClient, AConnectionIsAskedForOnceAndMadeAgainWhenTakenAway) {
    const std::string suffix = std::to_string(getpid());
    midi_test::JackPeer recorder("once-recorder-" + suffix, midi_test::JackPeer::inputOnly);
    midi_test::JackPeer pad("once-pad-" + suffix, midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(recorder.ok() && pad.ok()) << "run this suite under scripts/with-midi";
    ASSERT_NE(std::getenv("RAVELMINT_MIDI_LOG_FILE"), nullptr);
    JackMidiClient client("Ravelmint once-" + suffix);
    const std::uintmax_t logStart = midi_test::Server::logSize();
    const std::uint8_t clock[] = {0xF8};
    client.connect(recorder.inName());
    for (int i = 0; i < 50; ++i) client.send(recorder.inName(), clock, 0);
    const JackMidiClient::Endpoint source{JackMidiClient::idOf(pad.outName()), pad.outName(),
                                          JackMidiClient::displayNameOf(pad.outName())};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(client.listen({source}, {source}).size(), 1u);
    // What went out before a busy server ran the new connection is lost on the way, as with
    // any JACK program; once it runs, a message goes through. Each of these messages follows
    // the connection too, and none may ask for it again.
    ASSERT_TRUE(midi_test::waitFor(
        [&] {
            if (!recorder.received().empty()) return true;
            client.send(recorder.inName(), clock, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return false;
        },
        20.0));
    const std::string log = midi_test::Server::logAfter(logStart);
    EXPECT_EQ(log.find("already connected"), std::string::npos) << log;

    // Another program takes the connection away; the next message finds the way open again.
    jack_client_t* other = JackMidiClient::openOther("once-other-" + suffix);
    ASSERT_NE(other, nullptr);
    jack_port_t* in = jack_port_by_name(other, recorder.inName().c_str());
    ASSERT_NE(in, nullptr);
    if (const char** names = jack_port_get_all_connections(other, in)) {
        for (const char** name = names; *name; ++name) jack_disconnect(other, *name, recorder.inName().c_str());
        jack_free(names);
    }
    ASSERT_TRUE(midi_test::waitFor([&] { return jack_port_connected(in) == 0; }));
    const std::size_t before = recorder.received().size();
    EXPECT_TRUE(midi_test::waitFor([&] {
        client.send(recorder.inName(), clock, 0);
        return recorder.received().size() > before;
    }));
    JackMidiClient::closeOther(other, true);
}

}  // namespace
