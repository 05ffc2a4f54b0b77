#pragma once

#include "config/FileUrl.h"
#include "config/JsonCoding.h"

#include <optional>
#include <string>
#include <string_view>

// One set file as the phone sees it, named by its place below the sets folder. The same rule
// turns the id the phone sends back in a load command into a file URL.
//
// JSON: {"id":"Club/Friday late.rvm","name":"Friday late","group":"Club"} ("group" left out
// for a set directly in the sets folder).
struct RemoteSet {
    std::string id;                    // path components below the sets folder, joined with "/"
    std::string name;                  // file name without its extension
    std::optional<std::string> group;  // the folders between the sets folder and the file

    // The record of the set file `url` below the sets folder `folder`, both standardized
    // first; nullopt unless the file lies strictly below the folder. Folders are compared
    // component by component, never as a text prefix, so "Sets2" is not below "Sets".
    static std::optional<RemoteSet> of(const FileUrl& url, const FileUrl& folder);

    // The file URL that `id` names below `folder`: nullopt when any "/"-separated piece of
    // the id is empty, "." or "..", so an id can never leave the folder. The URL is not
    // standardized and not looked up; whoever loads it must still find it among the listed
    // sets. For every id `of` gives from a URL without dot segments, this gives that file.
    static std::optional<FileUrl> url(std::string_view id, const FileUrl& folder);

    bool operator==(const RemoteSet&) const = default;
};

void to_json(Json& json, const RemoteSet& set);
void from_json(const Json& json, RemoteSet& set);
