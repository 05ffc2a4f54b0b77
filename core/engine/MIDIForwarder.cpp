#include "engine/MIDIForwarder.h"

#include "feed/HostTime.h"
#include "platform/JackMidiClient.h"

struct MIDIForwarder::Shared {
    std::mutex stateMutex;
    State state;
    std::atomic<JackMidiClient*> input{nullptr};  // set once the client listens
    std::mutex connectionMutex;
    std::vector<MIDISource> connected;

    // Under the state lock.
    void findDestinations() {
        state.destinations.clear();
        JackMidiClient* client = input.load(std::memory_order_acquire);
        for (const auto& [source, route] : state.routes) {
            std::optional<std::string> port;
            if (client)
                if (auto endpoint = client->destination(route.destination)) {
                    port = endpoint->name;
                    client->connect(*port);  // so that the first message finds the way open
                }
            state.destinations[source] = port;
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
        {
            std::lock_guard lock(stateMutex);
            findDestinations();
        }
        reconnect();
    }

    void receive(std::int32_t source, const MIDIEventList& list) {
        const double now = HostTime::now();
        JackMidiClient* client = input.load(std::memory_order_acquire);
        if (!client) return;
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
    std::lock_guard lock(shared_->stateMutex);
    shared_->state.routes.clear();
    for (const auto& route : routes) shared_->state.routes[route.source] = route;
    shared_->state.tolerance = tolerance;
    shared_->findDestinations();
}
