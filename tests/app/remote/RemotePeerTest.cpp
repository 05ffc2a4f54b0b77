#include "app/remote/RemotePeer.h"
#include "app/remote/RemoteStreamer.h"

#include "app/remote/TapFeeder.h"
#include "app/remote/TestPhone.h"
#include "fixtures/Waiting.h"

#include <gtest/gtest.h>

#include <opus.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <regex>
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
// signalling service would; both gather on 127.0.0.1 only.
class Loopback {
    PeerEvents events_;  // first: the peer's handler writes to it until the peer is gone

public:
    explicit Loopback(std::int64_t bitRate = 256000)
        : peer(std::make_shared<RemotePeer>(std::vector<std::string>{}, bitRate, events_.handler(), std::vector<std::string>{"127.0.0.1"})) {}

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
    RemotePeer::addIceServers({"stun:a:3478", "STUN:b:3478", "turn:u:p%3A@h:3478?transport=udp", "turns:h:5349", "nonsense"}, settings);
    EXPECT_EQ(settings.stunServer, "stun://a:3478");  // webrtcbin takes one STUN server
    EXPECT_EQ(settings.turnServers, std::vector<std::string>{"turn://u:p%3A@h:3478?transport=udp"});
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
