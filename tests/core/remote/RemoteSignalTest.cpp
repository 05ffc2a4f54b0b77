/*
 * Pins the JSON a remote peer and its ICE servers are described with. A RemoteSignal is an object
 * whose single known key tells which case it holds, and decode must refuse text that names none or
 * several. A RemoteIceServer is read leniently as to the form of its URL list, then uris() turns
 * it into server strings that carry the credentials inside the URL, leaving out the entries it
 * cannot use.
 */
#include "remote/RemoteIceServer.h"
#include "remote/RemoteSignal.h"

#include "feed/BodyJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Sig = RemoteSignal;

// Parsing and conversion both happen here, so a refusal at either stage reaches the caller as an
// exception.
RemoteIceServer iceServer(const std::string& text) { return JsonCoding::parse(text).get<RemoteIceServer>(); }

}  // namespace

// The encoded text is compared exactly, so the order of the keys is fixed as well as their names.
TEST(RemoteSignal, WritesAndReadsEachCase) {
    struct Case { Sig signal; std::string text; };
    const Case cases[] = {
        {{Sig::Description{"offer", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"}},
         R"({"description":{"type":"offer","sdp":"v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"}})"},
        {{Sig::Candidate{"candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host", "audio"}},
         R"({"candidate":{"candidate":"candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host","mid":"audio"}})"},
        {{Sig::Restart{}}, R"({"restart":{}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.signal.encode(), c.text);
        EXPECT_EQ(RemoteSignal::decode(c.text), c.signal) << c.text;
    }
    // Unknown keys are ignored, both inside the description (x) and beside it (peer); they do not
    // count towards the one key a signal must have.
    EXPECT_EQ(RemoteSignal::decode(R"({"description":{"type":"answer","sdp":"s","x":1},"peer":true})"),
              (Sig{Sig::Description{"answer", "s"}}));
}

// The first three cases fail on the count of known keys: none, two, and none again because Restart
// differs in case. The others name one case but give it a wrong or incomplete value, or are no
// object at all.
TEST(RemoteSignal, RefusesAnythingButOneCase) {
    const std::string invalidKeys(BodyJson::invalidNumberOfKeys);
    struct Case { std::string text; std::string failure; };  // "" for any description
    const Case cases[] = {
        {R"({})", invalidKeys},
        {R"({"description":{"type":"offer","sdp":"s"},"restart":{}})", invalidKeys},
        {R"({"Restart":{}})", invalidKeys},
        {R"({"restart":null})", ""},
        {R"({"description":{"type":"offer"}})", ""},
        {R"({"candidate":{"candidate":"c","mid":null}})", ""},
        {R"({"candidate":{"candidate":1,"mid":"0"}})", ""},
        {R"(["restart"])", ""},
    };
    for (const Case& c : cases) {
        // Only JsonCoding::Failure is caught; an exception of another type escapes and fails the
        // test.
        try {
            RemoteSignal::decode(c.text);
            ADD_FAILURE() << "decoded " << c.text;
        } catch (const JsonCoding::Failure& failure) {
            if (!c.failure.empty()) {
                EXPECT_EQ(failure.what(), c.failure) << c.text;
            }
        }
    }
}

TEST(RemoteIceServer, ReadsUrlsAsListOrString) {
    EXPECT_EQ(iceServer(R"({"urls":"stun:h:3478"})"), (RemoteIceServer{{"stun:h:3478"}, std::nullopt, std::nullopt}));
    // A null credential reads as absent, like a missing one.
    EXPECT_EQ(iceServer(R"({"urls":["stun:a","turn:b"],"username":"u","credential":null,"x":1})"),
              (RemoteIceServer{{"stun:a", "turn:b"}, "u", std::nullopt}));
    EXPECT_EQ(iceServer(R"({"urls":[]})").urls, std::vector<std::string>{});
    // One wrong element refuses the whole list: ["a",1] does not shrink to ["a"].
    for (const char* refused : {R"({})", R"({"urls":null})", R"({"urls":["a",1]})", R"({"urls":5})",
                                R"({"urls":"a","username":5})", R"({"urls":"a","credential":[]})", R"("stun:h")"})
        EXPECT_THROW(iceServer(refused), JsonCoding::Failure) << refused;
}

// STUN URLs pass through as written, while TURN URLs get user and password between scheme and host
// and need both. Escaping keeps the separators unambiguous: user a:b becomes a%3Ab, so the one
// bare colon before the @ still divides user from password. Empty credentials count as present and
// give turn::@h; absent ones drop the URL.
TEST(RemoteIceServer, ServerStringsForThePeer) {
    using Strings = std::vector<std::string>;
    struct Case { RemoteIceServer server; Strings uris; };
    const Case cases[] = {
        {{{"stun:h:3478", "STUN:h:3478"}, std::nullopt, std::nullopt}, {"stun:h:3478", "STUN:h:3478"}},
        {{{"turn:h:3478?transport=udp"}, "a:b", "x+/="}, {"turn:a%3Ab:x%2B%2F%3D@h:3478?transport=udp"}},
        {{{"TURN:h:3478"}, "u", "c"}, {"turn:u:c@h:3478"}},
        // TCP and TLS relays too: often the one way out of a venue's network.
        {{{"turn:h:3478?transport=TCP", "turn:h:443?Transport=tcp"}, "u", "c"},
         {"turn:u:c@h:3478?transport=TCP", "turn:u:c@h:443?Transport=tcp"}},
        {{{"turns:h:5349", "TURNS:h:443?transport=tcp"}, "a:b", "x+"}, {"turns:a%3Ab:x%2B@h:5349", "turns:a%3Ab:x%2B@h:443?transport=tcp"}},
        {{{"turns:h:5349"}, "u", std::nullopt}, {}},
        {{{"no-colon", "http://h"}, "u", "c"}, {}},
        {{{"turn:h:3478"}, std::nullopt, "c"}, {}},
        {{{"turn:h:3478"}, "u", std::nullopt}, {}},
        {{{"turn:h:3478", "stun:s:3478"}, std::nullopt, std::nullopt}, {"stun:s:3478"}},
        // Letters, marks and numbers stay, also beyond ASCII; everything else is escaped
        // byte by byte.
        {{{"turn:h"}, "J\xC3\xBCrgen\xCC\x81\xD9\xA4", "p a\xE2\x82\xAC\xF0\x9F\x98\x80"},
         {"turn:J\xC3\xBCrgen\xCC\x81\xD9\xA4:p%20a%E2%82%AC%F0%9F%98%80@h"}},
        {{{"turn:h"}, "", ""}, {"turn::@h"}},
        // Text that is not UTF-8 cannot be escaped: the URL is left out.
        {{{"turn:h", "stun:s"}, "u\xFF", "c"}, {"stun:s"}},
        {{{"turn:h"}, "u", "\xC3"}, {}},
    };
    // The label takes the first URL, so each case needs at least one.
    for (const Case& c : cases) EXPECT_EQ(c.server.uris(), c.uris) << c.server.urls.front();
}
