// What a night of phone connections leaves behind: the remote control, with real WebRTC peers
// and the real streamer over the real engine, each peer connected to a test phone and gathering
// through a TURN server over TCP and one over TLS (coturn). The phone runs in a process of its
// own, so what is counted is the host's alone. The allocator is set up as the application sets
// it up at its start (`ProcessMemory::mapLargeBlocksApart`, `ProcessMemory::giveBackHeapTops`).
//
// RemotePeers makes and closes 100 peers (a new link, the switch off and on, the phone's page
// closing and coming back, in turn). Threads, descriptors, connections to the TURN servers,
// resident memory and the allocator's bytes in use are read after one warm-up peer (what lives
// once for the program is there by then) and once the 100 peers are down. The argument is how
// long each peer stays connected, in seconds: 3, as a phone's connection at the least; and 0,
// each closed as soon as it connects, as nobody uses one. libnice 0.1.21 keeps some 80 kB of an
// agent closed within about 2 s of gathering through two TURN servers with one relay address (a
// second, redundant allocation whose release it stops following when the agent goes). The
// teardown closes no agent of a peer that never connected before it is 4 s old, which spares a
// page's quick re-offer that (see PhoneSessions); a peer closed as soon as it connects keeps it
// all the same, which the 0-second run shows.
//
// PhoneSessions is a DJ who leaves the remote on all evening, as the window sees it: 50 phone
// sessions, each a fresh page that the service reports present, that is offered a peer and
// listens for the argument's seconds, then leaves as a browser's page does (its channels
// close, the host offers it a fresh peer that gathers its relays unanswered, and the service
// reports the page gone); every tenth the remote is switched off and on. As in the window, a
// set is loaded with its main player in the engine, so the streamer reads audio from the tap
// and sends it on the peer's track, and the phone takes relay candidates only, so that audio
// goes through the TURN server. Resident memory and bytes in use are read after each session,
// once its peers are down; the test service forgets each session's requests, so they are the
// host's alone.
// Flat after the first few means the growth per session, the slope of a least-squares line
// through the sessions after the first `settlingSessions` (rss_slope_KB, heap_slope_KB), stays
// within a few kB, where a leak of a session's worth shows as hundreds; "late_growth_MB" is the
// resident growth over that stretch (target: well under 1 MB).
//
// Run by hand under scripts/with-audio (the engine plays to a null sink):
//   scripts/with-audio build/bench/bench_RemotePeersMemoryBench
// RemotePeers' counters: threads and descriptors before and after, TURN connections after;
// resident memory (rss_*_MB, of which rss_file_* is mapped from files) and bytes in use
// (heap_*_MB) before and after, in MB; "kept_MB" is the resident growth, the figure to watch
// (target: a few MB). The test service runs in this process too: "service_log_MB" is what its
// request log holds, a part of the heap figures.
#include "RemoteBenchHost.h"

#include "app/remote/PhoneProcess.h"
#include "app/remote/TurnServer.h"
#include "app/remote/WebRtcPeer.h"
#include "fixtures/ProcessResources.h"
#include "platform/Decimal.h"
#include "platform/Files.h"
#include "platform/ProcessMemory.h"
#include "set/SetFile.h"
#include "remote/TurnUrl.h"
#include "telemetry/client/HttpTestServer.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int peerCount = 100;
constexpr int sessionCount = 50;
// The first sessions, in which what lives once for the program (pools, caches, the allocator's
// arenas of the threads a session runs) is made.
constexpr int settlingSessions = 10;
constexpr double megabyte = 1024.0 * 1024.0;

// What the host's process holds at one moment.
struct Held {
    int threads = Fixtures::runningThreads();
    int descriptors = Fixtures::openDescriptors();
    double residentMB = double(ProcessMemory::residentBytes()) / megabyte;
    double heapMB = double(::mallinfo2().uordblks + ::mallinfo2().hblkhd) / megabyte;
    // Of the resident memory, what is mapped from files (libraries' pages touched so far).
    double fileMB = statusKilobytes("RssFile:") / 1024.0;

