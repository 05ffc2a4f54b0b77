/*
 * Checks the gzip encoder and the HTTP transport on their own, without a client. Compressed output
 * is unpacked again and its framing bytes are read directly; posts go to a local server whose
 * recorded requests are then inspected. A received HTTP status comes back as a result, even a 500,
 * while a refused, closed or cancelled post throws.
 */
#include "HttpTestServer.h"
#include "telemetry/orvex/TestSupport.h"

#include "orvex/Gzip.h"
#include "orvex/URLSessionTransport.h"

#include <gtest/gtest.h>

using namespace Orvex;

namespace {
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
// Makes a fresh flag on each call. The pointer is shared, so a test can keep a copy and set it
// from another thread while post runs.
CancelFlag notCancelled() { return std::make_shared<std::atomic<bool>>(false); }
}  // namespace

TEST(Gzip, MemberFramingAndRoundTrip) {
    EXPECT_EQ(Gzip::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Gzip::crc32(""), 0u);
    std::string large;
    // The largest product is 199999 * 7919 = 1583792081, which fits a 32-bit int; a much higher
    // loop bound would overflow.
    for (int i = 0; i < 200000; ++i) large += std::to_string(i * 7919 % 1000);  // several deflate chunks
    for (const std::string& input : {std::string(), std::string("{\"a\":1}"), large}) {
        const auto out = Gzip::compress(input);
        // 18 bytes are the ten of the header and the eight of the trailer, so the offsets used
        // below stay in range.
        ASSERT_GE(out.size(), 18u);
        const std::vector<std::uint8_t> header(out.begin(), out.begin() + 10);
        EXPECT_EQ(header, (std::vector<std::uint8_t>{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF}));
        EXPECT_EQ(gunzip(std::string(out.begin(), out.end())), input);
        // Reads a little-endian 32-bit value. Each byte is widened before the shift, since a byte
        // promoted to int could be shifted into the sign bit.
        const auto le = [&](std::size_t at) {
            return std::uint32_t{out[at]} | std::uint32_t{out[at + 1]} << 8 | std::uint32_t{out[at + 2]} << 16 |
                   std::uint32_t{out[at + 3]} << 24;
        };
        EXPECT_EQ(le(out.size() - 8), Gzip::crc32(input));
        EXPECT_EQ(le(out.size() - 4), input.size());
    }
}

TEST(URLSessionTransport, SyncAddresses) {
    // An endpoint with no path, or with just "/", gets the path /v1/sync; another path is kept as
    // it is, trailing slash included.
    struct Case { const char* endpoint; const char* url; };
    const Case cases[] = {
        {"https://h", "https://h/v1/sync"},
        {"https://h/", "https://h/v1/sync"},
        {"https://h/ingest", "https://h/ingest"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1/sync"},
        {"https://h/a/b/", "https://h/a/b/"},
    };
    for (const auto& c : cases) EXPECT_EQ(URLSessionTransport::syncURL(c.endpoint), c.url) << c.endpoint;
    for (const char* bad : {"h/x", "/just/a/path", "", "not a url", "https://"})
        EXPECT_EQ(errorOf([&] { URLSessionTransport::syncURL(bad); }), "endpoint must be an absolute URL") << bad;
}

TEST(URLSessionTransport, PostsGzipWithHeadersAndReportsStatuses) {
    HttpTestServer server;
    server.setHandler([](const HttpTestServer::Request&, std::size_t index) -> HttpTestServer::Response {
        switch (index) {
        case 0: return {204, ""};
        case 1: return {500, "boom"};
        default: return {200, "\xFF\xFE"};
        }
    });
    URLSessionTransport transport(server.url(), "key-123", 5000);
    EXPECT_EQ(transport.url, server.url() + "/v1/sync");
    const auto body = Gzip::compress(R"({"protocol":1})");

    EXPECT_EQ(transport.post(body, notCancelled()), (SyncResult{true, 204, std::string()}));
    EXPECT_EQ(transport.post(body, notCancelled()), (SyncResult{false, 500, std::string("boom")}));
    // The third body is not valid UTF-8: the post still succeeds, but the text is absent. An empty
    // body, as with the 204, gives an empty string instead.
    EXPECT_EQ(transport.post(body, notCancelled()), (SyncResult{true, 200, std::nullopt}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/sync");
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
    EXPECT_EQ(r.headers.at("accept"), "application/json");
    EXPECT_EQ(r.headers.at("content-encoding"), "gzip");
    EXPECT_EQ(r.headers.at("x-orvex-key"), "key-123");
    EXPECT_EQ(r.text, R"({"protocol":1})");
}

TEST(URLSessionTransport, TransportFailuresThrow) {
    int port;
    {
        HttpTestServer gone;  // a port that nobody listens on any more
        port = std::stoi(gone.url().substr(gone.url().rfind(':') + 1));
    }
    URLSessionTransport refused("http://127.0.0.1:" + std::to_string(port), "k", 2000);
    EXPECT_NE(errorOf([&] { refused.post(bytes("x"), notCancelled()); }), "<no error>");

    HttpTestServer server;
    URLSessionTransport closed(server.url(), "k", 2000);
    closed.close();
    EXPECT_NE(errorOf([&] { closed.post(bytes("x"), notCancelled()); }), "<no error>");

    // A post in flight is abandoned once cancelled.
    server.setHandler([](const HttpTestServer::Request&, std::size_t) {
        return HttpTestServer::Response{200, "{}", std::chrono::milliseconds(10000)};
    });
    URLSessionTransport slow(server.url(), "k", 2000);
    auto cancel = notCancelled();
    // Waits until the server has the request, so the flag is set during the post and not before
    // it.
    std::thread canceller([&] {
        server.waitForRequests(1, std::chrono::seconds(5));
        cancel->store(true);
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_NE(errorOf([&] { slow.post(bytes("x"), cancel); }), "<no error>");
    // Joined before the thread object goes out of scope, since destroying a joinable thread ends
    // the program.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}
