/*
 * Checks how a change of the mix settings reaches open sets and their players. The fixture opens a
 * set and settles it before handing it over, so players attached afterwards record just what the
 * test causes. Setting a band then gives each open document a new layout to pass on, unless it
 * holds its layout, has no running engine or is already gone.
 */
#include "DocumentFixture.h"

#include "app/document/EngineLink.h"
#include "app/document/EnginePlayer.h"

namespace {

struct MixSettingsTest : DocumentFixture {
    // A started document of two analysed tracks.
    std::unique_ptr<SetDocument> open(const std::string& name) {
        SetFile set;
        // The set's name goes into its tracks' names, so sets opened side by side in one test do
        // not share them.
        set.entries.push_back(entry(kicks(120, name + "-a")));
        set.entries.push_back(entry(kicks(124, name + "-b")));
        auto document = std::make_unique<SetDocument>(writeSet(set, name + ".rvm"), setup());
        document->start();
        EXPECT_TRUE(settle(*document));
        return document;
    }
};

}  // namespace

TEST_F(MixSettingsTest, AFreshInstallationSwapsTheLowsOnly) {
    EXPECT_FALSE(mix.swapsMids());
    EXPECT_FALSE(mix.swapsHighs());
    EXPECT_EQ(mix.swapBands(), SwapBands{SwapBand::low});
    EXPECT_FALSE(defaults.contains(QStringLiteral("swapsMids"))) << "defaults are registered, not stored";
}

TEST_F(MixSettingsTest, AChangeReplansEveryOpenSetAndSendsItToItsPlayers) {
    auto playing = open("playing");
    auto previewing = open("previewing");
    auto adopting = open("adopting");
    auto main1 = std::make_shared<RecordingPlayer>(), main2 = std::make_shared<RecordingPlayer>();
    auto monitor = std::make_shared<RecordingPlayer>(), held = std::make_shared<RecordingPlayer>();
    playing->setPlayer(main1);
    previewing->setPlayer(main2);
    previewing->setMonitor(monitor);
    previewing->setPreview(previewing->tracks()[1]);
    adopting->setPlayer(held);
    // Set before the change below, so that this document keeps its player untouched while the
    // other two send.
    adopting->setHoldsLayout(true);
    int signals_ = 0;
    QObject::connect(&mix, &MixSettings::swapsMidsChanged, [&] { ++signals_; });

    mix.setSwapsMids(true);
    EXPECT_EQ(signals_, 1);
    EXPECT_EQ(defaults.boolean(QStringLiteral("swapsMids")), true);
    EXPECT_EQ(mix.swapBands(), (SwapBands{SwapBand::low, SwapBand::mid}));
    for (const auto& [document, player] : {std::pair{playing.get(), main1}, std::pair{previewing.get(), main2}}) {
        ASSERT_EQ(player->loads().size(), 1u);
        EXPECT_EQ(player->loads()[0], document->layout());
        ASSERT_EQ(player->shows.size(), 1u);
        EXPECT_EQ(player->shows[0], document->show(document->layout()));
        // The one load accounts for the layout, the show and the single command; a play or seek
        // sent beside it would make this two.
        EXPECT_EQ(player->commands.size(), 1u) << "no transport command";
    }
    ASSERT_EQ(monitor->loads().size(), 1u);
    EXPECT_EQ(monitor->loads()[0], *previewing->previewLayout());
    // The set has two tracks, but the monitor gets just the previewed one.
    EXPECT_EQ(monitor->loads()[0].entries.size(), 1u);
    EXPECT_TRUE(held->commands.empty()) << "a document adopting the engine's players is sent nothing";

    mix.setSwapsMids(true);  // the same value: sent again, no signal
    EXPECT_EQ(signals_, 1);
    EXPECT_EQ(main1->loads().size(), 2u);
    EXPECT_EQ(monitor->loads().size(), 2u);
}

TEST_F(MixSettingsTest, WithoutAnEngineNothingIsSentOrLaunched) {
    EngineLink::Setup linkSetup = EngineLink::Setup::standard();
    // Nothing exists at this path, and the link must not even try it: both client and process stay
    // empty after the change.
    linkSetup.executable = (home.path() / "never-started").string();
    auto link = EngineLink::make(linkSetup);
    auto document = open("set");
    document->setPlayer(DocumentPlayer::engine(std::make_shared<EnginePlayer>(Uuid::random(), link)));
    mix.setSwapsHighs(true);
    EXPECT_EQ(link->client(), nullptr);
    EXPECT_EQ(link->process(), std::nullopt);
    EXPECT_EQ(mix.swapBands(), (SwapBands{SwapBand::low, SwapBand::high}));
}

TEST_F(MixSettingsTest, AFreedDocumentDropsOut) {
    auto document = open("set");
    auto player = std::make_shared<RecordingPlayer>();
    document->setPlayer(player);
    // The test still shares ownership of the player, so its commands can be read after the
    // document is gone.
    document.reset();
    mix.setSwapsMids(true);  // must not reach the freed document
    EXPECT_TRUE(player->commands.empty());
}
