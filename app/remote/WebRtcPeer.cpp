#include "app/remote/WebRtcPeer.h"

#include "app/remote/TurnTlsTunnel.h"
#include "platform/ProcessMemory.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <thread>
#include <vector>

// What the callbacks on GStreamer's threads share with the peer. They hold it through a
// `Link`, so a late callback never reaches a freed peer; `alive` turns false at `close`, and
// a callback raises its event only while it holds `gate` shared, so once `close` holds it
// exclusively no event is under way or can follow.
struct WebRtcPeer::Shared {
    Handler handler;
    std::shared_mutex gate;
    bool alive = true;                          // under `gate`
    std::atomic<bool> open{true};               // `alive`, read without the lock by the senders
    std::atomic<int> state{static_cast<int>(State::created)};
    std::atomic<bool> everConnected{false};
    std::mutex offerLock;
    std::vector<std::string> mids;              // of the local offer's media sections, in order

    // webrtcbin asks for negotiation as soon as its track exists, possibly before the data
    // channels do; an offer made then would leave them out. So the first request waits until
    // the peer is set up.
    std::mutex negotiationLock;
    bool settingUp = true;
    bool offerWanted = false;

    void raise(Event event) {
        std::shared_lock guard(gate);
        if (alive && handler) handler(event);
    }
    bool isAlive() {
        std::shared_lock guard(gate);
        return alive;
    }
};

namespace {

using Peer = WebRtcPeer;

// The user data of one GStreamer callback: the shared part, the data channel it belongs to and
// a reference of its own to webrtcbin where the callback needs the element.
struct Link {
    std::shared_ptr<Peer::Shared> shared;
    std::size_t channel = 0;
    GstElement* webrtc = nullptr;

    Link(std::shared_ptr<Peer::Shared> s, std::size_t c, GstElement* element)
        : shared(std::move(s)), channel(c), webrtc(element ? GST_ELEMENT(gst_object_ref(element)) : nullptr) {}
    ~Link() {
        if (webrtc) gst_object_unref(webrtc);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
};

void deleteLink(gpointer data) { delete static_cast<Link*>(data); }
void deleteLinkClosure(gpointer data, GClosure*) { delete static_cast<Link*>(data); }

void startGStreamer() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        started = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
    });
    if (!started) throw Peer::Failure("gst_init", -1);
}

// Nobody reads the pipeline's messages: each is dropped as it is posted. A dropped message is
// the handler's to unref; one left alive holds its source element, and through it the whole
// pipeline, with the ICE agent's thread and sockets.
GstBusSyncReply dropMessage(GstBus*, GstMessage* message, gpointer) {
    gst_message_unref(message);
    return GST_BUS_DROP;
}

std::string mediaId(const GstSDPMedia* media, std::size_t index) {
    const gchar* mid = gst_sdp_media_get_attribute_val(media, "mid");
    return mid ? std::string(mid) : std::to_string(index);
}

// ---- callbacks, on GStreamer's threads ----

void onOfferCreated(GstPromise* promise, gpointer data) {
    auto* link = static_cast<Link*>(data);
    GstWebRTCSessionDescription* offer = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        if (const GstStructure* reply = gst_promise_get_reply(promise))
            gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    }
    gst_promise_unref(promise);
    if (!offer) return;
    if (link->shared->isAlive()) {
        {
            std::lock_guard guard(link->shared->offerLock);
            link->shared->mids.clear();
            for (guint i = 0; i < gst_sdp_message_medias_len(offer->sdp); ++i)
                link->shared->mids.push_back(mediaId(gst_sdp_message_get_media(offer->sdp, i), i));
        }
        g_signal_emit_by_name(link->webrtc, "set-local-description", offer, nullptr);
        gchar* text = gst_sdp_message_as_text(offer->sdp);
        link->shared->raise({Peer::Event::LocalDescription{gst_webrtc_sdp_type_to_string(offer->type), text ? text : ""}});
        g_free(text);
    }
    gst_webrtc_session_description_free(offer);
}

