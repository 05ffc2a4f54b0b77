#pragma once

#include "remote/TurnUrl.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// One WebRTC peer connection on GStreamer's webrtcbin, as an offering peer with one send-only
// RTP track and a set of data channels: the only code of the application that drives
// GStreamer, so nothing else links it (the engine least of all).
//
// The peer negotiates by itself: once made, it produces its offer and then its ICE
// candidates as events; the other side's answer and candidates come in through
// `setRemoteDescription` and `addRemoteCandidate`. Candidates name their media section by
// mid on both sides; webrtcbin counts sections, so the peer maps between the two through its
// own offer.
//
// The ICE agent gathers no port mappings (UPnP is off): the peer never asks a router to open
// ports and sends no SSDP multicast.
//
// Threads: events are raised on GStreamer's threads, one at a time per source; the handler
// must not block and must not call `close` or destroy the peer. The other operations may be
// called from any thread. After `close` no event is raised and nothing is sent.
class WebRtcPeer {
public:
    // The connection's state, as webrtcbin reports it.
    enum class State { created, connecting, connected, disconnected, failed, closed };

    struct Event {
        // The local session description: its type ("offer") and SDP text.
        struct LocalDescription {
            std::string type;
            std::string sdp;
        };
        // One local ICE candidate line ("candidate:…") and the mid of its media section.
        struct LocalCandidate {
            std::string candidate;
            std::string mid;
        };
        struct StateChanged {
            State state;
        };
        // The data channel at this index of `Settings::channels` opened.
        struct ChannelOpened {
            std::size_t channel;
        };
        // A message on the data channel at this index: text or binary.
        struct ChannelMessage {
            std::size_t channel;
            std::string bytes;
            bool text;
        };
        // The data channel at this index closed (the other side closed it or went away).
        struct ChannelClosed {
            std::size_t channel;
        };
        std::variant<LocalDescription, LocalCandidate, StateChanged, ChannelOpened, ChannelMessage, ChannelClosed> value;
    };
    using Handler = std::function<void(const Event&)>;

    // A step of setting up or driving webrtcbin failed: the step's name (an element, signal
    // or call) and the code it gave (-1 where it gives none).
    class Failure : public std::runtime_error {
    public:
        Failure(std::string step, std::int32_t code);
        std::string step;
        std::int32_t code;
    };

    // The send-only RTP track: its caps become the offer's media section, so the format
    // parameters appear in the SDP's fmtp line in this order.
    struct Track {
        std::string media;         // "audio"
        std::string encodingName;  // "OPUS"
        int payloadType = 0;
        int clockRate = 0;
        int channels = 0;
        std::uint32_t ssrc = 0;
        std::vector<std::pair<std::string, std::string>> formatParameters;
        // Packets kept to answer the other side's retransmission requests (NACK), resent in
        // an RTX stream of their own; 0: no retransmission is offered.
        unsigned retransmissionHistory = 0;
    };

    struct Settings {
        std::optional<std::string> stunServer;   // "stun://host:port"; webrtcbin takes one
        std::vector<TurnUrl> turnServers;        // over UDP or TCP, or TLS ("turns:"), with their credentials
        std::vector<std::string> localAddresses; // gather candidates on these only; empty: every interface
        Track track;
        std::vector<std::string> channels;       // data channels, by label, negotiated in the offer
    };

    // Builds the pipeline and starts negotiating. Throws `Failure` naming the step that failed;
    // nothing is left running then.
    WebRtcPeer(const Settings& settings, Handler handler);
    // Closes the peer.
    ~WebRtcPeer();
    WebRtcPeer(const WebRtcPeer&) = delete;
    WebRtcPeer& operator=(const WebRtcPeer&) = delete;

    // The other side's description ("answer", "offer", "pranswer" or "rollback" and its SDP).
    // Throws `Failure` for an unknown type or SDP that does not parse; webrtcbin's own verdict
    // comes later, as the connection's state. Does nothing once closed.
    void setRemoteDescription(const std::string& type, const std::string& sdp);

    // One candidate of the other side for the media section `mid`; an empty candidate (the
    // end of candidates) is ignored. Throws `Failure` for a mid the offer does not have (or
    // before there is an offer). Does nothing once closed.
    void addRemoteCandidate(const std::string& candidate, const std::string& mid);

    // Sends on the data channel at `channel`; false when it is not open.
    bool sendText(std::size_t channel, const std::string& text);
    bool sendBinary(std::size_t channel, std::span<const std::uint8_t> bytes);
    bool isChannelOpen(std::size_t channel) const;

    // Sends one RTP packet on the track; false while the connection is not connected.
    bool sendRtp(std::span<const std::uint8_t> packet);
    bool isConnected() const;

    // Stops every callback and closes the open data channels, so the other side learns that
    // the connection ends; the pipeline stops afterwards, away from the caller, once the
    // other side has answered the channels' closing or after `closingSeconds`. No event
    // follows and nothing is sent. Later calls do nothing.
    void close();

    // How long a closed peer's pipeline waits for its channels to close.
    static constexpr double closingSeconds = 1.0;

    // Waits, at most `seconds`, until the pipelines of every peer closed so far are down (the
    // other sides have seen their channels close, the relays are given back): the program's
    // end, which would otherwise cut them off unanswered. What is still closing then is taken
    // down without waiting any longer (a relay not given back expires at its server), and this
    // returns once it is, so nothing of them is left for the program's end to wait for. Any
    // thread.
    static void finishClosing(double seconds);

    // What the GStreamer callbacks share with the peer, and the GStreamer objects of one peer
    // (opaque outside its source).
    struct Shared;
    struct Pipeline;

private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Pipeline> pipeline_;
};
