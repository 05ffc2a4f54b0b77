// The longest the main thread goes without turning its event loop (less the time it waited
// for a processor) while the application's MIDI launches (the device settings and the MIDI
// mappings, with a stored forwarding route, made and started as the window makes and starts
// them) and while a second forwarding route is switched on with the engine running, with the
// JACK server answering, slow (stopped 0.2 s of every 0.25 s), stopped (for 8 s, then going
// on) and absent. `stall_ms` is that longest stall: the window answers nothing for as long.
// Run under scripts/with-midi, with the engine built beside it:
//   scripts/with-midi build/bench/bench_MIDIServerStallBench
#include "app/document/DeviceSettings.h"
#include "app/document/EngineLink.h"
#include "app/document/MIDIServerQueue.h"
#include "app/document/MainThreadPoster.h"
#include "app/document/UserDefaults.h"
#include "app/midi/MIDIMappingsModel.h"
#include "app/support/AppTestSupport.h"
#include "app/support/MainThreadProbe.h"
#include "core/engine/midi/JackPeer.h"
#include "feed/HostTime.h"
#include "fixtures/TempHome.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

enum class Server { answering, slow, stopped, absent };

// How long the event loop is watched after the launch or the switch: past the time the
// engine's start and a call into the server take to give up.
constexpr double watchSeconds = 6;

// The JACK server as `kind` says, for as long as this lives.
class ServerState {
public:
    explicit ServerState(Server kind) {
        if (kind == Server::stopped) stopped_.emplace(8);
        if (kind == Server::slow) {
            const std::optional<pid_t> server = midi_test::Server::pid();
            toggling_ = std::thread([this, server] {
                while (server && !done_) {
                    ::kill(*server, SIGSTOP);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    ::kill(*server, SIGCONT);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            });
        }
        if (kind == Server::absent) {
            if (const char* named = std::getenv("JACK_DEFAULT_SERVER")) named_ = named;
            ::setenv("JACK_DEFAULT_SERVER", "ravelmint-no-such-server", 1);
        }
    }
    ~ServerState() {
        done_ = true;
        if (toggling_.joinable()) toggling_.join();
        stopped_.reset();
        if (named_) ::setenv("JACK_DEFAULT_SERVER", named_->c_str(), 1);
    }

private:
    std::optional<midi_test::ServerStopped> stopped_;
    std::atomic<bool> done_{false};
    std::thread toggling_;
    std::optional<std::string> named_;
};

// Two controllers and a synthesizer on the server, made while it answers and kept from one
// scene to the next: a client of the test's own that a stopped server left behind may not be
// closed safely. A server that stops for seconds may drop clients of this process; then every
// client of the process has to close (the program's own do so by themselves; libjack may have
// freed them all), and the peers are made anew once none is left.
struct Peers {
    std::optional<midi_test::JackPeer> keys;
    std::optional<midi_test::JackPeer> pads;
    std::optional<midi_test::JackPeer> synth;

    static Peers& ready() {
        static auto* peers = new Peers();
        if (!peers->keys || !peers->keys->ok() || !peers->pads->ok() || !peers->synth->ok() ||
            JackMidiClient::holdsALostServer())
            peers->make();
        return *peers;
    }

private:
    void make() {
        keys.reset();
        pads.reset();
        synth.reset();
        AppTest::processUntil([] { return !JackMidiClient::holdsALostServer(); }, 20);
        const std::string pid = std::to_string(::getpid());
        keys.emplace("bench-keys-" + pid, midi_test::JackPeer::outputOnly);
        pads.emplace("bench-pads-" + pid, midi_test::JackPeer::outputOnly);
        synth.emplace("bench-synth-" + pid, midi_test::JackPeer::inputOnly);
    }
};

// A private home, the peers, the real engine behind the link.
struct Scene {
    Fixtures::TempHome home;
    UserDefaults defaults{QStringLiteral("bench.ravelmint.midi")};
    std::shared_ptr<EngineLink> link;
    Peers& peers = Peers::ready();
    midi_test::JackPeer& keys = *peers.keys;
    midi_test::JackPeer& pads = *peers.pads;
    midi_test::JackPeer& synth = *peers.synth;
    std::optional<DeviceSettings> devices;
    std::unique_ptr<MIDIMappingsModel> mappings;