void createOffer(const std::shared_ptr<Peer::Shared>& shared, GstElement* webrtc) {
    if (!shared->isAlive()) return;
    GstPromise* promise = gst_promise_new_with_change_func(onOfferCreated, new Link(shared, 0, webrtc), deleteLink);
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
}

void onNegotiationNeeded(GstElement* webrtc, gpointer data) {
    auto* link = static_cast<Link*>(data);
    {
        std::lock_guard guard(link->shared->negotiationLock);
        if (link->shared->settingUp) {
            link->shared->offerWanted = true;
            return;
        }
    }
    createOffer(link->shared, webrtc);
}

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto* link = static_cast<Link*>(data);
    if (!candidate) return;
    std::string mid;
    {
        std::lock_guard guard(link->shared->offerLock);
        if (mline >= link->shared->mids.size()) return;
        mid = link->shared->mids[mline];
    }
    link->shared->raise({Peer::Event::LocalCandidate{candidate, mid}});
}

void onConnectionState(GObject* webrtc, GParamSpec*, gpointer data) {
    auto* link = static_cast<Link*>(data);
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    const auto mapped = static_cast<Peer::State>(static_cast<int>(state));
    link->shared->state = static_cast<int>(mapped);
    if (mapped == Peer::State::connected) link->shared->everConnected = true;
    link->shared->raise({Peer::Event::StateChanged{mapped}});
}

void onChannelOpen(GstWebRTCDataChannel*, gpointer data) {
    auto* link = static_cast<Link*>(data);
    link->shared->raise({Peer::Event::ChannelOpened{link->channel}});
}

void onChannelClose(GstWebRTCDataChannel*, gpointer data) {
    auto* link = static_cast<Link*>(data);
    link->shared->raise({Peer::Event::ChannelClosed{link->channel}});
}

void onChannelText(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    auto* link = static_cast<Link*>(data);
    link->shared->raise({Peer::Event::ChannelMessage{link->channel, text ? std::string(text) : std::string(), true}});
}

void onChannelData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    auto* link = static_cast<Link*>(data);
    std::string message;
    if (bytes) {
        gsize size = 0;
        const auto* at = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        if (at) message.assign(at, size);
    }
    link->shared->raise({Peer::Event::ChannelMessage{link->channel, std::move(message), false}});
}

void setIfPresent(GObject* object, const char* property, gboolean value) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(object), property)) g_object_set(object, property, value, nullptr);
}

// The ICE agent (libnice) of webrtcbin:
// - keepalives become binding requests that must be answered, so a phone that vanished
//   without closing its connection (its network gone) fails the connection after about 50 s;
//   with plain indications webrtcbin would report it connected for ever, and the computer
//   would stay muted;
// - no UPnP: libnice would otherwise search the network for routers by SSDP multicast and
//   ask them to open ports to this computer, which a phone on the same network or behind a
//   TURN server never needs;
// - no TCP host candidates (ICE-TCP): the phone is reached over UDP on the same network and
//   through the TURN relays, over TCP or TLS where UDP is blocked. Each TCP host candidate
//   also had the agent ask every TURN server reached over TCP or TLS for a second allocation,
//   redundant with the first; libnice 0.1.21 gives a redundant relay back but stops following
//   that when the agent goes, keeping some 80 kB of each for good if the peer closed within
//   about 2 s of gathering.
void configureAgent(GstWebRTCICE* ice) {
    setIfPresent(G_OBJECT(ice), "ice-tcp", FALSE);
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) return;
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (!agent) return;
    setIfPresent(agent, "keepalive-conncheck", TRUE);
    setIfPresent(agent, "upnp", FALSE);
    g_object_unref(agent);
}

// The ICE agent of a peer's webrtcbin, with a reference of its own; null where there is none.
GObject* agentOf(GstElement* webrtc) {
    GstWebRTCICE* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice) return nullptr;
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
    gst_object_unref(ice);
    return agent;
}

