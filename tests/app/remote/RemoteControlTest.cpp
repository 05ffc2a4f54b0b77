// The remote control's switch, link token and life cycle: the signalling loop, peers, listening
// and the rejoin time.
#include "ControlFixture.h"

#include "app/support/EngineStarting.h"
#include "config/JsonCoding.h"
#include "fixtures/ProcessResources.h"
#include "platform/Decimal.h"
#include "platform/Files.h"
#include "platform/Processes.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Status = RemoteControl::Status;

// Every status the control takes from now on.
struct StatusLog {
    std::vector<Status> seen;
    QMetaObject::Connection connection;
    explicit StatusLog(RemoteControl& control) {
        connection = QObject::connect(&control, &RemoteControl::statusChanged, [this, &control] { seen.push_back(control.status()); });
    }
    ~StatusLog() { QObject::disconnect(connection); }
};

}  // namespace

TEST_F(ControlFixture, TheTokenIs43UrlSafeCharactersKeptInTheSecretStore) {
    startControl();
    control->setEnabled(true);
    ASSERT_TRUE(secretsKnown());
    const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    EXPECT_TRUE(form.match(control->token()).hasMatch()) << control->token().toStdString();
    EXPECT_EQ(secrets->read(RemoteControl::tokenSecret).value, control->token().toStdString());
    EXPECT_TRUE(form.match(RemoteControl::makeToken()).hasMatch());

    // A new link: kept first, then the link and the connection change.
    const QString before = control->token();
    ASSERT_TRUE(waitForStreams(1));
    control->newLink();
    ASSERT_TRUE(processUntil([&] { return control->token() != before; }));
    EXPECT_TRUE(form.match(control->token()).hasMatch()) << control->token().toStdString();
    EXPECT_EQ(secrets->read(RemoteControl::tokenSecret).value, control->token().toStdString());
    ASSERT_TRUE(waitForStreams(2));
    EXPECT_EQ(service.requests().back().headers.at("x-remote-token"), control->token().toStdString());
}

