// The remote control with real WebRTC peers through a night of phone connections: every peer
// it makes (a new link, the switch off and on, the phone's page coming back) is freed with
// everything it made once it closes.
#include "ControlFixture.h"

#include "app/remote/RemotePeer.h"
#include "app/remote/RemoteStreamer.h"
#include "app/remote/PhoneProcess.h"
#include "app/remote/TurnServer.h"
#include "fixtures/ProcessResources.h"
#include "platform/Decimal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>

namespace {

using Status = RemoteControl::Status;

// The threads and descriptors of this process.
struct Resources {
    int threads = Fixtures::runningThreads();
    int descriptors = Fixtures::openDescriptors();
};

// Over the fixture's service: what the host posts goes to the test phone, what the phone
// answers goes out on the host's latest event stream. The phone runs in a process of its own,
// so what is counted is the host's alone; each new offer gets a fresh connection of the phone,
// as a page that came back would.
struct PeersOverTheService : ControlFixture {
    PhoneProcess phone;

    bool pumpUntil(const std::function<bool()>& condition, double seconds = 60) {
        return processUntil(
            [&] {
                phone.relay(posted(), [&](const RemoteSignal& signal) { push("signal", signal.encode()); });
                return condition();
            },
            seconds);
    }

    // A new event stream, answered with the TURN servers and the page present: the phone
    // connects to the new peer.
    void listensAfterNewStream(const std::string& iceServers, std::size_t streams) {
        ASSERT_TRUE(waitForStreams(streams));
        push("ready", R"({"iceServers":)" + iceServers + R"(,"peer":true})");
        listens();
    }
    // The phone listens with both channels open.
    void listens() {
        ASSERT_TRUE(pumpUntil([&] { return control->status() == Status::listening && phone.listens(); }))
            << "status " << int(control->status());
    }

    // The connections this process holds to the TURN servers (TCP, TLS).
    static std::pair<int, int> turnConnections(const TurnServers& servers) {
        return std::pair{Fixtures::connectionsTo(servers.tcp.port()), Fixtures::connectionsTo(servers.tls.port())};
    }
    // One peer connected and closed first, so what lives once for the program is there; then
    // what the process holds, to count from.
    void warmUp(const std::string& iceServers, const TurnServers& servers, Resources& before) {
        const std::size_t streams = streamCount();
        control->setEnabled(true);
        ASSERT_NO_FATAL_FAILURE(listensAfterNewStream(iceServers, streams + 1));
        control->setEnabled(false);
        ASSERT_TRUE(processUntil([&] { return turnConnections(servers) == std::pair{0, 0}; }));
        WebRtcPeer::finishClosing(10);
        AppTest::processFor(1);
        before = Resources();
    }
    // No peer is left since `before`: no TURN connection, and no more threads and descriptors
    // than come and go on their own (pooled threads, the secrets' worker); a peer's would not.
    static bool noPeerLeft(const TurnServers& servers, const Resources& before) {
        const Resources now;
        return turnConnections(servers) == std::pair{0, 0} && now.threads <= before.threads + 8 &&
               now.descriptors <= before.descriptors + 10;
    }

    // The control's setup with real peers, gathering on 127.0.0.1 as the phone does, and the
    // real streamer carrying each peer while the phone listens (the scripted engine has no tap
    // to read: it keeps trying until it is stopped). `made` counts the peers made.
    RemoteControl::Setup withRealPeers(int* made = nullptr) {
        RemoteControl::Setup setup = controlSetup();
        setup.makePeer = [made](const std::vector<std::string>& uris, std::int64_t bitRate, RemotePeer::Handler handler) {
            if (made) ++*made;
            return std::make_shared<RemotePeer>(uris, bitRate, std::move(handler), std::vector<std::string>{"127.0.0.1"});
        };
        setup.makeStreamer = [](const std::string& tapSocketPath, double sampleRate, const AppConfig::Remote& config,
                                std::shared_ptr<RemoteAudioSink> peer) {
            return std::make_shared<RemoteStreamer>(tapSocketPath, sampleRate, config, std::move(peer));
        };
        return setup;
    }
};

}  // namespace

