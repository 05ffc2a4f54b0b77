#include "engine/DeviceOutput.h"

std::vector<int> DeviceOutput::channelMap(std::int64_t deviceChannels, std::int64_t firstChannel) {
    std::vector<int> map(deviceChannels > 0 ? static_cast<std::size_t>(deviceChannels) : 0, -1);
    // Compared without adding to firstChannel, which comes from a client and may be huge.
    const bool fits = firstChannel >= 0 && (firstChannel <= deviceChannels - 2 || (firstChannel == 0 && deviceChannels == 1));
    if (!fits) return map;
    map[static_cast<std::size_t>(firstChannel)] = 0;
    if (firstChannel + 1 < deviceChannels) map[static_cast<std::size_t>(firstChannel + 1)] = 1;
    return map;
}