TEST_F(ControlFixture, AStoredTokenIsKeptAnEmptyOneReplacedAndAnOlderSettingMovesIntoTheStore) {
    library = start();
    struct Case {
        const char* name;
        std::optional<std::string> stored;   // in the secret store
        std::optional<QString> oldSetting;   // "remoteToken" of an older settings file
        std::optional<std::string> kept;     // none: a new token
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt},
        {"an empty token", "", std::nullopt, std::nullopt},
        {"a token", "abc", std::nullopt, "abc"},
        {"a token of any form", " odd/+= token ", std::nullopt, " odd/+= token "},
        {"an older setting", std::nullopt, QStringLiteral("from-settings"), "from-settings"},
        {"an empty older setting", std::nullopt, QString(), std::nullopt},
        {"the store wins over an older setting", "stored", QStringLiteral("from-settings"), "stored"},
        // A stored token that would put a line of its own into a request header, or end one, is
        // none: a new one is made.
        {"a token with a line break", "abc\r\nX-Injected: 1", std::nullopt, std::nullopt},
        {"a token with a NUL", std::string("abc\0def", 7), std::nullopt, std::nullopt},
        {"a token with a tab", "abc\tdef", std::nullopt, std::nullopt},
        {"a token with DEL", "abc\x7f", std::nullopt, std::nullopt},
        {"an older setting with a line break", std::nullopt, QStringLiteral("abc\ndef"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        secrets->remove(RemoteControl::tokenSecret);
        if (c.stored) secrets->write(RemoteControl::tokenSecret, *c.stored);
        if (c.oldSetting) defaults.set(QStringLiteral("remoteToken"), *c.oldSetting);
        control = std::make_unique<RemoteControl>(controlSetup());
        // Nothing is read until the remote starts.
        EXPECT_TRUE(control->token().isEmpty());
        EXPECT_EQ(defaults.contains(QStringLiteral("remoteToken")), c.oldSetting.has_value());
        control->setEnabled(true);
        ASSERT_TRUE(secretsKnown());
        if (c.kept) {
            EXPECT_EQ(control->token().toStdString(), *c.kept);
        } else {
            EXPECT_EQ(control->token().size(), 43);
        }
        EXPECT_EQ(secrets->read(RemoteControl::tokenSecret).value, control->token().toStdString());
        EXPECT_FALSE(defaults.contains(QStringLiteral("remoteToken")));
        control->setEnabled(false);
    }
}

TEST_F(ControlFixture, TheLinkHasOneSlashBeforeRcAndNoneAfterTheToken) {
    struct Case { std::string server; QString link; };
    const Case cases[] = {
        {"https://ravelmint.app/", QStringLiteral("https://ravelmint.app/rc/Tok_en-1")},
        {"https://ravelmint.app", QStringLiteral("https://ravelmint.app/rc/Tok_en-1")},
        {"https://example.org/base/", QStringLiteral("https://example.org/base/rc/Tok_en-1")},
        {"https://example.org/base", QStringLiteral("https://example.org/base/rc/Tok_en-1")},
    };
    library = start();
    for (const Case& c : cases) {
        RemoteControl::Setup setup = controlSetup();
        setup.config.service.server = c.server;
        control = std::make_unique<RemoteControl>(setup);
        control->setToken(QStringLiteral("Tok_en-1"));
        EXPECT_EQ(control->link().toString(), c.link) << c.server;
    }
}

TEST_F(ControlFixture, TheSecretsGoToTheServiceAndNeverIntoTheSettingsFile) {
    startControl();
    control->setCredential(QStringLiteral("account-key-7"));
    ASSERT_TRUE(processUntil([&] { return control->credential() == QStringLiteral("account-key-7"); }));
    EXPECT_EQ(streamCount(), 0u) << "switched off: keeping a key starts nothing";
    control->setEnabled(true);
    ASSERT_TRUE(waitForStreams(1));

    const HttpTestServer::Request request = service.requests().front();
    EXPECT_EQ(request.path, "/api/rc/host/events");
    EXPECT_EQ(request.headers.at("authorization"), "Bearer account-key-7");
    EXPECT_EQ(request.headers.at("x-remote-token"), control->token().toStdString());

    defaults.flush();
    const std::string settings = Files::readAll(defaults.fileName().toStdString());
    EXPECT_NE(settings.find("remoteEnabled"), std::string::npos) << settings;
    EXPECT_EQ(settings.find(control->token().toStdString()), std::string::npos) << settings;
    EXPECT_EQ(settings.find("account-key-7"), std::string::npos) << settings;
    struct stat info {};
    ASSERT_EQ(::stat(secrets->fallbackFile().c_str(), &info), 0) << "no keyring here: the fallback file";
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    control->setCredential(QString());
    ASSERT_TRUE(processUntil([&] { return control->credential().isEmpty(); }));
    EXPECT_EQ(secrets->read(RemoteControl::credentialSecret).value, std::nullopt);
    ASSERT_TRUE(statusBecomes(Status::keyNeeded)) << "a switched-on remote restarts with the changed key: none";
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(ControlFixture, WithoutAnAccountKeyNothingIsAskedUntilOneIsTyped) {
    secrets->remove(RemoteControl::credentialSecret);
    startControl();
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(Status::keyNeeded));
    EXPECT_TRUE(control->knowsSecrets());
    EXPECT_FALSE(control->link().isEmpty()) << "the link is there to hand out";
    // Activations and many reconnection delays later, still nothing was asked.
    for (int i = 0; i < 3; ++i) control->restartIfIdle();
    AppTest::processFor(10 * config().remote.reconnectDelay);
    EXPECT_EQ(control->status(), Status::keyNeeded);
    EXPECT_TRUE(service.requests().empty());

    control->setCredential(QStringLiteral("typed-key"));
    ASSERT_TRUE(waitForStreams(1));
    EXPECT_EQ(service.requests().front().headers.at("authorization"), "Bearer typed-key");
    push("ready", R"({"iceServers":[],"peer":false})");
    ASSERT_TRUE(statusBecomes(Status::waiting));

    control->setEnabled(false);
    control->setCredential(QString());
    ASSERT_TRUE(processUntil([&] { return control->credential().isEmpty(); }));
    control->setEnabled(true);
    EXPECT_EQ(control->status(), Status::keyNeeded);
}

TEST_F(ControlFixture, AStoredKeyWithAControlCharacterIsNoKey) {
    startControl();
    for (const std::string& key : {std::string("key\r\nX-Injected: 1"), std::string("key\0more", 8), std::string("key\x1b")}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(secrets->write(RemoteControl::credentialSecret, key), SecretStore::Answer::file);
        control = std::make_unique<RemoteControl>(controlSetup());
        const std::size_t before = service.requests().size();
        control->setEnabled(true);
        // As with no key at all: nothing is asked of the service, so the value never becomes
        // header text.
        ASSERT_TRUE(statusBecomes(Status::keyNeeded));
        EXPECT_TRUE(control->credential().isEmpty());
        EXPECT_EQ(service.requests().size(), before);
    }
}

TEST_F(ControlFixture, OnConnectingWaitingAfterReadyListeningOnConnected) {
    startControl();
    StatusLog log(*control);
    EXPECT_EQ(control->status(), Status::off);
    control->setEnabled(true);
    EXPECT_EQ(control->status(), Status::connecting);
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(defaults.boolean(QStringLiteral("remoteEnabled")), true);
    ASSERT_TRUE(waitForStreams(1));

    push("ready", R"({"iceServers":[{"urls":["stun:s.example:3478","turns:t.example"]}],"peer":false})");
    ASSERT_TRUE(statusBecomes(Status::waiting));
    EXPECT_TRUE(peers.empty()) << "no page, no peer";

    push("peer", R"({"present":true})");
    ASSERT_TRUE(processUntil([&] { return peers.size() == 1; }));
    EXPECT_EQ(peers[0]->iceServers, std::vector<std::string>{"stun:s.example:3478"});
    EXPECT_EQ(peers[0]->bitRate, 256000);

    peers[0]->raise(RemotePeer::Event::Connected{});
    ASSERT_TRUE(statusBecomes(Status::listening));
    EXPECT_TRUE(control->hasAudio());
    EXPECT_EQ(log.seen, (std::vector<Status>{Status::connecting, Status::waiting, Status::listening}));

    control->setEnabled(false);
    EXPECT_EQ(control->status(), Status::off);
    EXPECT_TRUE(peers[0]->closed);
    EXPECT_TRUE(streamers[0]->stopped);
    EXPECT_FALSE(control->hasAudio());
}

TEST_F(ControlFixture, LaunchAndActivationStartTheLoopOnlyWhenSwitchedOn) {
    startControl();
    control->restartIfIdle();
    AppTest::processFor(0.1);
    EXPECT_EQ(control->status(), Status::off);
    EXPECT_FALSE(control->holdsLoop());
    EXPECT_EQ(streamCount(), 0u);

    defaults.set(QStringLiteral("remoteEnabled"), true);
    control = std::make_unique<RemoteControl>(controlSetup());
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(control->status(), Status::off) << "nothing starts at creation";
    control->restartIfIdle();
    EXPECT_EQ(control->status(), Status::connecting);
    ASSERT_TRUE(waitForStreams(1));
    control->restartIfIdle();  // a loop runs: nothing
    AppTest::processFor(0.1);
    EXPECT_EQ(streamCount(), 1u);
}

TEST_F(ControlFixture, ReplacedEndsEverythingUntilSwitchedOffAndOn) {
    startControl();
    const auto player = play(*library->loaded());
    FakePeer& peer = connected();
    push("replaced", "{}");
    ASSERT_TRUE(statusBecomes(Status::replaced));
    EXPECT_TRUE(peer.closed);
    EXPECT_TRUE(streamers[0]->stopped);
    EXPECT_EQ(player->count<PlayerCommand::Pause>(), 2u) << "at the start and the end of listening";

    control->restartIfIdle();
    AppTest::processFor(0.2);
    EXPECT_EQ(streamCount(), 1u) << "no reconnection after being replaced";
    EXPECT_EQ(control->status(), Status::replaced);

    control->setEnabled(false);
    control->setEnabled(true);
    EXPECT_EQ(control->status(), Status::connecting);
    EXPECT_TRUE(waitForStreams(2));
}

TEST_F(ControlFixture, AStreamEndReconnectsAndLeavesListeningAlone) {
    startControl();
    control->setEnabled(true);
    ASSERT_TRUE(waitForStreams(1));
    push("ready", R"({"iceServers":[],"peer":false})");
    ASSERT_TRUE(statusBecomes(Status::waiting));
    endStream();
    ASSERT_TRUE(statusBecomes(Status::connecting));
    ASSERT_TRUE(waitForStreams(2));
    push("ready", R"({"iceServers":[],"peer":true})");
    ASSERT_TRUE(processUntil([&] { return peers.size() == 1; }));
    peers[0]->raise(RemotePeer::Event::Connected{});
    ASSERT_TRUE(statusBecomes(Status::listening));

    StatusLog log(*control);
    endStream();
    ASSERT_TRUE(waitForStreams(3));
    push("ready", R"({"iceServers":[],"peer":true})");
    AppTest::processFor(0.2);
    EXPECT_TRUE(log.seen.empty()) << "listening throughout";
    EXPECT_EQ(peers.size(), 1u) << "ready with a peer makes none";
    EXPECT_FALSE(peers[0]->closed) << "the page still there keeps its listening peer";
    EXPECT_EQ(streamers.size(), 1u);
}

TEST_F(ControlFixture, SignalsWithoutAPeerAndEventsOfAnOlderPeerAreIgnored) {
    startControl();
    control->setEnabled(true);
    ASSERT_TRUE(waitForStreams(1));
    push("signal", R"({"description":{"type":"answer","sdp":"v=0"}})");
    push("signal", R"({"candidate":{"candidate":"candidate:1","mid":"0"}})");
    push("ready", R"({"iceServers":[],"peer":true})");
    ASSERT_TRUE(processUntil([&] { return peers.size() == 1; }));
    EXPECT_TRUE(peers[0]->descriptions.empty());

    push("signal", R"({"restart":{}})");
    ASSERT_TRUE(processUntil([&] { return peers.size() == 2; }));
    FakePeer& older = *peers[0];
    FakePeer& newer = *peers[1];
    EXPECT_TRUE(older.closed);
    older.raise(RemotePeer::Event::Connected{});
    older.raise(RemotePeer::Event::Closed{});
    older.message(R"({"compressor":{"amount":0.9}})");
    AppTest::processFor(0.1);
    EXPECT_EQ(control->status(), Status::waiting);
    EXPECT_EQ(peers.size(), 2u) << "a late closed of the old peer makes no new one";
    EXPECT_NE(deviceSettings().compressorAmount(), 90);

    push("signal", R"({"description":{"type":"answer","sdp":"v=0"}})");
    push("signal", R"({"candidate":{"candidate":"candidate:1","mid":"0"}})");
    ASSERT_TRUE(processUntil([&] { return newer.candidates.size() == 1; }));
    EXPECT_EQ(newer.descriptions, (std::vector<std::pair<std::string, std::string>>{{"answer", "v=0"}}));
    EXPECT_EQ(newer.candidates, (std::vector<std::pair<std::string, std::string>>{{"candidate:1", "0"}}));
    newer.raise(RemotePeer::Event::Connected{});
    EXPECT_TRUE(statusBecomes(Status::listening));
}

TEST_F(ControlFixture, TheHostsSignalsArePostedInOrder) {
    startControl();
    FakePeer& peer = offered();
    peer.raise(RemotePeer::Event{RemotePeer::Event::Signal{{RemoteSignal::Description{"offer", "v=0\r\n"}}}});
    for (int i = 0; i < 3; ++i)
        peer.raise(RemotePeer::Event{RemotePeer::Event::Signal{{RemoteSignal::Candidate{"candidate:" + std::to_string(i), "0"}}}});
    ASSERT_TRUE(service.waitForRequests(5, std::chrono::seconds(int(eventSeconds))));
    EXPECT_EQ(posted(), (std::vector<std::string>{
                            R"({"description":{"type":"offer","sdp":"v=0\r\n"}})",
                            R"({"candidate":{"candidate":"candidate:0","mid":"0"}})",
                            R"({"candidate":{"candidate":"candidate:1","mid":"0"}})",
                            R"({"candidate":{"candidate":"candidate:2","mid":"0"}})",
                        }));
}

TEST_F(ControlFixture, AFirstConnectPausesTheSetAndAPeerBackInTimeTakesOverTheStreamer) {
    startControl();
    const auto player = play(*library->loaded());
    FakePeer& first = connected();
    EXPECT_EQ(player->count<PlayerCommand::Pause>(), 1u);
    ASSERT_EQ(streamers.size(), 1u);
    FakeStreamer& streamer = *streamers[0];
    EXPECT_EQ(streamer.carried.front().get(), &first);

    // The connection drops while the page is still there: a fresh peer at once.
    first.raise(RemotePeer::Event::Closed{});
    ASSERT_TRUE(statusBecomes(Status::waiting));
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_TRUE(first.closed);
    EXPECT_EQ(streamer.carried.back(), nullptr);
    peers[1]->raise(RemotePeer::Event::Connected{});
    ASSERT_TRUE(statusBecomes(Status::listening));
    EXPECT_EQ(streamer.carried.back().get(), peers[1].get());
    EXPECT_EQ(streamers.size(), 1u);
    EXPECT_FALSE(streamer.stopped);
    EXPECT_EQ(player->count<PlayerCommand::Pause>(), 1u) << "playback goes on";

    // The rejoin timer was cancelled: listening goes on past its time.
    AppTest::processFor(0.5);
    EXPECT_EQ(control->status(), Status::listening);
    EXPECT_FALSE(streamer.stopped);
}

TEST_F(ControlFixture, WhenThePhoneDoesNotComeBackListeningEndsAndTheSetIsPaused) {
    startControl();
    const auto player = play(*library->loaded());
    FakePeer& peer = connected();
    // The service's word that the page went ends the listening peer at once.
    push("peer", R"({"present":false})");
    ASSERT_TRUE(processUntil([&] { return peer.closed; }));
    EXPECT_EQ(control->status(), Status::waiting);
    peer.raise(RemotePeer::Event::Closed{});
    AppTest::processFor(0.05);
    EXPECT_EQ(peers.size(), 1u) << "the page is gone: no new peer";
    EXPECT_TRUE(control->hasAudio()) << "the streamer waits for the rejoin time";
    ASSERT_TRUE(processUntil([&] { return streamers[0]->stopped; }));
    EXPECT_EQ(control->status(), Status::waiting);
    EXPECT_FALSE(control->hasAudio());
    EXPECT_EQ(player->count<PlayerCommand::Pause>(), 2u);

    // A later connection starts a new listening period, pausing again.
    push("peer", R"({"present":true})");
    ASSERT_TRUE(processUntil([&] { return peers.size() == 2; }));
    peers[1]->raise(RemotePeer::Event::Connected{});
    ASSERT_TRUE(statusBecomes(Status::listening));
    EXPECT_EQ(streamers.size(), 2u);
    EXPECT_EQ(player->count<PlayerCommand::Pause>(), 3u);
}

// Whatever order the page's channels and its event stream close in, the page takes its peers
// with it; a page that comes back after the service saw it go is offered a fresh peer at once,
// also while the peer of a phone that vanished without a word still counts as connected.
TEST_F(ControlFixture, APageThatGoesTakesItsPeersAndAPageBackIsOfferedOneAtOnce) {
    startControl();
    const auto player = play(*library->loaded());
    FakePeer& first = connected();
    // The channels close first: a fresh peer for the page the service still reports. Then the
    // page's stream ends: that peer goes too, and the streamer waits for the rejoin time.
    first.raise(RemotePeer::Event::Closed{});
    ASSERT_TRUE(processUntil([&] { return peers.size() == 2; }));
    push("peer", R"({"present":false})");
    ASSERT_TRUE(processUntil([&] { return peers[1]->closed; }));
    EXPECT_EQ(control->status(), Status::waiting);
    EXPECT_TRUE(control->hasAudio()) << "the streamer waits for the rejoin time";
    // Back in time, the page's new peer takes the streamer over.
    push("peer", R"({"present":true})");
    ASSERT_TRUE(processUntil([&] { return peers.size() == 3; }));
    peers[2]->raise(RemotePeer::Event::Connected{});
    ASSERT_TRUE(statusBecomes(Status::listening));

    // The phone vanishes: its peer still counts as connected. The service sees the page go and
    // come back: the page is offered a fresh peer at once, and playback goes on with it.
    push("peer", R"({"present":false})");
    push("peer", R"({"present":true})");
    ASSERT_TRUE(processUntil([&] { return peers.size() == 4; }));
    EXPECT_TRUE(peers[2]->closed);
    EXPECT_EQ(control->status(), Status::waiting);
    peers[3]->raise(RemotePeer::Event::Connected{});
    ASSERT_TRUE(statusBecomes(Status::listening));
    // So is a page the service reports present when the host reconnects, after it went.
    push("peer", R"({"present":false})");
    endStream();
    ASSERT_TRUE(waitForStreams(2));
    push("ready", R"({"iceServers":[],"peer":true})");
    ASSERT_TRUE(processUntil([&] { return peers.size() == 5; }));
    EXPECT_TRUE(peers[3]->closed);
    peers[4]->raise(RemotePeer::Event::Connected{});
    ASSERT_TRUE(statusBecomes(Status::listening));
    EXPECT_EQ(streamers.size(), 1u);
    EXPECT_FALSE(streamers[0]->stopped);
    EXPECT_EQ(player->count<PlayerCommand::Pause>(), 1u) << "playback went on throughout";
}

// The service drops the host's event stream and the page leaves while the host reconnects: the
// new stream's ready says the page is not there. Whether the page's channels closed meanwhile
// (the host then offered the page a fresh peer, taking it for present) or its phone vanished
// without a word, no peer is left once the host knows, a listening phone's own peer among them
// (whose failing connection would have taken some 50 s); a listening phone's streamer waits
// for the rejoin time.
TEST_F(ControlFixture, APageThatLeavesWhileTheHostReconnectsTakesItsPeersWhateverTheOrder) {
    struct Case {
        const char* name;
        bool listening;       // the phone listened when the stream dropped
        bool channelsClose;   // before the new stream's ready; else the phone vanished
    };
    for (const Case each : {Case{"waiting, its channels closed", false, true}, Case{"listening, its channels closed", true, true},
                            Case{"waiting, its phone vanished", false, false}, Case{"listening, its phone vanished", true, false}}) {
        SCOPED_TRACE(each.name);
        startControl();
        const std::size_t first = peers.size();
        if (each.listening)
            connected();
        else
            offered();
        ASSERT_EQ(peers.size(), first + 1);
        const std::size_t streams = streamCount();
        endStream();
        if (each.channelsClose) {
            peers[first]->raise(RemotePeer::Event::Closed{});
            ASSERT_TRUE(processUntil([&] { return peers.size() == first + 2; })) << "a fresh peer for a page taken for present";
        }
        ASSERT_TRUE(waitForStreams(streams + 1));
        push("ready", R"({"iceServers":[],"peer":false})");
        EXPECT_TRUE(processUntil([&] {
            return std::all_of(peers.begin() + std::ptrdiff_t(first), peers.end(), [](const auto& peer) { return peer->closed; });
        })) << "no peer is left";
        EXPECT_EQ(control->status(), Status::waiting);
        if (each.listening) {
            EXPECT_TRUE(processUntil([&] { return streamers.back()->stopped; })) << "the rejoin time ended listening";
        }
        AppTest::processFor(0.2);
        EXPECT_EQ(peers.size(), first + (each.channelsClose ? 2 : 1)) << "no further peer";
    }
}

// The page goes while its phone listens, or while a fresh peer made for it (its channels
// closed first, the service still reporting it) waits for its answer or has just connected on
// an answer the page gave in its last moments: the service's word takes that peer at once (a
// vanished phone's would otherwise count as connected until its checks fail, some 50 s later),
// no other is made for nobody, and the phone's streamer waits the rejoin time for its return.
TEST_F(ControlFixture, APageReportedGoneTakesItsPeerAtOnceWhileThePhoneListensOrAReOfferIsPending) {
    enum class When { listening, reOfferPending, reOfferAnswered };
    struct Case {
        const char* name;
        When when;
    };
    for (const Case each : {Case{"while the phone listens", When::listening}, Case{"while a re-offer is pending", When::reOfferPending},
                            Case{"once the re-offer is answered", When::reOfferAnswered}}) {
        SCOPED_TRACE(each.name);
        startControl();
        const std::size_t first = peers.size();
        connected();
        if (each.when != When::listening) {
            peers[first]->raise(RemotePeer::Event::Closed{});
            ASSERT_TRUE(processUntil([&] { return peers.size() == first + 2; })) << "a fresh peer for the page still reported";
            if (each.when == When::reOfferAnswered) {
                peers.back()->raise(RemotePeer::Event::Connected{});
                ASSERT_TRUE(statusBecomes(Status::listening));
            }
        }
        const std::size_t made = peers.size();
        push("peer", R"({"present":false})");
        EXPECT_TRUE(processUntil([&] { return peers.back()->closed; })) << "the page's peer went at the service's word";
        EXPECT_EQ(control->status(), Status::waiting);
        EXPECT_TRUE(control->hasAudio()) << "the streamer waits the rejoin time";
        EXPECT_TRUE(processUntil([&] { return streamers.back()->stopped; })) << "then listening ends";
        // The peer's own closing, when it comes, brings no other.
        peers.back()->raise(RemotePeer::Event::Closed{});
        AppTest::processFor(0.1);
        EXPECT_EQ(peers.size(), made) << "no peer for a page that is not there";
    }
}

// The service goes out (it answers 503, or hangs up without an answer) and the page leaves
// meanwhile, its channels closing first: the host takes the page for present and offers it a
// fresh peer, whose offer cannot be delivered; that peer goes at once, and no other is made
// while the service is out, however often the host reconnects. A listening phone's peer stays
// whatever becomes of its late signals. Once the service is back, its word decides: a page
// that is there is offered a peer at once.
TEST_F(ControlFixture, APeerWhoseOfferCannotBeDeliveredGoesAtOnceAndAnOutageMakesNoOther) {
    struct Case {
        const char* name;
        HttpTestServer::Response outage;
        bool pageThereAfter;
    };
    HttpTestServer::Response hangUp;
    hangUp.hangUp = true;
    const auto signal = [](RemoteSignal value) { return RemotePeer::Event{RemotePeer::Event::Signal{std::move(value)}}; };
    const RemoteSignal offer{RemoteSignal::Description{"offer", "v=0\r\n"}};
    const RemoteSignal candidate{RemoteSignal::Candidate{"candidate:1 1 UDP 1 127.0.0.1 9 typ host", "0"}};
    for (const Case& each : {Case{"503", HttpTestServer::Response{503, R"({"error":"unavailable"})"}, false},
                             Case{"no answer", hangUp, true}}) {
        SCOPED_TRACE(each.name);
        serviceOut(std::nullopt);
        startControl();
        const std::size_t first = peers.size();
        FakePeer& listening = connected();
        serviceOut(each.outage);
        const std::size_t streams = streamCount();
        endStream();
        // A late candidate of the listening phone's peer cannot be posted: the phone has what
        // it needs, and keeps listening.
        listening.raise(signal(candidate));
        AppTest::processFor(0.3);
        EXPECT_FALSE(listening.closed);
        EXPECT_EQ(control->status(), Status::listening);

        // The page leaves, its channels first: a fresh peer whose offer cannot be delivered.
        listening.raise(RemotePeer::Event::Closed{});
        ASSERT_TRUE(processUntil([&] { return peers.size() == first + 2; }));
        FakePeer& reOffered = *peers.back();
        reOffered.raise(signal(offer));
        reOffered.raise(signal(candidate));
        EXPECT_TRUE(processUntil([&] { return reOffered.closed; })) << "the undelivered peer went at once";
        EXPECT_NE(control->status(), Status::listening);
        // The host keeps reconnecting (every 0.05 s here) and makes no peer while it fails.
        AppTest::processFor(0.5);
        EXPECT_EQ(peers.size(), first + 2) << "no peer while the service is out";
        EXPECT_EQ(streamCount(), streams) << "the outage opened no stream";

        serviceOut(std::nullopt);
        ASSERT_TRUE(waitForStreams(streams + 1));
        push("ready", std::string(R"({"iceServers":[],"peer":)") + (each.pageThereAfter ? "true" : "false") + "}");
        if (each.pageThereAfter) {
            EXPECT_TRUE(processUntil([&] { return peers.size() == first + 3; })) << "the page back is offered a peer";
        } else {
            AppTest::processFor(0.2);
            EXPECT_EQ(peers.size(), first + 2);
        }
        EXPECT_TRUE(processUntil([&] { return streamers.back()->stopped; })) << "the rejoin time ended listening";
    }
    serviceOut(std::nullopt);
}

TEST_F(ControlFixture, SwitchingOnAgainRestartsEverything) {
    startControl();
    FakePeer& peer = connected();
    control->setEnabled(true);
    EXPECT_EQ(control->status(), Status::connecting);
    EXPECT_TRUE(peer.closed);
    EXPECT_TRUE(streamers[0]->stopped);
    EXPECT_TRUE(waitForStreams(2));
}

TEST_F(ControlFixture, WithoutAStreamerThePhoneListensWithoutAudioAndCommandsFlow) {
    streamerFails = true;
    startControl();
    FakePeer& peer = connected();
    EXPECT_EQ(control->status(), Status::listening);
    EXPECT_FALSE(control->hasAudio());
    const std::size_t before = peer.sent.size();
    command(peer, R"({"heard":{"packet":3}})");
    ASSERT_EQ(peer.sent.size(), before + 1);
    EXPECT_EQ(kindOf(RemoteEvent::decode(peer.sent.back())), "state");
}

TEST_F(ControlFixture, ALockedKeyringNeverReplacesTheTokenAndTheRemoteStartsOnceItOpens) {
    std::filesystem::remove(secrets->fallbackFile());  // the secrets are the keyring's alone here
    TestSession keyring(TestSession::Kind::keyring);
    ASSERT_TRUE(keyring.ready()) << "gnome-keyring-daemon did not answer";
    ASSERT_EQ(secrets->write(RemoteControl::tokenSecret, "the-phones-link"), SecretStore::Answer::keyring);
    ASSERT_EQ(secrets->write(RemoteControl::credentialSecret, "account-key-3"), SecretStore::Answer::keyring);
    ASSERT_TRUE(keyring.lock());

    // Launch and activation with the remote off touch no secret.
    startControl();
    control->restartIfIdle();
    AppTest::processFor(0.2);
    EXPECT_FALSE(control->knowsSecrets());
    EXPECT_EQ(control->status(), Status::off);

    // Switched on, it says the keyring is locked and runs nothing; no token is made.
    StatusLog log(*control);
    control->setEnabled(true);
    EXPECT_EQ(control->status(), Status::connecting) << "the keyring is asked on the worker, not here";
    ASSERT_TRUE(statusBecomes(Status::locked));
    EXPECT_TRUE(control->token().isEmpty());
    EXPECT_TRUE(control->link().isEmpty());
    control->restartIfIdle();
    ASSERT_TRUE(statusBecomes(Status::locked));
    EXPECT_EQ(streamCount(), 0u);
    EXPECT_EQ(Files::readAll(secrets->fallbackFile()).find("the-phones-link"), std::string::npos)
        << "nothing goes to the file in the keyring's place";

    // Unlocked (here with the keyring's own tools, as by the desktop's prompt), the remote
    // starts with the stored token and key.
    ASSERT_TRUE(keyring.unlock());
    ASSERT_TRUE(waitForStreams(1));
    EXPECT_EQ(control->token(), QStringLiteral("the-phones-link"));
    const HttpTestServer::Request request = service.requests().front();
    EXPECT_EQ(request.headers.at("x-remote-token"), "the-phones-link");
    EXPECT_EQ(request.headers.at("authorization"), "Bearer account-key-3");
    EXPECT_EQ(secrets->read(RemoteControl::tokenSecret).value, "the-phones-link");
    push("ready", R"({"iceServers":[],"peer":false})");
    ASSERT_TRUE(statusBecomes(Status::waiting));
    EXPECT_EQ(log.seen, (std::vector<Status>{Status::connecting, Status::locked, Status::connecting, Status::waiting}))
        << "while locked the status stays, also when activation reads the keyring again";
}

TEST_F(ControlFixture, ANewLinkConfirmedWhileTheKeyringIsLockedIsMadeOnceItOpens) {
    TestSession keyring(TestSession::Kind::keyring);
    ASSERT_TRUE(keyring.ready()) << "gnome-keyring-daemon did not answer";
    startControl();
    control->setCredential(QStringLiteral("first-key"));
    control->setEnabled(true);
    ASSERT_TRUE(waitForStreams(1));
    const QString token = control->token();
    ASSERT_TRUE(keyring.lock());

    control->newLink();
    ASSERT_TRUE(statusBecomes(Status::locked));
    EXPECT_TRUE(control->newLinkPending());
    EXPECT_EQ(control->token(), token) << "the old link stays while the new one cannot be kept";
    EXPECT_EQ(streamCount(), 1u);
    ASSERT_TRUE(keyring.unlock());
    ASSERT_TRUE(processUntil([&] { return control->token() != token; })) << "made once the keyring opens";
    EXPECT_FALSE(control->newLinkPending());
    EXPECT_EQ(control->token().size(), 43);
    EXPECT_EQ(secrets->read(RemoteControl::tokenSecret).value, control->token().toStdString());
    EXPECT_EQ(secrets->read(RemoteControl::credentialSecret).value, "first-key");
    ASSERT_TRUE(waitForStreams(2));
    EXPECT_EQ(service.requests().back().headers.at("x-remote-token"), control->token().toStdString())
        << "the remote goes on with the new link only";
    AppTest::processFor(0.2);
    EXPECT_EQ(streamCount(), 2u);
}

TEST_F(ControlFixture, TheLinkStaysAcrossSessionsWithAndWithoutTheKeyring) {
    // One token, whichever store holds it: a session that cannot reach the keyring holding it
    // makes none of its own, and one that can uses the file's when the file holds it.
    struct Case {
        const char* name;
        std::vector<bool> keyringOnLaunch;  // one launch each
    };
    const Case cases[] = {
        {"made in the keyring", {true, false, true}},
        {"made in the file", {false, true, false}},
    };
    library = start();
    startEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        secrets->remove(RemoteControl::tokenSecret);
        std::filesystem::remove(secrets->fallbackFile());
        // The login keyring lives in the temporary home: each launch with the keyring finds
        // the keyring of the last.
        std::filesystem::remove_all(home.path() / ".local" / "share" / "keyrings");
        std::optional<QString> first;
        for (const bool withKeyring : c.keyringOnLaunch) {
            TestSession launch(withKeyring ? TestSession::Kind::keyring : TestSession::Kind::busWithoutKeyring);
            ASSERT_TRUE(launch.ready());
            control = std::make_unique<RemoteControl>(controlSetup());
            control->setEnabled(true);
            if (first && !withKeyring && c.keyringOnLaunch.front()) {
                // The keyring holds the link and is not there: nothing runs, nothing is made.
                ASSERT_TRUE(statusBecomes(Status::noKeyring));
                EXPECT_EQ(control->keyringKeeps(), RemoteControl::Secret::link);
                EXPECT_TRUE(control->token().isEmpty());
                EXPECT_EQ(Files::readAll(secrets->fallbackFile()).find(first->toStdString()), std::string::npos);
            } else {
                ASSERT_TRUE(secretsKnown());
                if (!first) first = control->token();
                EXPECT_EQ(control->token(), *first) << (withKeyring ? "with the keyring" : "without it");
            }
            control.reset();
        }
    }
}

