#include "app/remote/RemotePeer.h"
#include "app/remote/RemoteStreamer.h"

#include "app/remote/TapFeeder.h"
#include "app/remote/TestPhone.h"
#include "app/remote/TurnServer.h"
#include "app/remote/WebRtcPeer.h"
#include "fixtures/Waiting.h"
#include "platform/Decimal.h"
#include "remote/RemoteIceServer.h"

#include <gtest/gtest.h>

#include <opus.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using PeerEvent = RemotePeer::Event;

// What the host's peer raised, kept for the test's thread.
class PeerEvents {
public:
    RemotePeer::Handler handler() {
        return [this](PeerEvent event) {
            std::lock_guard guard(lock_);
            events_.push_back(std::move(event));
        };
    }
    std::deque<PeerEvent> take() {
        std::lock_guard guard(lock_);
        return std::exchange(events_, {});
    }

private:
    std::mutex lock_;
    std::deque<PeerEvent> events_;
};

// The host's peer and the test phone, with the signals passed across by the test as the
// signalling service would; both gather on 127.0.0.1 only, unless the host is told otherwise.
class Loopback {
    PeerEvents events_;  // first: the peer's handler writes to it until the peer is gone

public:
    // `hostAddresses`: where the host's peer gathers (none: every interface). The phone gathers
    // likewise: a host on every interface is reached over UDP from an address of the network, as a
    // phone on it would reach it (nothing from loopback reaches a non-loopback address).
    explicit Loopback(std::int64_t bitRate = 256000, const std::vector<std::string>& hostAddresses = {"127.0.0.1"})
        : peer(std::make_shared<RemotePeer>(std::vector<std::string>{}, bitRate, events_.handler(), hostAddresses)),
          phone(hostAddresses.empty() ? "" : "127.0.0.1") {}

    // Passes signals across until `done` holds (true) or `seconds` have passed (false).
    template <typename Condition>
    bool pumpUntil(Condition&& done, double seconds = 10) {
        return Fixtures::waitFor(
            [&] {
                pump();
                return done();
            },
            seconds, 2ms);
    }

    bool connect() {
        return pumpUntil([&] { return connected && controlOpen && phone.isChannelOpen("control") && phone.isChannelOpen("audio"); });
    }

    std::shared_ptr<RemotePeer> peer;
    TestPhone phone;
    bool connected = false;
    bool controlOpen = false;
    int offers = 0;
    int closedEvents = 0;
    std::vector<std::string> messages;

private:
    void pump() {
        for (PeerEvent& event : events_.take()) {
            if (auto* signal = std::get_if<PeerEvent::Signal>(&event.value)) {
                if (auto* description = std::get_if<RemoteSignal::Description>(&signal->signal.value)) {
                    EXPECT_EQ(description->type, "offer");
                    ++offers;
                    phone.takeOffer(description->sdp);
                } else if (auto* candidate = std::get_if<RemoteSignal::Candidate>(&signal->signal.value)) {
                    phone.addCandidate(candidate->candidate, candidate->mid);
                }
            } else if (std::holds_alternative<PeerEvent::Connected>(event.value)) {
                connected = true;
            } else if (std::holds_alternative<PeerEvent::Closed>(event.value)) {
                ++closedEvents;
            } else if (std::holds_alternative<PeerEvent::ChannelOpened>(event.value)) {
                controlOpen = true;
            } else if (auto* message = std::get_if<PeerEvent::Message>(&event.value)) {
                messages.push_back(message->bytes);
            }
        }
        for (const RemoteSignal& signal : phone.takeSignals()) {
            if (auto* description = std::get_if<RemoteSignal::Description>(&signal.value))
                peer->setRemoteDescription(description->type, description->sdp);
            else if (auto* candidate = std::get_if<RemoteSignal::Candidate>(&signal.value))
                peer->addRemoteCandidate(candidate->candidate, candidate->mid);
        }
    }
};