    static double statusKilobytes(const std::string& field) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0) return Decimal::parse(std::string_view(line).substr(field.size())).value_or(0);
        return 0;
    }
};

// The remote control over an empty set library and the real engine, its signalling service the
// tests' HTTP server, and the phone in its own process; signals are passed across as the
// service would.
struct Night {
    RemoteBenchHost host{QStringLiteral("bench.ravelmint.remotepeers"), RAVELMINT_ENGINE_PATH};
    std::mutex streamsLock;
    std::size_t streamsOpened = 0;
    std::shared_ptr<HttpTestServer::Stream> latestStream;
    HttpTestServer service;
    TurnServers servers;
    // On the computer's network, as the host gathers on every interface; or, as the window's
    // phone away from the computer's network, on one that lets only its relays through.
    PhoneProcess phone;
    std::unique_ptr<RemoteControl> control;
    std::string iceServers;

    // `asTheWindow`: the phone reached through the TURN servers only, and a set loaded whose
    // main player feeds the engine's tap (`hasPlayer`), so the streamer carries audio to the
    // phone over the peer's track as in the window; with no player the tap stays silent and
    // no packet goes out.
    explicit Night(bool asTheWindow = false) : phone("", asTheWindow ? relays(servers) : std::vector<std::string>{}) {
        ProcessMemory::mapLargeBlocksApart();
        ProcessMemory::giveBackHeapTops();
        if (asTheWindow) loadSet();
        host.startLibrary();
        service.setHandler([this](const HttpTestServer::Request& request, std::size_t) {
            if (request.method != "GET") return HttpTestServer::Response{204, ""};
            auto stream = std::make_shared<HttpTestServer::Stream>();
            std::lock_guard guard(streamsLock);
            ++streamsOpened;
            latestStream = stream;
            return HttpTestServer::Response{200, "", std::chrono::milliseconds(0), stream};
        });
        iceServers = TurnServers::iceServers({servers.tcpUrl(), servers.tlsUrl()});
        // The application's own peers and streamer (on every interface, as it gathers).
        RemoteControl::Setup setup = host.controlSetup(RemoteControl::Setup::standard(), service.url());
        setup.config.remote.reconnectDelay = 0.05;
        control = std::make_unique<RemoteControl>(setup);
    }
    ~Night() {
        control.reset();
        host.link->shutDown();
    }

    // The set the library loads at its start.
    void loadSet() {
        const std::filesystem::path file = std::filesystem::path(host.folder.path()) / "Evening.rvm";
        std::filesystem::create_directories(file.parent_path());
        Files::writeAtomically(file, SetFile{}.encoded());
        host.defaults.set(QStringLiteral("lastSet"), QString::fromStdString(file.string()));
    }
    // The engine started and the loaded set's main player made in it.
    bool hasPlayer() {
        std::optional<bool> started;
        host.link->connectedStarting([&](std::shared_ptr<EngineClient> client, std::optional<std::string>) { started = client != nullptr; });
        if (!AppTest::processUntil([&] { return started.has_value(); }, 60) || !*started) return false;
        SetDocument* loaded = host.library->loaded();
        return loaded && loaded->ensurePlayer();
    }

    // The TURN server over TCP, in the phone's ICE agent's form.
    static std::vector<std::string> relays(const TurnServers& servers) {
        const std::optional<TurnUrl> url = TurnUrl::parse(servers.tcpUrl());
        const std::optional<TurnUrl> credited = url ? url->withCredentials(TurnServer::user, TurnServer::password) : std::nullopt;
        return credited ? std::vector<std::string>{credited->uri()} : std::vector<std::string>{};
    }

    bool ready() const { return servers.ready() && phone.started(); }

    std::size_t streamCount() {
        std::lock_guard guard(streamsLock);
        return streamsOpened;
    }
    void push(const std::string& name, const std::string& data) {
        std::lock_guard guard(streamsLock);
        latestStream->push("event: " + name + "\ndata: " + data + "\n\n");
    }
    std::vector<std::string> posted() {
        std::vector<std::string> bodies;
        for (const HttpTestServer::Request& request : service.requests())
            if (request.method == "POST") bodies.push_back(request.body);
        return bodies;
    }
    double serviceLogMB() {
        std::size_t bytes = 0;
        for (const HttpTestServer::Request& request : service.requests()) bytes += request.body.size() + request.text.size();
        return double(bytes) / megabyte;
    }