TEST_F(ControlFixture, AKeyringThatDoesNotAnswerIsAskedAgainOnRequest) {
    std::optional<TestSession> silent(std::in_place, TestSession::Kind::silentKeyring);
    ASSERT_TRUE(silent->ready());
    secrets = std::make_shared<SecretStore>(SecretStore::standardFile(), SecretStore::Limits{0.5, 0.5});
    startControl();
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(Status::unanswered));
    control->newLink();
    ASSERT_TRUE(processUntil([&] { return control->newLinkPending(); }));
    EXPECT_EQ(control->status(), Status::unanswered);

    // Asked again while it still does not answer: connecting, then the same answer.
    StatusLog log(*control);
    control->retrySecrets();
    ASSERT_TRUE(statusBecomes(Status::unanswered));
    EXPECT_EQ(log.seen, (std::vector<Status>{Status::connecting, Status::unanswered}));

    // The keyring answers now (here: there is none, and nothing was kept anywhere).
    silent.reset();
    TestSession without(TestSession::Kind::busWithoutKeyring);
    control->retrySecrets();
    ASSERT_TRUE(waitForStreams(1));
    EXPECT_TRUE(control->knowsSecrets());
    EXPECT_FALSE(control->newLinkPending());
    EXPECT_EQ(control->token().size(), 43);
    EXPECT_EQ(secrets->read(RemoteControl::tokenSecret).value, control->token().toStdString());
}