TEST_F(PeersOverTheService, EveryPeerIsFreedWithItsAgentOnceItCloses) {
    TurnServers servers;
    ASSERT_TRUE(servers.ready()) << "turnserver (coturn) on 127.0.0.1";
    ASSERT_TRUE(phone.started()) << RAVELMINT_TEST_PHONE_PATH;
    const std::string iceServers = TurnServers::iceServers({servers.tcpUrl(), servers.tlsUrl()});
    startControl(withRealPeers());
    const auto ended = [&] { control->setEnabled(false); };

    // One peer first: what lives once for the program (GStreamer's pools, the threads that
    // close peers and post signals) is there before counting starts.
    control->setEnabled(true);
    ASSERT_NO_FATAL_FAILURE(listensAfterNewStream(iceServers, 1));
    ended();
    WebRtcPeer::finishClosing(10);
    AppTest::processFor(1);
    const Resources before;

    // Twenty peers, each connected to a phone and gathering through both TURN servers: new
    // links, the switch off and on, and the phone's page going and coming back.
    constexpr int peers = 20;
    for (int made = 0; made < peers; ++made) {
        SCOPED_TRACE(made);
        switch (made % 3) {
        case 0: {
            const std::size_t streams = streamCount();
            control->setEnabled(true);
            ASSERT_NO_FATAL_FAILURE(listensAfterNewStream(iceServers, streams + 1));
            break;
        }
        case 1: {
            const std::size_t streams = streamCount();
            control->newLink();
            ASSERT_NO_FATAL_FAILURE(listensAfterNewStream(iceServers, streams + 1));
            break;
        }
        case 2: {
            // The page closes its connection and comes back at once: a fresh peer for it.
            const int leaving = phone.connections();
            phone.closeChannels();
            ASSERT_TRUE(pumpUntil([&] { return phone.connections() > leaving; })) << "a new offer";
            ASSERT_NO_FATAL_FAILURE(listens());
            ended();
            break;
        }
        }
    }
    ended();

    // Each peer held an ICE agent with a thread of its own, its sockets and its connections to
    // the TURN servers; closed peers are taken down shortly after, away from the main thread.
    // A few threads and descriptors come and go on their own (pooled threads, the secrets'
    // worker), twenty peers' worth would not.
    const auto settled = [&] {
        const Resources now;
        return now.threads <= before.threads + 8 && now.descriptors <= before.descriptors + 10 &&
               Fixtures::connectionsTo(servers.tcp.port()) == 0 && Fixtures::connectionsTo(servers.tls.port()) == 0;
    };
    const bool freed = processUntil(settled, 60);
    const Resources after;
    std::printf("%d peers: threads %d -> %d, descriptors %d -> %d, TURN connections open %d (TCP) and %d (TLS)\n", peers,
                before.threads, after.threads, before.descriptors, after.descriptors, Fixtures::connectionsTo(servers.tcp.port()),
                Fixtures::connectionsTo(servers.tls.port()));
    EXPECT_TRUE(freed);
}

