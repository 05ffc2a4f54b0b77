// The test phone (tests/app/remote/TestPhone.h) in a process of its own, so that a case or a
// benchmark can count what the host's process alone holds. It talks in lines:
//
//   in:  "signal <JSON>"   a signal of the host (RemoteSignal): an offer makes a fresh connection
//                          for it, as a page that came back would; a candidate goes to the
//                          current connection
//        "close"           the page closes its connection (its data channels)
//   out: "signal <JSON>"   the phone's answer or one of its candidates
//        "channels <n> <control> <audio>"
//                          the states of connection n's channels "control" and "audio"
//                          ("connecting", "open", "closing" or "closed") whenever one changes
//
// It gathers on 127.0.0.1, or on the address given as its first argument ("" for every
// interface, as a phone on the computer's network); further arguments are TURN servers
// ("turn://user:password@host:port?transport=tcp"), and with them it uses relay candidates
// only. It ends when its input ends.
#include "app/remote/TestPhone.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* stateName(GstWebRTCDataChannelState state) {
    switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING: return "connecting";
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN: return "open";
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING: return "closing";
    default: return "closed";
    }
}

// One line out, at once: the other side waits for it.
void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Phone {
    std::string address;
    std::vector<std::string> relays;
    std::unique_ptr<TestPhone> connection;
    int connections = 0;
    std::array<GstWebRTCDataChannelState, 2> told{};

    void take(const std::string& line) {
        if (line == "close") {
            if (connection) connection->closeChannels();
            return;
        }
        if (line.rfind("signal ", 0) != 0) return;
        const RemoteSignal signal = RemoteSignal::decode(std::string_view(line).substr(7));
        if (const auto* description = std::get_if<RemoteSignal::Description>(&signal.value)) {
            connection.reset();
            connection = std::make_unique<TestPhone>(address, relays);
            ++connections;
            told = {};
            connection->takeOffer(description->sdp);
        } else if (const auto* candidate = std::get_if<RemoteSignal::Candidate>(&signal.value)) {
            if (connection) connection->addCandidate(candidate->candidate, candidate->mid);
        }
    }

    void report() {
        if (!connection) return;
        for (const RemoteSignal& signal : connection->takeSignals()) say("signal " + signal.encode());
        const std::array<GstWebRTCDataChannelState, 2> now = {connection->channelState("control"), connection->channelState("audio")};
        if (now == told) return;
        told = now;
        say("channels " + std::to_string(connections) + " " + stateName(now[0]) + " " + stateName(now[1]));
    }
};

}  // namespace

int main(int argc, char** argv) {
    gst_init(nullptr, nullptr);
    Phone phone;
    phone.address = argc > 1 ? argv[1] : "127.0.0.1";
    for (int i = 2; i < argc; ++i) phone.relays.emplace_back(argv[i]);
    std::string pending;
    while (true) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 5) > 0) {
            char buffer[65536];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                phone.take(pending.substr(0, end));
        }
        phone.report();
    }
    phone.connection.reset();
    return 0;
}
