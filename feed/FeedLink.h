#pragma once

#include "feed/FeedClient.h"
#include "config/MainThreadExecutor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>

// The application's lasting link to the engine's feed: holds at most one `FeedClient`,
// tries to connect at creation and then every `reconnectInterval` seconds for as long as it
// lives, and reports whether the feed is usable. It never starts the engine; it only
// connects when the feed socket is there.
//
// Main thread only: create it, read it and destroy it there. Connection attempts of the
// timer and the news that a connection ended reach it through `mainThread`, in the order
// they happened.
class FeedLink {
public:
    struct Status {
        // The last connection ended because the engine speaks this other feed version.
        struct UnsupportedVersion {
            std::int64_t version;
            bool operator==(const UnsupportedVersion&) const = default;
        };
        // No usable connection; the link keeps trying.
        struct Waiting {
            bool operator==(const Waiting&) const = default;
        };
        // A connection is open (after a version failure: data came on a new one).
        struct Connected {
            bool operator==(const Connected&) const = default;
        };

        std::variant<UnsupportedVersion, Waiting, Connected> value = Waiting{};

        bool operator==(const Status&) const = default;
    };

    // Called on the main thread whenever `status` takes a different value.
    using StatusObserver = std::function<void(const Status& status)>;

    // Connects at once (on the calling, main thread) and then on every tick of a timer of
    // `reconnectInterval` seconds. `mainThread` runs a job on the main thread later, in order.
    FeedLink(std::string socketPath, double reconnectInterval, MainThreadExecutor mainThread,
             StatusObserver onStatusChange = {});
    // Stops the timer. A client still open keeps reading until its connection ends, but no
    // longer reports to this link.
    ~FeedLink();
    FeedLink(const FeedLink&) = delete;
    FeedLink& operator=(const FeedLink&) = delete;

    const Status& status() const;
    // The current connection; absent while none is open.
    std::shared_ptr<FeedClient> client() const;
    const std::string& socketPath() const;

private:
    struct Core;

    std::shared_ptr<Core> core_;
    std::jthread timer_;
};
