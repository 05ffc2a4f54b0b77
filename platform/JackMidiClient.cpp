#include "platform/JackMidiClient.h"

#include "platform/Decimal.h"
#include "platform/RealtimeScheduling.h"
#include "platform/Text.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <thread>

namespace {

constexpr std::size_t maxPorts = 64;
// An event's bytes travel from the process callback in pieces of this size; the worker joins
// the pieces of one event again before it splits the event into messages, however long it is.
constexpr std::size_t receivedPieceBytes = 64;
constexpr std::string_view ownClientPrefix = "Ravelmint";

// A single-producer, single-consumer ring. The producer may stage several items and make them
// visible at once, so a consumer never sees half of a cycle's messages.
template <typename T, std::size_t N>
class Ring {
public:
    // How many more items fit before the consumer takes some (producer only).
    std::size_t room() const { return (head_.load(std::memory_order_acquire) + N - staged_ - 1) % N; }
    bool stage(const T& item) {
        const std::size_t next = (staged_ + 1) % N;
        if (next == head_.load(std::memory_order_acquire)) return false;
        items_[staged_] = item;
        staged_ = next;
        return true;
    }
    void publish() { tail_.store(staged_, std::memory_order_release); }
    bool pop(T& item) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        item = items_[head];
        head_.store((head + 1) % N, std::memory_order_release);
        return true;
    }
    // What pop would return next, without taking it.
    const T* peek() const {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return nullptr;
        return &items_[head];
    }

private:
    std::array<T, N> items_{};
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
    std::size_t staged_ = 0;  // producer only
};

struct Outgoing {
    std::uint32_t slot = 0;
    bool flush = false;
    std::int64_t usecs = 0;     // JACK time
    std::uint64_t sequence = 0;  // keeps messages of one time in the order they were sent
    std::uint8_t size = 0;
    std::array<std::uint8_t, 3> bytes{};
};

struct Incoming {
    std::uint64_t cycle = 0;
    std::int32_t source = 0;
    std::int64_t usecs = 0;
    std::uint16_t size = 0;
    bool continued = false;  // the next item holds more bytes of the same event
    std::array<std::uint8_t, receivedPieceBytes> bytes{};
};

// A host time (seconds of CLOCK_MONOTONIC) as JACK time in microseconds; a time that is not
// finite counts as long past.
std::int64_t jackUsecsOf(double hostTime, std::int64_t hostMinusJack) {
    const double usecs = std::isfinite(hostTime) ? hostTime * 1e6 : 0.0;
    return static_cast<std::int64_t>(std::clamp(usecs, 0.0, 9e18)) - hostMinusJack;
}

// The longest latency JACK reports for `port` in that direction, in frames: from the port to
// where what it sends is heard (playback), or from where what it receives was played
// (capture). Only reads the server's shared memory: safe in the process callback.
jack_nframes_t latencyOf(jack_port_t* port, jack_latency_callback_mode_t mode) {
    jack_latency_range_t range{0, 0};
    jack_port_get_latency_range(port, mode, &range);
    return range.max;
}

std::int64_t monotonicMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// libjack keeps one state per process. Once its server has dropped (shut down) any client of
// the process, because it went away or gave up on that client, the next client that opens
// first closes and frees every client the process still holds, under their owners' hands; and a
// client opened beside one of a server that went away joins that dead server's state. So:
// - every call into libjack outside the process callbacks holds `jackCalls`: shared for the
//   calls with an open client (several at once; one that a server holds holds no other),
//   exclusive for opening and closing clients, so no open frees a client while a call uses it;
// - from a drop until every client of the process is closed, no client opens, and every
//   client of this class closes (and opens again once none is left);
// - a drop can still come in the middle of an open, too late for the check before it: libjack
//   says when it freed the clients then ("clients are still allocated, cleanup"), and the
//   clients of that earlier generation are never touched again.
// The clients of other code in the process (a test's own) open and close through `openOther`
// and `closeOther`, so they count too.
std::shared_mutex jackCalls;
int clientsOpen = 0;            // of the current generation; under jackCalls, exclusive
std::atomic<std::uint64_t> generation{0};  // written under jackCalls, exclusive
std::atomic<std::uint64_t> drops{0};         // every drop of a client of this process
std::atomic<std::uint64_t> settledDrops{0};  // drops once every client they concerned is closed
// Set during an open (under jackCalls, exclusive) when libjack freed the clients in it.
std::atomic<bool> freedInOpen{false};
std::atomic<std::uint64_t> dropsAtFreeing{0};
// The generation of each client opened through `openOther`; under jackCalls, exclusive.
std::map<jack_client_t*, std::uint64_t> otherClients;

bool dropStands() { return drops.load() != settledDrops.load(); }

void quiet(const char*) {}

void onJackError(const char* message) {
    if (std::strstr(message, "clients are still allocated")) {
        dropsAtFreeing.store(drops.load());
        freedInOpen.store(true);
    }
}

void silenceJackMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(&onJackError);
        jack_set_info_function(&quiet);
    });
}

// Called on a thread of JACK's when the server drops a client: only records it.
void noteDropped(jack_status_t, const char*, void*) { ++drops; }

struct Opened {
    jack_client_t* client = nullptr;
    std::uint64_t generation = 0;
};

