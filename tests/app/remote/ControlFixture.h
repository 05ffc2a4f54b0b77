#pragma once

// The remote control against a signalling service of the test's own (an HTTP server on
// 127.0.0.1 whose event streams the test writes), over the set library of the library suite
// (private home, private user defaults, documents with scripted main players), a scripted
// engine on the link's socket, a secret store with no keyring, and a peer and a streamer that
// record what they are asked.

#include "TestSession.h"

#include "app/library/LibraryFixture.h"
#include "app/remote/RemoteControl.h"
#include "app/remote/SecretStore.h"
#include "remote/RemoteEvent.h"
#include "telemetry/client/HttpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A peer that records what the remote control asks of it; the test raises its events.
class FakePeer final : public RemoteControlPeer {
public:
    FakePeer(std::vector<std::string> iceServers, std::int64_t bitRate, RemotePeer::Handler handler)
        : iceServers(std::move(iceServers)), bitRate(bitRate), handler_(std::move(handler)) {}

    const std::vector<std::string> iceServers;
    const std::int64_t bitRate;
    std::vector<std::string> sent;  // control messages, in order
    std::vector<std::pair<std::string, std::string>> descriptions;
    std::vector<std::pair<std::string, std::string>> candidates;
    bool byChannel = false;
    bool closed = false;

    void send(std::string_view data) override { sent.emplace_back(data); }
    void setAudioByChannel(bool channel) override { byChannel = channel; }
    bool audioByChannel() const override { return byChannel; }
    void sendAudio(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) override {}
    void setRemoteDescription(const std::string& type, const std::string& sdp) override { descriptions.emplace_back(type, sdp); }
    void addRemoteCandidate(const std::string& candidate, const std::string& mid) override { candidates.emplace_back(candidate, mid); }
    void close() override { closed = true; }

    // Raises `event` from a thread of its own, as the WebRTC library would.
    void raise(RemotePeer::Event event) const {
        std::thread([&] { handler_(std::move(event)); }).join();
    }
    void raise(RemotePeer::Event::Connected) const { raise(RemotePeer::Event{RemotePeer::Event::Connected{}}); }
    void raise(RemotePeer::Event::Closed) const { raise(RemotePeer::Event{RemotePeer::Event::Closed{}}); }
    void raise(RemotePeer::Event::ChannelOpened) const { raise(RemotePeer::Event{RemotePeer::Event::ChannelOpened{}}); }
    // A control message from the phone.
    void message(const std::string& text) const { raise(RemotePeer::Event{RemotePeer::Event::Message{text}}); }

    // The sent messages from `from` on, decoded.
    std::vector<RemoteEvent> events(std::size_t from = 0) const {
        std::vector<RemoteEvent> decoded;
        for (std::size_t i = from; i < sent.size(); ++i) decoded.push_back(RemoteEvent::decode(sent[i]));
        return decoded;
    }

private:
    RemotePeer::Handler handler_;
};

// A streamer that records what the remote control asks of it.
class FakeStreamer final : public RemoteControlStreamer {
public:
    explicit FakeStreamer(std::shared_ptr<RemoteAudioSink> peer) { carried.push_back(std::move(peer)); }

    std::vector<std::shared_ptr<RemoteAudioSink>> carried;  // the first is the peer it was made with
    std::vector<std::int64_t> heardPackets;
    bool stopped = false;

    void carry(std::shared_ptr<RemoteAudioSink> peer) override { carried.push_back(std::move(peer)); }
    void heard(std::int64_t packet) override { heardPackets.push_back(packet); }
    void stop() override { stopped = true; }
};

// The kind of an event ("hello", "library", "show", "state", "compressor").
inline std::string kindOf(const RemoteEvent& event) {
    static const char* names[] = {"hello", "library", "show", "state", "compressor"};
    return names[event.value.index()];
}
inline std::vector<std::string> eventKinds(const std::vector<RemoteEvent>& events) {
    std::vector<std::string> kinds;
    for (const RemoteEvent& event : events) kinds.push_back(kindOf(event));
    return kinds;
}

struct ControlFixture : LibraryFixture {
    using Response = HttpTestServer::Response;

