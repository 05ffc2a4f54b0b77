#pragma once

// How long a window's main loop leaves its events waiting, measured from outside through the
// X server: every 20 ms a `_NET_WM_PING` client message goes to the window, the way a window
// manager asks whether a window still answers. The toolkit answers it (sending it back to the
// root window) when its main thread handles the window's events, so the time to the answer is
// how long the main thread did not run its event loop. Needs a window manager's place free:
// the private X server of scripts/with-display has none.
#include "feed/HostTime.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class MainLoopPings {
public:
    static constexpr double interval = 0.02;
    // A run of pings answered this late or later is one stall.
    static constexpr double stallFrom = 0.1;

    struct Stall {
        double sent = 0;    // host time of the first late ping
        double length = 0;  // seconds: the latest answer's wait
    };
    struct Stalls {
        double longest = 0;        // seconds
        int overHalfSecond = 0;    // stalls of 0.5 s or more
        int overOneSecond = 0;     // stalls of 1 s or more
        std::size_t pings = 0;     // answered
        std::vector<Stall> each;   // every stall of 0.5 s or more, in order
    };

    // Pings the X window `window` (an id as xdotool prints it) from now on; false in `ready`
    // when the X server cannot be reached.
    explicit MainLoopPings(const std::string& window) : window_(static_cast<xcb_window_t>(std::strtoul(window.c_str(), nullptr, 10))) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        protocols_ = atom("WM_PROTOCOLS");
        ping_ = atom("_NET_WM_PING");
        // The answer goes to the root window, for the clients that listen to its structure.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        ready_ = protocols_ != XCB_NONE && ping_ != XCB_NONE;
        if (ready_) thread_ = std::thread([this] { run(); });
    }
    ~MainLoopPings() {
        stop();
        xcb_disconnect(connection_);
    }
    MainLoopPings(const MainLoopPings&) = delete;
    MainLoopPings& operator=(const MainLoopPings&) = delete;

    bool ready() const { return ready_; }

    // Stops pinging; pings still unanswered count as answered now.
    void stop() {
        if (!thread_.joinable()) return;
        stop_ = true;
        thread_.join();
        const double now = HostTime::now();
        std::lock_guard lock(mutex_);
        for (Ping& ping : pings_)
            if (!ping.answered) ping.answered = now;
    }

    // The stalls among the pings sent from `from` on (host time).
    Stalls stalls(double from = 0) const {
        std::lock_guard lock(mutex_);
        Stalls result;
        double run = 0;     // the longest wait of the present run of late answers
        double runFrom = 0;  // when its first ping went out
        const auto endRun = [&] {
            result.longest = std::max(result.longest, run);
            result.overHalfSecond += run >= 0.5 ? 1 : 0;
            result.overOneSecond += run >= 1.0 ? 1 : 0;
            if (run >= 0.5) result.each.push_back({runFrom, run});
            run = 0;
        };
        for (const Ping& ping : pings_) {
            if (ping.sent < from || !ping.answered) continue;
            ++result.pings;
            const double wait = *ping.answered - ping.sent;
            if (wait < stallFrom) endRun();
            else if (run == 0) runFrom = ping.sent, run = wait;
            else run = std::max(run, wait);
        }
        endRun();
        return result;
    }

private:
    struct Ping {
        double sent = 0;
        std::optional<double> answered;
    };

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::char_traits<char>::length(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    void send(std::uint32_t number) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window_;
        event.type = protocols_;
        event.data.data32[0] = ping_;
        event.data.data32[1] = number;  // stands in for the time stamp, which comes back unchanged
        event.data.data32[2] = window_;
        xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    void run() {
        double next = HostTime::now();
        pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (!stop_) {
            const double now = HostTime::now();
            if (now >= next) {
                std::uint32_t number = 0;
                {
                    std::lock_guard lock(mutex_);
                    number = static_cast<std::uint32_t>(pings_.size());
                    pings_.push_back(Ping{now, std::nullopt});
                }
                send(number);
                next += interval;
            }
            ::poll(&descriptor, 1, std::max(1, int((next - HostTime::now()) * 1000)));
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    if (message->type == protocols_ && message->data.data32[0] == ping_ && message->data.data32[2] == window_) {
                        const double answered = HostTime::now();
                        std::lock_guard lock(mutex_);
                        const std::uint32_t number = message->data.data32[1];
                        if (number < pings_.size() && !pings_[number].answered) pings_[number].answered = answered;
                    }
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection_)) break;
        }
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_;
    xcb_window_t root_ = 0;
    xcb_atom_t protocols_ = XCB_NONE, ping_ = XCB_NONE;
    bool ready_ = false;
    mutable std::mutex mutex_;
    std::vector<Ping> pings_;  // under mutex_
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace bench
