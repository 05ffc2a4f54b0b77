// The phone's commands on the loaded set, the set library and the device settings, and the
// updates sent back.
#include "ControlFixture.h"
#include "platform/Decimal.h"

namespace {

// A connected phone on a library of two sets, the loaded one holding five analysed tracks
// A to E of eight bars at 120 BPM, played by a scripted main player at bar 0.
struct RemoteCommands : ControlFixture {
    FileUrl warmup, friday;
    SetDocument* document = nullptr;
    std::shared_ptr<ScriptedPlayer> player;
    // Not owned: the fixture's `peers` holds the peer, so the pointer stays good even after a test
    // makes a second control and a second peer.
    FakePeer* phone = nullptr;
    std::vector<Uuid> ids;

    // The order matters. The sets and the last-set setting come before startControl(), which
    // creates the library and waits until it has settled with Warmup loaded. The tracks go in
    // before the phone connects, so the first show it receives already lists all five.
    void SetUp() override {
        warmup = writeSet("Warmup.rvm");
        friday = writeSet("Club/Friday.rvm");
        setLastSet(warmup.path());
        startControl();
        document = library->loaded();
        ASSERT_NE(document, nullptr);
        std::vector<Track> tracks;
        for (const char* name : {"A", "B", "C", "D", "E"}) {
            SetEntry entry;
            entry.id = Uuid::random();
            entry.file = FileUrl::fromPath((home.path() / (std::string(name) + ".mp3")).string());
            entry.cueInBar = 0;
            entry.cueOutBar = 8;
            Track track = Track::reading(entry);
            track.tags.title = name;
            TrackAnalysis analysis;
            analysis.grid.bpm = 120;
            // A bar of four beats lasts 240 / 120 = 2 s at this tempo, so eight bars make 16 s and
            // the cue-out at bar 8 falls on the track's end.
            analysis.duration = 8 * 240 / 120.0;
            track.analysis = std::make_shared<const TrackAnalysis>(analysis);
            track.status = Track::Status::ready();
            tracks.push_back(std::move(track));
            ids.push_back(entry.id);
        }
        document->setTracks(std::move(tracks));
        player = play(*document, false);
        phone = &connected();
        ASSERT_EQ(player->count<PlayerCommand::Pause>(), 1u) << "listening paused the set";
        // The pause that listening caused is dropped here, so each test counts only the commands
        // its own messages bring about.
        player->commands.clear();
    }

    // The titles in their present order as one string, such as "ABCDE", so a reordering can be
    // checked with a single comparison.
    std::string order() const {
        std::string names;
        for (const Track& track : document->tracks()) names += *track.tags.title;
        return names;
    }
    // Goes by the order in which SetUp made the tracks, not by their present place: 'C' is index 2
    // and stays the same track after any move. A letter beyond 'E' throws.
    Uuid id(char name) const { return ids.at(std::size_t(name - 'A')); }
    std::string text(char name) const { return id(name).text(); }

    // The events a command caused.
    std::vector<RemoteEvent> after(const std::string& message) {
        // The count is taken before the message goes out, so the result starts at the first event
        // sent after it and leaves out the greeting and earlier updates.
        const std::size_t before = phone->sent.size();
        command(*phone, message);
        return phone->events(before);
    }
};

// The first compressor event, or null if the update carried none, as happens when the amount did
// not change. The result points into `events`, so the caller must keep that vector alive while
// using it.
const RemoteEvent::Compressor* compressorIn(const std::vector<RemoteEvent>& events) {
    for (const RemoteEvent& event : events)
        if (const auto* found = std::get_if<RemoteEvent::Compressor>(&event.value)) return found;
    return nullptr;
}

}  // namespace