    TestSession session{TestSession::Kind::noBus};
    // The event streams the service opened. Declared before the service, so they outlive
    // its threads: a connection still being answered when a case ends adds to them.
    std::mutex streamsLock_;
    std::vector<std::shared_ptr<HttpTestServer::Stream>> streams_;
    std::optional<HttpTestServer::Response> outage_;  // what every request gets while the service is out
    HttpTestServer service;
    std::shared_ptr<SecretStore> secrets = std::make_shared<SecretStore>(SecretStore::standardFile());
    std::optional<ScriptedEngine> engine;
    std::unique_ptr<SetLibraryModel> library;
    std::unique_ptr<RemoteControl> control;
    std::vector<std::shared_ptr<FakePeer>> peers;
    std::vector<std::shared_ptr<FakeStreamer>> streamers;
    bool streamerFails = false;

    // The account key kept at the start: without one the remote makes no request.
    static constexpr const char* accountKey = "test-account-key";

    // How long a case waits for an event the control or the engine is to bring about: it
    // returns as soon as the event comes, and a loaded two-core machine still brings it in time.
    static constexpr double eventSeconds = 60;

    ControlFixture() {
        // The engine's replies are waited for as long as any other event.
        EngineLink::Setup linkSetup = EngineLink::Setup::standard();
        linkSetup.executable = stub;
        linkSetup.config.replyTimeout = eventSeconds;
        link = EngineLink::make(linkSetup);
        secrets->write(RemoteControl::credentialSecret, accountKey);
        service.setHandler([this](const HttpTestServer::Request& request, std::size_t) {
            {
                std::lock_guard guard(streamsLock_);
                if (outage_) return *outage_;
            }
            if (request.method == "GET") {
                auto stream = std::make_shared<HttpTestServer::Stream>();
                std::lock_guard guard(streamsLock_);
                streams_.push_back(stream);
                return Response{200, "", std::chrono::milliseconds(0), stream};
            }
            return Response{204, ""};
        });
    }
    ~ControlFixture() override {
        control.reset();
        // The documents' delayed saves wait on the test's clock: let them end.
        clock.advance(3600);
        library.reset();
    }

    // The settings the control is made with: shortened waits; an update cycle long enough
    // that only the updates a command causes are seen, unless a test shortens it.
    AppConfig config() const {
        AppConfig made = AppConfig::current();
        made.service.server = service.url() + "/";
        made.remote.reconnectDelay = 0.05;
        made.remote.rejoinSeconds = 0.3;
        made.remote.stateInterval = 3600;
        return made;
    }

    DeviceSettings& deviceSettings() { return documentSetup().deviceSettings(); }

    RemoteControl::Setup controlSetup() {
        RemoteControl::Setup made;
        made.config = config();
        made.defaults = &defaults;
        made.secrets = secrets;
        made.library = [this]() -> SetLibraryModel& { return *library; };
        made.deviceSettings = [this]() -> DeviceSettings& { return deviceSettings(); };
        made.engineLink = [this] { return link; };
        made.makePeer = [this](const std::vector<std::string>& iceServers, std::int64_t bitRate, RemotePeer::Handler handler) {
            auto peer = std::make_shared<FakePeer>(iceServers, bitRate, std::move(handler));
            peers.push_back(peer);
            return peer;
        };
        made.makeStreamer = [this](const std::string&, double, const AppConfig::Remote&, std::shared_ptr<RemoteAudioSink> peer)
            -> std::shared_ptr<RemoteControlStreamer> {
            if (streamerFails) throw std::runtime_error("no Opus encoder");
            auto streamer = std::make_shared<FakeStreamer>(std::move(peer));
            streamers.push_back(streamer);
            return streamer;
        };
        return made;
    }

    // The library (on whatever sets the test wrote), an engine whose main player is paused,
    // and the remote control over them.
    void startControl(RemoteControl::Setup setup) {
        if (!library) {
            // Ratings land in the tracks at once; their files (which the tests never write)
            // are taken as written.
            SetLibraryModel::Setup made = this->setup();
            made.replyTimeout = eventSeconds;
            made.documentSetup = [this] {
                SetDocument::Setup document = documentSetup();
                document.writeRating = [](std::int64_t, const FileUrl&, bool& tagsWritten) { tagsWritten = true; };
                return document;
            };
            library = std::make_unique<SetLibraryModel>(made);
            ASSERT_TRUE(settled(*library));
        }
        if (!engine) startEngine();
        control = std::make_unique<RemoteControl>(std::move(setup));
    }
    void startControl() { startControl(controlSetup()); }

