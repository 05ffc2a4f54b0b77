#pragma once

#include "remote/RemoteSignal.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The phone's side of a WebRTC connection for the remote's tests: a webrtcbin of the test's own
// that answers the host's offer, gathers candidates on 127.0.0.1 only unless told otherwise (no
// STUN or TURN), records the RTP packets of the host's track and the messages (binary and text)
// of the data channels the host opened, and sends text on them. What it produces (its answer and candidates) waits in
// `takeSignals` for the test to pass across. Like a browser it asks for retransmissions (NACK)
// where the offer allows them; `dropEvery` makes it lose packets of the track on arrival.
class TestPhone {
public:
    struct Packet {
        int payloadType = 0;
        std::uint32_t ssrc = 0;
        std::uint16_t sequence = 0;
        std::uint32_t timestamp = 0;
        std::vector<std::uint8_t> payload;
    };

    // `address`: where it gathers candidates (empty: on every interface, as a phone on the
    // computer's network would). With `relays` (TURN servers in the ICE agent's form,
    // "turn://user:password@host:port?transport=tcp"), it uses relay candidates only, as a
    // phone on a network that lets nothing else through.
    explicit TestPhone(const std::string& address = "127.0.0.1", const std::vector<std::string>& relays = {}) {
        gst_init(nullptr, nullptr);
        pipeline_ = gst_pipeline_new(nullptr);
        gst_object_ref_sink(pipeline_);
        webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
        gst_bin_add(GST_BIN(pipeline_), webrtc_);
        g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        for (const std::string& relay : relays) {
            gboolean relayAdded = FALSE;
            g_signal_emit_by_name(webrtc_, "add-turn-server", relay.c_str(), &relayAdded);
        }
        if (!relays.empty()) g_object_set(webrtc_, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
        GstWebRTCICE* ice = nullptr;
        g_object_get(webrtc_, "ice-agent", &ice, nullptr);
        gboolean added = FALSE;
        if (!address.empty()) g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
        // It asks no router to open ports (UPnP), so any search a test sees is the host's.
        GObject* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        g_object_set(agent, "upnp", FALSE, nullptr);
        g_object_unref(agent);
        gst_object_unref(ice);
        connect(webrtc_, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, TestPhone* phone) {
            phone->produced(RemoteSignal{RemoteSignal::Candidate{candidate, phone->midAt(mline)}});
        }));
        connect(webrtc_, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, TestPhone* phone) { phone->receive(pad); }));
        connect(webrtc_, "on-data-channel", G_CALLBACK(+[](GstElement*, GstWebRTCDataChannel* channel, TestPhone* phone) {
            phone->adopt(channel);
        }));
        connect(webrtc_, "on-new-transceiver", G_CALLBACK(+[](GstElement*, GstWebRTCRTPTransceiver* transceiver, TestPhone*) {
            g_object_set(transceiver, "do-nack", TRUE, nullptr);
        }));
        // Packets are lost where they enter the phone's RTP session, after the transport.
        if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin")) {
            connect(rtpbin, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, TestPhone* phone) { phone->watchArrivals(pad); }));
            gst_object_unref(rtpbin);
        }
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }

    ~TestPhone() {
        std::vector<std::pair<gpointer, gulong>> handlers;
        {
            std::lock_guard guard(lock_);
            handlers.swap(handlers_);
        }
        for (const auto& [object, id] : handlers) g_signal_handler_disconnect(object, id);
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        for (auto& [label, channel] : channels_) g_object_unref(channel);
        gst_object_unref(pipeline_);
    }
    TestPhone(const TestPhone&) = delete;
    TestPhone& operator=(const TestPhone&) = delete;

    // The host's offer: the phone sets it and answers (the answer arrives in `takeSignals`).
    void takeOffer(const std::string& sdp) {
        GstSDPMessage* message = nullptr;
        gst_sdp_message_new_from_text(sdp.c_str(), &message);
        {
            std::lock_guard guard(lock_);
            offer_ = sdp;
            mids_.clear();
            for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i) {
                const gchar* mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(message, i), "mid");
                mids_.push_back(mid ? mid : "");
            }
        }
        GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
        GstPromise* set = gst_promise_new_with_change_func(
            +[](GstPromise* promise, gpointer data) {
                gst_promise_unref(promise);
                auto* phone = static_cast<TestPhone*>(data);
                GstPromise* answered = gst_promise_new_with_change_func(
                    +[](GstPromise* reply, gpointer self) { static_cast<TestPhone*>(self)->answered(reply); }, phone, nullptr);
                g_signal_emit_by_name(phone->webrtc_, "create-answer", nullptr, answered);
            },
            this, nullptr);
        g_signal_emit_by_name(webrtc_, "set-remote-description", description, set);
        gst_webrtc_session_description_free(description);
    }

    void addCandidate(const std::string& candidate, const std::string& mid) {
        guint mline = 0;
        {
            std::lock_guard guard(lock_);
            mline = static_cast<guint>(std::find(mids_.begin(), mids_.end(), mid) - mids_.begin());
        }
        g_signal_emit_by_name(webrtc_, "add-ice-candidate", mline, candidate.c_str());
    }

    std::vector<RemoteSignal> takeSignals() {
        std::lock_guard guard(lock_);
        return std::exchange(signals_, {});
    }

    bool sendText(const std::string& label, const std::string& text) {
        GstWebRTCDataChannel* channel = nullptr;
        {
            std::lock_guard guard(lock_);
            const auto found = channels_.find(label);
            if (found == channels_.end()) return false;
            channel = found->second;
        }
        return gst_webrtc_data_channel_send_string_full(channel, text.c_str(), nullptr);
    }

    bool isChannelOpen(const std::string& label) { return channelState(label) == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN; }

    // The state of the channel `label`; closed when the host opened none of that name.
    GstWebRTCDataChannelState channelState(const std::string& label) {
        std::lock_guard guard(lock_);
        const auto found = channels_.find(label);
        if (found == channels_.end()) return GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(found->second, "ready-state", &state, nullptr);
        return state;
    }

    // How long the phone's jitter buffer holds packets (webrtcbin's default is 200 ms); before
    // the host's offer is taken.
    void setLatency(unsigned milliseconds) { g_object_set(webrtc_, "latency", milliseconds, nullptr); }

    // From now on the phone loses every `nth` packet of the track (payload type
    // `payloadType`) as it arrives; retransmissions (their own payload type) get through.
    void dropEvery(int nth, int payloadType) {
        std::lock_guard guard(lock_);
        dropEvery_ = nth;
        dropType_ = payloadType;
    }
    // The sequence numbers of the packets lost so far.
    std::vector<std::uint16_t> dropped() {
        std::lock_guard guard(lock_);
        return dropped_;
    }

    std::vector<Packet> packets() {
        std::lock_guard guard(lock_);
        return packets_;
    }

    std::vector<std::string> binaryMessages(const std::string& label) {
        std::lock_guard guard(lock_);
        return binary_[label];
    }

    // The page closes its connection, as a browser does when the page goes: its data channels
    // close.
    void closeChannels() {
        std::vector<GstWebRTCDataChannel*> open;
        {
            std::lock_guard guard(lock_);
            for (auto& [label, channel] : channels_) open.push_back(channel);
        }
        for (GstWebRTCDataChannel* channel : open) gst_webrtc_data_channel_close(channel);
    }

    // The text messages the host sent on the channel `label`, in order.
    std::vector<std::string> textMessages(const std::string& label) {
        std::lock_guard guard(lock_);
        return text_[label];
    }

    std::string offer() {
        std::lock_guard guard(lock_);
        return offer_;
    }

