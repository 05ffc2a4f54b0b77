#pragma once

#include "remote/RemoteSet.h"
#include "config/JsonCoding.h"

#include <optional>
#include <string>
#include <vector>

// The sets the phone can load and the one that is loaded.
//
// JSON: {"sets":[set…],"loaded":"Club/Friday late.rvm"} ("loaded" left out when absent).
struct RemoteLibrary {
    std::vector<RemoteSet> sets;        // in the set library's browsing order
    std::optional<std::string> loaded;  // id of the loaded set; absent without one or outside the sets folder

    bool operator==(const RemoteLibrary&) const = default;
};

void to_json(Json& json, const RemoteLibrary& library);
void from_json(const Json& json, RemoteLibrary& library);
