/*
 * Turns PulseAudio's callback-driven client API into blocking calls. Functions that need the
 * server pass withContext a body that starts an operation and waits in await; the callback on the
 * event thread fills a struct on the caller's stack and signals the loop, which wakes the caller.
 * The context is checked at the start of such a call and replaced when it is no longer ready, and
 * a new context subscribes to sink and server events again. Those events go to the listeners
 * straight from the event thread, under a mutex of their own.
 */
#include "platform/PulseAudio.h"

#include <pulse/pulseaudio.h>

#include <map>
#include <mutex>

namespace PulseAudio {
namespace {

// The process-wide connection. `calls` serialises the callers; the event thread runs the
// server's callbacks while a caller waits inside pa_threaded_mainloop_wait.
struct Connection {
    // Held for a whole call: waiting releases the loop lock, so without this another caller could
    // replace the context in the middle of an operation.
    std::mutex calls;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    // Separate from `calls`, because the event thread takes it while a caller holds `calls` and
    // waits. The event thread holds the loop lock at that point, so locking the loop while holding
    // this mutex could deadlock.
    std::mutex listenersMutex;
    std::map<std::uint64_t, std::function<void(const Event&)>> listeners;
    std::uint64_t nextListener = 1;
};

Connection& connection() {
    static Connection* c = new Connection;  // never destroyed: its thread may outlive statics
    return *c;
}

void signalLoop(void* data) { pa_threaded_mainloop_signal(static_cast<Connection*>(data)->loop, 0); }

void onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
    auto* c = static_cast<Connection*>(data);
    // The type packs two fields, masked apart here: the object concerned and what happened to it.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto what = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    Event event;
    event.index = index;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        event.kind = Event::Kind::serverChanged;
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        event.kind = what == PA_SUBSCRIPTION_EVENT_NEW      ? Event::Kind::sinkAdded
                     : what == PA_SUBSCRIPTION_EVENT_REMOVE ? Event::Kind::sinkRemoved
                                                            : Event::Kind::sinkChanged;
    } else {
        return;
    }
    std::lock_guard lock(c->listenersMutex);
    // Listeners run with the mutex held, so one that creates or destroys a Subscription would lock
    // it twice.
    for (auto& [id, listener] : c->listeners) listener(event);
}

// Waits (loop locked) until the operation has ended; false when there was none.
bool await(Connection& c, pa_operation* op) {
    // The library returns no operation when it rejects a request at once.
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(c.loop);
    // A lost connection cancels the operation, and the context's state callback ends the wait; the
    // result is then false.
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

// With `calls` held and the loop locked: a ready context, connecting (again) when needed.
bool ready(Connection& c) {
    if (c.context && pa_context_get_state(c.context) == PA_CONTEXT_READY) return true;
    // A context that failed or was terminated cannot be connected again, so a new one takes its
    // place.
    if (c.context) {
        pa_context_disconnect(c.context);
        pa_context_unref(c.context);
        c.context = nullptr;
    }
    c.context = pa_context_new(pa_threaded_mainloop_get_api(c.loop), "Ravelmint");
    if (!c.context) return false;
    pa_context_set_state_callback(
        c.context, [](pa_context*, void* data) { signalLoop(data); }, &c);
    // Without a running server this fails instead of starting one.
    if (pa_context_connect(c.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    while (true) {
        const auto state = pa_context_get_state(c.context);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) return false;
        // Waiting releases the loop lock, so the event thread can advance the state and signal the
        // change.
        pa_threaded_mainloop_wait(c.loop);
    }
    pa_context_set_subscribe_callback(c.context, onEvent, &c);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
    await(c, pa_context_subscribe(
                 c.context, mask, [](pa_context*, int, void* data) { signalLoop(data); }, &c));
    return true;
}

// Runs `body(connection)` with the loop locked and a ready context; `failed` when there is
// no server or the caller is the event thread itself.
template <class Result, class Body>
Result withContext(Result failed, Body body) {
    Connection& c = connection();
    std::lock_guard calls(c.calls);
    if (!c.loop) {
        c.loop = pa_threaded_mainloop_new();
        if (!c.loop) return failed;
        pa_threaded_mainloop_set_name(c.loop, "Ravelmint audio");
        if (pa_threaded_mainloop_start(c.loop) < 0) {
            pa_threaded_mainloop_free(c.loop);
            // Cleared so that the next call tries again from the start.
            c.loop = nullptr;
            return failed;
        }
    }
    // A wait on the event thread would block the very thread that has to deliver the answer.
    if (pa_threaded_mainloop_in_thread(c.loop)) return failed;
    pa_threaded_mainloop_lock(c.loop);
    Result result = ready(c) ? body(c) : failed;
    pa_threaded_mainloop_unlock(c.loop);
    return result;
}

Sink toSink(const pa_sink_info& info) {
    Sink s;
    s.index = info.index;
    s.name = info.name ? info.name : "";
    s.description = info.description ? info.description : "";
    s.channels = info.channel_map.channels;
    s.rate = info.sample_spec.rate;
    s.volumes.assign(info.volume.values, info.volume.values + info.volume.channels);
    s.muted = info.mute != 0;
    // The server gives microseconds: 20000 becomes 0.02.
    s.latencySeconds = static_cast<double>(info.latency) / 1e6;
    return s;
}

struct SinkQuery {
    Connection* connection;
    std::vector<Sink> found;
};

// Runs once per sink with `eol` zero, then a last time with it nonzero, at the end of the list or
// on an error. Only that last call wakes the caller, so `found` is complete by then.
void collectSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* q = static_cast<SinkQuery*>(data);
    if (eol == 0 && info && info->name && info->description) q->found.push_back(toSink(*info));
    if (eol != 0) signalLoop(q->connection);
}

struct Outcome {
    Connection* connection;
    bool success = false;
};

// A finished operation only means that the server answered; `success` tells whether it did what
// was asked.
void noteOutcome(pa_context*, int success, void* data) {
    auto* o = static_cast<Outcome*>(data);
    o->success = success != 0;
    signalLoop(o->connection);
}

// Callers read 0 as success, so a failure without a recorded error still gets a nonzero code.
int errorOf(Connection& c) {
    const int e = pa_context_errno(c.context);
    return e != 0 ? e : PA_ERR_UNKNOWN;
}

}  // namespace