// The frequency of the tone in the Opus packets, decoded in sequence order: from the rising
// zero crossings of the left channel, interpolated between samples.
double decodedFrequency(std::vector<TestPhone::Packet> packets) {
    std::sort(packets.begin(), packets.end(), [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
    std::vector<float> left;
    std::vector<float> frame(2 * 5760);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (i > 0 && packets[i].sequence != packets[i - 1].sequence + 1) left.clear();  // a gap: start again
        const int samples = opus_decode_float(decoder, packets[i].payload.data(), static_cast<opus_int32>(packets[i].payload.size()),
                                              frame.data(), 5760, 0);
        for (int s = 0; s < samples; ++s) left.push_back(frame[2 * static_cast<std::size_t>(s)]);
    }
    opus_decoder_destroy(decoder);
    // Leave out the start, where the encoder and the converter settle.
    std::vector<double> crossings;
    for (std::size_t n = 4800; n + 1 < left.size(); ++n)
        if (left[n] < 0 && left[n + 1] >= 0) crossings.push_back(double(n) + left[n] / (left[n] - left[n + 1]));
    if (crossings.size() < 100) return 0;
    return double(crossings.size() - 1) * 48000 / (crossings.back() - crossings.front());
}

// A UDP socket of the test's own that takes what arrives at it without answering; `bind`
// gives it an address, `join` a multicast group on every interface that takes one.
class UdpListener {
public:
    UdpListener() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
    ~UdpListener() { ::close(socket_); }
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    // On `address` at `port` (0: any free port); false when it cannot be bound.
    bool bind(const char* address, std::uint16_t port = 0) {
        const int on = 1;
        ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(socket_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &at.sin_addr);
        return ::bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    // Joins `group` on every IPv4 interface; how many joined.
    int join(const char* group) {
        ifaddrs* interfaces = nullptr;
        if (::getifaddrs(&interfaces) != 0) return 0;
        int joined = 0;
        for (ifaddrs* each = interfaces; each; each = each->ifa_next) {
            if (!each->ifa_addr || each->ifa_addr->sa_family != AF_INET) continue;
            ip_mreq membership{};
            ::inet_pton(AF_INET, group, &membership.imr_multiaddr);
            membership.imr_interface = reinterpret_cast<sockaddr_in*>(each->ifa_addr)->sin_addr;
            if (::setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0) ++joined;
        }
        ::freeifaddrs(interfaces);
        return joined;
    }
    std::string port() const {
        sockaddr_in at{};
        socklen_t length = sizeof at;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&at), &length);
        return std::to_string(ntohs(at.sin_port));
    }
    // Every datagram that has arrived so far.
    const std::vector<std::string>& received() {
        char buffer[2048];
        ssize_t size = 0;
        while ((size = ::recv(socket_, buffer, sizeof buffer, 0)) >= 0) arrived_.emplace_back(buffer, std::size_t(size));
        return arrived_;
    }
    // Whether a STUN message of `type` arrived (binding request 0x0001, allocate 0x0003).
    bool receivedStun(std::uint16_t type) {
        return std::any_of(received().begin(), received().end(), [&](const std::string& message) {
            return message.size() >= 20 && (std::uint16_t(std::uint8_t(message[0])) << 8 | std::uint8_t(message[1])) == type;
        });
    }

private:
    int socket_;
    std::vector<std::string> arrived_;
};

std::string fmtpOf(const std::string& sdp) {
    std::smatch match;
    return std::regex_search(sdp, match, std::regex("a=fmtp:111 ([^\r\n]*)")) ? match[1].str() : "";
}

}  // namespace

TEST(RemotePeer, TrackProfileAndIceServers) {
    std::string joined;
    for (const auto& [name, value] : RemotePeer::profile(256000)) joined += (joined.empty() ? "" : ";") + name + "=" + value;
    EXPECT_EQ(joined, "minptime=10;maxaveragebitrate=256000;stereo=1;sprop-stereo=1");

    WebRtcPeer::Settings settings;
    RemotePeer::addIceServers({"stun:a:3478", "STUN:b:3478", "turn:u:p%3A@h:3478?transport=udp", "turns:u:p@h:5349",
                               "turn:u:p@h:443?transport=tcp", "nonsense", "http://h"},
                              settings);
    EXPECT_EQ(settings.stunServer, "stun://a:3478");  // webrtcbin takes one STUN server
    std::vector<std::string> turnServers;
    for (const TurnUrl& server : settings.turnServers) turnServers.push_back(server.uri());
    EXPECT_EQ(turnServers, (std::vector<std::string>{"turn://u:p%3A@h:3478?transport=udp", "turns://u:p@h:5349",
                                                     "turn://u:p@h:443?transport=tcp"}));
    WebRtcPeer::Settings none;
    RemotePeer::addIceServers({}, none);
    EXPECT_EQ(none.stunServer, std::nullopt);
    EXPECT_TRUE(none.turnServers.empty());
}

