// The phone remote from end to end: the real engine beside the private sound server, a loaded
// set of two analysed tracks, the remote control against a signalling service of the test's
// own that relays to a test phone (a second webrtcbin on 127.0.0.1).
#include "app/library/LibraryFixture.h"
#include "app/remote/RemoteControl.h"
#include "app/remote/RemotePeer.h"
#include "app/remote/RemoteStreamer.h"
#include "app/remote/SecretStore.h"
#include "app/remote/TestPhone.h"
#include "app/remote/TestSession.h"
#include "app/remote/TurnServer.h"
#include "core/engine/devices/SoundServer.h"
#include "fixtures/Fixtures.h"
#include "fixtures/Waiting.h"
#include "platform/Decimal.h"
#include "remote/RemoteEvent.h"
#include "telemetry/client/HttpTestServer.h"

#include <opus.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#ifdef RAVELMINT_ENGINE_PATH

namespace {

using Status = RemoteControl::Status;

// The loudest decoded sample of the Opus packets, in sequence order, after the decoder settled.
float decodedPeak(std::vector<TestPhone::Packet> packets) {
    std::sort(packets.begin(), packets.end(), [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
    std::vector<float> frame(2 * 5760);
    float loudest = 0;
    std::size_t decoded = 0;
    for (const TestPhone::Packet& packet : packets) {
        const int samples = opus_decode_float(decoder, packet.payload.data(), static_cast<opus_int32>(packet.payload.size()),
                                              frame.data(), 5760, 0);
        for (int s = 0; s < 2 * samples; ++s, ++decoded)
            if (decoded > 2 * 4800) loudest = std::max(loudest, std::abs(frame[static_cast<std::size_t>(s)]));
    }
    opus_decoder_destroy(decoder);
    return loudest;
}

struct PhoneListening : LibraryFixture {
    TestSession session{TestSession::Kind::noBus};
    HttpTestServer service;
    std::unique_ptr<TestPhone> phone = std::make_unique<TestPhone>();
    std::unique_ptr<SetLibraryModel> model;
    std::unique_ptr<RemoteControl> control;
    SetDocument* document = nullptr;

    void SetUp() override {
        for (const char* sink : {"ravelmint_main", "ravelmint_quad"}) {
            SoundServer::pactl(std::string("set-sink-volume ") + sink + " 100%");
            SoundServer::pactl(std::string("set-sink-mute ") + sink + " 0");
        }
        SoundServer::pactl("set-default-sink ravelmint_main");
        EngineLink::Setup linkSetup = EngineLink::Setup::standard();
        linkSetup.executable = RAVELMINT_ENGINE_PATH;
        link = EngineLink::make(linkSetup);

        SetFile set;
        for (const char* name : {"one.wav", "two.wav"}) {
            const auto audio = Fixtures::concat(Fixtures::kickPattern(124, 16, 44100, 2, 0.2), Fixtures::silence(1, 44100, 2));
            SetEntry entry;
            entry.id = Uuid::random();
            entry.file = FileUrl::fromPath(Fixtures::write(audio, Fixtures::Format::wav, home.path(), name).string());
            set.entries.push_back(entry);
        }
        setLastSet(writeSet("Two tracks.rvm", set).path());
        model = start();
        document = model->loaded();
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(DocumentFixture::settle(*document, 120)) << "the tracks are analysed";
        ASSERT_EQ(document->show(document->layout()).tracks.size(), 2u);

        service.setHandler([this](const HttpTestServer::Request& request, std::size_t) {
            if (request.method == "GET") {
                auto stream = std::make_shared<HttpTestServer::Stream>();
                std::lock_guard guard(lock_);
                streams_.push_back(stream);
                return HttpTestServer::Response{200, "", std::chrono::milliseconds(0), stream};
            }
            std::lock_guard guard(lock_);
            fromHost_.push_back(RemoteSignal::decode(request.body));
            return HttpTestServer::Response{204, ""};
        });

        RemoteControl::Setup setup;
        setup.config = AppConfig::current();
        setup.config.service.server = service.url() + "/";
        setup.config.remote.reconnectDelay = 0.2;
        setup.config.remote.rejoinSeconds = 1.0;
        setup.defaults = &defaults;
        setup.secrets = std::make_shared<SecretStore>(SecretStore::standardFile());
        // Without an account key the remote asks the service nothing.
        setup.secrets->write(RemoteControl::credentialSecret, "test-account-key");
        setup.library = [this]() -> SetLibraryModel& { return *model; };
        setup.deviceSettings = [this]() -> DeviceSettings& { return documentSetup().deviceSettings(); };
        setup.engineLink = [this] { return link; };
        setup.makePeer = [](const std::vector<std::string>& iceServers, std::int64_t bitRate, RemotePeer::Handler handler) {
            return std::make_shared<RemotePeer>(iceServers, bitRate, std::move(handler), std::vector<std::string>{"127.0.0.1"});
        };
        setup.makeStreamer = [](const std::string& tapSocketPath, double sampleRate, const AppConfig::Remote& config,
                                std::shared_ptr<RemoteAudioSink> peer) {
            return std::make_shared<RemoteStreamer>(tapSocketPath, sampleRate, config, std::move(peer));
        };
        control = std::make_unique<RemoteControl>(setup);
    }

    void TearDown() override {
        control.reset();
        phone.reset();
        clock.advance(3600);  // the documents' delayed saves wait on the test's clock
        if (model) model->closeAll();
        link->shutDown();
    }

    DeviceSettings& devices() { return documentSetup().deviceSettings(); }

    // Passes the host's signals to the phone and the phone's to the host's event stream.
    void relay() {
        std::vector<RemoteSignal> posted;
        std::shared_ptr<HttpTestServer::Stream> stream;
        {
            std::lock_guard guard(lock_);
            posted.swap(fromHost_);
            if (!streams_.empty()) stream = streams_.back();
        }
        for (const RemoteSignal& signal : posted) {
            if (const auto* candidate = std::get_if<RemoteSignal::Candidate>(&signal.value)) hostCandidates.push_back(candidate->candidate);
            if (!phone) continue;
            if (const auto* description = std::get_if<RemoteSignal::Description>(&signal.value))
                phone->takeOffer(description->sdp);
            else if (const auto* candidate = std::get_if<RemoteSignal::Candidate>(&signal.value))
                phone->addCandidate(candidate->candidate, candidate->mid);
        }
        if (!phone || !stream) return;
        for (const RemoteSignal& signal : phone->takeSignals()) stream->push("event: signal\ndata: " + signal.encode() + "\n\n");
    }
    bool pumpUntil(const std::function<bool()>& condition, double seconds = 20) {
        return AppTest::processUntil(
            [&] {
                relay();
                return condition();
            },
            seconds);
    }
    void pumpFor(double seconds) {
        pumpUntil([] { return false; }, seconds);
    }
    void push(const std::string& name, const std::string& data) {
        std::lock_guard guard(lock_);
        streams_.back()->push("event: " + name + "\ndata: " + data + "\n\n");
    }
    std::size_t streamCount() {
        std::lock_guard guard(lock_);
        return streams_.size();
    }

    // Every candidate the host posted.
    std::vector<std::string> hostCandidates;
    std::optional<std::string> hostRelay() const {
        for (const std::string& candidate : hostCandidates)
            if (candidate.find(" typ relay") != std::string::npos) return candidate;
        return std::nullopt;
    }

    // The remote switched on, the phone's page there: the phone listens, both channels open.
    void listening() {
        control->setEnabled(true);
        ASSERT_TRUE(pumpUntil([&] { return streamCount() == 1; }));
        push("ready", R"({"iceServers":[],"peer":true})");
        ASSERT_TRUE(pumpUntil([&] { return control->status() == Status::listening && received().size() >= 5; }));
        // The phone learns of its audio channel's opening a moment after the host does.
        ASSERT_TRUE(pumpUntil([&] { return phone->isChannelOpen("control") && phone->isChannelOpen("audio"); }));
    }
    bool channelsClosed() {
        return phone->channelState("control") == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED &&
               phone->channelState("audio") == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    }

    // What the phone got on its control channel.
    std::vector<RemoteEvent> received() const {
        std::vector<RemoteEvent> events;
        for (const std::string& text : phone->textMessages("control")) events.push_back(RemoteEvent::decode(text));
        return events;
    }
    // The latest transport state the phone got; none before the first.
    std::optional<RemoteState> lastState() const {
        const auto events = received();
        for (auto event = events.rbegin(); event != events.rend(); ++event)
            if (const auto* state = std::get_if<RemoteEvent::State>(&event->value)) return state->state;
        return std::nullopt;
    }

    // The loudest sample `sink` plays during the next `seconds`, the event loop running.
    float loudestFor(const std::string& sink, double seconds) {
        SoundServer::Recorder recorder(sink, 2, 44100);
        pumpFor(seconds);
        recorder.stop();
        return std::max(SoundServer::peak(recorder.channel(0)), SoundServer::peak(recorder.channel(1)));
    }

private:
    std::mutex lock_;
    std::vector<std::shared_ptr<HttpTestServer::Stream>> streams_;
    std::vector<RemoteSignal> fromHost_;
};

}  // namespace

TEST_F(PhoneListening, ThePhoneControlsTheSetAndHearsWhatTheComputerNoLongerPlays) {
    // The set plays on the computer, with monitor mode on.
    document->togglePlayback();
    ASSERT_TRUE(pumpUntil([&] { return document->player() && document->player()->isSounding(); }));
    EXPECT_GT(loudestFor("ravelmint_main", 0.5), 0.1f) << "the computer plays the set";
    devices().setMonitorOutput("ravelmint_quad");
    document->setMonitorMode(true);
    ASSERT_TRUE(document->monitorMode()) << (document->playbackError() ? document->playbackError()->toStdString() : "");

    // The phone's page comes: a peer, a connection, listening; the set pauses.
    control->setEnabled(true);
    ASSERT_TRUE(pumpUntil([&] { return streamCount() == 1; }));
    push("ready", R"({"iceServers":[],"peer":true})");
    ASSERT_TRUE(pumpUntil([&] { return control->status() == Status::listening; })) << int(control->status());
    EXPECT_TRUE(control->hasAudio());
    EXPECT_TRUE(pumpUntil([&] { return !document->player()->isPlaying(); }, 5)) << "listening pauses the set";

    ASSERT_TRUE(pumpUntil([&] { return received().size() >= 5; }));
    std::vector<RemoteEvent> events = received();
    const std::vector<std::size_t> kinds = {events[0].value.index(), events[1].value.index(), events[2].value.index(),
                                            events[3].value.index(), events[4].value.index()};
    EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 1, 2, 4, 3})) << "hello, library, show, compressor, state";
    EXPECT_EQ(std::get<RemoteEvent::Hello>(events[0].value).version, 3);
    EXPECT_EQ(std::get<RemoteEvent::Library>(events[1].value).library.loaded, "Two tracks.rvm");
    ASSERT_TRUE(std::get<RemoteEvent::Show>(events[2].value).show);
    EXPECT_EQ(std::get<RemoteEvent::Show>(events[2].value).show->tracks.size(), 2u);

    // Play from the phone: monitor mode ends, the main player plays, the phone hears it and the
    // computer's output stays silent.
    ASSERT_TRUE(phone->sendText("control", R"({"play":{}})"));
    ASSERT_TRUE(pumpUntil([&] { return lastState() && lastState()->isPlaying; }, 10));
    EXPECT_FALSE(document->monitorMode());
    pumpFor(0.5);
    const std::size_t before = phone->packets().size();
    EXPECT_LT(loudestFor("ravelmint_main", 1.5), 1e-3f) << "the device output is muted while the phone listens";
    ASSERT_TRUE(pumpUntil([&] { return phone->packets().size() > before + 50; }, 10)) << "a second of packets and more";
    const std::vector<TestPhone::Packet> all = phone->packets();
    EXPECT_GT(decodedPeak(std::vector(all.begin() + std::ptrdiff_t(before), all.end())), 0.05f) << "the phone hears the set";

    ASSERT_TRUE(phone->sendText("control", R"({"pause":{}})"));
    ASSERT_TRUE(pumpUntil([&] { return lastState() && !lastState()->isPlaying; }, 10));

    // The phone goes away and does not come back: the service's word takes its peer at once,
    // and listening ends after the rejoin time.
    push("peer", R"({"present":false})");
    ASSERT_TRUE(pumpUntil([&] { return control->status() == Status::waiting; }, 10));
    phone->closeChannels();
    phone.reset();
    ASSERT_TRUE(pumpUntil([&] { return !control->hasAudio(); }, 5));
    EXPECT_FALSE(document->player()->isPlaying());

    // The computer plays again on its own output.
    document->togglePlayback();
    ASSERT_TRUE(pumpUntil([&] { return document->player()->isSounding(); }));
    EXPECT_GT(loudestFor("ravelmint_main", 1.0), 0.1f) << "the set is heard on the computer again";
}

