// MIDI actions on the set library and the device settings: the browsing rule, browsing the
// track list and the sets, entering a set or a track, going back to the sets, and the levels.
#include "MIDIMoves.h"
#include "MIDIPrint.h"

#include "app/document/DeviceSettings.h"
#include "app/document/EngineLink.h"
#include "app/document/set/DocumentFixture.h"
#include "app/document/set/ScriptedPlayer.h"
#include "app/library/SetLibraryModel.h"
#include "app/midi/MIDIAction.h"

#include <gtest/gtest.h>

namespace {

using MIDITest::by;
using MIDITest::to;

using Pane = SetLibraryModel::BrowsePane;

// A sets folder holding "Alpha" (five tracks, the set loaded at start), "Beta" (empty) and
// "Group/Gamma" (one track), the library over it and device settings on private defaults.
struct LibraryActions : DocumentFixture {
    const FileUrl folder = FileUrl::fromPath((home.path() / "Music" / "Ravelmint").string(), true);
    // Members are destroyed in reverse order, so the library goes first, while the link and the
    // device settings that its setup refers to still exist. Keep the library declared last.
    std::shared_ptr<EngineLink> link;
    std::optional<DeviceSettings> devices;
    std::unique_ptr<SetLibraryModel> library;

    LibraryActions() {
        EngineLink::Setup linkSetup = EngineLink::Setup::standard();
        // If the link launches an engine, it is the stub program.
        linkSetup.executable = RAVELMINT_ENGINE_STUB_PATH;
        link = EngineLink::make(linkSetup);
        DeviceSettings::Setup deviceSetup;
        deviceSetup.defaults = &defaults;
        deviceSetup.applyForwarding = [] {};
        devices.emplace(deviceSetup);

        // The files and the lastSet entry must be in place before the library is made below,
        // because it restores the last set from them as it starts.
        writeSetFile("Alpha.rvm", 5);
        writeSetFile("Beta.rvm", 0);
        writeSetFile("Group/Gamma.rvm", 1);
        defaults.set(QStringLiteral("lastSet"), QString::fromStdString(folder.path() + "/Alpha.rvm"));

        SetLibraryModel::Setup made;
        made.folder = folder;
        made.defaults = &defaults;
        made.link = link;
        made.watchLatency = 0.05;
        // Sets the library opens get the fixture's own setup plus this link and these device
        // settings. The settings are passed by reference, so a set and the tests look at the same
        // levels.
        made.documentSetup = [this] {
            SetDocument::Setup documents = setup();
            documents.engineLink = [this] { return link; };
            documents.deviceSettings = [this]() -> DeviceSettings& { return *devices; };
            return documents;
        };
        // These stand in for dialogs, so no test waits for a person: stopping is agreed to, and
        // choosing a set gives none. A failure to open is swallowed here and shows only in what a
        // test checks afterwards.
        made.confirmStop = [](const QString&, const QString&) { return true; };
        made.chooseSet = [](const FileUrl&) { return std::optional<FileUrl>(); };
        made.showOpenFailure = [](const QString&) {};
        library = std::make_unique<SetLibraryModel>(made);
        settle();
    }
    // Runs the event loop until the sets asked for are read (beside the main thread) and shown.
    void settle() const {
        // ASSERT_TRUE returns from settle alone, so after a time-out the failure is recorded but
        // the calling test runs on. It also needs a function returning void, and could not stand
        // directly in the constructor.
        ASSERT_TRUE(AppTest::processUntil([&] { return !library->isRestoring() && !library->isOpening(); }, 30));
    }

    // The tracks are only paths, /music/0.flac and onward; no audio file is made. Zero tracks
    // writes a set without entries, and missing parent folders such as Group are created.
    void writeSetFile(const std::string& relative, std::size_t tracks) const {
        SetFile file;
        for (std::size_t i = 0; i < tracks; ++i) file.entries.push_back(entry(FileUrl::fromPath("/music/" + std::to_string(i) + ".flac")));
        const auto at = std::filesystem::path(folder.path()) / relative;
        std::filesystem::create_directories(at.parent_path());
        Files::writeAtomically(at, file.encoded());
    }

