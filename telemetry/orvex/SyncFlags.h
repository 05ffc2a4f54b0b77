#pragma once

#include <string>

namespace Orvex {

// What kind of sync a run is: neither flag for a periodic one, `bootstrap` for a client's
// first, `flush` for one that was asked for (flush, suspend, shutdown).
struct SyncFlags {
    bool bootstrap = false;
    bool flush = false;

    // "bootstrap", else "flush", else "tick".
    std::string phase() const { return bootstrap ? "bootstrap" : flush ? "flush" : "tick"; }

    bool operator==(const SyncFlags&) const = default;
};

}  // namespace Orvex
