// Runs under scripts/with-midi: the program's own JACK client when its server goes away while
// another client of the program is opened, and when a server comes back.
#include "core/engine/midi/JackPeer.h"
#include "platform/JackMidiClient.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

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

}  // namespace
