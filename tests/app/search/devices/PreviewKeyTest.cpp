// The search panel's preview key on the loaded set's monitor: beside the private sound server
// of scripts/with-audio (its default sink is the monitor output) and a scripted engine whose
// monitor plays from a start until a pause, over a track whose analysis an earlier run left
// in the user's analysis cache.
#include "app/search/SearchFixture.h"
#include "analysis/AnalysisCache.h"
#include "app/search/TrackSearchPanel.h"
#include "config/AppConfig.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <mutex>

namespace {

struct SearchPreview : SearchFixture {
    QWidget window;
    std::unique_ptr<TrackSearchOverlay> overlay;
    const Uuid mainID = Uuid::random();
    const Uuid monitorID = Uuid::random();
    std::mutex stateLock;
    EngineState engineState;  // under stateLock
    // After all its script reads, so it has ended before they go.
    std::optional<ScriptedEngine> engine;

    void SetUp() override {
        SearchFixture::SetUp();
        startEngine();
        DeviceSettings& settings = documentSetup().deviceSettings();
        settings.setMonitorOutput("ravelmint_main");
        ASSERT_TRUE(settings.hasMonitorOutput());
        window.resize(1100, 700);
        overlay = std::make_unique<TrackSearchOverlay>(window, *search, *library, [] {});
        window.show();
    }
    void TearDown() override { overlay.reset(); }

    // Hello with the stub's build, the two players made, every other request done; a start of
    // the monitor makes it play and a pause stops it. Every reply carries the state.
    void startEngine() {
        const std::string build = ScriptedEngine::buildOf(RAVELMINT_ENGINE_STUB_PATH);
        engine.emplace(link->socketPath(), [this, build](const EngineRequest& request) -> std::optional<EngineReply> {
            std::lock_guard guard(stateLock);
            const auto reply = [&](auto outcome) { return EngineReply{{std::move(outcome)}, engineState}; };
            const auto& value = request.value;
            if (std::holds_alternative<EngineRequest::Hello>(value)) return reply(EngineReply::Outcome::Hello{build, std::nullopt});
            if (std::holds_alternative<EngineRequest::CreateMain>(value)) return reply(EngineReply::Outcome::Created{mainID});
            if (std::holds_alternative<EngineRequest::CreateMonitor>(value)) {
                engineState.monitor = EnginePlayerState{monitorID, false, false, 0, 120, std::nullopt};
                return reply(EngineReply::Outcome::Created{monitorID});
            }
            const auto* player = std::get_if<EngineRequest::Player>(&value);
            if (player && player->id == monitorID && engineState.monitor) {
                const auto& command = player->command.value;
                const bool starts = std::holds_alternative<PlayerCommand::PlayFrom>(command);
                if (starts || std::holds_alternative<PlayerCommand::Pause>(command))
                    engineState.monitor->isPlaying = engineState.monitor->isSounding = starts;
            }
            return reply(EngineReply::Outcome::Done{});
        });
    }

    // The commands the monitor player was sent, in order.
    std::vector<PlayerCommand> monitorCommands() {
        std::vector<PlayerCommand> commands;
        for (const EngineRequest& request : engine->requests())
            if (const auto* player = std::get_if<EngineRequest::Player>(&request.value); player && player->id == monitorID)
                commands.push_back(player->command);
        return commands;
    }
    template <typename T>
    std::size_t count(const std::vector<PlayerCommand>& commands) {
        return std::size_t(std::count_if(commands.begin(), commands.end(),
                                         [](const PlayerCommand& c) { return std::holds_alternative<T>(c.value); }));
    }

    // An analysis of 128 bars at 120 BPM with a drop at bar 16, stored for `item`'s file as the
    // preview asks for it (with a key only when the tags have none).
    static void storeAnalysis(const TrackSearch::Item& item) {
        TrackAnalysis analysis;
        analysis.duration = 128 * 2.0;
        analysis.grid = BeatGrid{120, 0, 0, 1};
        analysis.sections = {Section{Phase::drop, 16, 24}};
        analysis.kickPresence.assign(128, 1.0f);
        AnalysisCache::userCaches(AppConfig::current()).store(analysis, item.file(), !item.tags().key);
    }

    TrackSearchPanel& panel() { return *overlay->panel(); }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(panel().field(), &press);
    }
};

TEST_F(SearchPreview, CtrlReturnPreviewsTheHighlightedResultAndAgainPausesIt) {
    indexed();
    ASSERT_NE(overlay->panel(), nullptr);
    QTest::keyClicks(panel().field(), "alpha");
    const TrackSearch::Item alpha = item("Alpha");
    ASSERT_EQ(panel().highlighted(), alpha.file());
    storeAnalysis(alpha);
    EXPECT_EQ(panel().row(alpha).previewTitle, QStringLiteral("Preview"));

    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(AppTest::processUntil([&] { return panel().row(alpha).previewTitle == QStringLiteral("Pause"); }))
        << library->loaded()->playbackError().value_or(QString()).toStdString();
    EXPECT_TRUE(panel().row(alpha).isPreviewing);
    EXPECT_TRUE(library->loaded()->isMonitoring());
    EXPECT_EQ(count<PlayerCommand::PlayFrom>(monitorCommands()), 1u);
    EXPECT_EQ(count<PlayerCommand::Pause>(monitorCommands()), 1u) << "the monitor is paused before the preview loads";

    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(AppTest::processUntil([&] { return panel().row(alpha).previewTitle == QStringLiteral("Preview"); }));
    EXPECT_FALSE(library->loaded()->isMonitoring());
    const auto commands = monitorCommands();
    EXPECT_EQ(count<PlayerCommand::PlayFrom>(commands), 1u) << "the second press only pauses";
    ASSERT_FALSE(commands.empty());
    EXPECT_TRUE(std::holds_alternative<PlayerCommand::Pause>(commands.back().value));
    ASSERT_TRUE(library->loaded()->preview());
    EXPECT_EQ(library->loaded()->preview()->entry.file, alpha.file()) << "the paused preview stays loaded";
    EXPECT_FALSE(library->loaded()->playbackError());
}

}  // namespace