TEST(RemotePeer, OffersItsTrackAndChannelsAndDropsWhatItCannotSendYet) {
    PeerEvents events;
    RemotePeer peer({}, 160000, events.handler(), {"127.0.0.1"});
    EXPECT_NE(peer.ssrc(), 0u);
    std::optional<std::string> offer;
    ASSERT_TRUE(Fixtures::waitFor(
        [&] {
            for (const PeerEvent& event : events.take())
                if (auto* signal = std::get_if<PeerEvent::Signal>(&event.value))
                    if (auto* description = std::get_if<RemoteSignal::Description>(&signal->signal.value)) offer = description->sdp;
            return offer.has_value();
        },
        10));
    EXPECT_NE(offer->find("a=sendonly"), std::string::npos);
    EXPECT_NE(offer->find("a=rtpmap:111 OPUS/48000/2"), std::string::npos);
    EXPECT_EQ(fmtpOf(*offer), "minptime=10;maxaveragebitrate=160000;stereo=1;sprop-stereo=1");
    EXPECT_NE(offer->find("a=ssrc:" + std::to_string(peer.ssrc()) + " "), std::string::npos);
    EXPECT_NE(offer->find("m=application"), std::string::npos);

    // Nothing is open yet: sends are dropped without notice.
    const std::vector<std::uint8_t> packet(200, 7);
    peer.send("{\"hello\":3}");
    peer.sendAudio(packet, 0, 0);
    peer.setAudioByChannel(true);
    peer.sendAudio(packet, 1, 960);

    try {
        peer.addRemoteCandidate("candidate:1 1 UDP 1 127.0.0.1 9 typ host", "no such mid");
        ADD_FAILURE() << "a candidate for an unknown mid";
    } catch (const RemotePeer::Failure& failure) {
        EXPECT_EQ(failure.step, "add-ice-candidate");
    }
    try {
        peer.setRemoteDescription("bogus", "v=0\r\n");
        ADD_FAILURE() << "a description of an unknown type";
    } catch (const RemotePeer::Failure& failure) {
        EXPECT_EQ(failure.step, "set-remote-description");
    }

    peer.close();
    peer.close();
    events.take();
    peer.send("after close");
    peer.setRemoteDescription("answer", "v=0\r\n");  // closed: nothing happens
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(events.take().empty());
}

TEST(RemotePeer, StreamsTheTapToThePhoneOverTheTrack) {
    Loopback loopback;
    ASSERT_TRUE(loopback.connect());
    EXPECT_EQ(loopback.offers, 1);  // one offer, with the track and both channels
    const std::string offer = loopback.phone.offer();
    EXPECT_EQ(fmtpOf(offer), "minptime=10;maxaveragebitrate=256000;stereo=1;sprop-stereo=1");

    // The phone's text on "control" reaches the host as a message.
    ASSERT_TRUE(loopback.phone.sendText("control", R"({"play":{}})"));
    ASSERT_TRUE(loopback.pumpUntil([&] { return !loopback.messages.empty(); }));
    EXPECT_EQ(loopback.messages.front(), R"({"play":{}})");

    TapFeeder feeder;
    RemoteStreamer streamer(feeder.path(), TapFeeder::rate, AppConfig::Remote{}, loopback.peer);
    ASSERT_TRUE(feeder.waitForMutingReader());
    feeder.playTone(1.5);
    ASSERT_TRUE(loopback.pumpUntil([&] { return loopback.phone.packets().size() >= 50; }));
    streamer.stop();

    const auto packets = loopback.phone.packets();
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].payloadType, 111);
        EXPECT_EQ(packets[i].ssrc, loopback.peer->ssrc());
        if (i > 0 && packets[i].sequence == std::uint16_t(packets[i - 1].sequence + 1)) {
            EXPECT_EQ(packets[i].timestamp - packets[i - 1].timestamp, 960u);
        }
    }
    EXPECT_NE(offer.find("a=ssrc:" + std::to_string(packets.front().ssrc) + " "), std::string::npos);
    EXPECT_NEAR(decodedFrequency(packets), 1000, 5);
    EXPECT_TRUE(loopback.phone.binaryMessages("audio").empty());
    EXPECT_TRUE(streamer.waitUntilEnded(2s));

    loopback.peer->close();
    loopback.peer->close();
}