// Under jackCalls, exclusive: opens a client, none while a drop stands.
Opened openLocked(const std::string& name, jack_status_t& status) {
    silenceJackMessages();
    if (dropStands()) {
        status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
        return {};
    }
    freedInOpen.store(false);
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (freedInOpen.load()) {
        ++generation;
        clientsOpen = 0;
        settledDrops.store(dropsAtFreeing.load());
    }
    if (!client) return {};
    ++clientsOpen;
    // Its owner may set a notification of its own, which records the drop as well.
    jack_on_info_shutdown(client, &noteDropped, nullptr);
    return {client, generation};
}

// Under jackCalls, exclusive: deactivates (when asked) and closes `client`, unless libjack
// has freed it; the last one closed settles the drops.
void closeLocked(jack_client_t* client, std::uint64_t of, bool deactivate) {
    if (of != generation) return;
    if (deactivate) jack_deactivate(client);
    jack_client_close(client);
    if (--clientsOpen == 0) settledDrops.store(drops.load());
}

Opened openClient(const std::string& name, jack_status_t& status) {
    std::unique_lock lock(jackCalls);
    return openLocked(name, status);
}

void closeClient(jack_client_t* client, std::uint64_t of, bool deactivate = false) {
    std::unique_lock lock(jackCalls);
    closeLocked(client, of, deactivate);
}

// Under jackCalls: whether a client of `of` is still libjack's (not freed by an open).
bool current(std::uint64_t of) { return of == generation; }

bool isOwnPort(const std::string& name) { return name.rfind(ownClientPrefix, 0) == 0; }

std::vector<JackMidiClient::Endpoint> listPorts(jack_client_t* client, unsigned long flags) {
    std::vector<JackMidiClient::Endpoint> result;
    if (!client) return result;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (!ports) return result;
    for (const char** p = ports; *p; ++p) {
        std::string name(*p);
        if (!isOwnPort(name)) result.push_back({JackMidiClient::idOf(name), name, JackMidiClient::displayNameOf(name)});
    }
    jack_free(ports);
    return result;
}

std::string numbered(const std::string& base, int number) {
    return number == 1 ? base : base + " " + std::to_string(number);
}

}  // namespace

bool JackMidiClient::holdsALostServer() { return dropStands(); }

_jack_client* JackMidiClient::openOther(const std::string& name) {
    std::unique_lock lock(jackCalls);
    jack_status_t status{};
    const Opened opened = openLocked(name, status);
    if (opened.client) otherClients[opened.client] = opened.generation;
    return opened.client;
}

void JackMidiClient::closeOther(_jack_client* client, bool deactivate) {
    std::unique_lock lock(jackCalls);
    const auto found = otherClients.find(client);
    if (found == otherClients.end()) return;
    closeLocked(client, found->second, deactivate);
    otherClients.erase(found);
}

bool JackMidiClient::isOpen(_jack_client* client) {
    std::shared_lock lock(jackCalls);
    const auto found = otherClients.find(client);
    return found != otherClients.end() && current(found->second);
}

JackMidiClient::Failure::Failure(Case which, int status, const std::string& message)
    : std::runtime_error(message), which(which), status(status) {}

struct JackMidiClient::State {
    std::string name;
    jack_client_t* client = nullptr;  // none while the server is away; replaced under portsMutex
    std::atomic<std::uint64_t> clientGeneration{0};  // `client`'s, written under portsMutex
    std::atomic<bool> alive{true};
    Callbacks callbacks;
    std::string inputName, outputName;

    // Set by JACK's shutdown notification, with its reason (for the log).
    std::atomic<bool> lostPending{false};
    std::array<char, 256> lostReason{};

    // Ports the process callback reads; a slot is emptied one cycle before its port goes.
    std::array<std::atomic<jack_port_t*>, maxPorts> inputs{};
    std::array<std::atomic<std::int32_t>, maxPorts> inputSources{};
    std::array<std::atomic<jack_port_t*>, maxPorts> outputs{};

    // Bookkeeping of the non-real-time side; also guards `client` and every JACK call made
    // with it outside the process callback (which also hold `jackCalls`, after this).
    std::mutex portsMutex;
    std::map<std::string, std::size_t> inputSlots;   // source port name -> slot
    std::map<std::string, std::size_t> outputSlots;  // destination port name -> slot
    // The other end's port name of each connection this client asked for -> the count of
    // disconnections the server had told of then. The client's own view of the connections
    // (`jack_port_connected_to`) shows a new one only once the server runs the new graph, which
    // a busy server puts off for as long as a client is late; a connection asked for again
    // meanwhile only makes the server log a failed request. So one this client made counts as
    // made until the server tells of a disconnection, and is looked up again only then.
    std::map<std::string, std::uint64_t> made;
    std::atomic<std::uint64_t> disconnections{0};
    int inputNumber = 0, outputNumber = 0;

    std::mutex sendMutex;  // one producer at a time for `outgoing`
    std::uint64_t sequence = 0;
    Ring<Outgoing, 4096> outgoing;
    Ring<Incoming, 2048> incoming;

    // Process callback only.
    std::array<Outgoing, 2048> pending{};
    std::size_t pendingCount = 0;
    std::uint64_t cycle = 0;