TEST_F(RemoteCommands, TheChannelOpensWithHelloLibraryShowCompressorAndState) {
    const std::vector<RemoteEvent> events = phone->events();
    ASSERT_EQ(eventKinds(events), (std::vector<std::string>{"hello", "library", "show", "compressor", "state"}));
    EXPECT_EQ(std::get<RemoteEvent::Hello>(events[0].value).version, 3);
    const RemoteLibrary& sets = std::get<RemoteEvent::Library>(events[1].value).library;
    std::vector<std::string> setIds;
    for (const RemoteSet& set : sets.sets) setIds.push_back(set.id);
    EXPECT_EQ(setIds, (std::vector<std::string>{"Club/Friday.rvm", "Warmup.rvm"}));
    EXPECT_EQ(sets.loaded, "Warmup.rvm");
    const std::optional<RemoteShow>& show = std::get<RemoteEvent::Show>(events[2].value).show;
    ASSERT_TRUE(show);
    ASSERT_EQ(show->tracks.size(), 5u);
    EXPECT_EQ(show->bpm, 120);
    EXPECT_EQ(show->tracks[0].rating, 0) << "an MP3 can carry a rating";
    // The device setting is a percentage while the phone gets a fraction: a setting of 35 travels
    // as 0.35.
    EXPECT_EQ(std::get<RemoteEvent::Compressor>(events[3].value).amount, deviceSettings().compressorAmount() / 100);
    EXPECT_EQ(std::get<RemoteEvent::State>(events[4].value).state, (RemoteState{false, 0}));

    // The phone comes back on a new channel: everything again, though nothing changed.
    const std::size_t before = phone->sent.size();
    phone->raise(RemotePeer::Event::ChannelOpened{});
    ASSERT_TRUE(processUntil([&] { return phone->sent.size() >= before + 5; }));
    EXPECT_EQ(eventKinds(phone->events(before)), (std::vector<std::string>{"hello", "library", "show", "compressor", "state"}));
}

TEST_F(RemoteCommands, UpdatesSendOnlyWhatChanged) {
    std::size_t before = phone->sent.size();
    control->update();
    // The state goes out with every update, even an unchanged one; the other kinds are left out
    // when the phone already has them.
    EXPECT_EQ(eventKinds(phone->events(before)), std::vector<std::string>{"state"});

    // A rating changed on the computer.
    std::vector<Track> tracks = document->tracks();
    tracks[1].tags.rating = 2;
    document->setTracks(tracks);
    before = phone->sent.size();
    control->update();
    const auto events = phone->events(before);
    ASSERT_EQ(eventKinds(events), (std::vector<std::string>{"show", "state"}));
    EXPECT_EQ(std::get<RemoteEvent::Show>(events[0].value).show->tracks[1].rating, 2);

    // The compressor moved on the computer; a new set appeared.
    deviceSettings().setCompressorAmount(35);
    writeSet("Late.rvm");
    // The library notices the new file in its own time. Without this wait the update below could
    // run too early and send no library event.
    ASSERT_TRUE(processUntil([&] { return library->setURLs().size() == 3; }));
    before = phone->sent.size();
    control->update();
    EXPECT_EQ(eventKinds(phone->events(before)), (std::vector<std::string>{"library", "compressor", "state"}));
}

TEST_F(RemoteCommands, TheUpdateCycleKeepsThePhoneCurrent) {
    RemoteControl::Setup setup = controlSetup();
    // Replaces the fixture's 3600 s, with which no update of the cycle would fall within the test.
    // No command is sent below, so the states that arrive come from the cycle alone.
    setup.config.remote.stateInterval = 0.02;
    control = std::make_unique<RemoteControl>(setup);
    // The new control has to be switched on and connected from the start; `phone` still refers to
    // the peer of the control it replaced.
    FakePeer& fresh = connected();
    const std::size_t before = fresh.sent.size();
    ASSERT_TRUE(processUntil([&] { return fresh.sent.size() >= before + 3; }));
    EXPECT_EQ(eventKinds(fresh.events(before)), (std::vector<std::string>{"state", "state", "state"}));
}