    MIDIAction::Surroundings around() { return {library.get(), &*devices}; }
    // Asked anew on each call, because browsing to another set changes the answer. Do not hold the
    // reference across a browse.
    SetDocument& browsed() const { return *library->browsed(); }
    Uuid track(std::size_t index) const { return browsed().tracks().at(index).id(); }
    std::string browsedName() const { return std::filesystem::path(browsed().fileURL().path()).stem().string(); }
    // press runs an action as a button does and turn runs it with a move. Both act on the set
    // browsed at the time of the call.
    void press(const MIDIAction& action) { action.perform(browsed(), nullptr, nullptr, around()); }
    void turn(const MIDIAction& action, const MIDIControlMove& move) { action.move(move, browsed(), nullptr, nullptr, false, around()); }
};

}  // namespace

TEST(MIDIBrowsing, IndexPicksAPlaceInTheList) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> current;
        MIDIControlMove move;
        std::int64_t count;
        std::optional<std::int64_t> expected;
    };
    // An absolute position is scaled to the last index and rounded: 0.5 of five is 0.5 * 4 = 2. A
    // relative step is added to the current index and held within the list. With no current index,
    // +1 gives the first place, while -1 and 0 give the last. The huge step would overflow if it
    // were simply added to 1, and must still end at 3.
    const Case cases[] = {
        {"half of five", std::nullopt, to(0.5), 5, 2},
        {"half of four: 1.5 rounds up", 0, to(0.5), 4, 2},
        {"absolute 0", 3, to(0), 4, 0},
        {"absolute 1", 0, to(1), 4, 3},
        {"+5 from the second of four", 1, by(5), 4, 3},
        {"-5 from the second of four", 1, by(-5), 4, 0},
        {"+1 without a position", std::nullopt, by(1), 4, 0},
        {"-1 without a position", std::nullopt, by(-1), 4, 3},
        {"0 without a position", std::nullopt, by(0), 4, 3},
        {"0 keeps the position", 2, by(0), 4, 2},
        {"a huge step", 1, by(std::numeric_limits<std::int64_t>::max()), 4, 3},
        {"an empty list", std::nullopt, by(1), 0, std::nullopt},
        {"an empty list, absolute", std::nullopt, to(0.5), 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MIDIAction::index(c.current, c.move, c.count), c.expected) << c.what;
}

TEST_F(LibraryActions, BrowsingTheTrackListLeavesOneTrackSelected) {
    // The browse action works on the pane that is showing, so the tracks pane has to be chosen
    // first.
    library->setBrowsePane(Pane::tracks);
    turn(MIDIAction::browse, by(1));
    EXPECT_EQ(browsed().selection(), std::set<Uuid>{track(0)}) << "nothing selected: the first";
    // With tracks 1 and 3 selected the step counts from 3, and the single track 4 replaces both.
    browsed().setSelection({track(1), track(3)});
    turn(MIDIAction::browse, by(1));
    EXPECT_EQ(browsed().selection(), std::set<Uuid>{track(4)}) << "from the highest selected";
    turn(MIDIAction::browse, to(0.5));
    EXPECT_EQ(browsed().selection(), std::set<Uuid>{track(2)});

    // An empty browsed set changes nothing.
    library->browse(FileUrl::fromPath(folder.path() + "/Beta.rvm"));
    // The set is read beside the main thread, so the browsed set is Beta only after this.
    settle();
    ASSERT_EQ(browsedName(), "Beta");
    turn(MIDIAction::browse, by(1));
    EXPECT_TRUE(browsed().selection().empty());
}

TEST_F(LibraryActions, BrowsingTheSetsShowsTheNextSetInTheTrackList) {
    ASSERT_EQ(library->browsePane(), Pane::sets);
    // The library's own list gives the expected order, so the test does not depend on how sets are
    // sorted.
    const std::vector<FileUrl> urls = library->setURLs();
    ASSERT_EQ(urls.size(), 3u);
    turn(MIDIAction::browse, to(0));
    // The index moves at once, while the track list follows when the set has been read. Steps
    // count from the index, so the turns to 1 and then 2 need no settle between them.
    EXPECT_EQ(library->browsedSetIndex(), 0);
    settle();
    EXPECT_TRUE(browsed().fileURL().isSameFile(urls[0]));
    turn(MIDIAction::browse, by(1));
    EXPECT_EQ(library->browsedSetIndex(), 1);
    turn(MIDIAction::browse, by(5));
    EXPECT_EQ(library->browsedSetIndex(), 2) << "no further than the last";
    settle();
    EXPECT_TRUE(browsed().fileURL().isSameFile(urls[2]));
    // Halfway through three sets is 0.5 * 2 = 1.
    turn(MIDIAction::browse, to(0.5));
    EXPECT_EQ(library->browsedSetIndex(), 1);
}

