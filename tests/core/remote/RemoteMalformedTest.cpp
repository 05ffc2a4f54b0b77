// Damaged messages from the phone and the signalling service: every input either decodes or
// is refused with a decoding error; nothing else escapes, nothing crashes, and whatever
// decodes writes back and reads again as the same value.
#include "remote/RemoteCommand.h"
#include "remote/RemoteEvent.h"
#include "remote/RemoteIceServer.h"
#include "remote/RemoteSignal.h"

#include "fixtures/JsonMutator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

const std::string trackText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

const std::vector<std::string> commandSeeds = {
    R"({"play":{}})",
    R"({"seek":{"time":93.5}})",
    R"({"track":{"forward":true}})",
    R"({"tempo":{"bpm":126}})",
    R"({"load":{"set":"Club/Friday late.rvm"}})",
    R"({"audio":{"channel":false}})",
    R"({"heard":{"packet":7}})",
    R"({"compressor":{"amount":0.25}})",
    R"({"rate":{"track":")" + trackText + R"(","stars":2}})",
    R"({"queue":{"track":")" + trackText + R"("}})",
    R"({"move":{"track":")" + trackText + R"(","before":")" + trackText + R"("}})",
};

const std::vector<std::string> eventSeeds = {
    R"({"hello":3})",
    R"({"show":null})",
    R"({"compressor":0.25})",
    R"({"state":{"isPlaying":true,"time":93.5}})",
    R"({"library":{"sets":[{"id":"Club/A.rvm","name":"A","group":"Club"},{"id":"B.rvm","name":"B"}],"loaded":"B.rvm"}})",
    R"({"show":{"bpm":124,"totalBars":40,"tracks":[{"id":")" + trackText +
        R"(","title":"t","artist":"a","key":"8A","startBar":0,"endBar":16,"bassBar":4,"rating":0}]}})",
};

const std::vector<std::string> signalSeeds = {
    R"({"description":{"type":"offer","sdp":"v=0\r\n"}})",
    R"({"candidate":{"candidate":"candidate:1 1 UDP 1 127.0.0.1 4 typ host","mid":"0"}})",
    R"({"restart":{}})",
};

const std::vector<std::string> iceSeeds = {
    R"({"urls":["stun:h:3478","turn:h:3478?transport=udp"],"username":"u:1","credential":"p+/="})",
    R"({"urls":"turn:h","username":"J\u00fcrgen","credential":"c"})",
    R"({"urls":"stun:h"})",
};

JsonMutator remoteMutator(std::uint32_t seed) {
    return JsonMutator(seed,
                       {"play", "seek", "time", "track", "before", "hello", "show", "state", "library", "sets", "description",
                        "restart", "urls", "username", "credential", "x"},
                       {trackText, "turn:h", JsonCoding::parse(R"({"play":{}})"), JsonCoding::parse(R"(["stun:h", 1])"), 7.0});
}

// Feeds `count` damaged variants of the seeds to `decode`, which gives the value's JSON text
// when it decodes; `again` decodes that text once more.
void surviveDamage(const std::vector<std::string>& seeds, int count, std::uint32_t seed,
                   const std::function<std::string(const std::string&)>& decode) {
    JsonMutator mutator = remoteMutator(seed);
    int decoded = 0;
    for (int i = 0; i < count; ++i) {
        const std::optional<std::string> text = mutator.damaged(seeds[mutator.below(seeds.size())], i);
        if (!text) continue;
        try {
            const std::string written = decode(*text);
            ++decoded;
            EXPECT_EQ(decode(written), written) << *text;
        } catch (const JsonCoding::Failure&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << typeid(e).name() << ": " << e.what() << "\n  input: " << *text;
        }
    }
    EXPECT_GT(decoded, 0);  // some damage leaves the input readable, so both paths run
}

}  // namespace

TEST(RemoteMalformed, Commands) {
    surviveDamage(commandSeeds, 4000, 11, [](const std::string& text) { return RemoteCommand::decode(text).encode(); });
}

TEST(RemoteMalformed, Events) {
    surviveDamage(eventSeeds, 4000, 12, [](const std::string& text) { return RemoteEvent::decode(text).encode(); });
}

TEST(RemoteMalformed, Signals) {
    surviveDamage(signalSeeds, 3000, 13, [](const std::string& text) { return RemoteSignal::decode(text).encode(); });
}

// ICE servers are only read; what must hold of a read one is that its server strings never fail.
TEST(RemoteMalformed, IceServers) {
    surviveDamage(iceSeeds, 3000, 14, [](const std::string& text) {
        const RemoteIceServer server = JsonCoding::parse(text).get<RemoteIceServer>();
        Json written = Json::object();
        written["urls"] = server.urls;
        JsonCoding::putOptional(written, "username", server.username);
        JsonCoding::putOptional(written, "credential", server.credential);
        (void)server.uris();
        return JsonCoding::write(written);
    });
}
