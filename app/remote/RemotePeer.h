#pragma once

#include "app/remote/RemoteControlPeer.h"
#include "app/remote/WebRtcPeer.h"
#include "remote/RemoteSignal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One WebRTC connection from the host to the phone: a send-only Opus track (payload type 111,
// 48 kHz stereo) fed with RTP packets built here, the data channel "control" for the JSON
// messages of both sides and the data channel "audio" for numbered Opus packets when the phone
// asks for its audio that way. The remote control makes a new peer for every connection
// attempt and closes the old one; everything the connection reports reaches it through one
// handler, called on GStreamer's threads.
class RemotePeer final : public RemoteControlPeer {
public:
    struct Event {
        // The host's own offer or one of its candidates, to post to the phone.
        struct Signal {
            RemoteSignal signal;
        };
        // A message on "control": the bytes of a text message, or of a binary one.
        struct Message {
            std::string bytes;
        };
        struct Connected {};
        // The connection became disconnected, failed or closed (each such change again), or the
        // phone closed "control".
        struct Closed {};
        // "control" opened.
        struct ChannelOpened {};
        std::variant<Signal, Message, Connected, Closed, ChannelOpened> value;
    };
    // Called on GStreamer's threads; must not block and must not close or drop the peer.
    using Handler = std::function<void(Event)>;
    // Names the webrtcbin step that failed.
    using Failure = WebRtcPeer::Failure;

    static constexpr int payloadType = 111;
    static constexpr int clockRate = 48000;
    // The track answers the phone's retransmission requests (NACK) for its last 512 packets
    // (about ten seconds of audio), resent as RTX.
    static constexpr unsigned retransmissionHistory = 512;

    // `iceServers` are `RemoteIceServer::uris` strings; `bitRate` goes into the track's
    // profile as its largest average bit rate; `localAddresses` limit where candidates are
    // gathered (none: every interface). Throws `Failure`.
    RemotePeer(const std::vector<std::string>& iceServers, std::int64_t bitRate, Handler handler,
               std::vector<std::string> localAddresses = {});

    // Sends one control message as text, ill-formed UTF-8 replaced; lost while "control" is
    // not open or after `close`.
    void send(std::string_view data) override;

    // The Opus packet on the path the phone chose: with `audioByChannel`, a binary message on
    // "audio" of `number` (4 bytes, little-endian) and the packet; otherwise an RTP packet on
    // the track with this time stamp, the peer's SSRC and its own sequence numbers. Streamer
    // thread only.
    void sendAudio(std::span<const std::uint8_t> packet, std::uint32_t number, std::uint32_t timestamp) override;

    bool audioByChannel() const override { return audioByChannel_.load(std::memory_order_acquire); }
    // The phone's choice (main thread).
    void setAudioByChannel(bool byChannel) override { audioByChannel_.store(byChannel, std::memory_order_release); }

    // The phone's signals. Throw `Failure` for a description or mid that cannot be applied.
    void setRemoteDescription(const std::string& type, const std::string& sdp) override;
    void addRemoteCandidate(const std::string& candidate, const std::string& mid) override;

    // Takes the connection down once; no event follows. Also done when the peer is destroyed.
    void close() override;

    // The track's synchronisation source: random, never 0.
    std::uint32_t ssrc() const { return ssrc_; }

    // The track's format parameters for `bitRate`, as the SDP's fmtp line shows them:
    // "minptime=10;maxaveragebitrate=<bitRate>;stereo=1;sprop-stereo=1".
    static std::vector<std::pair<std::string, std::string>> profile(std::int64_t bitRate);

    // The ICE servers in webrtcbin's form: every TURN URL (`TurnUrl::parse`), over UDP, TCP or
    // TLS (webrtcbin adds each as a relay), and the first STUN URL as "stun://…" (webrtcbin
    // holds a single STUN server); other schemes are left out.
    static void addIceServers(const std::vector<std::string>& uris, WebRtcPeer::Settings& settings);

private:
    static constexpr std::size_t controlChannel = 0;
    static constexpr std::size_t audioChannel = 1;

    const std::uint32_t ssrc_;
    std::atomic<bool> audioByChannel_{false};
    std::uint16_t sequence_ = 0;            // streamer thread
    std::vector<std::uint8_t> outgoing_;    // streamer thread: the RTP packet or channel message
    std::unique_ptr<WebRtcPeer> webrtc_;
};