TEST_F(LibraryActions, EnterSetSwitchesToTheTracksThenPlaysTheLastSelected) {
    // In the sets pane it only switches panes, selecting the first track when none is.
    browsed().setSelection({track(2)});
    press(MIDIAction::enterSet);
    EXPECT_EQ(library->browsePane(), Pane::tracks);
    EXPECT_EQ(browsed().selection(), std::set<Uuid>{track(2)});
    press(MIDIAction::backToSets);
    EXPECT_EQ(library->browsePane(), Pane::sets);
    browsed().setSelection({});
    press(MIDIAction::enterSet);
    EXPECT_EQ(browsed().selection(), std::set<Uuid>{track(0)});

    // In the tracks pane it plays the selected track that comes last.
    auto player = std::make_shared<ScriptedPlayer>();
    browsed().setPlayer(player);
    browsed().setSelection({track(1), track(4)});
    press(MIDIAction::enterSet);
    const SetLayout layout = browsed().layout();
    ASSERT_FALSE(player->commands.empty());
    // Track 4 is the later of the two selected. The player is sent a time, made from the bar where
    // that track starts and the length of a bar.
    EXPECT_EQ(player->commands.back(),
              PlayerCommand{PlayerCommand::PlayFrom{double(layout.entries[4].startBar) * layout.barDuration()}});

    // Nothing selected in the tracks pane: nothing plays.
    const std::size_t sent = player->commands.size();
    browsed().setSelection({});
    press(MIDIAction::enterSet);
    EXPECT_EQ(player->commands.size(), sent);
}

TEST_F(LibraryActions, LevelsFollowTheirControlsAcrossTheirRanges) {
    struct Case {
        MIDIAction action;
        MIDIControlMove move;
        std::function<double(const DeviceSettings&)> read;
        double expected;
    };
    // The rows run in order on the same settings, so each starts from the level the row before
    // left. One relative step is 1/64 of the range: four steps down take the main level from 0.25
    // to 0.1875, and one step on the compressor, which goes to 100, is 1.5625. A cue mix of 0.125
    // turned down by 100 steps stops at 0.
    const Case cases[] = {
        {MIDIAction::mainLevel, to(0.25), [](const DeviceSettings& d) { return d.mainLevel(); }, 0.25},
        {MIDIAction::mainLevel, by(-4), [](const DeviceSettings& d) { return d.mainLevel(); }, 0.25 - 4.0 / 64},
        {MIDIAction::headphonesLevel, to(0.5), [](const DeviceSettings& d) { return d.monitorLevel(); }, 0.5},
        {MIDIAction::cueMix, by(8), [](const DeviceSettings& d) { return d.cueMix(); }, 0.125},
        {MIDIAction::cueMix, by(-100), [](const DeviceSettings& d) { return d.cueMix(); }, 0},
        {MIDIAction::compressor, by(1), [](const DeviceSettings& d) { return d.compressorAmount(); }, 100.0 / 64},
        {MIDIAction::compressor, to(1), [](const DeviceSettings& d) { return d.compressorAmount(); }, 100},
    };
    for (const Case& c : cases) {
        turn(c.action, c.move);
        EXPECT_NEAR(c.read(*devices), c.expected, 1e-12) << c.action.caseName();
    }
    // Without device settings the levels stay.
    MIDIAction::mainLevel.move(to(1), browsed(), nullptr, nullptr, false, {library.get(), nullptr});
    // Still 0.1875 from the second row, although the move asked for 1.
    EXPECT_NEAR(devices->mainLevel(), 0.25 - 4.0 / 64, 1e-12);
}
