#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An update feed: an RSS 2.0 document whose items each describe one release. An item names
// its version (the version the comparison uses, an element or an attribute of its enclosure
// whose local name is "version"), optionally a short version string for people
// ("shortVersionString"), release notes (its description, and a "releaseNotesLink"), and the
// page the release is downloaded from (its link). Element and attribute names are matched by
// their local name, so any namespace prefix serves. Any thread.
namespace UpdateFeed {

struct Item {
    std::string title;
    std::string version;
    std::optional<std::string> shortVersionString;
    std::string notes;  // the description as the feed gives it: HTML, or plain text
    std::optional<std::string> releaseNotesLink;
    std::optional<std::string> downloadPage;
    bool operator==(const Item&) const = default;

    // What people read as the version: the short version string, else the version, cut after
    // `maxShownCharacters` characters with an ellipsis ("…") as the last of them.
    std::string shownVersion() const;
};

// The most characters of a version that the update dialog shows, far more than any real
// version has: a feed's strings may be as long as the feed (1 MiB), and a label lays out such
// a string on one line, for seconds and wider than the screen.
constexpr std::size_t maxShownCharacters = 64;

// The items that name a version, in document order; nullopt when the document is not
// well-formed XML or holds no RSS channel.
std::optional<std::vector<Item>> parse(std::string_view document);

// The item with the highest version; nullopt for none.
std::optional<Item> newest(const std::vector<Item>& items);

// Orders two version texts: negative when `a` is older, 0 when equal, positive when newer.
// Versions are read as runs of digits (compared as numbers, leading zeros ignored) and runs
// of letters (compared as text), other characters only separate them; a missing part counts
// as 0 ("1.2" equals "1.2.0"), and a version that goes on with letters where the other ends
// is a pre-release and older ("1.2b1" before "1.2").
int compareVersions(std::string_view a, std::string_view b);

// The longest link the dialog opens, longer than any web server takes (a feed's strings may be
// as long as the feed, 1 MiB).
constexpr std::size_t maxLinkBytes = 8 * 1024;

// Whether `link` may be opened in the browser: an absolute https URL of at most
// `maxLinkBytes`, valid when read strictly, with a host.
bool isOpenable(std::string_view link);

}  // namespace UpdateFeed
