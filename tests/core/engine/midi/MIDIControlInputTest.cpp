/*
 * Checks the way MIDI input takes from raw bytes to control events, stage by stage. wordsOf()
 * packs the bytes of a JACK event into 32-bit words, midiMessages() picks the messages out of
 * packets of such words, and receive() passes the resulting control events to a handler through an
 * executor. The tests on hand-made lists and byte tables need no server, while those with a
 * JackPeer send real JACK events and need one running. In these a peer must be connected before it
 * sends, and the recorded events fill up only when the test drains its JobQueue.
 */
#include "engine/MIDIControlInput.h"
#include "engine/MIDIEventList.h"

#include "platform/JackMidiClient.h"

#include <gtest/gtest.h>

#include "JackPeer.h"

#include <unistd.h>

namespace {

using midi_test::JobQueue;

// The top four bits of a first word give the message's length, so the words after it are stepped
// over and not read as messages. Type 4 takes two words, which hides 0x12345678; type 5 takes
// four, which hides 1, 2 and 3, and reading resumes at 0x10FA0000.
TEST(MIDIMessages, ListsTheFirstWordOfEveryMessage) {
    MIDIEventList list;
    list.packets.push_back({1, {0x20903C64u, 0x40903C00u, 0x12345678u, 0x20B00740u}});  // note on, MIDI 2.0 (2 words), CC
    list.packets.push_back({2, {}});                                                   // no words: skipped
    list.packets.push_back({3, {0x10F80000u, 0x50000000u, 1, 2, 3, 0x10FA0000u}});      // clock, a 4-word message, start
    EXPECT_EQ(midiMessages(list), (std::vector<std::uint32_t>{0x20903C64u, 0x40903C00u, 0x20B00740u, 0x10F80000u,
                                                               0x50000000u, 0x10FA0000u}));

    MIDIEventList big;
    // Each of the 70 words is a whole one-word note, so the count of messages equals the count of
    // words read.
    big.packets.push_back({0, std::vector<std::uint32_t>(70, 0x20903C64u)});
    EXPECT_EQ(midiMessages(big).size(), 64u) << "a packet is read up to its 64th word";
}

TEST(MIDIControlInput, OneArrivalGivesItsControlEventsInOneMainThreadJob) {
    JobQueue jobs;
    std::vector<MIDIControlEvent> events;
    std::vector<double> times;
    auto handler = [&](const MIDIControlEvent& e, double time) {
        events.push_back(e);
        times.push_back(time);
    };
    // The executor only queues the job, which lets the test look at the state between the arrival
    // and the handler's run.
    auto executor = [&](std::function<void()> job) { jobs.post(std::move(job)); };

    MIDIEventList list;
    // Packet times are in nanoseconds and the handler gets seconds: 1'500'000'000 becomes 1.5. The
    // MIDI 2.0 note in this packet gives no control event, so two packets with three messages end
    // as two events.
    list.packets.push_back({1'500'000'000, {0x20903C64u, 0x40903C00u, 0x12345678u}});
    list.packets.push_back({2'250'000'000, {0x20B00740u}});
    // The source id given here, -42, comes back in the control of both events. In 0x20B00740 the
    // status B0 gives channel 0 and a control change, 07 the controller and 0x40 the value 64.
    MIDIControlInput::receive(list, -42, handler, executor);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(events.empty()) << "nothing runs before the main thread takes the job";
    jobs.runAll();
    EXPECT_EQ(events, (std::vector<MIDIControlEvent>{{{-42, 0, MIDIControlKind::note, 60}, 100},
                                                     {{-42, 0, MIDIControlKind::controlChange, 7}, 64}}));
    EXPECT_EQ(times, (std::vector<double>{1.5, 2.25})) << "each with the host time its packet came at";

    MIDIEventList system;
    system.packets.push_back({0, {0x10F80000u, 0x10FA0000u}});
    MIDIControlInput::receive(system, 1, handler, executor);
    EXPECT_EQ(jobs.size(), 0u) << "system messages alone call nothing";
}

TEST(MIDIControlInput, HearsEverySourceOnTheServerWithItsId) {
    const std::string suffix = std::to_string(getpid());
    // The peers exist before the input, so its constructor has to find them without a call to
    // connectSources(). The process id in their names keeps test processes that share a server
    // apart.
    midi_test::JackPeer keys("keys-" + suffix), pads("pads-" + suffix);
    ASSERT_TRUE(keys.ok() && pads.ok()) << "run this suite under scripts/with-midi";
    // The queue and the vector are declared before the input because its callbacks hold references
    // to them; locals are destroyed in reverse order, so the input goes first.
    JobQueue jobs;
    std::vector<MIDIControlEvent> events;
    MIDIControlInput input([&](const MIDIControlEvent& e, double) { events.push_back(e); },
                           [&](std::function<void()> job) { jobs.post(std::move(job)); });
    std::vector<std::int32_t> ids;
    for (const auto& s : input.connected()) ids.push_back(s.id);
    const std::int32_t keysId = JackMidiClient::idOf(keys.outName()), padsId = JackMidiClient::idOf(pads.outName());
    // Searched for, not compared as a whole list, since the server may have other sources besides
    // the two peers.
    EXPECT_NE(std::find(ids.begin(), ids.end(), keysId), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), padsId), ids.end());

    ASSERT_TRUE(keys.waitConnected() && pads.waitConnected()) << "the sources were not connected";
    // The clock byte F8 between the note and the controller gives no event, and all three messages
    // are expected to arrive as one job.
    keys.send({{0x90, 60, 100}, {0xF8}, {0xB0, 7, 64}});
    ASSERT_TRUE(midi_test::waitFor([&] { return jobs.size() >= 1; }));
    // The wait above ends at the first job; this pause gives a surplus second one time to show up,
    // or the count of one would prove little.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(jobs.runAll(), 1u) << "one job per arrival";
    EXPECT_EQ(events, (std::vector<MIDIControlEvent>{{{keysId, 0, MIDIControlKind::note, 60}, 100},
                                                     {{keysId, 0, MIDIControlKind::controlChange, 7}, 64}}));
    events.clear();
    // Pitch bend joins two 7-bit halves, low one first: 0x00 + 0x40 * 128 = 8192, the centre. The
    // low digit of E1 is channel 1, and the control's number is 0 as a bend has none.
    pads.send({{0xE1, 0x00, 0x40}});
    ASSERT_TRUE(midi_test::waitFor([&] { return jobs.size() >= 1; }));
    jobs.runAll();
    EXPECT_EQ(events, (std::vector<MIDIControlEvent>{{{padsId, 1, MIDIControlKind::pitchBend, 0}, 8192}}));

    // A source that appears later is heard after connectSources().
    midi_test::JackPeer late("late-" + suffix);
    input.connectSources();
    events.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    late.send({{0x92, 36, 1}});
    ASSERT_TRUE(midi_test::waitFor([&] { return jobs.size() >= 1; }));
    jobs.runAll();
    // An assertion that stops the test here, because the next line reads events[0].
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].control.source, JackMidiClient::idOf(late.outName()));
}

TEST(MIDIControlInput, HearsEveryCompleteMessageOfAnEvent) {
    midi_test::JackPeer knobs("knobs-" + std::to_string(getpid()), midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(knobs.ok()) << "run this suite under scripts/with-midi";
    JobQueue jobs;
    std::vector<MIDIControlEvent> events;
    MIDIControlInput input([&](const MIDIControlEvent& e, double) { events.push_back(e); },
                           [&](std::function<void()> job) { jobs.post(std::move(job)); });
    ASSERT_TRUE(knobs.waitConnected()) << "the source was not connected";
    // Two controllers and two notes in running status, and a note cut short: three events.
    knobs.send({{0xB0, 0x07, 0x40, 0x07, 0x41}, {0x90, 0x3C, 0x64, 0x3E, 0x64}, {0x90, 0x40}});
    ASSERT_TRUE(midi_test::waitFor([&] { return jobs.size() >= 1; }));
    // The number of jobs is left open here; the pause lets later ones come in before the queue is
    // drained, so that an unwanted extra event would be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    jobs.runAll();
    const std::int32_t id = JackMidiClient::idOf(knobs.outName());
    EXPECT_EQ(events, (std::vector<MIDIControlEvent>{{{id, 0, MIDIControlKind::controlChange, 7}, 64},
                                                     {{id, 0, MIDIControlKind::controlChange, 7}, 65},
                                                     {{id, 0, MIDIControlKind::note, 60}, 100},
                                                     {{id, 0, MIDIControlKind::note, 62}, 100}}));
}

// An event of many messages in running status, however long: every message arrives, in
// order. 40 notes take 81 bytes, 200 notes 401 bytes and more words than a packet holds.
TEST(MIDIControlInput, HearsEveryMessageOfALongEvent) {
    midi_test::JackPeer keys("keys-" + std::to_string(getpid()), midi_test::JackPeer::outputOnly);
    ASSERT_TRUE(keys.ok()) << "run this suite under scripts/with-midi";
    JobQueue jobs;
    std::vector<MIDIControlEvent> events;
    MIDIControlInput input([&](const MIDIControlEvent& e, double) { events.push_back(e); },
                           [&](std::function<void()> job) { jobs.post(std::move(job)); });
    ASSERT_TRUE(keys.waitConnected()) << "the source was not connected";
    const std::int32_t id = JackMidiClient::idOf(keys.outName());
    for (const int notes : {40, 200}) {
        SCOPED_TRACE(testing::Message() << notes << " notes");
        std::vector<std::uint8_t> event{0x90};
        std::vector<MIDIControlEvent> expected;
        for (int n = 0; n < notes; ++n) {
            // Data bytes must stay below 0x80, so the note number wraps at 128: n = 199 gives note
            // 71 with velocity 100. The velocity runs from 1 to 100 and avoids 0, which MIDI 1.0
            // reads as a note off.
            const auto number = static_cast<std::uint8_t>(n % 128), velocity = static_cast<std::uint8_t>(1 + n % 100);
            event.push_back(number);
            event.push_back(velocity);
            expected.push_back({{id, 0, MIDIControlKind::note, number}, velocity});
        }
        events.clear();
        keys.send({event});
        // A long event may come in more than one job, so this drains the queue on each poll and
        // counts events, not jobs.
        ASSERT_TRUE(midi_test::waitFor([&] {
            jobs.runAll();
            return events.size() >= expected.size();
        }));
        // The poll stops once enough events are there; this last round would catch duplicates
        // beyond them.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        jobs.runAll();
        EXPECT_EQ(events, expected);
    }
}

TEST(JackMidiClientWords, BytesAndWordsConvertBothWays) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> words;
    };
    // A short message is padded with zero bytes on the right: C5 03 becomes 0x20C50300. System
    // exclusive takes two words; F0 and F7 are left out, and the 2 in 0x3002 counts the payload
    // bytes 7E 7F.
    const Case cases[] = {
        {{0x90, 60, 100}, {0x20903C64u}},
        {{0xC5, 3}, {0x20C50300u}},
        {{0xE0, 0x00, 0x40}, {0x20E00040u}},
        {{0xF8}, {0x10F80000u}},
        {{0xF2, 0x10, 0x01}, {0x10F21001u}},
        {{0xF0, 0x7E, 0x7F, 0xF7}, {0x30027E7Fu, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JackMidiClient::wordsOf(c.bytes), c.words);
        // bytesOf() takes a single word, so only one-word rows are turned back. It has to drop the
        // padding again, giving two bytes for 0x20C50300 and one for 0x10F80000.
        if (c.words.size() == 1) {
            EXPECT_EQ(JackMidiClient::bytesOf(c.words[0]), c.bytes);
        }
    }
    EXPECT_TRUE(JackMidiClient::bytesOf(0x40903C00u).empty()) << "MIDI 2.0 has no MIDI 1.0 bytes here";
}

// One JACK event may hold several messages, data bytes that continue the last status (running
// status) and real-time bytes anywhere; what is cut short is dropped, never completed.
TEST(JackMidiClientWords, AnEventGivesEachOfItsCompleteMessages) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> words;
    };
    // A real-time byte comes out at once, so the clock precedes the note it interrupts. After F6
    // no status is in force, and 3E 64 count as stray. A system exclusive packet holds six payload
    // bytes: of the seven in the long row, 0x3016 starts with six and 0x3031 ends with the last
    // one. Without F7 nothing of the message is given out.
    const Case cases[] = {
        {"two controllers in running status", {0xB0, 0x07, 0x40, 0x07, 0x41}, {0x20B00740u, 0x20B00741u}},
        {"two notes in running status", {0x90, 0x3C, 0x64, 0x3E, 0x64}, {0x20903C64u, 0x20903E64u}},
        {"two whole messages", {0x90, 0x3C, 0x64, 0xB1, 0x01, 0x02}, {0x20903C64u, 0x20B10102u}},
        {"program changes in running status", {0xC5, 3, 4}, {0x20C50300u, 0x20C50400u}},
        {"a note cut short", {0x90, 0x3C}, {}},
        {"a whole note, then one cut short", {0x90, 0x3C, 0x64, 0x3E}, {0x20903C64u}},
        {"a status before the data came", {0x90, 0x3C, 0xB0, 0x07, 0x40}, {0x20B00740u}},
        {"a clock between a note's data bytes", {0x90, 0x3C, 0xF8, 0x64}, {0x10F80000u, 0x20903C64u}},
        {"stray data bytes", {0x3C, 0x40}, {}},
        {"a system message ends running status", {0x90, 0x3C, 0x64, 0xF6, 0x3E, 0x64}, {0x20903C64u, 0x10F60000u}},
        {"song position then clock", {0xF2, 0x10, 0x01, 0xF8}, {0x10F21001u, 0x10F80000u}},
        {"an undefined system status", {0xF4, 0x90, 0x3C, 0x64}, {0x20903C64u}},
        {"system exclusive, then a note", {0xF0, 0x7E, 0x7F, 0xF7, 0x90, 0x3C, 0x64}, {0x30027E7Fu, 0, 0x20903C64u}},
        {"system exclusive over two packets", {0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7},
         {0x30160102u, 0x03040506u, 0x30310700u, 0}},
        {"system exclusive without its end", {0xF0, 0x7E, 0x7F}, {}},
        {"system exclusive cut by a status", {0xF0, 0x7E, 0x90, 0x3C, 0x64}, {0x20903C64u}},
    };
    for (const Case& c : cases) EXPECT_EQ(JackMidiClient::wordsOf(c.bytes), c.words) << c.what;
}

}  // namespace
