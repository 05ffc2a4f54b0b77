#include "engine/DeviceOutput.h"

std::vector<int> DeviceOutput::channelMap(std::int64_t deviceChannels, std::int64_t firstChannel) {
    std::vector<int> map(deviceChannels > 0 ? static_cast<std::size_t>(deviceChannels) : 0, -1);
    const bool fits = firstChannel >= 0 && (deviceChannels >= firstChannel + 2 || (firstChannel == 0 && deviceChannels == 1));
    if (!fits) return map;
    map[static_cast<std::size_t>(firstChannel)] = 0;
    if (firstChannel + 1 < deviceChannels) map[static_cast<std::size_t>(firstChannel + 1)] = 1;
    return map;
}