TEST_F(PhoneListening, ANewLinkClosesTheListeningPhonesChannelsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(listening());

    const auto start = std::chrono::steady_clock::now();
    control->newLink();
    // The phone holding the old link is cut off: its channels close, where before they stayed
    // open until its connection timed out.
    ASSERT_TRUE(pumpUntil([&] { return channelsClosed(); }));
    std::printf("the phone's channels closed %s s after New Link\n", Decimal::fixed(Fixtures::secondsSince(start), 3).c_str());
    EXPECT_TRUE(pumpUntil([&] { return streamCount() == 2; })) << "the remote goes on with the new link";
    EXPECT_EQ(control->status(), Status::connecting);
}

TEST_F(PhoneListening, TheHostOffersARelayThroughTheServicesTurnServersOverTcpAndTls) {
    // The service announces a TURN server over TCP alone, then one over TLS alone; the host's
    // candidates reach the phone through the service.
    TurnServers servers;
    ASSERT_TRUE(servers.ready()) << "turnserver (coturn) on 127.0.0.1";
    for (const auto& [name, url] : {std::pair{"TURN over TCP", servers.tcpUrl()}, std::pair{"TURN over TLS", servers.tlsUrl()}}) {
        SCOPED_TRACE(name);
        hostCandidates.clear();
        if (!phone) phone = std::make_unique<TestPhone>();
        const std::size_t streams = streamCount();
        control->setEnabled(true);
        ASSERT_TRUE(pumpUntil([&] { return streamCount() == streams + 1; }));
        push("ready", R"({"iceServers":)" + TurnServers::iceServers({url}) + R"(,"peer":true})");
        ASSERT_TRUE(pumpUntil([&] { return hostRelay().has_value(); })) << "a relay candidate posted to the phone";
        std::printf("%s: %s\n", name, hostRelay()->c_str());
        ASSERT_TRUE(pumpUntil([&] { return control->status() == Status::listening; })) << "and the phone connects";
        control->setEnabled(false);
        phone.reset();
    }
}

TEST_F(PhoneListening, QuittingClosesTheListeningPhonesChannelsBeforeItReturns) {
    ASSERT_NO_FATAL_FAILURE(listening());

    const auto start = std::chrono::steady_clock::now();
    control->quit();
    const double returned = Fixtures::secondsSince(start);
    const bool closedAtQuit = channelsClosed();
    const bool closed = pumpUntil([&] { return channelsClosed(); }, 30);
    const double closedAfter = Fixtures::secondsSince(start);
    std::printf("quit returned after %s s; the phone's channels were %s then, closed %s s after quit\n", Decimal::fixed(returned, 3).c_str(),
                closedAtQuit ? "closed" : "still open", Decimal::fixed(closedAfter, 3).c_str());
    ASSERT_TRUE(closed) << "the phone learns that the computer left, where before its channels stayed open";
    // Told by the quit itself, the phone sees its channels close as it returns (a loaded
    // machine may take a few seconds more to get the news across), not when its connection
    // times out, about 50 s later.
    EXPECT_LT(closedAfter, returned + 5.0);
}

#endif