    std::atomic<std::uint64_t> cycles{0};
    std::atomic<std::uint64_t> droppedEvents{0};  // whole events the full ring had no room for
    // Messages to send that found no room: the ring from the senders, the time-ordered list
    // of the process callback, or the port's buffer of a cycle.
    std::atomic<std::uint64_t> droppedSends{0};
    std::atomic<bool> setupPending{false};
    // The server's period changed: JACK sets its own ports' new latencies but works out those
    // of the clients' ports only on the next change of the graph, so the worker asks for that.
    std::atomic<bool> latenciesPending{false};
    std::atomic<std::int64_t> hostMinusJack{0};
    std::atomic<double> sampleRate{0};  // the server's, read when the client is made
    // See `lead`: seconds, as the last cycle had them; 0 before any cycle with an output port.
    std::atomic<double> lead{0};
    std::atomic<std::uint32_t> period{0};  // the server's frames per cycle when the client was made
    std::jthread worker;

    void measureClockOffset() {
        if (!alive.load()) return;
        hostMinusJack.store(monotonicMicroseconds() - static_cast<std::int64_t>(jack_get_time()));
    }

    // Waits until the process callback has surely finished a cycle that began after now.
    void waitForCycle() {
        const std::uint64_t before = cycles.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (alive.load() && cycles.load() < before + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::optional<std::size_t> freeSlot(const std::array<std::atomic<jack_port_t*>, maxPorts>& ports,
                                        const std::map<std::string, std::size_t>& used) const {
        for (std::size_t i = 0; i < maxPorts; ++i) {
            if (ports[i].load() != nullptr) continue;
            if (std::none_of(used.begin(), used.end(), [i](const auto& entry) { return entry.second == i; })) return i;
        }
        return std::nullopt;
    }

    // The slot of the output port for `destination`, made and connected as needed.
    std::optional<std::size_t> outputFor(const std::string& destination);
    // Under portsMutex and jackCalls, after `port` was connected to `destination`: returns once
    // the port's latency through the new connection is known to the process callback.
    void settleLatency(jack_port_t* port, const std::string& destination);

    void addPending(const Outgoing& item) {
        if (item.flush) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < pendingCount; ++i)
                if (pending[i].slot != item.slot || pending[i].usecs < item.usecs) pending[kept++] = pending[i];
            pendingCount = kept;
            return;
        }
        if (pendingCount == pending.size()) {
            droppedSends.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        std::size_t at = pendingCount;
        while (at > 0 && (pending[at - 1].usecs > item.usecs ||
                          (pending[at - 1].usecs == item.usecs && pending[at - 1].sequence > item.sequence))) {
            pending[at] = pending[at - 1];
            --at;
        }
        pending[at] = item;
        ++pendingCount;
    }

    int process(jack_nframes_t frames) {
        const double since = static_cast<double>(jack_frames_since_cycle_start(client));
        const double rate = sampleRate.load(std::memory_order_relaxed);
        const Cycle times = cycleOf(static_cast<double>(jack_get_time()), since, rate);
        ++cycle;

        for (std::size_t i = 0; i < maxPorts; ++i) {
            jack_port_t* port = inputs[i].load(std::memory_order_acquire);
            if (!port) continue;
            const std::int32_t source = inputSources[i].load(std::memory_order_acquire);
            const double played = -static_cast<double>(latencyOf(port, JackCaptureLatency));
            void* buffer = jack_port_get_buffer(port, frames);
            const std::uint32_t count = jack_midi_get_event_count(buffer);
            for (std::uint32_t e = 0; e < count; ++e) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, buffer, e) != 0 || event.size == 0) continue;
                // All of an event or none of it: a part would read as other messages.
                const std::size_t pieces = (event.size + receivedPieceBytes - 1) / receivedPieceBytes;
                if (pieces > incoming.room()) {
                    droppedEvents.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                Incoming item;
                item.cycle = cycle;
                item.source = source;
                item.usecs = std::llround(heardAt(times, event.time, played));
                for (std::size_t at = 0; at < event.size; at += receivedPieceBytes) {
                    item.size = static_cast<std::uint16_t>(std::min(event.size - at, receivedPieceBytes));
                    item.continued = at + item.size < event.size;
                    std::copy_n(event.buffer + at, item.size, item.bytes.begin());
                    incoming.stage(item);
                }
            }
        }
        incoming.publish();