TEST_F(ControlFixture, QuittingWhileTheUnlockPromptIsOpenLeavesTheKeyringRunning) {
    TestSession keyring(TestSession::Kind::keyring);
    ASSERT_TRUE(keyring.ready()) << "gnome-keyring-daemon did not answer";
    ASSERT_TRUE(keyring.holdPrompts());
    ASSERT_EQ(secrets->write(RemoteControl::tokenSecret, "the-phones-link"), SecretStore::Answer::keyring);
    ASSERT_TRUE(keyring.lock());
    startControl();
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(Status::locked));
    control->unlockKeyring();
    ASSERT_TRUE(processUntil([&] { return keyring.promptsShown() > 0; })) << "the prompt shows";

    const auto start = std::chrono::steady_clock::now();
    control->quit();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("quitting with the unlock prompt open took %s s\n", Decimal::fixed(took, 3).c_str());
    EXPECT_LT(took, 10.0) << "quitting stops waiting for the prompt, whose limit is 120 s";
    control.reset();
    EXPECT_EQ(secrets->read(RemoteControl::tokenSecret).answer, SecretStore::Answer::locked) << "the keyring still answers";
    EXPECT_TRUE(keyring.keyringRuns());
}

TEST_F(ControlFixture, APasswordTypedAfterTheUnlockStoppedWaitingIsNoticedWithinSeconds) {
    // The unlock waits half a second here (120 s in the application); the user types the
    // password two seconds after the prompt shows. gnome-keyring 42 then tells no one of the
    // unlock: the remote notices it by looking at the keyring's lock every few seconds, or
    // when the window becomes active.
    struct Case {
        const char* name;
        double pollSeconds;
        bool activates;
    };
    const Case cases[] = {
        {"a look every few seconds", 3, false},
        {"the window becoming active", 3600, true},
    };
    library = start();
    startEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(secrets->fallbackFile());  // the secrets are the keyring's alone here
        std::filesystem::remove_all(home.path() / ".local" / "share" / "keyrings");
        TestSession keyring(TestSession::Kind::keyring);
        ASSERT_TRUE(keyring.ready()) << "gnome-keyring-daemon did not answer";
        ASSERT_TRUE(keyring.answerPrompts(2.0));
        secrets = std::make_shared<SecretStore>(SecretStore::standardFile(), SecretStore::Limits{TestSession::waitSeconds, 0.5});
        ASSERT_EQ(secrets->write(RemoteControl::tokenSecret, "the-phones-link"), SecretStore::Answer::keyring);
        ASSERT_EQ(secrets->write(RemoteControl::credentialSecret, accountKey), SecretStore::Answer::keyring);
        ASSERT_TRUE(keyring.lock());
        RemoteControl::Setup setup = controlSetup();
        setup.keyringPollSeconds = c.pollSeconds;
        control = std::make_unique<RemoteControl>(setup);
        const std::size_t streams = streamCount();
        control->setEnabled(true);
        ASSERT_TRUE(statusBecomes(Status::locked));

        control->unlockKeyring();
        ASSERT_TRUE(processUntil([&] { return keyring.promptsAnswered() > 0; })) << "the password is typed";
        const auto typed = std::chrono::steady_clock::now();
        if (c.activates) {
            AppTest::processFor(0.5);
            EXPECT_EQ(control->status(), Status::locked) << "nothing told of the unlock";
            control->restartIfIdle();
        }
        ASSERT_TRUE(waitForStreams(streams + 1))
            << "the remote starts once the keyring is open (the keyring says it is "
            << (secrets->locked() == false ? "open" : "still locked or does not answer") << ", the remote's status is "
            << int(control->status()) << ")";
        std::printf("%s: the remote connected %s s after the password was typed\n", c.name,
                    Decimal::fixed(std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count(), 2).c_str());
        EXPECT_EQ(control->token(), QStringLiteral("the-phones-link"));
        EXPECT_EQ(service.requests().back().headers.at("x-remote-token"), "the-phones-link");
        EXPECT_TRUE(keyring.keyringRuns());
        control.reset();
    }
}