    Scene() {
        EngineLink::Setup setup = EngineLink::Setup::standard();
        setup.executable = RAVELMINT_ENGINE_PATH;
        link = EngineLink::make(setup);
        // A route stored on: the launch starts the engine for it.
        const std::string routes =
            "[" + std::to_string(JackMidiClient::idOf(keys.outName())) + ",{\"destination\":" +
            std::to_string(JackMidiClient::idOf(synth.inName())) + "}]";
        defaults.set(MIDIMappingsModel::forwardingKey, QByteArray::fromStdString(routes));
    }
    ~Scene() {
        link->shutDown();
        mappings.reset();
        devices.reset();
        // Their clients close on the MIDI server queue: before the next scene opens its own, and
        // before the program ends.
        AppTest::processUntil([] { return MIDIServerQueue::shared().isIdle(); }, 20);
    }

    // As the application launches its MIDI.
    void launch() {
        DeviceSettings::Setup deviceSetup;
        deviceSetup.defaults = &defaults;
        deviceSetup.link = link;
        devices.emplace(deviceSetup);
        MIDIMappingsModel::Setup setup;
        setup.defaults = &defaults;
        setup.link = link;
        setup.destinations = [this] { return devices->midiDestinations(); };
        setup.visuals = [] { return nullptr; };
        setup.surroundings = [] { return MIDIAction::Surroundings{}; };
        setup.monotonicNow = [] { return HostTime::now(); };
        setup.routesStartEngine = true;
        mappings = std::make_unique<MIDIMappingsModel>(setup);
        mappings->start();
    }
    // A second route switched on in the MIDI tab.
    void switchRoute() {
        mappings->setForwarding(JackMidiClient::idOf(synth.inName()), JackMidiClient::idOf(pads.outName()));
    }
};

void prepare(benchmark::State& state) {
    static const bool posting = [] {
        application();
        installMainThreadPoster();
        return true;
    }();
    (void)posting;
    if (!midi_test::Server::pid()) state.SkipWithError("run under scripts/with-midi");
}

// The longest own stall of the main thread while `act` runs and the event loop turns on for
// `watchSeconds`, the server as `kind` says; then the server answers again, and what waited
// for it comes back before the scene goes.
double longestStall(Server kind, const std::function<void()>& act) {
    double longest = 0;
    {
        ServerState server(kind);
        AppTest::MainThreadProbe probe;
        const double acting = AppTest::MainThreadProbe::timeOf(act);
        AppTest::processFor(watchSeconds);
        longest = std::max(acting, probe.longest());
    }
    AppTest::processFor(2);
    return longest;
}

// The server's state for the whole launch.
void Launch(benchmark::State& state) {
    prepare(state);
    double longest = 0;
    for (auto _ : state) {
        Scene scene;
        longest = std::max(longest, longestStall(Server(state.range(0)), [&] { scene.launch(); }));
    }
    state.counters["stall_ms"] = longest * 1000;
}

// Launched with the server answering and the engine running for the stored route; then the
// server's state, and a second route switched on.
void RouteSwitch(benchmark::State& state) {
    prepare(state);
    double longest = 0;
    for (auto _ : state) {
        Scene scene;
        scene.launch();
        if (!AppTest::processUntil([&] { return scene.link->client() && !scene.mappings->forwardingWaits(); }, 20)) {
            state.SkipWithError("the engine did not start for the stored route");
            break;
        }
        longest = std::max(longest, longestStall(Server(state.range(0)), [&] { scene.switchRoute(); }));
    }
    state.counters["stall_ms"] = longest * 1000;
}

void servers(benchmark::internal::Benchmark* bench) {
    bench->ArgName("server");
    for (const Server kind : {Server::answering, Server::slow, Server::stopped, Server::absent}) bench->Arg(int(kind));
}

}  // namespace

BENCHMARK(Launch)->Apply(servers)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(RouteSwitch)->Apply(servers)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