private:
    void connect(gpointer object, const char* signal, GCallback callback) {
        const gulong id = g_signal_connect(object, signal, callback, this);
        std::lock_guard guard(lock_);
        handlers_.emplace_back(object, id);
    }

    void produced(RemoteSignal signal) {
        std::lock_guard guard(lock_);
        signals_.push_back(std::move(signal));
    }

    std::string midAt(guint mline) {
        std::lock_guard guard(lock_);
        return mline < mids_.size() ? mids_[mline] : std::string();
    }

    void answered(GstPromise* promise) {
        GstWebRTCSessionDescription* answer = nullptr;
        if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED)
            gst_structure_get(gst_promise_get_reply(promise), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
        gst_promise_unref(promise);
        if (!answer) return;
        g_signal_emit_by_name(webrtc_, "set-local-description", answer, nullptr);
        gchar* text = gst_sdp_message_as_text(answer->sdp);
        produced(RemoteSignal{RemoteSignal::Description{"answer", text}});
        g_free(text);
        gst_webrtc_session_description_free(answer);
    }

    void receive(GstPad* pad) {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        g_object_set(sink, "sync", FALSE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = +[](GstAppSink* appsink, gpointer data) {
            GstSample* sample = gst_app_sink_pull_sample(appsink);
            if (sample) {
                static_cast<TestPhone*>(data)->record(gst_sample_get_buffer(sample));
                gst_sample_unref(sample);
            }
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_bin_add(GST_BIN(pipeline_), sink);
        gst_element_sync_state_with_parent(sink);
        GstPad* input = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, input);
        gst_object_unref(input);
    }

    void record(GstBuffer* buffer) {
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
        if (map.size >= 12) {
            const std::uint8_t* b = map.data;
            Packet packet;
            packet.payloadType = b[1] & 0x7F;
            packet.sequence = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
            packet.timestamp = std::uint32_t(b[4]) << 24 | std::uint32_t(b[5]) << 16 | std::uint32_t(b[6]) << 8 | b[7];
            packet.ssrc = std::uint32_t(b[8]) << 24 | std::uint32_t(b[9]) << 16 | std::uint32_t(b[10]) << 8 | b[11];
            const std::size_t header = 12 + 4 * std::size_t(b[0] & 0x0F);
            if (map.size >= header) packet.payload.assign(b + header, b + map.size);
            std::lock_guard guard(lock_);
            packets_.push_back(std::move(packet));
        }
        gst_buffer_unmap(buffer, &map);
    }

    void watchArrivals(GstPad* pad) {
        gchar* name = gst_pad_get_name(pad);
        const bool rtp = g_str_has_prefix(name, "recv_rtp_sink_");
        g_free(name);
        if (!rtp) return;
        gst_pad_add_probe(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            +[](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                auto* phone = static_cast<TestPhone*>(data);
                if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
                    return phone->loses(GST_PAD_PROBE_INFO_BUFFER(info)) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
                GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
                for (guint i = gst_buffer_list_length(list); i-- > 0;)
                    if (phone->loses(gst_buffer_list_get(list, i))) gst_buffer_list_remove(list, i, 1);
                GST_PAD_PROBE_INFO_DATA(info) = list;
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
    }

    // Whether the arriving `buffer` is lost (and then noted).
    bool loses(GstBuffer* buffer) {
        std::uint8_t header[4];
        if (gst_buffer_extract(buffer, 0, header, 4) < 4) return false;
        std::lock_guard guard(lock_);
        if (dropEvery_ <= 0 || (header[1] & 0x7F) != dropType_) return false;
        if (++arrivals_ % dropEvery_ != 0) return false;
        dropped_.push_back(static_cast<std::uint16_t>(header[2] << 8 | header[3]));
        return true;
    }

    void adopt(GstWebRTCDataChannel* channel) {
        gchar* label = nullptr;
        g_object_get(channel, "label", &label, nullptr);
        const std::string name = label ? label : "";
        g_free(label);
        {
            std::lock_guard guard(lock_);
            channels_[name] = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel));
        }
        connect(channel, "on-message-data", G_CALLBACK(+[](GstWebRTCDataChannel* from, GBytes* bytes, TestPhone* phone) {
            phone->binaryFrom(from, bytes);
        }));
        connect(channel, "on-message-string", G_CALLBACK(+[](GstWebRTCDataChannel* from, gchar* text, TestPhone* phone) {
            phone->textFrom(from, text);
        }));
    }

    void textFrom(GstWebRTCDataChannel* channel, const gchar* text) {
        gchar* label = nullptr;
        g_object_get(channel, "label", &label, nullptr);
        std::lock_guard guard(lock_);
        text_[label ? label : ""].emplace_back(text ? text : "");
        g_free(label);
    }

    void binaryFrom(GstWebRTCDataChannel* channel, GBytes* bytes) {
        gchar* label = nullptr;
        g_object_get(channel, "label", &label, nullptr);
        gsize size = 0;
        const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
        std::lock_guard guard(lock_);
        binary_[label ? label : ""].emplace_back(data ? std::string(data, size) : std::string());
        g_free(label);
    }

    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;
    std::vector<std::pair<gpointer, gulong>> handlers_;
    std::mutex lock_;
    std::string offer_;
    std::vector<std::string> mids_;
    std::vector<RemoteSignal> signals_;
    std::map<std::string, GstWebRTCDataChannel*> channels_;
    std::vector<Packet> packets_;
    std::map<std::string, std::vector<std::string>> binary_;
    std::map<std::string, std::vector<std::string>> text_;
    int dropEvery_ = 0;
    int dropType_ = -1;
    std::int64_t arrivals_ = 0;
    std::vector<std::uint16_t> dropped_;
};
