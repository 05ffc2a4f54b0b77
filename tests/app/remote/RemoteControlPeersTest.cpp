// The remote control with real WebRTC peers through a night of phone connections: every peer
// it makes (a new link, the switch off and on, the phone's page coming back) is freed with
// everything it made once it closes.
#include "ControlFixture.h"

#include "app/remote/RemotePeer.h"
#include "app/remote/RemoteStreamer.h"
#include "app/remote/PhoneProcess.h"
#include "app/remote/TurnServer.h"
#include "fixtures/ProcessResources.h"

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
};

}  // namespace

TEST_F(PeersOverTheService, EveryPeerIsFreedWithItsAgentOnceItCloses) {
    TurnServers servers;
    ASSERT_TRUE(servers.ready()) << "turnserver (coturn) on 127.0.0.1";
    ASSERT_TRUE(phone.started()) << RAVELMINT_TEST_PHONE_PATH;
    const std::string iceServers = TurnServers::iceServers({servers.tcpUrl(), servers.tlsUrl()});
    RemoteControl::Setup setup = controlSetup();
    setup.makePeer = [](const std::vector<std::string>& uris, std::int64_t bitRate, RemotePeer::Handler handler) {
        return std::make_shared<RemotePeer>(uris, bitRate, std::move(handler), std::vector<std::string>{"127.0.0.1"});
    };
    // The streamer carries each peer while the phone listens (the scripted engine has no tap to
    // read: it keeps trying until it is stopped).
    setup.makeStreamer = [](const std::string& tapSocketPath, double sampleRate, const AppConfig::Remote& config,
                            std::shared_ptr<RemoteAudioSink> peer) {
        return std::make_shared<RemoteStreamer>(tapSocketPath, sampleRate, config, std::move(peer));
    };
    startControl(std::move(setup));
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
        case 0:
            control->setEnabled(true);
            ASSERT_NO_FATAL_FAILURE(listensAfterNewStream(iceServers, streamCount() + 1));
            break;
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
