/*
 * Connects the remote control's calls to one `WebRtcPeer` and that connection's events to the few
 * the remote control acts on. The constructor translates the ICE servers, describes one Opus track
 * and two data channels, and wraps the handler so that an event `peerEvent` maps to nothing is
 * dropped. Audio leaves as binary channel messages or as RTP packets, chosen packet by packet from
 * an atomic flag. Both forms are built in the one buffer `outgoing_`, which has no lock, so
 * `sendAudio` must stay on a single thread.
 */
#include "app/remote/RemotePeer.h"

#include "platform/SystemRandom.h"
#include "platform/Text.h"
#include "remote/TurnUrl.h"

#include <algorithm>
#include <optional>

namespace {

std::uint32_t nonZeroRandom() {
    std::uint32_t value = 0;
    while (value == 0) value = SystemRandom::uint32();
    return value;
}

// Fills from the last byte backwards with the low eight bits of what is left: 0x1234 over 2 bytes
// is stored as 0x12, 0x34. Higher bits that do not fit are dropped, and `at` must have room for
// `bytes` bytes.
void putBigEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        at[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

// The peer's event for one of webrtcbin's, or none.
std::optional<RemotePeer::Event> peerEvent(const WebRtcPeer::Event& event, std::size_t controlChannel) {
    using E = RemotePeer::Event;
    using W = WebRtcPeer::Event;
    if (const auto* description = std::get_if<W::LocalDescription>(&event.value))
        return E{E::Signal{{RemoteSignal::Description{description->type, description->sdp}}}};
    if (const auto* candidate = std::get_if<W::LocalCandidate>(&event.value))
        return E{E::Signal{{RemoteSignal::Candidate{candidate->candidate, candidate->mid}}}};
    if (const auto* changed = std::get_if<W::StateChanged>(&event.value)) {
        switch (changed->state) {
        case WebRtcPeer::State::connected: return E{E::Connected{}};
        case WebRtcPeer::State::disconnected:
        case WebRtcPeer::State::failed:
        case WebRtcPeer::State::closed: return E{E::Closed{}};
        default: return std::nullopt;
        }
    }
    if (const auto* opened = std::get_if<W::ChannelOpened>(&event.value)) {
        if (opened->channel == controlChannel) return E{E::ChannelOpened{}};
        // The audio channel's opening is not reported, because `sendAudio` asks for its state
        // before each packet.
        return std::nullopt;
    }
    // webrtcbin does not notice a phone that went away (no consent checks), but the page
    // closing its connection closes the control channel.
    if (const auto* closed = std::get_if<W::ChannelClosed>(&event.value)) {
        if (closed->channel == controlChannel) return E{E::Closed{}};
        return std::nullopt;
    }
    // `std::get` throws for any other alternative, so a kind of event without a branch above must
    // be a channel message.
    const auto& message = std::get<W::ChannelMessage>(event.value);
    if (message.channel == controlChannel) return E{E::Message{message.bytes}};
    return std::nullopt;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> RemotePeer::profile(std::int64_t bitRate) {
    return {{"minptime", "10"}, {"maxaveragebitrate", std::to_string(bitRate)}, {"stereo", "1"}, {"sprop-stereo", "1"}};
}

void RemotePeer::addIceServers(const std::vector<std::string>& uris, WebRtcPeer::Settings& settings) {
    for (const std::string& uri : uris) {
        if (std::optional<TurnUrl> turn = TurnUrl::parse(uri)) {
            settings.turnServers.push_back(std::move(*turn));
            continue;
        }
        const std::size_t colon = uri.find(':');
        if (colon == std::string::npos || settings.stunServer) continue;
        if (Text::lowercasedAscii(uri.substr(0, colon)) == "stun") settings.stunServer = "stun://" + uri.substr(colon + 1);
    }
}

RemotePeer::RemotePeer(const std::vector<std::string>& iceServers, std::int64_t bitRate, Handler handler,
                       std::vector<std::string> localAddresses)
    : ssrc_(nonZeroRandom()) {
    WebRtcPeer::Settings settings;
    addIceServers(iceServers, settings);
    settings.localAddresses = std::move(localAddresses);
    settings.track = {"audio", "OPUS", payloadType, clockRate, 2, ssrc_, profile(bitRate), retransmissionHistory};
    // The order gives the channels their numbers and must match `controlChannel` (0) and
    // `audioChannel` (1).
    settings.channels = {"control", "audio"};
    // A channel message with up to 4000 bytes of Opus, or an RTP packet with up to 3992, fits
    // without reallocating while audio runs; a longer one makes the buffer grow.
    outgoing_.reserve(4 + 4000);
    // The lambda holds the handler itself and not `this`, so mapping an event touches no member
    // that the streamer or main thread uses.
    webrtc_ = std::make_unique<WebRtcPeer>(settings, [handler = std::move(handler)](const WebRtcPeer::Event& event) {
        if (auto mapped = peerEvent(event, controlChannel)) handler(std::move(*mapped));
    });
}

void RemotePeer::send(std::string_view data) {
    if (!webrtc_->isChannelOpen(controlChannel)) return;
    webrtc_->sendText(controlChannel, Text::decodeUtf8Lossy(data));
}

void RemotePeer::sendAudio(std::span<const std::uint8_t> packet, std::uint32_t number, std::uint32_t timestamp) {
    if (audioByChannel()) {
        if (!webrtc_->isChannelOpen(audioChannel)) return;
        outgoing_.resize(4 + packet.size());
        // Lowest byte first: number 258 is written as 2, 1, 0, 0.
        for (int i = 0; i < 4; ++i) outgoing_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number >> (8 * i));
        std::copy(packet.begin(), packet.end(), outgoing_.begin() + 4);
        webrtc_->sendBinary(audioChannel, outgoing_);
        return;
    }
    if (!webrtc_->isConnected()) return;
    outgoing_.resize(12 + packet.size());
    outgoing_[0] = 0x80;  // version 2, no padding, extension or contributing sources
    // The top bit of this byte is RTP's marker, which stays 0 because 111 fits into the lower
    // seven.
    outgoing_[1] = static_cast<std::uint8_t>(payloadType);
    putBigEndian(&outgoing_[2], sequence_, 2);
    putBigEndian(&outgoing_[4], timestamp, 4);
    putBigEndian(&outgoing_[8], ssrc_, 4);
    std::copy(packet.begin(), packet.end(), outgoing_.begin() + 12);
    // Counts only a packet that was taken, so one that was not sent leaves no gap the phone would
    // read as loss. The 16-bit number wraps from 65535 to 0, as RTP expects.
    if (webrtc_->sendRtp(outgoing_)) ++sequence_;
}

void RemotePeer::setRemoteDescription(const std::string& type, const std::string& sdp) { webrtc_->setRemoteDescription(type, sdp); }

void RemotePeer::addRemoteCandidate(const std::string& candidate, const std::string& mid) { webrtc_->addRemoteCandidate(candidate, mid); }

void RemotePeer::close() { webrtc_->close(); }
