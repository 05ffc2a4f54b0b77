#include "remote/ServerSentEvents.h"

namespace {

// The field's value after `field`: one leading space dropped; nullopt when the line does
// not begin with `field`.
std::optional<std::string_view> fieldValue(std::string_view line, std::string_view field) {
    if (!line.starts_with(field)) return std::nullopt;
    line.remove_prefix(field.size());
    if (line.starts_with(' ')) line.remove_prefix(1);
    return line;
}

}  // namespace

std::optional<ServerSentEvents::Event> ServerSentEvents::read(std::string_view line) {
    if (const auto eventName = fieldValue(line, "event:")) {
        name = std::string(*eventName);
        return std::nullopt;
    }
    if (const auto data = fieldValue(line, "data:")) {
        Event event{name.value_or("message"), std::string(*data)};
        name.reset();
        return event;
    }
    return std::nullopt;
}