// The phone's page goes, its channels closing before its event stream ends or after, or while
// the host's own stream reconnects, or its phone vanishes without a word and the page comes
// back: no peer outlives the page it was made for (its ICE thread, its sockets and its relays at
// the TURN servers go with it), and a page that comes back is offered a fresh peer at once, also
// while the vanished phone's peer still counts as connected.
TEST_F(PeersOverTheService, NoPeerOutlivesItsPageAndAPageBackIsOfferedAtOnce) {
    TurnServers servers;
    ASSERT_TRUE(servers.ready()) << "turnserver (coturn) on 127.0.0.1";
    ASSERT_TRUE(phone.started()) << RAVELMINT_TEST_PHONE_PATH;
    const std::string iceServers = TurnServers::iceServers({servers.tcpUrl(), servers.tlsUrl()});
    int peersMade = 0;
    startControl(withRealPeers(&peersMade));
    const auto kinds = [&](const std::string& part) {
        std::size_t found = 0;
        for (const std::string& body : posted()) found += body.find(part) != std::string::npos ? 1 : 0;
        return found;
    };
    const auto offers = [&] { return kinds(R"({"description":)"); };
    const auto relays = [&] { return kinds(" typ relay"); };
    const auto turnConnections = [&] { return PeersOverTheService::turnConnections(servers); };
    Resources before;
    ASSERT_NO_FATAL_FAILURE(warmUp(iceServers, servers, before));
    const auto noPeerLeft = [&] { return PeersOverTheService::noPeerLeft(servers, before); };
    // The page comes back, with a fresh phone: the host's offer, how long after the page said
    // it is there, and the phone listening.
    const auto pageBack = [&](const char* after) {
        phone.comeBack(posted().size());
        const std::size_t offered = offers();
        const auto start = std::chrono::steady_clock::now();
        push("peer", R"({"present":true})");
        ASSERT_TRUE(pumpUntil([&] { return offers() > offered; }, 60)) << "an offer";
        const double seconds = Fixtures::secondsSince(start);
        std::printf("the page back after %s: offered after %s s\n", after, Decimal::fixed(seconds, 3).c_str());
        // A page kept waiting for its peer's checks to fail waited some 50 s.
        EXPECT_LT(seconds, 10.0) << "the page is offered a peer at once";
        listens();
    };

    control->setEnabled(true);
    ASSERT_NO_FATAL_FAILURE(listensAfterNewStream(iceServers, 2));
    enum class Order {
        channelsFirst,    // the page closes its channels, then the service reports it gone
        streamFirst,      // the service reports the page gone, then its channels close
        whileReconnecting // the service drops the host's stream, the page closes its channels, and
                          // the host's new stream says the page is not there
    };
    for (const auto& [order, name] : {std::pair{Order::channelsFirst, "the channels, then the stream"},
                                      std::pair{Order::streamFirst, "the stream, then the channels"},
                                      std::pair{Order::whileReconnecting, "the channels while the host reconnects"}}) {
        SCOPED_TRACE(name);
        const int made = peersMade;
        const std::size_t gathered = relays();
        const std::size_t streams = streamCount();
        switch (order) {
        case Order::channelsFirst:
            // The page closes its channels while the service still reports it: the host
            // offers it a fresh peer, which gathers its relays, before the page's stream ends.
            phone.closeChannels();
            ASSERT_TRUE(processUntil([&] { return peersMade > made && relays() > gathered; }));
            push("peer", R"({"present":false})");
            break;
        case Order::streamFirst:
            push("peer", R"({"present":false})");
            AppTest::processFor(0.5);  // the service's word comes first
            phone.closeChannels();
            break;
        case Order::whileReconnecting:
            // The host takes the page for present and offers it a fresh peer, which gathers its
            // relays; only the new stream tells it the page went.
            endStream();
            phone.closeChannels();
            ASSERT_TRUE(processUntil([&] { return peersMade > made && relays() > gathered; }));
            ASSERT_TRUE(waitForStreams(streams + 1));
            push("ready", R"({"iceServers":)" + iceServers + R"(,"peer":false})");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool gone = processUntil(noPeerLeft, 30);
        const auto [tcp, tls] = turnConnections();
        std::printf("%s: peers made %d, threads %d -> %d, TURN connections open %d (TCP) and %d (TLS) %s s after the service's word\n",
                    name, peersMade - made, before.threads, Resources().threads, tcp, tls, Decimal::fixed(Fixtures::secondsSince(start), 3).c_str());
        EXPECT_TRUE(gone) << "the page's peer went with its relays";
        EXPECT_EQ(control->status(), Status::waiting);
        ASSERT_NO_FATAL_FAILURE(pageBack(name));
    }

    // The phone vanishes: the service sees its page's stream end, then the page is back.
    phone.vanish();
    push("peer", R"({"present":false})");
    ASSERT_NO_FATAL_FAILURE(pageBack("the phone vanished"));
    // The vanished phone's peer went with its relays: at most the new one's are left.
    EXPECT_TRUE(processUntil([&] { return turnConnections().first <= 1 && turnConnections().second <= 1; }, 30))
        << turnConnections().first << " (TCP) and " << turnConnections().second << " (TLS)";

    control->setEnabled(false);
    EXPECT_TRUE(processUntil(noPeerLeft, 60));
    const Resources after;
    std::printf("peers made %d: threads %d -> %d, descriptors %d -> %d\n", peersMade, before.threads, after.threads, before.descriptors,
                after.descriptors);
}

// The phone that listens is killed and the service reports its page gone; or the service goes
// out (503) and the page leaves meanwhile, its channels closing first, so the host offers it a
// fresh peer that gathers its relays and whose offer cannot be delivered. Either way the peer
// goes with its ICE thread and its relays within seconds, not when its checks fail (some 50 s)
// or when the service comes back.
TEST_F(PeersOverTheService, NoPeerOrRelayOutlivesAPageThatLeavesWhileThePhoneListensOrTheServiceIsOut) {
    TurnServers servers;
    ASSERT_TRUE(servers.ready()) << "turnserver (coturn) on 127.0.0.1";
    ASSERT_TRUE(phone.started()) << RAVELMINT_TEST_PHONE_PATH;
    const std::string iceServers = TurnServers::iceServers({servers.tcpUrl(), servers.tlsUrl()});
    int peersMade = 0;
    startControl(withRealPeers(&peersMade));
    Resources before;
    ASSERT_NO_FATAL_FAILURE(warmUp(iceServers, servers, before));
    const auto noPeerLeft = [&] { return PeersOverTheService::noPeerLeft(servers, before); };

    enum class Leaves { killedWhileListening, whileTheServiceIsOut };
    for (const auto& [leaves, name] : {std::pair{Leaves::killedWhileListening, "the phone killed while it listens"},
                                       std::pair{Leaves::whileTheServiceIsOut, "the page leaves while the service answers 503"}}) {
        SCOPED_TRACE(name);
        phone.comeBack(posted().size());
        const std::size_t streams = streamCount();
        control->setEnabled(true);
        ASSERT_NO_FATAL_FAILURE(listensAfterNewStream(iceServers, streams + 1));
        if (leaves == Leaves::killedWhileListening) {
            phone.vanish();
            push("peer", R"({"present":false})");
        } else {
            serviceOut(HttpTestServer::Response{503, ""});
            endStream();
            const int made = peersMade;
            phone.closeChannels();
            // The fresh peer for the page still taken for present, which gathers its relays.
            ASSERT_TRUE(processUntil([&] { return peersMade > made; }));
        }
        const auto start = std::chrono::steady_clock::now();
        const bool gone = processUntil(noPeerLeft, 30);
        const auto [tcp, tls] = turnConnections(servers);
        std::printf("%s: TURN connections open %d (TCP) and %d (TLS) %s s later, threads %d -> %d\n", name, tcp, tls,
                    Decimal::fixed(Fixtures::secondsSince(start), 3).c_str(), before.threads, Resources().threads);
        EXPECT_TRUE(gone) << "the page's peer went with its relays";
        serviceOut(std::nullopt);
        control->setEnabled(false);
        ASSERT_TRUE(processUntil(noPeerLeft, 60));
    }
}

// Peers closed while their TURN server stopped answering cannot give their relays back: the
// quit waits for that about a second, however many there are, and leaves none of them (their
// pipelines and threads) for the program's end to wait for.
TEST_F(ControlFixture, QuitWaitsAboutASecondHoweverManyPeersCloseTowardATurnServerThatStoppedAnswering) {
    TurnServer server(TurnServer::Transport::tcp);
    ASSERT_TRUE(server.ready()) << "turnserver (coturn) on 127.0.0.1";
    startControl();
    control->setEnabled(true);
    ASSERT_TRUE(waitForStreams(1));
    const std::vector<std::string> uris =
        RemoteIceServer{{"turn:127.0.0.1:" + std::to_string(server.port()) + "?transport=tcp"}, TurnServer::user, TurnServer::password}
            .uris();
    // What lives once for the program (GStreamer's pools, the thread that closes peers) is
    // there before counting starts.
    RemotePeer({}, 256000, [](RemotePeer::Event) {}, {"127.0.0.1"});
    WebRtcPeer::finishClosing(10);
    AppTest::processFor(1);
    const int threads = Fixtures::runningThreads();

    // Five peers, each holding a relay at the server, as pages that come and go leave them.
    constexpr int count = 5;
    std::array<std::atomic<bool>, count> relayed{};
    std::vector<std::unique_ptr<RemotePeer>> closing;
    for (int i = 0; i < count; ++i)
        closing.push_back(std::make_unique<RemotePeer>(
            uris, 256000,
            [&relayed, i](RemotePeer::Event event) {
                if (const auto* signal = std::get_if<RemotePeer::Event::Signal>(&event.value))
                    if (const auto* candidate = std::get_if<RemoteSignal::Candidate>(&signal->signal.value))
                        if (candidate->candidate.find(" typ relay") != std::string::npos) relayed[std::size_t(i)] = true;
            },
            std::vector<std::string>{"127.0.0.1"}));
    ASSERT_TRUE(processUntil([&] { return std::all_of(relayed.begin(), relayed.end(), [](const auto& each) { return each.load(); }); }));
    server.pause();
    closing.clear();  // each closes as it goes

    const auto start = std::chrono::steady_clock::now();
    control->quit();
    const double seconds = Fixtures::secondsSince(start);
    // The peers' threads end as their pipelines stop (a few come and go on their own: pooled
    // threads); closed one after another, five peers' would still run for seconds.
    const bool down = processUntil([&] { return Fixtures::runningThreads() <= threads + 8; }, 3);
    std::printf("quit with %d peers closing toward a TURN server that stopped answering: %s s; threads %d -> %d %s s after it\n",
                count, Decimal::fixed(seconds, 3).c_str(), threads, Fixtures::runningThreads(), Decimal::fixed(Fixtures::secondsSince(start), 3).c_str());
    EXPECT_LT(seconds, 1.0 + Fixtures::busyMachineSeconds) << "about a second, where one peer after another would take five";
    EXPECT_TRUE(down) << "the peers' pipelines are down";
}