// webrtcbin keeps 100 packets for retransmission; `history` holds the number asked for.
void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer history) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtprtxsend") == 0)
        g_object_set(element, "max-size-packets", GPOINTER_TO_UINT(history), nullptr);
}

GstCaps* trackCaps(const Peer::Track& track) {
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, track.media.c_str(), "encoding-name", G_TYPE_STRING,
                                        track.encodingName.c_str(), "payload", G_TYPE_INT, track.payloadType, "clock-rate", G_TYPE_INT,
                                        track.clockRate, "encoding-params", G_TYPE_STRING, std::to_string(track.channels).c_str(), "ssrc",
                                        G_TYPE_UINT, track.ssrc, nullptr);
    GstStructure* structure = gst_caps_get_structure(caps, 0);
    for (const auto& [name, value] : track.formatParameters) gst_structure_set(structure, name.c_str(), G_TYPE_STRING, value.c_str(), nullptr);
    return caps;
}

}  // namespace

// The GStreamer objects of one peer; every pointer holds a reference of its own.
struct WebRtcPeer::Pipeline {
    const std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now();
    // Let go after ~Pipeline has stopped the pipeline: the agent's relays run through them
    // until then.
    std::vector<std::unique_ptr<TurnTlsTunnel>> tunnels;
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    GstElement* source = nullptr;
    std::vector<GstWebRTCDataChannel*> channels;
    std::vector<std::pair<gpointer, gulong>> handlers;

    template <typename Callback>
    void connect(gpointer object, const char* signal, Callback callback, Link* link) {
        handlers.emplace_back(object, g_signal_connect_data(object, signal, G_CALLBACK(callback), link, deleteLinkClosure, GConnectFlags(0)));
    }

    void disconnect() {
        for (const auto& [object, id] : handlers) g_signal_handler_disconnect(object, id);
        handlers.clear();
    }

    static GstWebRTCDataChannelState stateOf(GstWebRTCDataChannel* channel) {
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(channel, "ready-state", &state, nullptr);
        return state;
    }

    // Starts closing every open channel: the other side sees its channels close.
    void closeChannels() {
        for (GstWebRTCDataChannel* channel : channels)
            if (stateOf(channel) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) gst_webrtc_data_channel_close(channel);
    }

    // Whether a channel is still closing (the other side has not answered yet).
    bool closing() const {
        return std::any_of(channels.begin(), channels.end(),
                           [](GstWebRTCDataChannel* channel) { return stateOf(channel) == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING; });
    }

    ~Pipeline() {
        disconnect();
        if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
        for (GstWebRTCDataChannel* channel : channels) g_object_unref(channel);
        if (source) gst_object_unref(source);
        if (webrtc) gst_object_unref(webrtc);
        if (pipeline) gst_object_unref(pipeline);
    }
};

namespace {

// Takes closed peers' pipelines down on a thread of its own ("Ravelmint close"), so closing a
// peer never waits for the other side. Each pipeline handed over waits, at most
// `closingSeconds` from then, until its channels have closed (the other side has answered);
// then its ICE agent gives back what it holds at its TURN servers (`nice_agent_close_async`,
// libnice's own API): every relay is deallocated at its server at once, rather than kept
// until its lifetime runs out, and the agent stops refreshing it, while the pipeline's sockets
// and tunnels still carry the requests. Its answer is awaited on a context of the thread's
// own, at most `agentClosingSeconds`; then the pipeline goes to NULL and is freed. Pipelines
// close side by side, so one whose TURN server does not answer holds up no other. What
// `finish` stops waiting for, and whatever is left at the program's end, is taken down at
// once: a relay not given back then expires at its server.
class Teardown {
public:
    static Teardown& shared() {
        static Teardown teardown;
        return teardown;
    }

