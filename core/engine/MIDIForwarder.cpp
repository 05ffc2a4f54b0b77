#include "engine/MIDIForwarder.h"

#include "feed/HostTime.h"
#include "platform/JackMidiClient.h"

struct MIDIForwarder::Shared {
    std::mutex stateMutex;
    State state;
    std::atomic<JackMidiClient*> input{nullptr};  // set once the client listens
    std::mutex connectionMutex;
    std::vector<MIDISource> connected;

    // The ports of the routes' destinations, found and connected without the state lock
    // (they are calls into the server, which may be slow to answer, and `setRoutes` must
    // never wait for them), then taken in for the routes that still go there.
    void findDestinations() {
        std::map<std::int32_t, std::int32_t> wanted;  // source -> destination id
        {
            std::lock_guard lock(stateMutex);
            for (const auto& [source, route] : state.routes) wanted[source] = route.destination;
        }
        std::map<std::int32_t, std::optional<std::string>> found;
        JackMidiClient* client = input.load(std::memory_order_acquire);
        for (const auto& [source, destination] : wanted) {
            std::optional<std::string> port;
            if (client)
                if (auto endpoint = client->destination(destination)) {
                    port = endpoint->name;
                    client->connect(*port);  // so that the first message finds the way open
                }
            found[source] = port;
        }
        std::lock_guard lock(stateMutex);
        for (const auto& [source, port] : found) {
            const auto route = state.routes.find(source);
            if (route != state.routes.end() && route->second.destination == wanted[source]) state.destinations[source] = port;
        }
    }

    void reconnect() {
        JackMidiClient* client = input.load(std::memory_order_acquire);
        if (!client) return;
        std::lock_guard lock(connectionMutex);
        connected = connectEverySource(*client, connected);
    }

    // The server went away with every port: nothing is routed until it answers again, when
    // the set-up change that follows finds the destinations and sources anew.
    void serverLost() {
        {
            std::lock_guard lock(stateMutex);
            for (auto& [source, port] : state.destinations) port.reset();
        }
        std::lock_guard lock(connectionMutex);
        connected.clear();
    }

    void setupChanged() {
        findDestinations();
        reconnect();
    }

    void receive(std::int32_t source, const MIDIEventList& list) {
        JackMidiClient* client = input.load(std::memory_order_acquire);
        if (!client) return;
        // A message handed on now is heard no sooner than the client's lead from now (the
        // destination's latency and a cycle): that is when a press sent at once sounds, so its
        // place on the grid, and so whether it waits for the next line, is taken there.
        const double now = HostTime::now() + client->lead();
        std::string destination;
        std::vector<MIDIForwardSchedule::Send> sends;
        {
            std::lock_guard lock(stateMutex);
            auto route = state.routes.find(source);
            auto port = state.destinations.find(source);
            if (route == state.routes.end() || port == state.destinations.end() || !port->second) return;
            destination = *port->second;
            std::optional<PlayheadClock::Position> grid = state.clock ? state.clock->position() : std::nullopt;
            if (grid) grid->hostTime += state.offset;
            sends = state.schedule.forward(route->second, midiMessages(list), now, grid, state.tolerance);
        }
        for (const auto& send : sends) client->send(destination, JackMidiClient::bytesOf(send.word), send.time);
    }
};

MIDIForwarder::MIDIForwarder() : shared_(std::make_shared<Shared>()) {
    std::weak_ptr<Shared> weak = shared_;
    JackMidiClient::Callbacks callbacks;
    callbacks.setupChanged = [weak] {
        if (auto shared = weak.lock()) shared->setupChanged();
    };
    callbacks.received = [weak](std::int32_t source, const std::vector<JackMidiClient::Packet>& packets) {
        auto shared = weak.lock();
        if (!shared) return;
        MIDIEventList list;
        for (const auto& packet : packets) list.add(packet.hostTicks, packet.words);
        shared->receive(source, list);
    };
    callbacks.lost = [weak](const std::string&) {
        if (auto shared = weak.lock()) shared->serverLost();
    };
    client_ = std::make_unique<JackMidiClient>("Ravelmint forwarding", std::move(callbacks), "Controllers", "Forwarded");
    shared_->input.store(client_.get());
    shared_->reconnect();
}

MIDIForwarder::~MIDIForwarder() {
    // The client's worker (which runs the callbacks) ends first, so nothing uses it afterwards.
    auto* client = client_.release();
    shared_->input.store(nullptr);
    delete client;
}

void MIDIForwarder::follow(std::shared_ptr<PlayheadClock> clock) {
    std::lock_guard lock(shared_->stateMutex);
    shared_->state.clock = std::move(clock);
}

void MIDIForwarder::setOffset(double seconds) {
    std::lock_guard lock(shared_->stateMutex);
    shared_->state.offset = seconds;
}

void MIDIForwarder::setRoutes(const std::vector<MIDIRoute>& routes, double tolerance) {
    {
        std::lock_guard lock(shared_->stateMutex);
        State& state = shared_->state;
        std::map<std::int32_t, MIDIRoute> replaced;
        std::map<std::int32_t, std::optional<std::string>> kept;
        for (const auto& route : routes) replaced[route.source] = route;
        for (const auto& [source, route] : replaced) {
            const auto before = state.routes.find(source);
            const auto port = state.destinations.find(source);
            const bool same = before != state.routes.end() && before->second.destination == route.destination;
            kept[source] = same && port != state.destinations.end() ? port->second : std::nullopt;
        }
        state.routes = std::move(replaced);
        state.destinations = std::move(kept);
        state.tolerance = tolerance;
    }
    if (JackMidiClient* client = shared_->input.load(std::memory_order_acquire)) client->requestSetup();
}
