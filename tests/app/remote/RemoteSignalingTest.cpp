/*
 * Checks a remote-signalling client and its background sender against a local HTTP test server,
 * looking both at the bytes that arrive there and at the values or exceptions that come back.
 * Signals go out as POST requests whose result is folded into a short string; events come in over
 * one long GET response that is read until it ends or throws. Most stream tests script the
 * response by pushing raw chunks, so framing, chunk boundaries and bad data are exercised on the
 * real read path. The last two tests cover the sender, which queues posts, reports failures
 * through a callback and cancels when destroyed.
 */
#include "app/remote/RemoteSignalSender.h"
#include "app/remote/RemoteSignaling.h"

#include "remote/EventStreamLines.h"
#include "fixtures/Waiting.h"
#include "telemetry/client/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using SignalingEvent = RemoteSignaling::Event;
using Response = HttpTestServer::Response;

const RemoteSignal restartSignal{RemoteSignal::Restart{}};

// The default silence limit of 60 is far longer than these tests should run, so a stall does not
// pass for an expected timeout; the timeout test passes 1 instead.
RemoteSignaling clientOf(const HttpTestServer& server, const std::string& base = "/", double silence = 60) {
    return RemoteSignaling(server.url() + base, "cred-1", "tok-2", silence);
}

// What `send` threw: "ok", "refused(<text>)", "status(<code>)" or "transport".
std::string sendOutcome(const RemoteSignaling& client, const RemoteSignal& signal = restartSignal) {
    // Exceptions of other types are not caught here and so fail the calling test.
    try {
        client.send(signal);
        return "ok";
    } catch (const RemoteSignaling::Failure& failure) {
        return failure.failureCase == RemoteSignaling::Failure::Case::refused ? "refused(" + failure.error + ")"
                                                                              : "status(" + std::to_string(failure.httpStatus) + ")";
    } catch (const RemoteSignaling::TransportError&) {
        return "transport";
    }
}

// Events read before a failure are kept beside the error, so a test can check how far the stream
// got as well as how it ended.
struct StreamRun {
    std::vector<SignalingEvent> events;
    std::exception_ptr error;  // null when the stream finished normally
};

// Blocks until `next()` returns nullopt or throws. The script must therefore end the stream, make
// it fail or let it time out; otherwise the test hangs here.
StreamRun readAll(RemoteSignaling::EventStream& stream) {
    StreamRun run;
    try {
        while (auto event = stream.next()) run.events.push_back(*event);
    } catch (...) {
        run.error = std::current_exception();
    }
    return run;
}