    // `connected`: the peer's connection was made at some time (then its agent is closed
    // whatever its age).
    void hand(std::shared_ptr<Peer::Pipeline> pipeline, bool connected) {
        {
            std::lock_guard guard(lock_);
            Closing& arrived = arriving_.emplace_back();
            arrived.settledAt = connected ? Clock::time_point() : pipeline->made + seconds(agentSettlingSeconds);
            arrived.pipeline = std::move(pipeline);
            arrived.number = ++handed_;
            arrived.channelsUntil = Clock::now() + seconds(Peer::closingSeconds);
            outstanding_.insert(handed_);
        }
        changed_.notify_all();
    }

    // Waits until every pipeline handed over so far is down, at most `seconds`; the ones still
    // closing then are taken down without waiting any longer, and this returns once they are.
    void finish(double limit) {
        std::unique_lock guard(lock_);
        const std::uint64_t until = handed_;
        const auto down = [&] { return outstanding_.empty() || *outstanding_.begin() > until; };
        if (changed_.wait_for(guard, seconds(limit), down)) return;
        hurried_ = std::max(hurried_, until);
        changed_.notify_all();
        changed_.wait(guard, down);
    }

private:
    using Clock = std::chrono::steady_clock;
    static Clock::duration seconds(double value) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value)); }

    static constexpr double agentClosingSeconds = 3.0;
    // How old the agent of a peer that never connected is at the least when it is closed. An
    // agent closed within a couple of seconds of its start while it reached two TURN servers
    // over TCP loses track of the redundant allocation it is giving back, and what it holds for
    // it stays allocated in the process for good, some 80 kB each time (libnice 0.1.21): a
    // page that leaves a moment after its peer was offered would do that on every visit; one
    // let run this long first has settled its allocations, and its relays go back this much later at
    // most. A peer closed as soon as it connected keeps that memory all the same, so it is not
    // held back (many such would only pile up).
    static constexpr double agentSettlingSeconds = 4.0;
    // How often the thread looks at the pipelines that are closing.
    static constexpr auto pollInterval = std::chrono::milliseconds(2);

    struct Closing {
        std::shared_ptr<Peer::Pipeline> pipeline;
        std::uint64_t number = 0;
        Clock::time_point channelsUntil;
        Clock::time_point settledAt;  // the agent is not closed before
        // Once the agent is closing: the agent, whether it answered, and how long it may take.
        GObject* agent = nullptr;
        std::shared_ptr<bool> answered;
        Clock::time_point agentUntil;
    };

    Teardown() : worker_([this](std::stop_token stop) { run(stop); }) {}

    void run(const std::stop_token& stop) {
        pthread_setname_np(pthread_self(), "Ravelmint close");
        // The agents' answers come on this context, dispatched between looks.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        std::vector<Closing> closing;
        while (true) {
            std::uint64_t hurried = 0;
            {
                std::unique_lock guard(lock_);
                if (closing.empty())
                    changed_.wait(guard, stop, [&] { return !arriving_.empty(); });
                else
                    changed_.wait_for(guard, stop, pollInterval, [&] { return !arriving_.empty() || hurried_ > hurriedSeen_; });
                for (Closing& each : arriving_) closing.push_back(std::move(each));
                arriving_.clear();
                hurriedSeen_ = hurried_;
                hurried = stop.stop_requested() ? handed_ : hurried_;
            }
            while (g_main_context_iteration(context, FALSE)) {
            }
            std::vector<std::uint64_t> down;
            std::erase_if(closing, [&](Closing& each) {
                if (!advance(each, each.number <= hurried)) return false;
                takeDown(each);
                down.push_back(each.number);
                return true;
            });
            if (!down.empty()) {
                // A peer's pipeline ran a dozen threads, each allocating in an arena of its
                // own: what they freed goes back to the system rather than staying in the
                // process for every peer a long night makes.
                ProcessMemory::returnFreedMemory();
                {
                    std::lock_guard guard(lock_);
                    for (const std::uint64_t number : down) outstanding_.erase(number);
                }
                changed_.notify_all();
            }
            if (stop.stop_requested() && closing.empty()) break;
        }
        g_main_context_pop_thread_default(context);
        // An answer that never came is left to the context: its callback can still come.
        g_main_context_unref(context);
    }

    // Moves one pipeline on; true once it can be taken down.
    static bool advance(Closing& each, bool hurried) {
        if (hurried) return true;
        const Clock::time_point now = Clock::now();
        if (!each.agent) {
            if (each.pipeline->closing() && now < each.channelsUntil) return false;
            if (now < each.settledAt) return false;
            each.agent = each.pipeline->webrtc ? agentOf(each.pipeline->webrtc) : nullptr;
            if (!each.agent) return true;
            each.answered = std::make_shared<bool>(false);
            each.agentUntil = now + seconds(agentClosingSeconds);
            nice_agent_close_async(
                NICE_AGENT(each.agent),
                [](GObject*, GAsyncResult*, gpointer data) {
                    const std::unique_ptr<std::shared_ptr<bool>> answered(static_cast<std::shared_ptr<bool>*>(data));
                    **answered = true;
                },
                new std::shared_ptr<bool>(each.answered));
            return false;
        }
        return *each.answered || now >= each.agentUntil;
    }

    static void takeDown(Closing& each) {
        if (each.agent) g_object_unref(each.agent);
        each.agent = nullptr;
        if (each.pipeline->pipeline) gst_element_set_state(each.pipeline->pipeline, GST_STATE_NULL);
        // The pipeline is freed here unless the peer still holds it (then with the peer).
        each.pipeline.reset();
    }

    std::mutex lock_;
    std::condition_variable_any changed_;
    std::vector<Closing> arriving_;         // handed over, not yet seen by the thread
    std::uint64_t handed_ = 0;              // pipelines handed over so far, numbered from 1
    std::set<std::uint64_t> outstanding_;   // the numbers of those not down yet
    std::uint64_t hurried_ = 0;             // those up to this number are taken down at once
    std::uint64_t hurriedSeen_ = 0;
    std::jthread worker_;  // last: it ends before what it uses
};

}  // namespace