TEST_F(ControlFixture, ALinkThatCannotBeKeptIsNeverHandedOutAndStaysTheSameOnceKept) {
    // No keyring, and the fallback file's folder is open to others: nothing can be kept there.
    // A link made anyway would change at every start and break the phone's; none is made
    // until one can be kept, and an older settings file's link waits for that too.
    struct Case {
        const char* name;
        std::optional<QString> oldSetting;  // "remoteToken" of an older settings file
    };
    const Case cases[] = {
        {"a new link", std::nullopt},
        {"an older settings file's link", QStringLiteral("from-settings")},
    };
    const std::filesystem::path folder = secrets->fallbackFile().parent_path();
    library = start();
    startEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No account key either: one kept in a folder open to others would not be used.
        secrets->remove(RemoteControl::tokenSecret);
        secrets->remove(RemoteControl::credentialSecret);
        if (c.oldSetting) defaults.set(QStringLiteral("remoteToken"), *c.oldSetting);
        std::filesystem::permissions(folder, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
        const std::size_t streams = streamCount();
        for (int launch = 0; launch < 2; ++launch) {
            control = std::make_unique<RemoteControl>(controlSetup());
            control->setEnabled(true);
            ASSERT_TRUE(statusBecomes(Status::notKept));
            ASSERT_TRUE(control->linkFailure());
            EXPECT_EQ(control->linkFailure()->failureCase, SecretStore::Failure::Case::folderNotPrivate);
            EXPECT_EQ(control->linkFailure()->path, folder);
            EXPECT_TRUE(control->token().isEmpty());
            EXPECT_TRUE(control->link().isEmpty());
            EXPECT_TRUE(control->knowsSecrets());
            EXPECT_EQ(secrets->read(RemoteControl::tokenSecret).answer, SecretStore::Answer::absent);
            EXPECT_EQ(defaults.contains(QStringLiteral("remoteToken")), c.oldSetting.has_value()) << "an older link is not lost";
            // Activation asks again, and gets the same answer.
            StatusLog log(*control);
            int answers = 0;
            const QMetaObject::Connection counting =
                QObject::connect(control.get(), &RemoteControl::secretFailureChanged, [&] { ++answers; });
            control->restartIfIdle();
            ASSERT_TRUE(processUntil([&] { return answers > 0; }));
            QObject::disconnect(counting);
            EXPECT_EQ(control->status(), Status::notKept);
            EXPECT_TRUE(control->token().isEmpty());
            EXPECT_TRUE(log.seen.empty()) << "the status stays meanwhile";
            AppTest::processFor(0.2);
            EXPECT_EQ(streamCount(), streams) << "nothing is asked of the service";
        }

        // The folder is the user's alone again, a key is kept: asked once more, the link is
        // kept and used, and the next launch has the same one.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        secrets->write(RemoteControl::credentialSecret, accountKey);
        control->retrySecrets();
        ASSERT_TRUE(waitForStreams(streams + 1));
        EXPECT_FALSE(control->linkFailure());
        const QString token = control->token();
        if (c.oldSetting)
            EXPECT_EQ(token, *c.oldSetting);
        else
            EXPECT_EQ(token.size(), 43);
        EXPECT_EQ(secrets->read(RemoteControl::tokenSecret).value, token.toStdString());
        EXPECT_FALSE(defaults.contains(QStringLiteral("remoteToken")));
        control = std::make_unique<RemoteControl>(controlSetup());
        control->setEnabled(true);
        ASSERT_TRUE(secretsKnown());
        EXPECT_EQ(control->token(), token);
        // It connects with it; the next case counts the service's streams from here on, so
        // this one must have arrived.
        ASSERT_TRUE(waitForStreams(streams + 2));
        control.reset();
    }
}