        Outgoing item;
        while (outgoing.pop(item)) addPending(item);
        std::array<void*, maxPorts> buffers{};
        std::array<double, maxPorts> latencies{};
        std::array<jack_nframes_t, maxPorts> lastOffset{};
        jack_nframes_t longest = 0;
        bool anyOutput = false;
        for (std::size_t i = 0; i < maxPorts; ++i) {
            if (jack_port_t* port = outputs[i].load(std::memory_order_acquire)) {
                buffers[i] = jack_port_get_buffer(port, frames);
                jack_midi_clear_buffer(buffers[i]);
                const jack_nframes_t latency = latencyOf(port, JackPlaybackLatency);
                latencies[i] = static_cast<double>(latency);
                longest = std::max(longest, latency);
                anyOutput = true;
            }
        }
        if (anyOutput && rate > 0) lead.store(static_cast<double>(longest + frames) / rate, std::memory_order_relaxed);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < pendingCount; ++i) {
            const Outgoing& message = pending[i];
            const auto at = frameFor(times, static_cast<double>(message.usecs), latencies[message.slot], frames);
            if (!at) {
                pending[kept++] = message;
                continue;
            }
            void* buffer = buffers[message.slot];
            if (!buffer) continue;
            const jack_nframes_t offset = std::max(*at, lastOffset[message.slot]);
            if (jack_midi_event_write(buffer, offset, message.bytes.data(), message.size) != 0)
                droppedSends.fetch_add(1, std::memory_order_relaxed);
            lastOffset[message.slot] = offset;
        }
        pendingCount = kept;
        cycles.fetch_add(1, std::memory_order_release);
        return 0;
    }

    // What the process callback and the senders lost since the last poll, said here: the
    // real-time side only counts.
    void reportLosses() {
        if (const std::uint64_t dropped = droppedEvents.exchange(0, std::memory_order_relaxed); dropped > 0)
            std::fprintf(stderr, "Ravelmint: client \"%s\" received MIDI faster than it could take it; %llu event(s) lost\n",
                         name.c_str(), static_cast<unsigned long long>(dropped));
        if (const std::uint64_t dropped = droppedSends.exchange(0, std::memory_order_relaxed); dropped > 0)
            std::fprintf(stderr, "Ravelmint: client \"%s\" had more MIDI to send than it could hold; %llu message(s) lost\n",
                         name.c_str(), static_cast<unsigned long long>(dropped));
    }

    void drainIncoming() {
        reportLosses();
        std::vector<Packet> packets;
        std::vector<std::uint8_t> bytes;
        Incoming item;
        while (incoming.pop(item)) {
            bytes.insert(bytes.end(), item.bytes.begin(), item.bytes.begin() + item.size);
            // The producer publishes whole events only, so the rest of this one is there.
            if (item.continued) continue;
            Packet packet;
            const std::int64_t hostUsecs = item.usecs + hostMinusJack.load();
            packet.hostTicks = hostUsecs > 0 ? static_cast<std::uint64_t>(hostUsecs) * 1000 : 0;
            packet.words = wordsOf(bytes);
            bytes.clear();
            if (!packet.words.empty()) packets.push_back(std::move(packet));
            const Incoming* next = incoming.peek();
            if (!next || next->cycle != item.cycle || next->source != item.source) {
                if (!packets.empty() && callbacks.received) callbacks.received(item.source, packets);
                packets.clear();
            }
        }
    }

    void prepare(jack_client_t* fresh);

    // Under portsMutex and jackCalls: whether `port` is connected to the port named `other`,
    // so that it is not asked for again (see `made`).
    bool holds(jack_port_t* port, const std::string& other) {
        const std::uint64_t told = disconnections.load();
        const auto found = made.find(other);
        if (found != made.end() && found->second == told) return true;
        if (!jack_port_connected_to(port, other.c_str())) {
            made.erase(other);
            return false;
        }
        made[other] = told;
        return true;
    }

    // Under portsMutex and jackCalls: whether the client may be used (it is open, and no open
    // has freed it since).
    bool usable() const { return alive.load() && client && current(clientGeneration); }

    // Whether an open freed the client since it was opened.
    bool freed() const { return alive.load() && clientGeneration.load() != generation.load(); }

    // Sets the callbacks of a client just opened and activates it, unless an open has freed
    // it meanwhile (-1 then); JACK's error otherwise.
    int start(const Opened& fresh) {
        std::shared_lock calls(jackCalls);
        if (!current(fresh.generation)) return -1;
        prepare(fresh.client);
        return jack_activate(fresh.client);
    }

    // The server went away, or dropped a client of this process (see `jackCalls`): the client
    // and its ports go, messages waiting for them too, and the owner hears of it once.
    void leaveServer(const char* reason) {
        std::fprintf(stderr, "Ravelmint: the JACK server went away from client \"%s\" (%s); trying again every %s s\n",
                     name.c_str(), reason, Decimal::shortest(reopenSeconds).c_str());
        {
            std::lock_guard lock(portsMutex);
            for (auto& port : inputs) port.store(nullptr);
            for (auto& port : outputs) port.store(nullptr);
            inputSlots.clear();
            outputSlots.clear();
            made.clear();
            inputNumber = outputNumber = 0;
            // One the server still runs is deactivated first; one it shut down is only closed:
            // libjack does not survive deactivating it.
            if (client) closeClient(client, clientGeneration, alive.exchange(false));
            client = nullptr;
        }
        lostPending.store(false);  // JACK may report the same loss again while the client closes
        // No process callback runs now, so this thread may take the ring's other end until the
        // next client is activated.
        Outgoing dropped;
        while (outgoing.pop(dropped)) {
        }
        pendingCount = 0;
        if (callbacks.lost) callbacks.lost(Failure::serverLostText);
    }

    // One attempt to run the client again on a server that answers now (never starting one).
    bool reopen() {
        jack_status_t status{};
        const Opened fresh = openClient(name, status);
        if (!fresh.client) return false;
        {
            std::lock_guard lock(portsMutex);
            client = fresh.client;
            clientGeneration = fresh.generation;
        }
        if (start(fresh) != 0) {
            std::lock_guard lock(portsMutex);
            closeClient(fresh.client, fresh.generation);
            client = nullptr;
            return false;
        }
        alive.store(true);
        measureClockOffset();
        std::fprintf(stderr, "Ravelmint: client \"%s\" runs again on a JACK server\n", name.c_str());
        return true;
    }

    // Has JACK work out every port's latency again, after a change of the server's period.
    void recomputeLatencies() {
        std::lock_guard lock(portsMutex);
        std::shared_lock calls(jackCalls);
        if (usable()) jack_recompute_total_latencies(client);
    }

    // The stall watch: the cycles seen last, when they last moved, and whether a stall was said.
    struct CycleWatch {
        std::uint64_t seen = 0;
        std::chrono::steady_clock::time_point moved = std::chrono::steady_clock::now();
        bool stalled = false;
    };

    // Says a stall once the process callback has not run for `stallSeconds`, and its end once
    // it runs again. A server that is away stalls nothing: its loss was said.
    void watchCycles(CycleWatch& watch, bool away) {
        if (!callbacks.stalled) return;
        const auto now = std::chrono::steady_clock::now();
        const std::uint64_t seen = cycles.load(std::memory_order_acquire);
        if (seen != watch.seen || away) {
            watch.seen = seen;
            watch.moved = now;
            if (watch.stalled) {
                watch.stalled = false;
                if (!away) callbacks.stalled(false);
            }
        } else if (!watch.stalled && now - watch.moved >= std::chrono::duration<double>(stallSeconds)) {
            watch.stalled = true;
            callbacks.stalled(true);
        }
    }

    void run(std::stop_token stop) {
        setThreadName();
        RealtimeScheduling::promoteCurrentThread(RealtimeScheduling::midiPriority);
        int sinceMeasure = 0;
        bool away = false;  // the dead client is closed and a server is awaited
        CycleWatch watch;
        watch.seen = cycles.load();
        auto nextAttempt = std::chrono::steady_clock::now();
        const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(reopenSeconds));
        while (!stop.stop_requested()) {
            const bool lost = lostPending.exchange(false);
            if (!away && (lost || dropStands() || freed())) {
                leaveServer(lost ? lostReason.data() : "it dropped a client of this program");
                away = true;
                nextAttempt = std::chrono::steady_clock::now() + interval;
            }
            if (away && std::chrono::steady_clock::now() >= nextAttempt) {
                if (reopen()) {
                    // The owner lists and connects everything again, as at the start.
                    away = false;
                    setupPending.store(true);
                }
                nextAttempt = std::chrono::steady_clock::now() + interval;
            }
            if (setupPending.exchange(false) && callbacks.setupChanged && alive.load()) callbacks.setupChanged();
            if (latenciesPending.exchange(false)) recomputeLatencies();
            watchCycles(watch, away);
            drainIncoming();
            if (++sinceMeasure >= 1000) {
                sinceMeasure = 0;
                measureClockOffset();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // "Ravelmint forwarding" reads "Ravelmint forwa": Linux keeps 15 bytes of a thread's name.
    void setThreadName() const { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }
};

namespace {

int processCallback(jack_nframes_t frames, void* data) { return static_cast<JackMidiClient::State*>(data)->process(frames); }

void portRegistered(jack_port_id_t, int, void* data) {
    static_cast<JackMidiClient::State*>(data)->setupPending.store(true);
}

// The server's period changed (on a thread of JACK's): only recorded.
int bufferSizeChanged(jack_nframes_t, void* data) {
    static_cast<JackMidiClient::State*>(data)->latenciesPending.store(true);
    return 0;
}

void portRenamed(jack_port_id_t, const char*, const char*, void* data) {
    static_cast<JackMidiClient::State*>(data)->setupPending.store(true);
}

// A connection went (on a thread of JACK's): only counted, so that the connections this client
// made are looked up again.
void portsConnected(jack_port_id_t, jack_port_id_t, int connected, void* data) {
    if (!connected) static_cast<JackMidiClient::State*>(data)->disconnections.fetch_add(1);
}

// Called once when the server goes away (on a thread of JACK's): only records it.
void serverGone(jack_status_t, const char* reason, void* data) {
    auto& s = *static_cast<JackMidiClient::State*>(data);
    s.alive.store(false);
    ++drops;
    std::snprintf(s.lostReason.data(), s.lostReason.size(), "%s", reason ? reason : "");
    s.lostPending.store(true);
}

}  // namespace

void JackMidiClient::State::prepare(jack_client_t* fresh) {
    sampleRate.store(static_cast<double>(jack_get_sample_rate(fresh)), std::memory_order_relaxed);
    period.store(jack_get_buffer_size(fresh), std::memory_order_relaxed);
    jack_set_process_callback(fresh, &processCallback, this);
    jack_set_port_registration_callback(fresh, &portRegistered, this);
    jack_set_port_rename_callback(fresh, &portRenamed, this);
    jack_set_port_connect_callback(fresh, &portsConnected, this);
    jack_set_buffer_size_callback(fresh, &bufferSizeChanged, this);
    jack_on_info_shutdown(fresh, &serverGone, this);
}

JackMidiClient::JackMidiClient(const std::string& name, Callbacks callbacks, std::string inputName, std::string outputName)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.name = name;
    s.callbacks = std::move(callbacks);
    s.inputName = std::move(inputName);
    s.outputName = std::move(outputName);
    jack_status_t status{};
    const Opened opened = openClient(name, status);
    if (!opened.client) {
        // The status bits help a developer, not the person who has to start a server.
        std::fprintf(stderr, "Ravelmint: no JACK server answered client \"%s\" (status 0x%x)\n", name.c_str(),
                     static_cast<unsigned>(status));
        throw Failure(Failure::serverUnavailable, static_cast<int>(status), Failure::serverUnavailableText);
    }
    s.client = opened.client;
    s.clientGeneration = opened.generation;
    if (const int error = s.start(opened); error != 0) {
        closeClient(opened.client, opened.generation);
        throw Failure(Failure::activationFailed, error, "The JACK client could not be activated.");
    }
    s.measureClockOffset();
    s.setupPending.store(false);  // our own activation is no change of the set-up
    s.worker = std::jthread([&s](std::stop_token stop) { s.run(stop); });
}