    bool pumpUntil(const std::function<bool()>& condition) {
        return AppTest::processUntil(
            [&] {
                phone.relay(posted(), [&](const RemoteSignal& signal) { push("signal", signal.encode()); });
                return condition();
            },
            60);
    }
    bool listens() {
        return pumpUntil([&] { return control->status() == RemoteControl::Status::listening && phone.listens(); });
    }
    // A new event stream, answered with the TURN servers and the page present.
    bool listensAfterNewStream(std::size_t streamsBefore) {
        if (!AppTest::processUntil([&] { return streamCount() > streamsBefore; }, 60)) return false;
        push("ready", R"({"iceServers":)" + iceServers + R"(,"peer":true})");
        return listens();
    }

    // Peer `made` of the night, connected for `seconds`: the switch on, a new link, or the page
    // coming back (then the switch goes off).
    bool makePeer(int made, double seconds) {
        const std::size_t streamsBefore = streamCount();
        const auto stays = [&](bool connected) {
            if (connected && seconds > 0) AppTest::processFor(seconds);
            return connected;
        };
        switch (made % 3) {
        case 0: control->setEnabled(true); return stays(listensAfterNewStream(streamsBefore));
        case 1: control->newLink(); return stays(listensAfterNewStream(streamsBefore));
        default: {
            const int leaving = phone.connections();
            phone.closeChannels();
            const bool back = stays(pumpUntil([&] { return phone.connections() > leaving; }) && listens());
            control->setEnabled(false);
            return back;
        }
        }
    }

    // The signals posted so far that are offers.
    std::size_t offers() {
        std::size_t count = 0;
        for (const std::string& body : posted()) count += body.find(R"({"description":)") != std::string::npos ? 1 : 0;
        return count;
    }

    // One phone session as the window sees a phone's page come and go, the remote left on: a
    // fresh page is reported present, is offered a peer and listens for `seconds`; then the
    // page leaves as a browser's does: its channels close (the host, taking the page for
    // present, offers it a fresh peer, which gathers its relays, unanswered), and the service
    // reports it gone. Every tenth session the remote is switched off and on. What this process
    // holds for the service and the phone does not grow with the sessions.
    bool pageSession(int number, double seconds) {
        phone.comeBack(posted().size());
        const std::size_t streamsBefore = streamCount();
        if (number % 10 == 0) {
            control->setEnabled(false);
            control->setEnabled(true);
            if (!AppTest::processUntil([&] { return streamCount() > streamsBefore; }, 60)) return false;
            push("ready", R"({"iceServers":)" + iceServers + R"(,"peer":true})");
        } else {
            push("peer", R"({"present":true})");
        }
        if (!listens()) return false;
        AppTest::processFor(seconds);
        const std::size_t offered = offers();
        phone.closeChannels();
        if (!AppTest::processUntil([&] { return offers() > offered; }, 60)) return false;
        AppTest::processFor(0.3);
        push("peer", R"({"present":false})");
        // The service's word reaches the host, which closes the page's peer; then every peer
        // closed is taken down.
        AppTest::processFor(0.5);
        WebRtcPeer::finishClosing(30);
        AppTest::processFor(1);
        service.forgetRequests();
        return true;
    }

    // Every closed peer taken down, and a moment for what follows on its own.
    void settle() {
        control->setEnabled(false);
        AppTest::processFor(1);
        WebRtcPeer::finishClosing(30);
        AppTest::processFor(5);
    }
};

