/*
 * Pins how TURN URLs are taken apart, written again and given credentials. TurnUrl::parse splits
 * the text into its parts or refuses it, text() and uri() put the parts together in two forms, and
 * withCredentials returns a URL with escaped user information. User information is held in escaped
 * form throughout, so writing and parsing again gives an equal value.
 */
#include "remote/TurnUrl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// Writing normalizes the scheme to lower case and drops a // after it, but adds no port that was
// not given; portOrDefault() supplies 3478 for turn and 5349 for turns. Brackets around an IPv6
// host are not part of the stored host and come back on writing. An empty query differs from none:
// turn:h:65535? keeps its question mark.
TEST(TurnUrl, TakesTurnUrlsApartAndWritesThemAgain) {
    using Text = std::optional<std::string>;
    using Port = std::optional<std::uint16_t>;
    struct Case {
        const char* url;
        TurnUrl parsed;
        std::string text;  // written again
        std::uint16_t port;
    };
    const Case cases[] = {
        // As the service announces them: no user information.
        {"turn:h:3478?transport=udp", {false, std::nullopt, "h", 3478, "transport=udp"}, "turn:h:3478?transport=udp", 3478},
        {"TURN:turn.example.org", {false, std::nullopt, "turn.example.org", Port(), Text()}, "turn:turn.example.org", 3478},
        {"turns:h", {true, std::nullopt, "h", Port(), Text()}, "turns:h", 5349},
        {"TurnS:h:443?transport=tcp", {true, std::nullopt, "h", 443, "transport=tcp"}, "turns:h:443?transport=tcp", 443},
        // As the peer's server strings carry them: with user information, as written.
        {"turn:u%3A:p%2B@h:3478", {false, "u%3A:p%2B", "h", 3478, Text()}, "turn:u%3A:p%2B@h:3478", 3478},
        {"turns://u:p@10.0.0.1:5349?x=1", {true, "u:p", "10.0.0.1", 5349, "x=1"}, "turns:u:p@10.0.0.1:5349?x=1", 5349},
        {"turn::@h", {false, ":", "h", Port(), Text()}, "turn::@h", 3478},
        {"turn:[::1]:3478", {false, std::nullopt, "::1", 3478, Text()}, "turn:[::1]:3478", 3478},
        {"turns:u:p@[2001:db8::2]", {true, "u:p", "2001:db8::2", Port(), Text()}, "turns:u:p@[2001:db8::2]", 5349},
        {"turn:h:65535?", {false, std::nullopt, "h", 65535, ""}, "turn:h:65535?", 65535},
        {"turn:J\xC3\xBCrgen.example", {false, std::nullopt, "J\xC3\xBCrgen.example", Port(), Text()}, "turn:J\xC3\xBCrgen.example", 3478},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<TurnUrl> parsed = TurnUrl::parse(c.url);
        // Stops the test here, because the lines below dereference the result.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, c.parsed);
        EXPECT_EQ(parsed->text(), c.text);
        EXPECT_EQ(parsed->uri(), c.text.substr(0, c.text.find(':') + 1) + "//" + c.text.substr(c.text.find(':') + 1));
        EXPECT_EQ(parsed->portOrDefault(), c.port);
    }
}

// A port must be plain digits from 1 to 65535, and a colon with nothing after it is refused rather
// than read as no port. Brackets are accepted only around an IPv6 address, so [h] fails.
TEST(TurnUrl, RefusesWhatIsNoTurnUrl) {
    for (const char* url : {
             "", "turn", "turn:", "turns://", "stun:h:3478", "http://h", "turnx:h", "no-colon",
             // hosts
             "turn::3478", "turn:u:p@:3478", "turn:h/path", "turn:h#x", "turn:u@v@", "turn:[::1", "turn:[::1]3478", "turn:[h]:3478",
             "turn:[]", "turn:h%20x",
             // ports
             "turn:h:0", "turn:h:65536", "turn:h:12x", "turn:h:", "turn:h:-1", "turn:h:+1", "turn:[::1]:",
             // spaces and control characters anywhere
             "turn:h :3478", "turn:h:3478?transport=udp\r\nX: 1", "turn:u\tp@h", "turn:h\x7f",
         })
        EXPECT_FALSE(TurnUrl::parse(url)) << url;
}

// The @ and the colon must be escaped because they delimit the user information: u@v becomes
// u%40v, leaving one bare @ in front of the host. Port and query of the server are carried over
// unchanged.
TEST(TurnUrl, WithCredentialsEscapesAllButLettersMarksAndNumbers) {
    const TurnUrl server = *TurnUrl::parse("turn:h:3478?transport=udp");
    struct Case {
        std::string user;
        std::string password;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"a:b", "x+/=", "turn:a%3Ab:x%2B%2F%3D@h:3478?transport=udp"},
        {"u@v", "p a", "turn:u%40v:p%20a@h:3478?transport=udp"},
        {"", "", "turn::@h:3478?transport=udp"},
        // Letters, marks and numbers stay, also beyond ASCII; everything else is escaped byte by
        // byte.
        {"J\xC3\xBCrgen\xCC\x81\xD9\xA4", "\xE2\x82\xAC\xF0\x9F\x98\x80",
         "turn:J\xC3\xBCrgen\xCC\x81\xD9\xA4:%E2%82%AC%F0%9F%98%80@h:3478?transport=udp"},
        // Text that is not UTF-8 cannot be escaped.
        {"u\xFF", "c", std::nullopt},
        {"u", "\xC3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + " " + c.password);
        const std::optional<TurnUrl> with = server.withCredentials(c.user, c.password);
        // Mapping to optional text lets one comparison cover refused credentials too, where both
        // sides are nullopt.
        EXPECT_EQ(with ? std::optional(with->text()) : std::nullopt, c.text);
        // What is written is read back the same.
        if (with) {
            // Compares whole values, so an escape that shifted a boundary between user information
            // and host would show here.
            EXPECT_EQ(TurnUrl::parse(with->text()), with);
        }
    }
}
