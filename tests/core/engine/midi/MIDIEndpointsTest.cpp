/*
 * Checks how the ports of other JACK clients show up as MIDI sources and destinations, and how a
 * change of ports is reported. The tests open clients of their own on a running server, list the
 * endpoints with all() and keep those whose names start with a prefix, since other ports may be
 * present. An endpoint's id follows its full port name, while its display name drops the
 * direction, so the two ports of a device can look alike and still be told apart. The observer
 * test counts jobs in a queue that it drains itself.
 */
#include "engine/MIDIDestination.h"
#include "engine/MIDISetupObserver.h"
#include "engine/MIDISource.h"
#include "platform/JackMidiClient.h"

#include <gtest/gtest.h>

#include "JackPeer.h"

#include <unistd.h>

#include <algorithm>

namespace {

// Keeps the endpoints whose name begins with the prefix, in the order of the list. rfind() with
// position 0 can match only at the start, so a prefix found further into a name doesn't count.
template <typename Endpoint>
std::vector<Endpoint> named(const std::vector<Endpoint>& list, const std::string& prefix) {
    std::vector<Endpoint> result;
    std::copy_if(list.begin(), list.end(), std::back_inserter(result),
                 [&](const Endpoint& e) { return e.name.rfind(prefix, 0) == 0; });
    return result;
}

TEST(MIDIEndpoints, PortsOfOtherProgramsAreSourcesAndDestinationsWithStableIds) {
    const std::string suffix = std::to_string(getpid());
    // Taken before the peers open and compared with the full list once they are gone, so the
    // sources of other programs must stay the same meanwhile.
    std::vector<MIDISource> before = MIDISource::all();
    {
        // The inner block sets the peers' lifetime: their ports leave the server at its closing
        // brace.
        midi_test::JackPeer a("twin-a-" + suffix), b("twin-b-" + suffix);
        ASSERT_TRUE(a.ok() && b.ok()) << "run this suite under scripts/with-midi";
        const auto sources = named(MIDISource::all(), "twin-");
        const auto destinations = named(MIDIDestination::all(), "twin-");
        // Both clients have a port named "out": two entries, two ids.
        ASSERT_EQ(sources.size(), 2u);
        EXPECT_NE(sources[0].id, sources[1].id);
        EXPECT_EQ(sources[0].name, a.outName());
        EXPECT_EQ(sources[1].name, b.outName());
        ASSERT_EQ(destinations.size(), 2u);
        EXPECT_EQ(destinations[0].name, a.inName());
        // The input and the output of one client are separate endpoints with separate ids.
        EXPECT_NE(destinations[0].id, sources[0].id);
    }
    EXPECT_EQ(MIDISource::all(), before) << "gone with their program";
    // A port that comes back under the same name keeps its id.
    std::int32_t first = 0, second = 0;
    {
        midi_test::JackPeer again("comeback-" + suffix);
        // at(0) throws when the port isn't listed, which fails the test instead of reading past an
        // empty vector.
        first = named(MIDISource::all(), "comeback-").at(0).id;
    }
    {
        midi_test::JackPeer again("comeback-" + suffix);
        second = named(MIDISource::all(), "comeback-").at(0).id;
    }
    EXPECT_EQ(first, second);
}

TEST(MIDIEndpoints, DisplayNamesLeaveOutTheDirectionBridgesWriteIntoPortNames) {
    struct Case {
        const char* port;
        const char* shown;
    };
    // A direction counts in either case and with a number after an underscore, as in (capture_0),
    // but not with the underscore alone. The space that set it off goes too, so "[20] (capture):"
    // becomes "[20]:". A name made up of directions only stays whole, as nothing would be left to
    // show.
    const Case cases[] = {
        {"a2j:nanoPAD [20] (capture): nanoPAD MIDI 1", "a2j:nanoPAD [20]: nanoPAD MIDI 1"},
        {"a2j:nanoPAD [20] (playback): nanoPAD MIDI 1", "a2j:nanoPAD [20]: nanoPAD MIDI 1"},
        {"Midi-Bridge:nanoPAD 1:(capture_0) nanoPAD MIDI 1", "Midi-Bridge:nanoPAD 1:nanoPAD MIDI 1"},
        {"Midi-Bridge:nanoPAD 1:(playback_0) nanoPAD MIDI 1", "Midi-Bridge:nanoPAD 1:nanoPAD MIDI 1"},
        {"pad:Pad (Capture)", "pad:Pad"},
        {"pad:Pad (PLAYBACK)", "pad:Pad"},
        // Anything else in parentheses, and directions without them, are part of the name.
        {"synth:Keys (left)", "synth:Keys (left)"},
        {"pad:Pad (capture_)", "pad:Pad (capture_)"},
        {"pad:Pad (captured)", "pad:Pad (captured)"},
        {"system:midi_capture_1", "system:midi_capture_1"},
        {"pad:out", "pad:out"},
        {"(capture)", "(capture)"},
        {"(capture) (playback)", "(capture) (playback)"},
    };
    for (const Case& c : cases) EXPECT_EQ(JackMidiClient::displayNameOf(c.port), c.shown) << c.port;
}

TEST(MIDIEndpoints, ADevicesTwoPortsShareADisplayNameAndKeepTheirIds) {
    const std::string client = "pad-" + std::to_string(getpid());
    // The input port is named "Pad (playback)" and the output "Pad (capture)": what a client puts
    // out is a source to others, what it takes in a destination.
    midi_test::JackPeer pad(client, midi_test::JackPeer::inputAndOutput, "Pad (playback)", "Pad (capture)");
    ASSERT_TRUE(pad.ok()) << "run this suite under scripts/with-midi";
    const auto sources = named(MIDISource::all(), client);
    const auto destinations = named(MIDIDestination::all(), client);
    ASSERT_EQ(sources.size(), 1u);
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_EQ(sources[0].name, client + ":Pad (capture)");
    EXPECT_EQ(destinations[0].name, client + ":Pad (playback)");
    EXPECT_EQ(sources[0].displayName, client + ":Pad");
    EXPECT_EQ(destinations[0].displayName, sources[0].displayName);
    EXPECT_EQ(sources[0].id, JackMidiClient::idOf(sources[0].name)) << "ids stay those of the full names";
    EXPECT_NE(sources[0].id, destinations[0].id);
}

TEST(MIDISetupObserver, RegisteringAPortCausesOneMainThreadCallback) {
    midi_test::JobQueue jobs;
    int callbacks = 0;
    MIDISetupObserver observer([&] { ++callbacks; }, [&](std::function<void()> job) { jobs.post(std::move(job)); });
    // Lets notices left over from earlier changes arrive and drains them, so that the count starts
    // from zero for this client alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    jobs.runAll();
    callbacks = 0;

    jack_client_t* client = JackMidiClient::openOther("lone-" + std::to_string(getpid()));
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(jack_activate(client), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The queue is drained before the check; a job still waiting in it would leave the count at 0
    // and hide a wrong notice.
    jobs.runAll();
    EXPECT_EQ(callbacks, 0) << "a client without ports changes no endpoint";

    jack_port_t* port = jack_port_register(client, "knobs", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(midi_test::waitFor([&] { return jobs.size() >= 1; }));
    // Gives further notices for the same port time to arrive, so that the single job counted below
    // stands for the whole change.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(callbacks, 0) << "the callback runs on the main thread only";
    EXPECT_EQ(jobs.runAll(), 1u);
    EXPECT_EQ(callbacks, 1);

    // Taking the port away is a change of its own and must queue exactly one job again.
    jack_port_unregister(client, port);
    ASSERT_TRUE(midi_test::waitFor([&] { return jobs.size() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(jobs.runAll(), 1u);
    JackMidiClient::closeOther(client);
}

}  // namespace