WebRtcPeer::Failure::Failure(std::string step_, std::int32_t code_)
    : std::runtime_error("webrtcbin refused " + step_ + " (" + std::to_string(code_) + ")"), step(std::move(step_)), code(code_) {}

WebRtcPeer::WebRtcPeer(const Settings& settings, Handler handler)
    : shared_(std::make_shared<Shared>()), pipeline_(std::make_shared<Pipeline>()) {
    shared_->handler = std::move(handler);
    startGStreamer();
    Pipeline& p = *pipeline_;
    try {
        p.pipeline = gst_pipeline_new(nullptr);
        if (!p.pipeline) throw Failure("pipeline", -1);
        gst_object_ref_sink(p.pipeline);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(p.pipeline));
        gst_bus_set_sync_handler(bus, dropMessage, nullptr, nullptr);
        gst_object_unref(bus);

        p.webrtc = gst_element_factory_make("webrtcbin", nullptr);
        if (!p.webrtc) throw Failure("webrtcbin", -1);
        gst_object_ref_sink(p.webrtc);
        p.source = gst_element_factory_make("appsrc", nullptr);
        if (!p.source) throw Failure("appsrc", -1);
        gst_object_ref_sink(p.source);
        if (!gst_bin_add(GST_BIN(p.pipeline), p.webrtc) || !gst_bin_add(GST_BIN(p.pipeline), p.source))
            throw Failure("gst_bin_add", -1);

        g_object_set(p.webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        if (settings.stunServer) g_object_set(p.webrtc, "stun-server", settings.stunServer->c_str(), nullptr);
        for (const TurnUrl& turn : settings.turnServers) {
            TurnUrl agentUrl = turn;
            // The agent would reach a "turns:" server over plain TCP: it gets a tunnel that
            // adds the TLS instead. A server it cannot tunnel to is left out.
            if (turn.secure) {
                std::optional<TurnTlsTunnel::Opened> opened = TurnTlsTunnel::open(turn);
                if (!opened) continue;
                agentUrl = std::move(opened->turnUrl);
                p.tunnels.push_back(std::move(opened->tunnel));
            }
            gboolean added = FALSE;  // a server webrtcbin cannot use is left out, like any unusable URL
            g_signal_emit_by_name(p.webrtc, "add-turn-server", agentUrl.uri().c_str(), &added);
        }
        {
            GstWebRTCICE* ice = nullptr;
            g_object_get(p.webrtc, "ice-agent", &ice, nullptr);
            if (!ice) throw Failure("ice-agent", -1);
            configureAgent(ice);
            for (const std::string& address : settings.localAddresses) {
                gboolean added = FALSE;
                g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
                if (!added) {
                    gst_object_unref(ice);
                    throw Failure("add-local-ip-address", -1);
                }
            }
            gst_object_unref(ice);
        }

        GstCaps* caps = trackCaps(settings.track);
        g_object_set(p.source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "caps", caps, "max-bytes",
                     guint64(64 * 1024), "leaky-type", GST_APP_LEAKY_TYPE_DOWNSTREAM, nullptr);
        GstPad* sink = gst_element_request_pad_simple(p.webrtc, "sink_%u");
        GstPad* output = gst_element_get_static_pad(p.source, "src");
        const GstPadLinkReturn linked = sink && output ? gst_pad_link(output, sink) : GST_PAD_LINK_REFUSED;
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        if (sink) g_object_get(sink, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", caps, nullptr);
            // With NACK the offer announces "a=rtcp-fb:<pt> nack" and an RTX payload type, and
            // webrtcbin puts a retransmission sender in the track's path.
            if (settings.track.retransmissionHistory > 0) g_object_set(transceiver, "do-nack", TRUE, nullptr);
            gst_object_unref(transceiver);
        }
        if (output) gst_object_unref(output);
        if (sink) gst_object_unref(sink);
        gst_caps_unref(caps);
        if (linked != GST_PAD_LINK_OK) throw Failure("gst_pad_link", linked);
        if (!transceiver) throw Failure("transceiver", -1);

        if (settings.track.retransmissionHistory > 0)
            p.handlers.emplace_back(p.pipeline, g_signal_connect(p.pipeline, "deep-element-added", G_CALLBACK(onElementAdded),
                                                                 GUINT_TO_POINTER(settings.track.retransmissionHistory)));
        p.connect(p.webrtc, "on-negotiation-needed", onNegotiationNeeded, new Link(shared_, 0, nullptr));
        p.connect(p.webrtc, "on-ice-candidate", onIceCandidate, new Link(shared_, 0, nullptr));
        p.connect(p.webrtc, "notify::connection-state", onConnectionState, new Link(shared_, 0, nullptr));

        // Data channels are made before the offer so that it negotiates them.
        GstStateChangeReturn changed = gst_element_set_state(p.pipeline, GST_STATE_READY);
        if (changed == GST_STATE_CHANGE_FAILURE) throw Failure("set-state", changed);
        for (std::size_t index = 0; index < settings.channels.size(); ++index) {
            GstWebRTCDataChannel* channel = nullptr;
            g_signal_emit_by_name(p.webrtc, "create-data-channel", settings.channels[index].c_str(), nullptr, &channel);
            if (!channel) throw Failure("create-data-channel", -1);
            p.channels.push_back(channel);
            p.connect(channel, "on-open", onChannelOpen, new Link(shared_, index, nullptr));
            p.connect(channel, "on-close", onChannelClose, new Link(shared_, index, nullptr));
            p.connect(channel, "on-message-string", onChannelText, new Link(shared_, index, nullptr));
            p.connect(channel, "on-message-data", onChannelData, new Link(shared_, index, nullptr));
        }
        changed = gst_element_set_state(p.pipeline, GST_STATE_PLAYING);
        if (changed == GST_STATE_CHANGE_FAILURE) throw Failure("set-state", changed);
        bool wanted = false;
        {
            std::lock_guard guard(shared_->negotiationLock);
            shared_->settingUp = false;
            wanted = shared_->offerWanted;
        }
        if (wanted) createOffer(shared_, p.webrtc);
    } catch (...) {
        close();
        throw;
    }
}

