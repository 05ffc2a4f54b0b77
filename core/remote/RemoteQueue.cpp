/*
 * Finds the slot for a requested track by scanning the set order, and remembers the run it belongs
 * to.
 */
#include "remote/RemoteQueue.h"

std::optional<std::size_t> RemoteQueue::destination(const Uuid& track, const std::vector<Uuid>& order,
                                                    const std::set<Uuid>& sounding) {
    if (sounding.contains(track)) return std::nullopt;
    // While a transition plays two tracks sound; the later one is the anchor.
    std::optional<std::size_t> anchor;
    for (std::size_t i = order.size(); i-- > 0;) {
        if (sounding.contains(order[i])) {
            anchor = i;
            break;
        }
    }
    if (!anchor) return std::nullopt;

    std::set<Uuid> run;
    std::size_t position = *anchor + 1;
    // In order A, B, C, D with A sounding and B waiting, a request for D gives 2, in front of C,
    // and leaves B and D waiting.
    while (position < order.size() && waiting.contains(order[position]) && order[position] != track) {
        run.insert(order[position]);
        ++position;
    }
    run.insert(track);
    waiting = std::move(run);
    return position;
}