TEST_F(ControlFixture, AChangeTheFallbackFileCannotTakeIsReportedAndWhatWasKeptStays) {
    startControl();
    control->setEnabled(true);
    ASSERT_TRUE(waitForStreams(1));
    const QString token = control->token();
    const std::filesystem::path folder = secrets->fallbackFile().parent_path();
    std::filesystem::permissions(folder, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    using What = RemoteControl::SecretFailure::What;
    const auto failed = [&](What what) {
        return processUntil([&] { return control->secretFailure() && control->secretFailure()->what == what; });
    };
    // What the fallback file keeps under `name`, as written there.
    const auto kept = [&](const char* name) { return JsonCoding::parse(Files::readAll(secrets->fallbackFile())).value(name, std::string()); };

    control->newLink();
    ASSERT_TRUE(failed(What::newLink));
    EXPECT_EQ(control->secretFailure()->why.failureCase, SecretStore::Failure::Case::folderNotPrivate);
    EXPECT_EQ(control->secretFailure()->why.path, folder);
    EXPECT_EQ(control->token(), token) << "the phone's link stays";
    EXPECT_EQ(kept(RemoteControl::tokenSecret), token.toStdString());
    AppTest::processFor(0.2);
    EXPECT_EQ(streamCount(), 1u) << "the connection goes on";

    control->setCredential(QStringLiteral("typed-key"));
    ASSERT_TRUE(failed(What::keyKept));
    EXPECT_EQ(control->credential(), QString::fromLatin1(accountKey));
    control->setCredential(QString());
    ASSERT_TRUE(failed(What::keyRemoved));
    EXPECT_EQ(control->credential(), QString::fromLatin1(accountKey));
    EXPECT_EQ(kept(RemoteControl::credentialSecret), accountKey);
    EXPECT_EQ(streamCount(), 1u);

    // The next launch does not use what the open folder keeps, and says so; once the folder
    // is the user's alone it has what was kept, and the next change is made and the report
    // goes.
    control = std::make_unique<RemoteControl>(controlSetup());
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(Status::notPrivate));
    EXPECT_TRUE(control->token().isEmpty());
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    control->retrySecrets();
    ASSERT_TRUE(secretsKnown());
    EXPECT_EQ(control->token(), token);
    EXPECT_EQ(control->credential(), QString::fromLatin1(accountKey));
    std::filesystem::permissions(folder, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    control->newLink();
    ASSERT_TRUE(failed(What::newLink));
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    control->newLink();
    ASSERT_TRUE(processUntil([&] { return control->token() != token; }));
    EXPECT_FALSE(control->secretFailure());
    EXPECT_EQ(secrets->read(RemoteControl::tokenSecret).value, control->token().toStdString());
}

// The secrets file holds the link and the key, and others can open it or its folder: neither
// is used, nothing is asked of the service, the status says what others can open, and the
// file stays as it is. Once only the user can open them, the remote starts with them.
TEST_F(ControlFixture, ASecretInAFileOthersCanOpenIsNotUsedUntilOnlyTheUserCanOpenIt) {
    const std::filesystem::path file = secrets->fallbackFile();
    const std::filesystem::path folder = file.parent_path();
    ASSERT_EQ(secrets->write(RemoteControl::tokenSecret, "kept-link"), SecretStore::Answer::file);
    const std::string text = Files::readAll(file);
    std::filesystem::permissions(folder, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    std::filesystem::permissions(file, std::filesystem::perms(0644), std::filesystem::perm_options::replace);
    startControl();
    StatusLog log(*control);
    control->setEnabled(true);
    ASSERT_TRUE(statusBecomes(Status::notPrivate));
    EXPECT_EQ(control->keyringKeeps(), RemoteControl::Secret::link);
    EXPECT_EQ(control->openToOthers(), (std::vector<std::filesystem::path>{folder, file}));
    EXPECT_FALSE(control->knowsSecrets());
    EXPECT_TRUE(control->token().isEmpty());
    EXPECT_TRUE(control->link().isEmpty());
    EXPECT_TRUE(control->credential().isEmpty());

    // Asked again with only the folder closed: the file is still open, and the status says so.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    control->retrySecrets();
    ASSERT_TRUE(processUntil([&] { return control->status() == Status::notPrivate && control->openToOthers().size() == 1; }));
    EXPECT_EQ(control->openToOthers(), std::vector<std::filesystem::path>{file});
    AppTest::processFor(0.2);
    EXPECT_EQ(streamCount(), 0u) << "nothing is asked of the service";
    EXPECT_EQ(Files::readAll(file), text) << "the file is left as it is";
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0644));

    std::filesystem::permissions(file, std::filesystem::perms(0600), std::filesystem::perm_options::replace);
    control->retrySecrets();
    ASSERT_TRUE(waitForStreams(1));
    EXPECT_EQ(control->token(), QStringLiteral("kept-link"));
    EXPECT_EQ(control->credential(), QString::fromLatin1(accountKey));
    EXPECT_EQ(Files::readAll(file), text);
}