WebRtcPeer::~WebRtcPeer() { close(); }

void WebRtcPeer::finishClosing(double seconds) { Teardown::shared().finish(seconds); }

void WebRtcPeer::close() {
    {
        std::unique_lock guard(shared_->gate);
        if (!shared_->alive) return;
        shared_->alive = false;
        shared_->open = false;
    }
    pipeline_->disconnect();
    // A phone that is dropped (replaced, a new link, the remote switched off) sees its
    // channels close at once; stopping the pipeline first would leave them open on its side
    // until its connection times out.
    pipeline_->closeChannels();
    Teardown::shared().hand(pipeline_, shared_->everConnected);
}

void WebRtcPeer::setRemoteDescription(const std::string& type, const std::string& sdp) {
    if (!shared_->open) return;
    GstWebRTCSDPType sdpType;
    if (type == "answer") sdpType = GST_WEBRTC_SDP_TYPE_ANSWER;
    else if (type == "offer") sdpType = GST_WEBRTC_SDP_TYPE_OFFER;
    else if (type == "pranswer") sdpType = GST_WEBRTC_SDP_TYPE_PRANSWER;
    else if (type == "rollback") sdpType = GST_WEBRTC_SDP_TYPE_ROLLBACK;
    else throw Failure("set-remote-description", -1);
    GstSDPMessage* message = nullptr;
    const GstSDPResult parsed = gst_sdp_message_new_from_text(sdp.c_str(), &message);
    if (parsed != GST_SDP_OK) {
        if (message) gst_sdp_message_free(message);
        throw Failure("gst_sdp_message_new_from_text", parsed);
    }
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(sdpType, message);
    g_signal_emit_by_name(pipeline_->webrtc, "set-remote-description", description, nullptr);
    gst_webrtc_session_description_free(description);
}