TEST(RemotePeer, SendsNumberedPacketsOnTheAudioChannelWhenThePhoneAsks) {
    Loopback loopback;
    loopback.peer->setAudioByChannel(true);
    ASSERT_TRUE(loopback.connect());

    TapFeeder feeder;
    RemoteStreamer streamer(feeder.path(), TapFeeder::rate, AppConfig::Remote{}, loopback.peer);
    ASSERT_TRUE(feeder.waitForMutingReader());
    feeder.playTone(0.5);
    ASSERT_TRUE(loopback.pumpUntil([&] { return loopback.phone.binaryMessages("audio").size() >= 15; }));
    streamer.stop();

    const auto messages = loopback.phone.binaryMessages("audio");
    for (std::size_t i = 0; i < messages.size(); ++i) {
        ASSERT_GT(messages[i].size(), 4u);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(messages[i].data());
        const std::uint32_t number = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t(bytes[3]) << 24;
        EXPECT_EQ(number, i);
    }
    EXPECT_TRUE(loopback.phone.packets().empty());  // the track carries nothing
    EXPECT_TRUE(streamer.waitUntilEnded(2s));
}

TEST(RemotePeer, ThePageClosingItsConnectionClosesThePeer) {
    Loopback loopback;
    ASSERT_TRUE(loopback.connect());
    EXPECT_EQ(loopback.closedEvents, 0);
    loopback.phone.closeChannels();
    EXPECT_TRUE(loopback.pumpUntil([&] { return loopback.closedEvents > 0; }));
    loopback.peer->close();
}

TEST(RemotePeer, ClosingThePeerClosesThePhonesChannelsAtOnce) {
    Loopback loopback;
    ASSERT_TRUE(loopback.connect());
    const auto start = std::chrono::steady_clock::now();
    loopback.peer->close();
    // Without being told, the phone would hold its channels open until its connection times out
    // (about 50 s).
    ASSERT_TRUE(Fixtures::waitFor(
        [&] {
            return loopback.phone.channelState("control") == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED &&
                   loopback.phone.channelState("audio") == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        },
        10));
    std::printf("the phone's channels closed %s s after the peer was closed\n", Decimal::fixed(Fixtures::secondsSince(start), 3).c_str());
    EXPECT_TRUE(loopback.pumpUntil([] { return true; }));
    EXPECT_EQ(loopback.closedEvents, 0) << "no event after close";
}

TEST(RemotePeer, ThePhoneGetsLostPacketsAgainByAskingForThem) {
    Loopback loopback;
    // A patient jitter buffer: a request that waits for the phone's next regular RTCP report
    // is still answered in time on a loaded machine.
    loopback.phone.setLatency(3000);
    ASSERT_TRUE(loopback.connect());
    const std::string offer = loopback.phone.offer();
    EXPECT_NE(offer.find("a=rtcp-fb:111 nack\r\n"), std::string::npos) << offer;
    std::smatch rtx;
    ASSERT_TRUE(std::regex_search(offer, rtx, std::regex("a=rtpmap:([0-9]+) rtx/48000"))) << offer;
    EXPECT_NE(offer.find("a=fmtp:" + rtx[1].str() + " apt=111"), std::string::npos) << offer;

    loopback.phone.dropEvery(10, RemotePeer::payloadType);
    TapFeeder feeder;
    RemoteStreamer streamer(feeder.path(), TapFeeder::rate, AppConfig::Remote{}, loopback.peer);
    ASSERT_TRUE(feeder.waitForMutingReader());
    feeder.playTone(3);
    const auto recovered = [&] {
        std::set<std::uint16_t> heard;
        for (const TestPhone::Packet& packet : loopback.phone.packets()) heard.insert(packet.sequence);
        const std::vector<std::uint16_t> dropped = loopback.phone.dropped();
        return std::pair(std::count_if(dropped.begin(), dropped.end(), [&](std::uint16_t lost) { return heard.contains(lost); }),
                         dropped.size());
    };
    const bool all = loopback.pumpUntil([&] {
        const auto [again, lost] = recovered();
        return std::size_t(again) == lost;
    });
    streamer.stop();
    const auto [again, lost] = recovered();
    std::printf("the phone got %zu of %zu lost packets again\n", std::size_t(again), lost);
    EXPECT_GE(lost, 10u);
    EXPECT_TRUE(all);
    EXPECT_NEAR(decodedFrequency(loopback.phone.packets()), 1000, 5) << "the resent packets are the lost ones";
    EXPECT_TRUE(streamer.waitUntilEnded(2s));
}