std::vector<Sink> sinks() {
    return withContext(std::vector<Sink>{}, [](Connection& c) {
        SinkQuery q{&c, {}};
        if (!await(c, pa_context_get_sink_info_list(c.context, collectSink, &q))) return std::vector<Sink>{};
        return q.found;
    });
}

std::optional<Sink> sink(std::uint32_t index) {
    return withContext(std::optional<Sink>{}, [index](Connection& c) -> std::optional<Sink> {
        SinkQuery q{&c, {}};
        // An unknown index still ends the operation normally, with nothing found.
        if (!await(c, pa_context_get_sink_info_by_index(c.context, index, collectSink, &q)) || q.found.empty())
            return std::nullopt;
        return q.found.front();
    });
}

std::optional<Sink> sink(const std::string& name) {
    return withContext(std::optional<Sink>{}, [&name](Connection& c) -> std::optional<Sink> {
        SinkQuery q{&c, {}};
        if (!await(c, pa_context_get_sink_info_by_name(c.context, name.c_str(), collectSink, &q)) || q.found.empty())
            return std::nullopt;
        if (q.found.front().name != name) return std::nullopt;  // "@DEFAULT_SINK@" and the like are not names
        return q.found.front();
    });
}

std::optional<std::string> defaultSinkName() {
    return withContext(std::optional<std::string>{}, [](Connection& c) -> std::optional<std::string> {
        struct Query {
            Connection* connection;
            std::optional<std::string> name;
        } q{&c, std::nullopt};
        const bool ok = await(c, pa_context_get_server_info(
                                     c.context,
                                     [](pa_context*, const pa_server_info* info, void* data) {
                                         auto* q = static_cast<Query*>(data);
                                         // An empty name counts as no default sink.
                                         if (info && info->default_sink_name && *info->default_sink_name)
                                             q->name = info->default_sink_name;
                                         signalLoop(q->connection);
                                     },
                                     &q));
        return ok ? q.name : std::nullopt;
    });
}

int setSinkVolumes(std::uint32_t index, const std::vector<std::uint32_t>& volumes) {
    // pa_cvolume has room for PA_CHANNELS_MAX values; a longer list would write past its end.
    if (volumes.empty() || volumes.size() > PA_CHANNELS_MAX) return PA_ERR_INVALID;
    return withContext(static_cast<int>(PA_ERR_CONNECTIONREFUSED), [&](Connection& c) {
        pa_cvolume v;
        pa_cvolume_init(&v);
        v.channels = static_cast<std::uint8_t>(volumes.size());
        // Levels above the library's maximum are lowered to it; normalVolume (65536) passes
        // unchanged.
        for (std::size_t i = 0; i < volumes.size(); ++i) v.values[i] = volumes[i] > PA_VOLUME_MAX ? PA_VOLUME_MAX : volumes[i];
        Outcome o{&c};
        if (!await(c, pa_context_set_sink_volume_by_index(c.context, index, &v, noteOutcome, &o)) || !o.success)
            return errorOf(c);
        return 0;
    });
}

int setSinkMute(std::uint32_t index, bool muted) {
    return withContext(static_cast<int>(PA_ERR_CONNECTIONREFUSED), [&](Connection& c) {
        Outcome o{&c};
        if (!await(c, pa_context_set_sink_mute_by_index(c.context, index, muted ? 1 : 0, noteOutcome, &o)) || !o.success)
            return errorOf(c);
        return 0;
    });
}

const int errorNoEntity = PA_ERR_NOENTITY;

double volumeToDecibels(std::uint32_t volume) { return pa_sw_volume_to_dB(volume); }

std::string errorText(int error) {
    const char* text = pa_strerror(error);
    return text ? text : "Unknown sound server error";
}

// Registers the listener before connecting, so that no event after the subscription is missed, and
// releases the mutex before withContext takes the loop lock. When connecting fails, the listener
// stays registered and gets events once a later call connects, but active_ keeps the result from
// construction.
Subscription::Subscription(std::function<void(const Event&)> listener) {
    Connection& c = connection();
    {
        std::lock_guard lock(c.listenersMutex);
        id_ = c.nextListener++;
        c.listeners.emplace(id_, std::move(listener));
    }
    // Connecting also subscribes to the server's events.
    active_ = withContext(false, [](Connection&) { return true; });
}

// onEvent holds the same mutex while it calls the listeners, so this waits for a running one to
// return before erasing it.
Subscription::~Subscription() {
    Connection& c = connection();
    std::lock_guard lock(c.listenersMutex);
    c.listeners.erase(id_);
}

bool Subscription::active() const { return active_; }

}  // namespace PulseAudio