// An `exception_ptr` reveals its type only by being rethrown, so the error is thrown again and
// matched. Types derived from `E` match too, and a stream that finished normally gives false.
template <typename E>
bool endedWith(const StreamRun& run) {
    // Rethrowing a null `exception_ptr` is undefined behaviour, so this check has to come first.
    if (!run.error) return false;
    try {
        std::rethrow_exception(run.error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A server whose event stream the test writes.
struct StreamingServer {
    HttpTestServer server;
    // Shared with the response, so that what the test pushes here becomes the body of the open
    // answer.
    std::shared_ptr<HttpTestServer::Stream> stream = std::make_shared<HttpTestServer::Stream>();

    StreamingServer() {
        // The handler captures `this`, so the object must stay where it was built. Each request
        // gets the same stream, which is why tests use a fresh server per stream.
        server.setHandler([this](const HttpTestServer::Request&, std::size_t) { return Response{200, "", 0ms, stream}; });
    }
};

}  // namespace

// Each case sends twice to its own server: once for the outcome text, and once more to catch the
// exception itself and ask it `refusesRequest()`.
TEST(RemoteSignaling, PostAnswers) {
    // `refuses`: a refusal of the request itself, which asking again unchanged would only get
    // again (`Failure::refusesRequest`).
    struct Case { Response response; std::string outcome; bool refuses; };
    // The outcome text and `refuses` are independent. A 403 whose "error" is the number 5 has no
    // usable text, so it reads "status(403)", yet it still refuses the request. A 503 with a text
    // reads "refused(maintenance)" but does not. In the last case the 71,680 e's exceed 65,536
    // bytes, and the result is neither a text nor a refusal, although the status is 400.
    const Case cases[] = {
        {{204, ""}, "ok", false},
        {{200, "{\"anything\":1}"}, "ok", false},
        {{403, R"({"error":"x"})"}, "refused(x)", true},
        {{403, R"({"error":"x","more":1})"}, "refused(x)", true},
        {{400, R"({"error":"bad link"})"}, "refused(bad link)", true},
        {{403, R"({"error":5})"}, "status(403)", true},
        {{401, "<html><body>401 Authorization Required</body></html>"}, "status(401)", true},  // a proxy's page
        {{401, ""}, "status(401)", true},
        {{500, "<html><body>Internal</body></html>"}, "status(500)", false},
        {{503, R"({"error":"maintenance"})"}, "refused(maintenance)", false},
        {{404, ""}, "status(404)", false},
        {{429, R"({"error":"slow down"})"}, "refused(slow down)", false},  // try again later
        {{408, ""}, "status(408)", false},
        {{302, ""}, "status(302)", false},  // never followed
        {{400, R"({"error":")" + std::string(70 * 1024, 'e') + R"("})"}, "status(400)", false},  // body beyond 64 KiB
    };
    for (const Case& c : cases) {
        HttpTestServer server;
        server.setHandler([&](const HttpTestServer::Request&, std::size_t) { return c.response; });
        const RemoteSignaling client = clientOf(server);
        EXPECT_EQ(sendOutcome(client), c.outcome) << c.response.status << " " << c.response.body.substr(0, 40);
        // Stays false when the send succeeds or fails in transport, since neither is a refusal by
        // the service.
        bool refuses = false;
        try {
            client.send(restartSignal);
        } catch (const RemoteSignaling::Failure& failure) {
            refuses = failure.refusesRequest();
        } catch (const RemoteSignaling::TransportError&) {
        }
        EXPECT_EQ(refuses, c.refuses) << c.response.status << " " << c.response.body.substr(0, 40);
    }
}

TEST(RemoteSignaling, PostCarriesTheSignalAndExactlyItsHeaders) {
    HttpTestServer server;
    server.setHandler([](const HttpTestServer::Request&, std::size_t) { return Response{204, ""}; });
    const RemoteSignal offer{RemoteSignal::Description{"offer", "v=0\r\n"}};
    // The base is tried with and without its trailing slash; both forms must lead to the same
    // path, with the slash neither missing nor doubled.
    for (const std::string base : {"/", "", "/base/", "/base"}) ASSERT_EQ(sendOutcome(clientOf(server, base), offer), "ok") << base;

    const auto requests = server.requests();
    // Must stop the test on a mismatch, because the loop below indexes the four entries of `paths`
    // by request.
    ASSERT_EQ(requests.size(), 4u);
    const char* paths[] = {"/api/rc/host/signal", "/api/rc/host/signal", "/base/api/rc/host/signal", "/base/api/rc/host/signal"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const HttpTestServer::Request& request = requests[i];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, paths[i]);
        // In this raw string \r\n are the JSON escapes, backslash and letter, while the offer
        // above holds a real carriage return and line feed.
        EXPECT_EQ(request.body, R"({"description":{"type":"offer","sdp":"v=0\r\n"}})");
        // Header names are looked up in lower case, and `at` throws when one is absent, which
        // fails the test.
        EXPECT_EQ(request.headers.at("authorization"), "Bearer cred-1");
        EXPECT_EQ(request.headers.at("x-remote-token"), "tok-2");
        EXPECT_EQ(request.headers.at("content-type"), "application/json");
        // An Expect header would have the client wait for an interim answer before sending its
        // body.
        EXPECT_EQ(request.headers.count("expect"), 0u);
    }
}

TEST(RemoteSignaling, OnlyHttpsLeavesThisComputer) {
    HttpTestServer server;
    const std::string port = server.url().substr(server.url().rfind(':'));
    // The ftp address points at the running server itself, so a loopback host is not enough: the
    // scheme has to be acceptable as well.
    for (const std::string& url : std::vector<std::string>{"http://example.invalid/", "ftp://127.0.0.1" + port + "/", "file:///tmp/", "not a url"}) {
        EXPECT_EQ(sendOutcome(RemoteSignaling(url, "c", "t", 60)), "transport") << url;
        // `events()` returns a stream even for a bad address; the error appears on reading. The
        // client is a temporary here, so the stream has to work after the client is gone.
        const auto stream = RemoteSignaling(url, "c", "t", 60).events();
        EXPECT_TRUE(endedWith<RemoteSignaling::TransportError>(readAll(*stream))) << url;
    }
    EXPECT_EQ(sendOutcome(RemoteSignaling("http://localhost" + port + "/", "c", "t", 60)), "ok");
    EXPECT_EQ(server.requests().size(), 1u);  // only the loopback one went out
}

TEST(RemoteSignaling, EventStreamRefusalsAndEmptyAnswers) {
    HttpTestServer server;
    // `index` is the number of the request, from 0, and picks its answer. The reads below must
    // therefore stay in this order, four in all: 401, 202, 500, 200.
    server.setHandler([](const HttpTestServer::Request& request, std::size_t index) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, "/api/rc/host/events");
        EXPECT_EQ(request.headers.at("authorization"), "Bearer cred-1");
        EXPECT_EQ(request.headers.at("x-remote-token"), "tok-2");
        EXPECT_EQ(request.headers.count("content-type"), 0u);
        const Response answers[] = {{401, R"({"error":"no seat"})"}, {202, ""}, {500, "oops"}, {200, ""}};
        return answers[index];
    });
    const RemoteSignaling client = clientOf(server);

    const StreamRun refused = readAll(*client.events());
    ASSERT_TRUE(endedWith<RemoteSignaling::Failure>(refused));
    try {
        std::rethrow_exception(refused.error);
    } catch (const RemoteSignaling::Failure& failure) {
        EXPECT_EQ(failure.failureCase, RemoteSignaling::Failure::Case::refused);
        EXPECT_EQ(failure.error, "no seat");
    }
    // A 202 without a body is a normal end with no events, not an error, and so is the empty 200
    // below.
    const StreamRun accepted = readAll(*client.events());
    EXPECT_TRUE(accepted.events.empty());
    EXPECT_FALSE(accepted.error);
    EXPECT_TRUE(endedWith<RemoteSignaling::Failure>(readAll(*client.events())));
    const StreamRun emptyStream = readAll(*client.events());
    EXPECT_TRUE(emptyStream.events.empty());
    EXPECT_FALSE(emptyStream.error);
}