TEST(RemotePeer, GathersThroughEveryTurnServerAndTheFirstStunServer) {
    UdpListener firstStun, secondStun, firstTurn, secondTurn;
    for (UdpListener* server : {&firstStun, &secondStun, &firstTurn, &secondTurn}) ASSERT_TRUE(server->bind("127.0.0.1"));
    const std::vector<std::string> uris = {
        "stun:127.0.0.1:" + firstStun.port(),
        "stun:127.0.0.1:" + secondStun.port(),
        "turn:user:pass%2Bword@127.0.0.1:" + firstTurn.port() + "?transport=udp",
        "turn:user:pass%2Bword@127.0.0.1:" + secondTurn.port() + "?transport=udp",
    };
    PeerEvents events;
    RemotePeer peer(uris, 256000, events.handler(), {"127.0.0.1"});
    EXPECT_TRUE(Fixtures::waitFor([&] { return firstStun.receivedStun(0x0001); }, 10)) << "a binding request to the STUN server";
    EXPECT_TRUE(Fixtures::waitFor([&] { return firstTurn.receivedStun(0x0003) && secondTurn.receivedStun(0x0003); }, 10))
        << "an allocation at each TURN server";
    EXPECT_TRUE(secondStun.received().empty()) << "webrtcbin holds one STUN server";
    peer.close();
}

TEST(RemotePeer, AsksNoRouterToOpenPorts) {
    // An SSDP search (UPnP's router discovery) goes to 239.255.255.250:1900 on every interface;
    // multicast loops back, so a socket of this computer in that group sees it.
    UdpListener ssdp;
    if (!ssdp.bind("0.0.0.0", 1900)) GTEST_SKIP() << "another program holds UDP port 1900 alone";
    ASSERT_GT(ssdp.join("239.255.255.250"), 0);
    // The host gathers on every interface, as the application does; the test phone searches for
    // no router itself. A search would leave as gathering starts, long before the connection.
    Loopback loopback(256000, {});
    ASSERT_TRUE(loopback.connect());
    for (const std::string& message : ssdp.received()) ADD_FAILURE() << message.substr(0, message.find('\r'));
}

// A relay is gathered through each kind of TURN server, and given back at its server when the
// peer closes (not only dropped with its connection, which a server over UDP never sees).
TEST(RemotePeer, GathersARelayThroughTurnOverTcpAndOverTlsAndGivesItBack) {
    TurnServers servers;
    ASSERT_TRUE(servers.ready()) << "turnserver (coturn) on 127.0.0.1";
    struct Case {
        const char* name;
        std::string url;
        const TurnServer& server;
    };
    const Case cases[] = {
        {"TURN over TCP", servers.tcpUrl(), servers.tcp},
        {"TURN over TLS", servers.tlsUrl(), servers.tls},
        {"TURN over TLS by name", servers.tlsUrl("localhost") + "?transport=tcp", servers.tls},
    };
    const auto count = [](const std::string& text, const std::string& what) {
        int found = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++found;
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> uris = RemoteIceServer{{c.url}, TurnServer::user, TurnServer::password}.uris();
        ASSERT_EQ(uris.size(), 1u);
        PeerEvents events;
        RemotePeer peer(uris, 256000, events.handler(), {"127.0.0.1"});
        std::string relay;
        const bool gathered = Fixtures::waitFor(
            [&] {
                for (const PeerEvent& event : events.take())
                    if (const auto* signal = std::get_if<PeerEvent::Signal>(&event.value))
                        if (const auto* candidate = std::get_if<RemoteSignal::Candidate>(&signal->signal.value))
                            if (candidate->candidate.find(" typ relay") != std::string::npos) relay = candidate->candidate;
                return !relay.empty();
            },
            20, 5ms);
        EXPECT_TRUE(gathered) << "a relay candidate from the server";
        std::printf("%s: %s\n", c.name, relay.c_str());
        peer.close();
        WebRtcPeer::finishClosing(30);
        // Every allocation the server made is refreshed to a lifetime of 0: given back.
        std::string log;
        const bool givenBack = Fixtures::waitFor(
            [&] {
                log = c.server.log();
                const int made = count(log, "new, realm=<ravelmint.test>, username=<relay>");
                return made > 0 && count(log, "username=<relay>, lifetime=0") == made;
            },
            20, 20ms);
        EXPECT_TRUE(givenBack) << "allocations made " << count(log, "new, realm=<ravelmint.test>, username=<relay>") << ", given back "
                               << count(log, "username=<relay>, lifetime=0");
    }
}