    // A scripted engine on the link's socket whose main player is paused, and the link
    // connected to it.
    void startEngine() {
        engine.emplace(link->socketPath(), ScriptedEngine::answering(ScriptedEngine::buildOf(stub), std::nullopt, mainState(false)));
        ASSERT_NE(link->connected(), nullptr);
    }
    // The engine reports its main player playing or paused from now on.
    void reportMainPlaying(bool playing) {
        engine->setScript(ScriptedEngine::answering(ScriptedEngine::buildOf(stub), std::nullopt, mainState(playing)));
        engine->push(EngineMessage{EngineMessage::State{mainState(playing)}});
        EXPECT_TRUE(processUntil([&] {
            const auto state = link->client()->state();
            return state && state->main && state->main->isPlaying == playing;
        }));
    }
    EngineState mainState(bool playing) const {
        EngineState state;
        state.main = EnginePlayerState{};
        state.main->id = mainID_;
        state.main->isPlaying = playing;
        return state;
    }

    // Event streams the control opened so far. Counted before the step that opens one: the
    // control's stream thread may reach the service before the step returns.
    std::size_t streamCount() {
        std::lock_guard guard(streamsLock_);
        return streams_.size();
    }
    bool waitForStreams(std::size_t count) {
        return AppTest::processUntil([&] { return streamCount() >= count; }, eventSeconds);
    }
    // One event on the latest stream.
    void push(const std::string& name, const std::string& data) {
        std::shared_ptr<HttpTestServer::Stream> latest;
        {
            std::lock_guard guard(streamsLock_);
            latest = streams_.back();
        }
        latest->push("event: " + name + "\ndata: " + data + "\n\n");
    }
    // From now on every request gets `answer` (none: the service is back and answers as
    // before); the event streams already open stay as they are.
    void serviceOut(std::optional<Response> answer) {
        std::lock_guard guard(streamsLock_);
        outage_ = std::move(answer);
    }
    void endStream() {
        std::lock_guard guard(streamsLock_);
        streams_.back()->end();
    }
    // The signals the control posted, in order.
    std::vector<std::string> posted() {
        std::vector<std::string> bodies;
        for (const HttpTestServer::Request& request : service.requests())
            if (request.method == "POST") bodies.push_back(request.body);
        return bodies;
    }

    bool processUntil(const std::function<bool()>& condition, double seconds = eventSeconds) {
        return AppTest::processUntil(condition, seconds);
    }
    bool statusBecomes(RemoteControl::Status status) {
        return processUntil([&] { return control->status() == status; });
    }
    // The control has read its secrets (on its worker).
    bool secretsKnown() {
        return processUntil([&] { return control->knowsSecrets(); });
    }

    // Switches the remote on and waits for its event stream; the service then answers ready
    // with the page present, and a peer is made.
    FakePeer& offered() {
        const std::size_t streams = streamCount();
        control->setEnabled(true);
        EXPECT_TRUE(waitForStreams(streams + 1));
        const std::size_t made = peers.size();
        push("ready", R"({"iceServers":[{"urls":"stun:stun.example:3478"}],"peer":true})");
        EXPECT_TRUE(processUntil([&] { return peers.size() > made; }));
        return *peers.back();
    }

    // Then the peer connects (listening starts) and its control channel opens.
    FakePeer& connected() {
        FakePeer& peer = offered();
        peer.raise(RemotePeer::Event::Connected{});
        EXPECT_TRUE(statusBecomes(RemoteControl::Status::listening));
        peer.raise(RemotePeer::Event::ChannelOpened{});
        EXPECT_TRUE(processUntil([&] { return peer.sent.size() >= 5; }));
        return peer;
    }

    // A message from the phone, and the update it causes (every command ends with one).
    void command(FakePeer& peer, const std::string& text) {
        const std::size_t before = peer.sent.size();
        peer.message(text);
        EXPECT_TRUE(processUntil([&] { return peer.sent.size() > before; })) << "no update after " << text;
    }

private:
    const Uuid mainID_ = Uuid::random();
};