TEST(RemoteSignaling, EventStreamYieldsKnownEventsInOrder) {
    StreamingServer service;
    const auto stream = clientOf(service.server).events();
    // Neither the comment line nor the unknown event name "hello" yields anything; both are passed
    // over without an error.
    service.stream->push(": welcome\n\nevent: hello\ndata: {}\n\n");
    // The two servers cover both accepted forms of "urls", a single string and a list, and show
    // that the user name and credential are optional.
    service.stream->push("event: ready\ndata: {\"iceServers\":[{\"urls\":\"stun:h:3478\"},{\"urls\":[\"turn:h\"],\"username\":\"u\","
                         "\"credential\":\"c\"}],\"peer\":true}\n\n");
    service.stream->push("event: peer\r");  // a CRLF split across chunks is one break
    // Were the carriage return and this line feed taken as two breaks, a blank line would separate
    // the name "peer" from its data and the event would be lost.
    service.stream->push("\ndata: {\"present\":false}\r");
    // No blank line comes before this data line, yet it is a separate event: each data line
    // completes its event, and the name falls back to "message" afterwards.
    service.stream->push("\ndata: {\"present\":true}\n\n");  // named "message": skipped
    service.stream->push("event: signal\ndata: {\"candidate\":{\"candidate\":\"candidate:1\",\"mid\":\"0\"}}\n\n");
    service.stream->push("event: replaced\n");
    service.stream->push("data:\n\n");
    // Without this the reading below would not return.
    service.stream->end();

    const StreamRun run = readAll(*stream);
    EXPECT_FALSE(run.error);
    const std::vector<SignalingEvent> expected = {
        {SignalingEvent::Ready{{RemoteIceServer{{"stun:h:3478"}, std::nullopt, std::nullopt}, RemoteIceServer{{"turn:h"}, "u", "c"}}, true}},
        {SignalingEvent::Peer{false}},
        {SignalingEvent::Signal{{RemoteSignal::Candidate{"candidate:1", "0"}}}},
        {SignalingEvent::Replaced{}},
    };
    EXPECT_EQ(run.events, expected);
}

