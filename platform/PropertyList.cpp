/*
 * Parses the bytes into a libplist tree, checks that the root is an array and copies its integers
 * out, giving up on the first element of another type.
 */
#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <limits>
#include <memory>

namespace {

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

}  // namespace

std::optional<std::vector<std::int64_t>> PropertyList::integerArray(std::string_view data) {
    // The parser takes a 32-bit length, so the cast would cut a larger size short.
    if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t rootNode = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &rootNode);
    // The items belong to this tree, so freeing the root on every return frees them too.
    std::unique_ptr<void, PlistDeleter> root(rootNode);
    if (!root || plist_get_node_type(rootNode) != PLIST_ARRAY) return std::nullopt;

    std::vector<std::int64_t> values;
    const std::uint32_t count = plist_array_get_size(rootNode);
    values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        plist_t item = plist_array_get_item(rootNode, i);
        if (item == nullptr || plist_get_node_type(item) != PLIST_UINT) return std::nullopt;
        // The library keeps every integer in 64 bits; values written as signed come back in
        // two's complement, which the conversion restores.
        std::uint64_t raw = 0;
        plist_get_uint_val(item, &raw);
        // A raw value of 0xFFFFFFFFFFFFFFFF becomes -1.
        values.push_back(static_cast<std::int64_t>(raw));
    }
    return values;
}
