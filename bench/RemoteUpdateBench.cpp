// One update of the phone remote, as its cycle runs it four times a second while a phone's
// control channel is open: the library of 1,000 sets (50 groups) and the loaded set's show of
// 300 analysed tracks rebuilt and compared with what was sent, then the state sent. Target:
// under 2 ms. The second case changes a rating before each update (untimed), so the show goes
// out again as well.
#include "AnalysedSet.h"
#include "RemoteBenchHost.h"

#include "platform/Files.h"
#include "set/SetFile.h"
#include "telemetry/client/HttpTestServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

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

// The library of 1,000 sets with the 300-track set loaded, and a remote control whose phone
// has its control channel open.
struct ConnectedPhone {
    RemoteBenchHost host{QStringLiteral("bench.ravelmint.remote")};
    std::unique_ptr<RemoteControl> control;
    HttpTestServer service;
    std::shared_ptr<CountingPeer> peer;

    ConnectedPhone() {
        for (int g = 0; g < groupCount; ++g) {
            const auto group = std::filesystem::path(host.folder.path()) / ("Group " + std::to_string(g + 1));
            std::filesystem::create_directories(group);
            for (int s = 0; s < setsPerGroup; ++s)
                Files::writeAtomically(group / ("Set " + std::to_string(s + 1) + ".rvm"), SetFile{}.encoded());
        }
        const std::string loaded = host.folder.path() + "/Group 1/Set 1.rvm";
        host.defaults.set(QStringLiteral("lastSet"), QString::fromStdString(loaded));
        host.startLibrary();
        // The tracks of the analysed set, in the loaded document.
        AnalysedSet analysed(trackCount);
        host.library->loaded()->setTracks(analysed.document->tracks());

        service.setHandler([](const HttpTestServer::Request& request, std::size_t) {
            if (request.method != "GET") return HttpTestServer::Response{204, ""};
            auto stream = std::make_shared<HttpTestServer::Stream>();
            stream->push("event: ready\ndata: {\"iceServers\":[],\"peer\":true}\n\n");
            return HttpTestServer::Response{200, "", std::chrono::milliseconds(0), stream};
        });
        RemoteControl::Setup setup;
        setup.makePeer = [this](const std::vector<std::string>&, std::int64_t, RemotePeer::Handler handler) {
            peer = std::make_shared<CountingPeer>(std::move(handler));
            return peer;
        };
        setup = host.controlSetup(std::move(setup), service.url());
        setup.config.remote.stateInterval = 3600;  // only the benchmark updates
        control = std::make_unique<RemoteControl>(setup);
        control->setEnabled(true);
        AppTest::processUntil([&] { return peer != nullptr; }, 10);
        if (!peer) return;
        peer->handler(RemotePeer::Event{RemotePeer::Event::ChannelOpened{}});
        AppTest::processUntil([&] { return peer->bytes > 0; }, 10);
    }

    bool ready() const { return peer && peer->bytes > 0 && host.library->loaded()->tracks().size() == trackCount; }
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
    SetDocument& document = *phone.host.library->loaded();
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