TEST(RemoteSignaling, EventStreamEndsOnBadData) {
    struct Case { std::string body; std::size_t eventsBefore; bool lineTooLong; };
    // In the first body the peer event is delivered, then "ready" fails for want of its "peer"
    // field, and the last line is never reached: one event. The second puts two kinds of signal in
    // one object. The last line has 2,097,152 x's and fails in the line splitter, before any JSON
    // is parsed, hence the different exception type.
    const Case cases[] = {
        {"event: peer\ndata: {\"present\":true}\nevent: ready\ndata: {\"iceServers\":[]}\nevent: peer\ndata: {\"present\":true}\n", 1, false},
        {"event: signal\ndata: {\"restart\":{},\"description\":{\"type\":\"a\",\"sdp\":\"b\"}}\n", 0, false},
        {"event: peer\ndata: not json\n", 0, false},
        {"event: peer\ndata: \"" + std::string(2 << 20, 'x') + "\"\n", 0, true},
    };
    for (const Case& c : cases) {
        StreamingServer service;
        const auto stream = clientOf(service.server).events();
        // The stream is left open on purpose: the reader must give up because of the data, not
        // because the server closed.
        service.stream->push(c.body);
        const StreamRun run = readAll(*stream);
        EXPECT_EQ(run.events.size(), c.eventsBefore) << c.body.substr(0, 60);
        if (c.lineTooLong) {
            EXPECT_TRUE(endedWith<EventStreamLines::Failure>(run)) << c.body.substr(0, 60);
        } else {
            EXPECT_TRUE(endedWith<JsonCoding::Failure>(run)) << c.body.substr(0, 60);
        }
    }
}