JackMidiClient::~JackMidiClient() {
    State& s = *state_;
    s.worker.request_stop();
    if (s.worker.joinable()) s.worker.join();
    // Messages handed in last (a final Stop) still go out.
    bool sentAny = false;
    {
        std::lock_guard lock(s.sendMutex);
        sentAny = s.sequence > 0;
    }
    if (sentAny) s.waitForCycle();
    std::lock_guard lock(s.portsMutex);
    if (!s.client) return;
    // A client the server shut down (it went away, or dropped this client) is only closed,
    // as the worker closes it: libjack does not survive deactivating it.
    closeClient(s.client, s.clientGeneration, s.alive.load());
}

std::vector<JackMidiClient::Endpoint> JackMidiClient::sources() const {
    std::lock_guard lock(state_->portsMutex);
    std::shared_lock calls(jackCalls);
    return state_->usable() ? listPorts(state_->client, JackPortIsOutput) : std::vector<Endpoint>{};
}

std::vector<JackMidiClient::Endpoint> JackMidiClient::destinations() const {
    std::lock_guard lock(state_->portsMutex);
    std::shared_lock calls(jackCalls);
    return state_->usable() ? listPorts(state_->client, JackPortIsInput) : std::vector<Endpoint>{};
}

namespace {
std::vector<JackMidiClient::Endpoint> listThroughOwnClient(unsigned long flags) {
    std::unique_lock lock(jackCalls);
    jack_status_t status{};
    const Opened opened = openLocked("Ravelmint endpoints", status);
    if (!opened.client) return {};
    auto result = listPorts(opened.client, flags);
    closeLocked(opened.client, opened.generation, false);
    return result;
}
}  // namespace