TEST_F(RemoteCommands, CompressorAmountsAreLimitedAndSentOnlyWhenChanged) {
    struct Case { double amount; double percent; };
    // Each amount, once limited, differs from the one before it (50, 100, 0, 25, 0), because a
    // repeated amount would send no compressor event for the loop to find. The closing 0 sets up
    // the repeat after the loop.
    const Case cases[] = {{0.5, 50}, {1.7, 100}, {-0.2, 0}, {0.25, 25}, {0, 0}};
    for (const Case& c : cases) {
        const auto events = after(R"({"compressor":{"amount":)" + Decimal::shortest(c.amount) + "}}");
        EXPECT_EQ(deviceSettings().compressorAmount(), c.percent) << c.amount;
        const RemoteEvent::Compressor* sent = compressorIn(events);
        ASSERT_NE(sent, nullptr) << c.amount;
        EXPECT_EQ(sent->amount, c.percent / 100);
    }
    // The same amount again is stored and applied, but the phone has it already.
    EXPECT_EQ(eventKinds(after(R"({"compressor":{"amount":0}})")), std::vector<std::string>{"state"});
    EXPECT_EQ(defaults.number(QStringLiteral("compressorAmount")), 0);
}

TEST_F(RemoteCommands, TempoIsLimitedTo60To200) {
    struct Case { double bpm; double tempo; };
    // One tempo above the range, one below it and one inside, which must pass through unchanged.
    for (const Case& c : {Case{250, 200}, Case{30, 60}, Case{128, 128}}) {
        after(R"({"tempo":{"bpm":)" + Decimal::shortest(c.bpm) + "}}");
        EXPECT_EQ(document->tempo(), c.tempo) << c.bpm;
    }
}

TEST_F(RemoteCommands, PlayAndPauseActOnlyWhenTheyChangeSomething) {
    // Paused: pause does nothing, play starts.
    after(R"({"pause":{}})");
    EXPECT_TRUE(player->commands.empty());
    after(R"({"play":{}})");
    EXPECT_EQ(player->count<PlayerCommand::PlayFrom>(), 1u);

    // Playing: play does nothing, pause pauses.
    reportMainPlaying(true);
    // reportMainPlaying() changes only what the engine reports. The scripted player keeps its own
    // flag, and the two have to agree before the commands below are tried.
    player->playing = true;
    // Removes the PlayFrom of the first half, so the check for no commands covers the second play
    // alone.
    player->commands.clear();
    const auto events = after(R"({"play":{}})");
    EXPECT_TRUE(player->commands.empty());
    EXPECT_EQ(std::get<RemoteEvent::State>(events.back().value).state.isPlaying, true);
    after(R"({"pause":{}})");
    EXPECT_EQ(player->count<PlayerCommand::Pause>(), 1u);
}

TEST_F(RemoteCommands, SeekAndTrackMoveTheMainPlayer) {
    after(R"({"seek":{"time":9.1}})");  // bar 4.55 at 120 BPM: the start of bar 5
    ASSERT_EQ(player->count<PlayerCommand::MoveTo>(), 1u);
    // Bars last 2 s here, so bar 5 starts at 5 * 2 = 10 s rather than at the 9.1 s asked for.
    EXPECT_EQ(std::get<PlayerCommand::MoveTo>(player->commands.back().value).seconds, 10);
    player->bar = 8;
    after(R"({"track":{"forward":true}})");
    // The MoveTo of the seek is still in the list, so more than one command means that the track
    // step added at least one of its own.
    EXPECT_GT(player->commands.size(), 1u);
}

TEST_F(RemoteCommands, AudioPathAndHeardPacketsReachPeerAndStreamer) {
    after(R"({"audio":{"channel":true}})");
    EXPECT_TRUE(phone->byChannel);
    after(R"({"heard":{"packet":42}})");
    EXPECT_EQ(streamers.at(0)->heardPackets, std::vector<std::int64_t>{42});
}

TEST_F(RemoteCommands, RatingsComeBackInTheShow) {
    // Seven stars are cut to the highest rating, 3, and the changed rating makes the same update
    // carry a new show.
    const auto events = after(R"({"rate":{"track":")" + text('C') + R"(","stars":7}})");
    EXPECT_EQ(document->tracks()[2].tags.rating, 3);
    ASSERT_EQ(eventKinds(events), (std::vector<std::string>{"show", "state"}));
    EXPECT_EQ(std::get<RemoteEvent::Show>(events[0].value).show->tracks[2].rating, 3);
    // A track of another set changes nothing.
    EXPECT_EQ(eventKinds(after(R"({"rate":{"track":")" + Uuid::random().text() + R"(","stars":1}})")),
              std::vector<std::string>{"state"});
}