TEST(RemoteSignaling, SilentStreamTimesOut) {
    StreamingServer service;
    const auto start = std::chrono::steady_clock::now();
    // The server accepts the request and then sends nothing, so the limit of 1 has to end the
    // read. The bound of 10 s below leaves room for a slow machine but would still catch the
    // default of 60.
    const auto stream = clientOf(service.server, "/", 1).events();
    const StreamRun run = readAll(*stream);
    ASSERT_TRUE(endedWith<RemoteSignaling::TransportError>(run));
    try {
        std::rethrow_exception(run.error);
    } catch (const RemoteSignaling::TransportError& error) {
        EXPECT_TRUE(error.timedOut()) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(RemoteSignaling, CancellingEndsTheStreamAndItsConnection) {
    StreamingServer service;
    auto stream = clientOf(service.server).events();
    // One line break after the data is enough for the event to be delivered.
    service.stream->push("event: peer\ndata: {\"present\":true}\n");
    const auto first = stream->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (SignalingEvent{SignalingEvent::Peer{true}}));
    const auto start = std::chrono::steady_clock::now();
    stream->cancel();
    // After a cancellation `next()` reports a normal end rather than throwing.
    EXPECT_EQ(stream->next(), std::nullopt);
    EXPECT_TRUE(service.stream->waitUntilClosed(5s));
    stream.reset();
    // Covers cancelling, the closing of the connection and the destructor together, so it is
    // stricter than the 5 s allowed to the wait above.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    // Dropping a stream without cancelling it first closes it the same way.
    StreamingServer other;
    auto dropped = clientOf(other.server).events();
    // Makes sure a request has arrived, so that there is a connection for the drop to close.
    ASSERT_TRUE(other.server.waitForRequests(1, 5s));
    dropped.reset();
    EXPECT_TRUE(other.stream->waitUntilClosed(5s));
}

TEST(RemoteSignaling, WhenReadyCallsOnceAnEventWaitsOrTheStreamIsOver) {
    StreamingServer service;
    const auto stream = clientOf(service.server).events();
    // Atomic because the callback may run on the stream's worker thread while the test reads the
    // count.
    std::atomic<int> calls{0};
    stream->whenReady([&] { ++calls; });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls, 0);
    service.stream->push("event: peer\ndata: {\"present\":true}\n\n");
    ASSERT_TRUE(Fixtures::waitFor([&] { return calls == 1; }, 5)) << "from the stream's worker";
    stream->whenReady([&] { ++calls; });
    EXPECT_EQ(calls, 2) << "an event waits: at once";
    // Takes the waiting event out; otherwise the next `whenReady` would call at once instead of
    // staying pending.
    EXPECT_TRUE(stream->next());

    // Replaced before it was called, then called by the cancellation.
    stream->whenReady([&] { calls += 100; });
    stream->whenReady([&] { ++calls; });
    stream->cancel();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(stream->next(), std::nullopt);
}

TEST(RemoteSignalSender, PostsInOrderAndGoesOnAfterAFailure) {
    HttpTestServer server;
    // Only the second request, index 1, fails, so the three after it show that the queue goes on.
    server.setHandler([](const HttpTestServer::Request&, std::size_t index) { return Response{index == 1 ? 500 : 204, ""}; });
    std::vector<std::string> failures;
    // Declared before the sender, like `failures`, so both outlive the callbacks that use them.
    // The lock is there because callbacks may run on another thread.
    std::mutex failuresLock;
    {
        RemoteSignalSender sender(clientOf(server));
        for (int i = 0; i < 5; ++i) {
            const RemoteSignal signal{RemoteSignal::Candidate{"candidate:" + std::to_string(i), "0"}};
            // `signal` is captured by value, since the loop variable may be gone by the time the
            // callback runs. The callback rethrows its argument, so it relies on being called with
            // a real error, not null.
            sender.post(signal, [&, signal](std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const RemoteSignaling::Failure& failure) {
                    std::lock_guard guard(failuresLock);
                    failures.push_back(signal.encode() + " " + std::to_string(failure.httpStatus));
                }
            });
        }
        ASSERT_TRUE(server.waitForRequests(5, 10s));
    }
    const auto requests = server.requests();
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].body, R"({"candidate":{"candidate":"candidate:)" + std::to_string(i) + R"(","mid":"0"}})");
    // The one entry pairs "candidate:1" with 500, which shows that a failure is reported for its
    // own signal and that the failed post is not repeated.
    EXPECT_EQ(failures, std::vector<std::string>{R"({"candidate":{"candidate":"candidate:1","mid":"0"}} 500)"});
}

TEST(RemoteSignalSender, DestroyingItCancelsThePostUnderWay) {
    HttpTestServer server;
    // The answer is held back for 30 s, so leaving the scope in under 5 s is possible only if the
    // destructor cancels the post instead of waiting for it.
    server.setHandler([](const HttpTestServer::Request&, std::size_t) { return Response{204, "", 30s}; });
    const auto start = std::chrono::steady_clock::now();
    {
        RemoteSignalSender sender(clientOf(server));
        sender.post(restartSignal);
        // Stays queued behind the first post and must be dropped with the sender, so the server
        // sees a single request.
        sender.post(restartSignal);
        ASSERT_TRUE(server.waitForRequests(1, 5s));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(server.requests().size(), 1u);
}