void WebRtcPeer::addRemoteCandidate(const std::string& candidate, const std::string& mid) {
    if (!shared_->open || candidate.empty()) return;
    guint mline = 0;
    {
        std::lock_guard guard(shared_->offerLock);
        const auto& mids = shared_->mids;
        const auto found = std::find(mids.begin(), mids.end(), mid);
        if (found == mids.end()) throw Failure("add-ice-candidate", -1);
        mline = static_cast<guint>(found - mids.begin());
    }
    g_signal_emit_by_name(pipeline_->webrtc, "add-ice-candidate", mline, candidate.c_str());
}

bool WebRtcPeer::isChannelOpen(std::size_t channel) const {
    if (!shared_->open || channel >= pipeline_->channels.size()) return false;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(pipeline_->channels[channel], "ready-state", &state, nullptr);
    return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

bool WebRtcPeer::sendText(std::size_t channel, const std::string& text) {
    if (!isChannelOpen(channel)) return false;
    GError* error = nullptr;
    const bool sent = gst_webrtc_data_channel_send_string_full(pipeline_->channels[channel], text.c_str(), &error);
    if (error) g_error_free(error);
    return sent;
}

bool WebRtcPeer::sendBinary(std::size_t channel, std::span<const std::uint8_t> bytes) {
    if (!isChannelOpen(channel)) return false;
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    const bool sent = gst_webrtc_data_channel_send_data_full(pipeline_->channels[channel], data, &error);
    if (error) g_error_free(error);
    g_bytes_unref(data);
    return sent;
}

bool WebRtcPeer::isConnected() const { return shared_->open && shared_->state == static_cast<int>(State::connected); }

bool WebRtcPeer::sendRtp(std::span<const std::uint8_t> packet) {
    if (!isConnected()) return false;
    GstBuffer* buffer = gst_buffer_new_memdup(packet.data(), packet.size());
    return gst_app_src_push_buffer(GST_APP_SRC(pipeline_->source), buffer) == GST_FLOW_OK;
}