TEST_F(RemoteCommands, QueuedTracksLineUpBehindTheSoundingOne) {
    // A sounds (bar 0).
    after(R"({"queue":{"track":")" + text('D') + R"("}})");
    EXPECT_EQ(order(), "ADBCE");
    after(R"({"queue":{"track":")" + text('E') + R"("}})");
    // E lines up behind D, which was queued earlier, and not directly behind the sounding A.
    EXPECT_EQ(order(), "ADEBC");
    after(R"({"queue":{"track":")" + text('A') + R"("}})");
    EXPECT_EQ(order(), "ADEBC") << "the sounding track is not queued";
    // The set tells only which tracks wait, not in what order; their order is the one in the
    // document, checked above.
    EXPECT_EQ(control->queue().waiting, (std::set<Uuid>{id('D'), id('E')}));
}

TEST_F(RemoteCommands, MovesLeaveTheSoundingTrackWhereItIs) {
    after(R"({"move":{"track":")" + text('A') + R"("}})");
    EXPECT_EQ(order(), "ABCDE");
    // Without "before" the track goes to the end of the set.
    after(R"({"move":{"track":")" + text('B') + R"("}})");
    EXPECT_EQ(order(), "ACDEB");
    // E is taken out of ACDEB, leaving ACDB, and put in front of C, which gives AECDB.
    after(R"({"move":{"track":")" + text('E') + R"(","before":")" + text('C') + R"("}})");
    EXPECT_EQ(order(), "AECDB");
}

TEST_F(RemoteCommands, OnlyListedSetsLoad) {
    // A set is loaded by its id exactly as the library lists it, such as "Club/Friday.rvm". A path
    // that merely leads to a listed file, like "Club/../Warmup.rvm", is no such id.
    const std::string ids[] = {"Missing.rvm", "../Warmup.rvm", "Club/../Warmup.rvm", "/Warmup.rvm", ""};
    for (const std::string& set : ids) {
        after(R"({"load":{"set":")" + set + R"("}})");
        // Compares the document object itself, so reloading the same set into a new document would
        // fail here too.
        EXPECT_EQ(library->loaded(), document) << set;
    }
    const std::size_t before = phone->sent.size();
    after(R"({"load":{"set":"Club/Friday.rvm"}})");
    // The set is read beside the main thread: the phone hears of it at the first update after
    // that (the cycle's, the load's own when the read was quicker, or here the one after the
    // next command, which loads nothing), once.
    ASSERT_TRUE(processUntil([&] { return library->loaded() && library->loaded()->fileURL().isSameFile(friday); }));
    after(R"({"load":{"set":"Missing.rvm"}})");
    std::vector<std::string> kinds = eventKinds(phone->events(before));
    // How many updates run before the set has been read varies, and each adds a state. With the
    // states removed, what is left shows that the library and the show were sent once each.
    std::erase(kinds, "state");
    EXPECT_EQ(kinds, (std::vector<std::string>{"library", "show"}));
}

TEST_F(RemoteCommands, MessagesThatAreNotCommandsAreDropped) {
    // The messages go through message() and not command(), which would wait for an update that
    // must not come and then fail.
    const std::size_t before = phone->sent.size();
    for (const char* message : {"not json", R"({"play":{},"pause":{}})", R"({"tempo":{"bpm":"fast"}})", R"({"unknown":{}})"})
        phone->message(message);
    // Silence cannot be waited for as an event can, so the loop runs for a fixed time in which a
    // wrong answer would have the chance to show up.
    AppTest::processFor(0.1);
    EXPECT_EQ(phone->sent.size(), before) << "no answer";
    EXPECT_TRUE(player->commands.empty());
    EXPECT_EQ(order(), "ABCDE");
}