std::vector<JackMidiClient::Endpoint> JackMidiClient::presentSources() { return listThroughOwnClient(JackPortIsOutput); }

std::vector<JackMidiClient::Endpoint> JackMidiClient::presentDestinations() {
    return listThroughOwnClient(JackPortIsInput);
}

void JackMidiClient::requestSetup() { state_->setupPending.store(true); }

double JackMidiClient::lead() const {
    const double lead = state_->lead.load(std::memory_order_relaxed);
    if (lead > 0) return lead;
    // Before a cycle with a port: a period, as the server had it when the client was made.
    const double rate = state_->sampleRate.load(std::memory_order_relaxed);
    return rate > 0 ? static_cast<double>(state_->period.load(std::memory_order_relaxed)) / rate : 0;
}

std::optional<JackMidiClient::Endpoint> JackMidiClient::destination(std::int32_t id) const {
    for (auto& endpoint : destinations())
        if (endpoint.id == id) return endpoint;
    return std::nullopt;
}

std::int32_t JackMidiClient::idOf(const std::string& portName) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : portName) {
        hash ^= c;
        hash *= 16777619u;
    }
    return static_cast<std::int32_t>(hash);
}

namespace {

// Whether `inner` (the text between two parentheses) names a port's direction as bridges
// write it: "capture" or "playback", optionally followed by "_" and a number.
bool isDirection(std::string_view inner) {
    const std::string lower = Text::lowercasedAscii(std::string(inner));
    for (std::string_view word : {std::string_view("capture"), std::string_view("playback")}) {
        if (!std::string_view(lower).starts_with(word)) continue;
        const std::string_view rest = std::string_view(lower).substr(word.size());
        if (rest.empty()) return true;
        if (rest.size() > 1 && rest[0] == '_' &&
            std::all_of(rest.begin() + 1, rest.end(), Text::isAsciiDigit))
            return true;
    }
    return false;
}

}  // namespace

std::string JackMidiClient::displayNameOf(const std::string& portName) {
    std::string result = portName;
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = result.find('(', from);
        if (open == std::string::npos) break;
        const std::size_t close = result.find(')', open);
        if (close == std::string::npos) break;
        if (!isDirection(std::string_view(result).substr(open + 1, close - open - 1))) {
            from = open + 1;
            continue;
        }
        // The space before the direction goes with it, else the space after it.
        std::size_t begin = open;
        std::size_t end = close + 1;
        if (begin > 0 && result[begin - 1] == ' ') {
            while (begin > 0 && result[begin - 1] == ' ') --begin;
        } else {
            while (end < result.size() && result[end] == ' ') ++end;
        }
        result.erase(begin, end - begin);
        from = begin;
    }
    const bool blank = std::all_of(result.begin(), result.end(), Text::isAsciiSpace);
    return blank ? portName : result;
}

