#include "engine/MIDIClockSender.h"

#include "feed/HostTime.h"
#include "platform/JackMidiClient.h"
#include "platform/RealtimeScheduling.h"

#include <pthread.h>

#include <chrono>

struct MIDIClockSender::Shared {
    std::mutex mutex;
    Target target;
    std::atomic<JackMidiClient*> client{nullptr};

    std::optional<std::string> resolve(const std::optional<std::int32_t>& id) {
        JackMidiClient* c = client.load();
        if (!id || !c) return std::nullopt;
        if (auto endpoint = c->destination(*id)) {
            c->connect(endpoint->name);  // so that the first message finds the way open
            return endpoint->name;
        }
        return std::nullopt;
    }
};

MIDIClockSender::MIDIClockSender(const AppConfig::Sync& config) : config_(config), shared_(std::make_shared<Shared>()) {
    if (!(config.clockLookahead > 2 * config.clockPollInterval) || !(config.clockPollInterval > 0))
        throw Failure(Failure::invalidConfiguration, "The MIDI clock look-ahead must exceed two poll intervals.");
    JackMidiClient::Callbacks callbacks;
    // Finding and connecting the port are calls into the server: made without the lock, so
    // `send`, `follow` and the sending thread never wait for them.
    callbacks.setupChanged = [shared = shared_] {
        std::optional<std::int32_t> id;
        {
            std::lock_guard lock(shared->mutex);
            id = shared->target.id;
        }
        const std::optional<std::string> destination = shared->resolve(id);
        std::lock_guard lock(shared->mutex);
        if (shared->target.id == id) shared->target.destination = destination;
    };
    // Without a server there is nowhere to send: a running clock ends there, and once a server
    // answers again the destination is found again and starts at the next bar line.
    callbacks.lost = [shared = shared_](const std::string&) {
        std::lock_guard lock(shared->mutex);
        shared->target.destination.reset();
    };
    client_ = std::make_unique<JackMidiClient>("Ravelmint", std::move(callbacks), "in", "Clock");
    shared_->client.store(client_.get());
    worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

MIDIClockSender::~MIDIClockSender() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
    shared_->client.store(nullptr);
}

void MIDIClockSender::follow(std::shared_ptr<PlayheadClock> clock) {
    std::lock_guard lock(shared_->mutex);
    shared_->target.clock = std::move(clock);
}

void MIDIClockSender::send(std::optional<std::int32_t> id) {
    {
        std::lock_guard lock(shared_->mutex);
        if (id == shared_->target.id) return;
        shared_->target.id = id;
        // The old destination stops; the new one is found by the set-up function.
        shared_->target.destination.reset();
    }
    if (JackMidiClient* client = shared_->client.load()) client->requestSetup();
}

void MIDIClockSender::setOffset(double seconds) {
    std::lock_guard lock(shared_->mutex);
    shared_->target.offset = seconds;
}

void MIDIClockSender::run(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "Ravelmint MIDI");  // "Ravelmint MIDI clock", cut to the 15 characters Linux keeps
    // A poll that comes late under load costs the clock's steadiness; like the audio threads,
    // this one asks for real-time scheduling (where the program enabled it).
    RealtimeScheduling::promoteCurrentThread(RealtimeScheduling::midiPriority);
    MIDIClockSchedule schedule;
    std::optional<std::string> previous, destination;
    auto sendNow = [&](const std::string& to, const MIDIClockSchedule::Message& message) {
        client_->send(to, message.bytes(), HostTime::now());
    };
    while (!stop.stop_requested()) {
        double offset = 0;
        std::shared_ptr<PlayheadClock> clock;
        {
            std::lock_guard lock(shared_->mutex);
            destination = shared_->target.destination;
            offset = shared_->target.offset;
            clock = shared_->target.clock;
        }
        if (destination != previous) {
            if (previous && schedule.isRunning()) {
                client_->flush(*previous);
                sendNow(*previous, {MIDIClockSchedule::Message::stop});
            }
            schedule = MIDIClockSchedule();
        }
        if (destination) {
            MIDIClockSchedule::Playhead playhead;
            if (clock) {
                playhead.reading = clock->read();
                playhead.ending = clock->ending();
            }
            if (playhead.reading) playhead.reading->position.hostTime += offset;
            if (playhead.ending) playhead.ending->hostTime += offset;
            // What is handed in now is heard no sooner than the client's lead from now (the
            // destination's latency and a cycle), so the schedule's present lies there: a tick
            // due before it goes as soon as it can, and a Start takes the first bar line it can
            // still meet.
            const double reachable = HostTime::now() + client_->lead();
            const auto batch = schedule.advance(playhead, reachable, config_.clockLookahead);
            if (batch.flushFrom) client_->flush(*destination, *batch.flushFrom);
            for (const auto& timed : batch.messages) client_->send(*destination, timed.message.bytes(), timed.time);
        }
        previous = destination;
        std::this_thread::sleep_for(std::chrono::duration<double>(config_.clockPollInterval));
    }
    if (destination && schedule.isRunning()) {
        client_->flush(*destination);
        sendNow(*destination, {MIDIClockSchedule::Message::stop});
    }
}
