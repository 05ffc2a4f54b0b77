/*
 * Reads the mixer state at one moment in a single constructor run. It picks the first playing clip
 * of each lane; when both lanes play and the incoming clip overlaps by at least one bar, it fills
 * in the running transition and returns. Otherwise it falls through to a resting position and the
 * countdown to the next mix.
 */
#include "app/decks/Mix.h"

#include "app/widgets/FormatDuration.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

double Mix::startTime(const TimelineClip& clip) { return double(clip.placed.startBar) * clip.barDuration; }

double Mix::endTime(const TimelineClip& clip) {
    return startTime(clip) + clip.barDuration * double(clip.placed.cueOutBar - clip.placed.cueInBar);
}

bool Mix::plays(const TimelineClip& clip, double time) { return startTime(clip) <= time && time < endTime(clip); }

Mix::Mix(const std::vector<TimelineClip>& clips, double time) {
    // The first clip playing in each lane, lane 0 first.
    const TimelineClip* playing[2] = {nullptr, nullptr};
    for (const TimelineClip& clip : clips) {
        // Another lane number maps to 0, which keeps the index in range, and then fails the
        // comparison, so that clip is skipped.
        const int lane = clip.lane == 1 ? 1 : 0;
        if (clip.lane == lane && !playing[lane] && plays(clip, time)) playing[lane] = &clip;
        if (playing[0] && playing[1]) break;
    }
    const TimelineClip* first = playing[0] ? playing[0] : playing[1];

    if (playing[0] && playing[1]) {
        // The incoming clip starts later; starting together, the lane-0 clip counts as incoming.
        const TimelineClip& incoming = startTime(*playing[0]) < startTime(*playing[1]) ? *playing[1] : *playing[0];
        const std::int64_t overlap = incoming.placed.overlapBars;
        if (overlap >= 1) {
            const bool towardLane1 = incoming.lane == 1;
            const double elapsed = (time - startTime(incoming)) / incoming.barDuration;
            const double fraction = std::clamp(elapsed / double(overlap), 0.0, 1.0);
            // With 4 of 16 bars elapsed, the position is 0.25 toward lane 1 and 0.75 toward lane
            // 0.
            position = towardLane1 ? fraction : 1 - fraction;
            if (const auto& swapBar = incoming.placed.bassSwapBar) {
                const double share = double(*swapBar) / double(overlap);
                swap = towardLane1 ? share : 1 - share;
                if (elapsed < double(*swapBar)) {
                    // Rounded up: a swap at bar 8 with 5.5 bars elapsed reads 3, and the reading
                    // stays at least 1 until the swap.
                    const auto bars = static_cast<long long>(std::ceil(double(*swapBar) - elapsed));
                    detail = bars == 1 ? QCoreApplication::translate("Mix", "Low swap in 1 bar")
                                       : QCoreApplication::translate("Mix", "Low swap in %1 bars").arg(bars);
                }
            }
            // Counts from one and stops at the overlap: 4.2 elapsed bars read as bar 5.
            const auto bar = std::min(static_cast<long long>(std::trunc(elapsed)) + 1, static_cast<long long>(overlap));
            progress = QCoreApplication::translate("Mix", "Mix %1 / %2 bars").arg(bar).arg(static_cast<long long>(overlap));
            isMixing = true;
            return;
        }
    }

    position = first && first->lane == 1 ? 1 : 0;
    // Clips come in set order, so the first match is the next mix.
    for (const TimelineClip& clip : clips) {
        if (clip.isFirst || clip.placed.overlapBars < 1 || !(startTime(clip) > time)) continue;
        progress = QCoreApplication::translate("Mix", "Next mix in %1").arg(formatDuration(startTime(clip) - time));
        break;
    }
}
