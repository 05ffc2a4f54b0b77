// One update of the phone remote, as its cycle runs it four times a second while a phone's
// control channel is open: the library of 1,000 sets (50 groups) and the loaded set's show of
// 300 analysed tracks rebuilt and compared with what was sent, then the state sent. Target:
// under 2 ms. The second case changes a rating before each update (untimed), so the show goes
// out again as well.
#include "AnalysedSet.h"
#include "OffscreenApplication.h"

#include "app/document/DeviceSettings.h"
#include "app/document/EngineLink.h"
#include "app/document/MainThreadPoster.h"
#include "app/document/UserDefaults.h"
#include "app/library/SetLibraryModel.h"
#include "app/remote/RemoteControl.h"
#include "app/remote/SecretStore.h"
#include "fixtures/TempHome.h"
#include "platform/Files.h"
#include "set/SetFile.h"
#include "telemetry/client/HttpTestServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int groupCount = 50;
constexpr int setsPerGroup = 20;
constexpr std::size_t trackCount = 300;

// A peer that only counts what it is sent.
class CountingPeer final : public RemoteControlPeer {
public:
    explicit CountingPeer(RemotePeer::Handler handler) : handler(std::move(handler)) {}
    RemotePeer::Handler handler;
    std::size_t bytes = 0;
    void send(std::string_view data) override { bytes += data.size(); }
    void setAudioByChannel(bool) override {}
    bool audioByChannel() const override { return false; }
    void sendAudio(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) override {}
    void setRemoteDescription(const std::string&, const std::string&) override {}
    void addRemoteCandidate(const std::string&, const std::string&) override {}
    void close() override {}
};

void processUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The library of 1,000 sets with the 300-track set loaded, and a remote control whose phone
// has its control channel open.
struct ConnectedPhone {
    Fixtures::TempHome home;
    UserDefaults defaults{QStringLiteral("bench.ravelmint.remote")};
    std::shared_ptr<EngineLink> link;
    std::unique_ptr<DeviceSettings> devices;
    std::unique_ptr<SetLibraryModel> library;
    std::unique_ptr<RemoteControl> control;
    HttpTestServer service;
    std::shared_ptr<CountingPeer> peer;

    ConnectedPhone() {
        application();
        installMainThreadPoster();  // the control's tasks wake on the main thread
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // its link token goes to a file of the private home
        link = EngineLink::make(EngineLink::Setup::standard());
        const FileUrl folder = FileUrl::fromPath((home.path() / "Music" / "Ravelmint").string(), true);
        for (int g = 0; g < groupCount; ++g) {
            const auto group = std::filesystem::path(folder.path()) / ("Group " + std::to_string(g + 1));
            std::filesystem::create_directories(group);
            for (int s = 0; s < setsPerGroup; ++s)
                Files::writeAtomically(group / ("Set " + std::to_string(s + 1) + ".rvm"), SetFile{}.encoded());
        }
        const std::string loaded = folder.path() + "/Group 1/Set 1.rvm";
        defaults.set(QStringLiteral("lastSet"), QString::fromStdString(loaded));

        DeviceSettings::Setup deviceSetup;
        deviceSetup.defaults = &defaults;
        deviceSetup.link = link;
        deviceSetup.applyForwarding = [] {};
        devices = std::make_unique<DeviceSettings>(deviceSetup);

        SetLibraryModel::Setup librarySetup;
        librarySetup.folder = folder;
        librarySetup.defaults = &defaults;
        librarySetup.link = link;
        librarySetup.documentSetup = [this] {
            SetDocument::Setup setup = SetDocument::Setup::standard();
            setup.mixSettings = nullptr;
            setup.engineLink = [this] { return link; };
            setup.deviceSettings = [this]() -> DeviceSettings& { return *devices; };
            return setup;
        };
        librarySetup.confirmStop = [](const QString&, const QString&) { return true; };
        librarySetup.chooseSet = [](const FileUrl&) { return std::optional<FileUrl>(); };
        librarySetup.showOpenFailure = [](const QString&) {};
        library = std::make_unique<SetLibraryModel>(librarySetup);
        // The tracks of the analysed set, in the loaded document.
        AnalysedSet analysed(trackCount);
        library->loaded()->setTracks(analysed.document->tracks());

        service.setHandler([](const HttpTestServer::Request& request, std::size_t) {
            if (request.method != "GET") return HttpTestServer::Response{204, ""};
            auto stream = std::make_shared<HttpTestServer::Stream>();
            stream->push("event: ready\ndata: {\"iceServers\":[],\"peer\":true}\n\n");
            return HttpTestServer::Response{200, "", std::chrono::milliseconds(0), stream};
        });
        RemoteControl::Setup setup;
        setup.config = AppConfig::current();
        setup.config.service.server = service.url() + "/";
        setup.config.remote.stateInterval = 3600;  // only the benchmark updates
        setup.defaults = &defaults;
        setup.secrets = std::make_shared<SecretStore>(home.path() / "secrets.json");
        setup.secrets->write(RemoteControl::credentialSecret, "bench-account-key");  // no request is made without one
        setup.library = [this]() -> SetLibraryModel& { return *library; };
        setup.deviceSettings = [this]() -> DeviceSettings& { return *devices; };
        setup.engineLink = [this] { return link; };
        setup.makePeer = [this](const std::vector<std::string>&, std::int64_t, RemotePeer::Handler handler) {
            peer = std::make_shared<CountingPeer>(std::move(handler));
            return peer;
        };
        control = std::make_unique<RemoteControl>(setup);
        control->setEnabled(true);
        processUntil([&] { return peer != nullptr; });
        if (!peer) return;
        peer->handler(RemotePeer::Event{RemotePeer::Event::ChannelOpened{}});
        processUntil([&] { return peer->bytes > 0; });
    }

    bool ready() const { return peer && peer->bytes > 0 && library->loaded()->tracks().size() == trackCount; }
};

void BM_UnchangedUpdate(benchmark::State& state) {
    ConnectedPhone phone;
    if (!phone.ready()) state.SkipWithError("no phone connected");
    for (auto _ : state) phone.control->update();
}
BENCHMARK(BM_UnchangedUpdate)->Unit(benchmark::kMillisecond);

void BM_UpdateAfterARating(benchmark::State& state) {
    ConnectedPhone phone;
    if (!phone.ready()) state.SkipWithError("no phone connected");
    SetDocument& document = *phone.library->loaded();
    std::int64_t stars = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Track> tracks = document.tracks();
        tracks[trackCount / 2].tags.rating = ++stars % 4;
        document.setTracks(std::move(tracks));
        state.ResumeTiming();
        phone.control->update();
    }
}
BENCHMARK(BM_UpdateAfterARating)->Unit(benchmark::kMillisecond);

}  // namespace