TEST_F(ControlFixture, AKeyringThatDoesNotAnswerNeverHoldsUpTheMainThread) {
    std::filesystem::remove(secrets->fallbackFile());  // the secrets are the keyring's alone here
    TestSession silent(TestSession::Kind::silentKeyring);
    ASSERT_TRUE(silent.ready());
    secrets = std::make_shared<SecretStore>(SecretStore::standardFile(), SecretStore::Limits{0.5, 0.5});
    defaults.set(QStringLiteral("remoteEnabled"), true);
    startControl();
    // Launch: the shell's restart returns before the keyring was asked anything.
    control->restartIfIdle();
    EXPECT_EQ(control->status(), Status::connecting);
    EXPECT_FALSE(control->knowsSecrets());
    ASSERT_TRUE(statusBecomes(Status::unanswered));
    EXPECT_TRUE(control->token().isEmpty()) << "no answer is not \"absent\": no token is made";
    EXPECT_FALSE(std::filesystem::exists(secrets->fallbackFile()));
    EXPECT_EQ(streamCount(), 0u);
}

TEST_F(ControlFixture, ARefusalIsShownAndNotAskedAgainUntilTheKeyOrTheSwitchChanges) {
    struct Case {
        const char* name;
        Response answer;
        RemoteControl::Refusal refusal;
    };
    const Case cases[] = {
        {"the service's words", {401, R"({"error":"unknown account key"})"}, {QStringLiteral("unknown account key"), 401}},
        {"a proxy's page", {401, "<html><body><h1>401 Authorization Required</h1></body></html>"}, {QString(), 401}},
        {"no body", {403, ""}, {QString(), 403}},
        {"another request refused in words", {400, R"({"error":"no such link"})"}, {QStringLiteral("no such link"), 400}},
    };
    startControl();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> refuses{true};
        service.setHandler([&](const HttpTestServer::Request& request, std::size_t) {
            if (request.method == "GET" && refuses) return c.answer;
            auto stream = std::make_shared<HttpTestServer::Stream>();
            std::lock_guard guard(streamsLock_);
            streams_.push_back(stream);
            return Response{200, "", std::chrono::milliseconds(0), stream};
        });
        const std::size_t before = service.requests().size();
        const std::size_t streams = streamCount();
        control->setEnabled(true);
        ASSERT_TRUE(statusBecomes(Status::refused));
        EXPECT_EQ(control->refusal(), c.refusal);
        // Activations and many reconnection delays later, the service was asked once.
        for (int i = 0; i < 3; ++i) control->restartIfIdle();
        AppTest::processFor(10 * config().remote.reconnectDelay);
        EXPECT_EQ(service.requests().size(), before + 1);
        EXPECT_EQ(control->status(), Status::refused);

        // A new key is tried at once.
        refuses = false;
        control->setCredential(QStringLiteral("known-key"));
        ASSERT_TRUE(waitForStreams(streams + 1));
        EXPECT_FALSE(control->refusal());
        push("ready", R"({"iceServers":[],"peer":false})");
        ASSERT_TRUE(statusBecomes(Status::waiting));

        // So is the switch turned off and on.
        refuses = true;
        control->setEnabled(true);
        ASSERT_TRUE(statusBecomes(Status::refused));
        refuses = false;
        control->setEnabled(false);
        control->setEnabled(true);
        ASSERT_TRUE(waitForStreams(streams + 2));
        EXPECT_FALSE(control->refusal());
        control->setEnabled(false);
    }
}