void RemotePeers(benchmark::State& state) {
    for (auto _ : state) {
        Night night;
        if (!night.ready()) {
            state.SkipWithError("no TURN servers (coturn) or no test phone");
            return;
        }
        if (!night.makePeer(0, 0)) {
            state.SkipWithError("the warm-up peer never connected");
            return;
        }
        night.settle();
        const Held before;
        const auto start = std::chrono::steady_clock::now();
        for (int made = 0; made < peerCount; ++made) {
            if (!night.makePeer(made, double(state.range(0)))) {
                state.SkipWithError(("peer " + std::to_string(made) + " never connected").c_str());
                return;
            }
            if ((made + 1) % 10 == 0) {
                const Held now;
                std::fprintf(stderr, "%3d peers: threads %d, descriptors %d, resident %s MB (%s MB from files), in use %s MB\n", made + 1,
                             now.threads, now.descriptors, Decimal::fixed(now.residentMB, 1).c_str(), Decimal::fixed(now.fileMB, 1).c_str(),
                             Decimal::fixed(now.heapMB, 1).c_str());
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        night.settle();
        const Held after;
        state.counters["threads_before"] = before.threads;
        state.counters["threads_after"] = after.threads;
        state.counters["descriptors_before"] = before.descriptors;
        state.counters["descriptors_after"] = after.descriptors;
        state.counters["turn_connections_after"] =
            Fixtures::connectionsTo(night.servers.tcp.port()) + Fixtures::connectionsTo(night.servers.tls.port());
        state.counters["rss_before_MB"] = before.residentMB;
        state.counters["rss_after_MB"] = after.residentMB;
        state.counters["rss_file_before_MB"] = before.fileMB;
        state.counters["rss_file_after_MB"] = after.fileMB;
        state.counters["kept_MB"] = after.residentMB - before.residentMB;
        state.counters["heap_before_MB"] = before.heapMB;
        state.counters["heap_after_MB"] = after.heapMB;
        state.counters["service_log_MB"] = night.serviceLogMB();
        state.counters["seconds_per_peer"] = seconds / peerCount;
    }
}


// The growth per step of a least-squares line through `values` from `from` on.
double slope(const std::vector<double>& values, std::size_t from) {
    const std::size_t count = values.size() - from;
    double meanX = 0, meanY = 0;
    for (std::size_t i = from; i < values.size(); ++i) {
        meanX += double(i);
        meanY += values[i];
    }
    meanX /= double(count);
    meanY /= double(count);
    double covariance = 0, variance = 0;
    for (std::size_t i = from; i < values.size(); ++i) {
        covariance += (double(i) - meanX) * (values[i] - meanY);
        variance += (double(i) - meanX) * (double(i) - meanX);
    }
    return variance > 0 ? covariance / variance : 0;
}

void PhoneSessions(benchmark::State& state) {
    for (auto _ : state) {
        Night night(true);
        if (!night.ready()) {
            state.SkipWithError("no TURN servers (coturn) or no test phone");
            return;
        }
        if (!night.hasPlayer()) {
            state.SkipWithError("no engine, or no main player for the loaded set");
            return;
        }
        std::vector<double> resident, heap;
        for (int session = 0; session < sessionCount; ++session) {
            if (!night.pageSession(session, double(state.range(0)))) {
                state.SkipWithError(("session " + std::to_string(session) + " never listened").c_str());
                return;
            }
            const Held now;
            resident.push_back(now.residentMB);
            heap.push_back(now.heapMB);
            if ((session + 1) % 5 == 0)
                std::fprintf(stderr, "%3d sessions: threads %d, descriptors %d, resident %s MB (%s MB from files), in use %s MB\n",
                             session + 1, now.threads, now.descriptors, Decimal::fixed(now.residentMB, 1).c_str(),
                             Decimal::fixed(now.fileMB, 1).c_str(), Decimal::fixed(now.heapMB, 1).c_str());
        }
        const std::size_t settled = settlingSessions - 1;
        state.counters["rss_settled_MB"] = resident[settled];
        state.counters["rss_last_MB"] = resident.back();
        state.counters["late_growth_MB"] = resident.back() - resident[settled];
        state.counters["rss_slope_KB"] = slope(resident, settled) * 1024;
        state.counters["heap_settled_MB"] = heap[settled];
        state.counters["heap_last_MB"] = heap.back();
        state.counters["heap_slope_KB"] = slope(heap, settled) * 1024;
        state.counters["rss_first_MB"] = resident.front();
    }
}

}  // namespace

BENCHMARK(PhoneSessions)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(RemotePeers)->Arg(3)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