std::vector<JackMidiClient::Endpoint> JackMidiClient::listen(const std::vector<Endpoint>& previous,
                                                             const std::vector<Endpoint>& sources) {
    State& s = *state_;
    std::vector<Endpoint> connected;
    std::lock_guard lock(s.portsMutex);
    std::shared_lock calls(jackCalls);
    if (!s.usable()) return connected;
    auto wanted = [&](const std::string& name) {
        return std::any_of(sources.begin(), sources.end(), [&](const Endpoint& e) { return e.name == name; });
    };
    for (const Endpoint& old : previous) {
        auto slot = s.inputSlots.find(old.name);
        if (slot == s.inputSlots.end() || wanted(old.name)) continue;
        if (jack_port_t* port = s.inputs[slot->second].load()) jack_disconnect(s.client, old.name.c_str(), jack_port_name(port));
        s.made.erase(old.name);
    }
    for (const Endpoint& source : sources) {
        auto found = s.inputSlots.find(source.name);
        if (found == s.inputSlots.end()) {
            auto slot = s.freeSlot(s.inputs, s.inputSlots);
            if (!slot) continue;
            const std::string portName = numbered(s.inputName, ++s.inputNumber);
            jack_port_t* port = jack_port_register(s.client, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            if (!port) continue;
            s.inputSources[*slot].store(source.id, std::memory_order_release);
            s.inputs[*slot].store(port, std::memory_order_release);
            found = s.inputSlots.emplace(source.name, *slot).first;
        }
        jack_port_t* port = s.inputs[found->second].load();
        s.inputSources[found->second].store(source.id, std::memory_order_release);
        if (s.holds(port, source.name)) {
            connected.push_back(source);
            continue;
        }
        const std::uint64_t told = s.disconnections.load();
        const int error = jack_connect(s.client, source.name.c_str(), jack_port_name(port));
        if (error == 0) s.made[source.name] = told;
        if (error == 0 || error == EEXIST) connected.push_back(source);
    }
    // Ports of sources no longer listened to go, one cycle after the callback stops reading them.
    std::vector<jack_port_t*> retired;
    for (auto it = s.inputSlots.begin(); it != s.inputSlots.end();) {
        if (wanted(it->first)) {
            ++it;
            continue;
        }
        retired.push_back(s.inputs[it->second].exchange(nullptr));
        s.made.erase(it->first);
        it = s.inputSlots.erase(it);
    }
    if (!retired.empty()) {
        s.waitForCycle();
        for (jack_port_t* port : retired)
            if (port) jack_port_unregister(s.client, port);
    }
    return connected;
}

std::optional<std::size_t> JackMidiClient::State::outputFor(const std::string& destination) {
    std::lock_guard lock(portsMutex);
    std::shared_lock calls(jackCalls);
    if (!usable()) return std::nullopt;
    auto found = outputSlots.find(destination);
    if (found == outputSlots.end()) {
        auto free = freeSlot(outputs, outputSlots);
        if (!free) return std::nullopt;
        const std::string portName = numbered(outputName, ++outputNumber);
        jack_port_t* port = jack_port_register(client, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!port) return std::nullopt;
        outputs[*free].store(port, std::memory_order_release);
        found = outputSlots.emplace(destination, *free).first;
    }
    jack_port_t* port = outputs[found->second].load();
    // A destination that went away and came back is connected again.
    if (!holds(port, destination)) {
        const std::uint64_t told = disconnections.load();
        if (jack_connect(client, jack_port_name(port), destination.c_str()) == 0) {
            made[destination] = told;
            settleLatency(port, destination);
        }
    }
    return found->second;
}

void JackMidiClient::State::settleLatency(jack_port_t* port, const std::string& destination) {
    // The server works the latencies out for a new connection only once it runs the new graph
    // and has told every client of it, cycles later; until then the port reports none, and a
    // message timed by that would go a latency too late. So: wait for the new graph, have the
    // latencies worked out now, and let the process callback take them (and the lead) in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (alive.load() && !jack_port_connected_to(port, destination.c_str()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!alive.load() || !jack_port_connected_to(port, destination.c_str())) return;
    jack_recompute_total_latencies(client);
    waitForCycle();
}

void JackMidiClient::connect(const std::string& destination) {
    if (state_->alive.load()) state_->outputFor(destination);
}

void JackMidiClient::send(const std::string& destination, std::span<const std::uint8_t> bytes, double hostTime) {
    State& s = *state_;
    if (bytes.empty() || bytes.size() > 3 || !s.alive.load()) return;
    const auto slot = s.outputFor(destination);
    if (!slot) return;
    Outgoing item;
    item.slot = static_cast<std::uint32_t>(*slot);
    item.usecs = jackUsecsOf(hostTime, s.hostMinusJack.load());
    item.size = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), item.bytes.begin());
    std::lock_guard lock(s.sendMutex);
    item.sequence = ++s.sequence;
    if (!s.outgoing.stage(item)) s.droppedSends.fetch_add(1, std::memory_order_relaxed);
    s.outgoing.publish();
}

void JackMidiClient::flush(const std::string& destination, double fromHostTime) {
    State& s = *state_;
    std::size_t slot = 0;
    {
        std::lock_guard lock(s.portsMutex);
        auto found = s.outputSlots.find(destination);
        if (found == s.outputSlots.end()) return;
        slot = found->second;
    }
    Outgoing item;
    item.slot = static_cast<std::uint32_t>(slot);
    item.flush = true;
    // From minus infinity: everything (the time is only compared, never computed with).
    item.usecs = fromHostTime == -std::numeric_limits<double>::infinity() ? std::numeric_limits<std::int64_t>::min()
                                                                           : jackUsecsOf(fromHostTime, s.hostMinusJack.load());
    std::lock_guard lock(s.sendMutex);
    s.outgoing.stage(item);
    s.outgoing.publish();
}