TEST_F(ControlFixture, OtherFailuresStillReconnect) {
    struct Case {
        const char* name;
        HttpTestServer::Response answer;
    };
    const Case cases[] = {
        {"a server error with an error text", {503, R"({"error":"maintenance"})"}},
        {"a server error page", {502, "<html>Bad Gateway</html>"}},
        {"not found, without a body", {404, ""}},
        {"too many requests, in words", {429, R"({"error":"slow down"})"}},
        {"a request time-out", {408, ""}},
    };
    startControl();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.setHandler([&](const HttpTestServer::Request&, std::size_t) { return c.answer; });
        const std::size_t before = service.requests().size();
        control->setEnabled(true);
        ASSERT_TRUE(processUntil([&] { return service.requests().size() >= before + 3; })) << "asked again after each delay";
        EXPECT_EQ(control->status(), Status::connecting);
        EXPECT_FALSE(control->refusal());
        control->setEnabled(false);
    }
}

TEST_F(ControlFixture, AKeyRefusedWhileThePhoneListensShowsOnceItLeaves) {
    startControl();
    FakePeer& peer = connected();
    service.setHandler([&](const HttpTestServer::Request& request, std::size_t) {
        return request.method == "GET" ? Response{401, R"({"error":"key revoked"})"} : Response{204, ""};
    });
    endStream();
    ASSERT_TRUE(processUntil([&] { return control->refusal().has_value(); }));
    EXPECT_EQ(control->status(), Status::listening) << "the phone's connection does not need the service";
    peer.raise(RemotePeer::Event::Closed{});
    ASSERT_TRUE(statusBecomes(Status::refused));
}

// The engine started from a window whose remote is on holds its standard streams and what it
// opens itself: not the window's connection to the signalling service (libcurl's socket), nor
// the socket pairs and pipes its libraries make without close-on-exec. So an engine that plays
// on after the window died holds none of its connections: the service sees the host leave.
TEST_F(ControlFixture, AnEngineStartedWhileTheRemoteIsOnHoldsNoneOfTheWindowsConnections) {
    const Fixtures::InheritableDescriptors inheritable;
    ASSERT_TRUE(inheritable.made);
    EngineLink::Setup engineSetup = EngineLink::Setup::standard();
    engineSetup.executable = RAVELMINT_ENGINE_PATH;
    engineSetup.config.replyTimeout = eventSeconds;
    link = EngineLink::make(engineSetup);
    library = start();
    control = std::make_unique<RemoteControl>(controlSetup());
    control->setEnabled(true);
    ASSERT_TRUE(waitForStreams(1));

    ASSERT_NE(AppTest::connectedStarting(*link), nullptr);
    ASSERT_TRUE(link->process());
    const pid_t engine = *link->process();
    const std::map<int, struct stat> window = Fixtures::descriptorFiles("self");
    const std::map<int, struct stat> held = Fixtures::descriptorFiles(std::to_string(engine));
    link->shutDown();
    EXPECT_TRUE(processUntil([&] { return Processes::isGone(engine); }));

    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    const auto same = Fixtures::sameFile;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO})
        EXPECT_TRUE(held.contains(fd) && same(held.at(fd), null)) << "descriptor " << fd << " is /dev/null";
    EXPECT_TRUE(held.contains(STDERR_FILENO) && same(held.at(STDERR_FILENO), window.at(STDERR_FILENO))) << "the window's standard error";
    int sockets = 0;
    for (const auto& [fd, info] : held) {
        if (fd <= STDERR_FILENO || !(S_ISSOCK(info.st_mode) || S_ISFIFO(info.st_mode))) continue;
        ++sockets;
        for (const auto& [windowFd, windowInfo] : window)
            EXPECT_FALSE(same(info, windowInfo)) << "the engine's descriptor " << fd << " is the window's " << windowFd;
    }
    EXPECT_GE(sockets, 3) << "the engine's own listeners";
    std::printf("the engine holds %zu descriptors, %d of them sockets and pipes\n", held.size(), sockets);
}
