#pragma once

#include "app/document/EngineLink.h"
#include "app/support/AppTestSupport.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace AppTest {

// A start of the engine through `link`, waited for as a case waits: the event loop runs (and
// with it the link's continuation) until the start is over. The connection; the start's
// failure is thrown as a `std::runtime_error` with its text.
inline std::shared_ptr<EngineClient> connectedStarting(EngineLink& link, double seconds = 30) {
    bool told = false;
    std::shared_ptr<EngineClient> client;
    std::optional<std::string> failure;
    link.connectedStarting([&](std::shared_ptr<EngineClient> made, std::optional<std::string> why) {
        told = true;
        client = std::move(made);
        failure = std::move(why);
    });
    if (!processUntil([&] { return told; }, seconds)) throw std::runtime_error("the start was not over in time");
    if (!client) throw std::runtime_error(failure.value_or("no engine"));
    return client;
}

}  // namespace AppTest