namespace {

// Data bytes that follow a status byte of a channel or system common message.
int dataBytesOf(std::uint8_t status) {
    if (status < 0xF0) return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    switch (status) {
    case 0xF1: case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
    }
}

// System exclusive data (without F0 and F7) in 7-bit data packets of up to six bytes.
void appendSysEx(std::vector<std::uint32_t>& words, std::span<const std::uint8_t> payload) {
    const std::size_t chunks = std::max<std::size_t>(1, (payload.size() + 5) / 6);
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t begin = c * 6, count = std::min<std::size_t>(6, payload.size() - std::min(begin, payload.size()));
        const std::uint32_t kind = chunks == 1 ? 0 : c == 0 ? 1 : c + 1 == chunks ? 3 : 2;
        std::array<std::uint32_t, 6> d{};
        for (std::size_t i = 0; i < count; ++i) d[i] = payload[begin + i] & 0x7Fu;
        words.push_back(0x30000000u | kind << 20 | static_cast<std::uint32_t>(count) << 16 | d[0] << 8 | d[1]);
        words.push_back(d[2] << 24 | d[3] << 16 | d[4] << 8 | d[5]);
    }
}

}  // namespace

JackMidiClient::Cycle JackMidiClient::cycleOf(double nowUsecs, double framesSinceStart, double sampleRate) {
    const double usecsPerFrame = sampleRate > 0 ? 1e6 / sampleRate : 0;
    const bool counted = std::isfinite(framesSinceStart) && framesSinceStart >= 0 && sampleRate > 0 &&
                         framesSinceStart <= 60 * sampleRate;
    // The count is whole frames rounded down: the begin lies half a frame further back on average.
    if (!counted) return {nowUsecs, usecsPerFrame};
    return {nowUsecs - (framesSinceStart + 0.5) * usecsPerFrame, usecsPerFrame};
}

double JackMidiClient::heardAt(const Cycle& cycle, double frame, double latencyFrames) {
    return cycle.startUsecs + (frame + latencyFrames) * cycle.usecsPerFrame;
}

std::optional<std::uint32_t> JackMidiClient::frameFor(const Cycle& cycle, double usecs, double latencyFrames,
                                                      std::uint32_t frames) {
    if (frames == 0 || !(cycle.usecsPerFrame > 0)) return std::nullopt;
    const double position = (usecs - cycle.startUsecs) / cycle.usecsPerFrame - latencyFrames;
    if (!(position < static_cast<double>(frames))) return std::nullopt;
    return static_cast<std::uint32_t>(std::clamp(std::floor(position), 0.0, static_cast<double>(frames - 1)));
}

std::vector<std::uint32_t> JackMidiClient::wordsOf(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint32_t> words;
    std::uint8_t running = 0;  // the status that data bytes without their own continue
    std::array<std::uint8_t, 3> message{};
    int have = 0, need = 0;    // bytes of `message` so far, and its length
    std::vector<std::uint8_t> sysEx;
    bool inSysEx = false;
    auto complete = [&] {
        const std::uint32_t type = message[0] < 0xF0 ? 0x20000000u : 0x10000000u;
        words.push_back(type | std::uint32_t{message[0]} << 16 | std::uint32_t{message[1]} << 8 | message[2]);
        have = 0;
        need = 0;
    };
    for (const std::uint8_t byte : bytes) {
        if (byte >= 0xF8) {
            // Real-time messages may come anywhere, even between a message's data bytes.
            words.push_back(0x10000000u | std::uint32_t{byte} << 16);
            continue;
        }
        if (inSysEx) {
            if (byte < 0x80) {
                sysEx.push_back(byte);
                continue;
            }
            inSysEx = false;
            if (byte == 0xF7) {
                appendSysEx(words, sysEx);
                continue;
            }
            // Any other status ends the system exclusive unfinished: it is dropped.
        }
        if (byte >= 0x80) {
            // A new status: a message still waiting for data bytes is incomplete and dropped.
            have = 0;
            need = 0;
            if (byte < 0xF0) running = byte;
            else running = 0;  // system messages end running status
            if (byte == 0xF0) {
                inSysEx = true;
                sysEx.clear();
                continue;
            }
            if (byte == 0xF4 || byte == 0xF5 || byte == 0xF7) continue;  // undefined, or an end without a start
            message = {byte, 0, 0};
            have = 1;
            need = 1 + dataBytesOf(byte);
            if (have == need) complete();
            continue;
        }
        if (have == 0) {
            if (running == 0) continue;  // a data byte with no status to belong to
            message = {running, 0, 0};
            have = 1;
            need = 1 + dataBytesOf(running);
        }
        message[static_cast<std::size_t>(have++)] = byte;
        if (have == need) complete();
    }
    return words;
}

std::vector<std::uint8_t> JackMidiClient::bytesOf(std::uint32_t word) {
    const std::uint32_t type = word >> 28;
    const auto status = static_cast<std::uint8_t>(word >> 16);
    const auto d1 = static_cast<std::uint8_t>((word >> 8) & 0x7F), d2 = static_cast<std::uint8_t>(word & 0x7F);
    if (type == 2 && status >= 0x80 && status < 0xF0) {
        const std::uint8_t high = status & 0xF0;
        if (high == 0xC0 || high == 0xD0) return {status, d1};
        return {status, d1, d2};
    }
    if (type == 1) {
        switch (status) {
        case 0xF1: case 0xF3: return {status, d1};
        case 0xF2: return {status, d1, d2};
        case 0xF6: case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xFE: case 0xFF: return {status};
        default: return {};
        }
    }
    return {};
}
