#include "platform/BinaryPropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace BinaryPropertyList {

namespace {

// Owns a libplist node tree.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Owns a buffer that libplist allocated with malloc.
struct MallocDeleter {
    void operator()(void* p) const { std::free(p); }
};

[[noreturn]] void throwWrongType(std::string_view what, const char* expected) {
    throw Failure(Failure::Case::wrongType, std::string(what) + " is not " + expected);
}

[[noreturn]] void throwInvalid(const std::string& message) { throw Failure(Failure::Case::invalidData, message); }

void checkText(const std::string& text, const char* what) {
    if (text.find('\0') != std::string::npos)
        throwInvalid(std::string("a property-list ") + what + " cannot hold a NUL character");
}

std::uint32_t checkedCount(std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max()) throwInvalid("a property list is too large to write");
    return static_cast<std::uint32_t>(count);
}

// Builds the libplist tree of `value`. Nodes are owned by `Node` until they are handed to a
// parent, so a failure half way frees everything built so far.
Node build(const Value& value) {
    struct Builder {
        Node operator()(bool b) const { return Node(plist_new_bool(b ? 1 : 0)); }
        // Binary property lists store 8-byte integers as signed two's complement, so a
        // negative value survives the trip through libplist's unsigned node type.
        Node operator()(std::int64_t i) const { return Node(plist_new_uint(static_cast<std::uint64_t>(i))); }
        Node operator()(double d) const { return Node(plist_new_real(d)); }
        Node operator()(const std::string& s) const {
            checkText(s, "string");
            return Node(plist_new_string(s.c_str()));
        }
        Node operator()(const Data& d) const {
            return Node(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        Node operator()(const Array& a) const {
            checkedCount(a.size());
            Node node(plist_new_array());
            for (const Value& element : a) {
                Node child = build(element);
                plist_array_append_item(node.get(), child.release());
            }
            return node;
        }
        Node operator()(const Dictionary& d) const {
            checkedCount(d.size());
            Node node(plist_new_dict());
            for (const auto& [key, element] : d) {
                checkText(key, "key");
                Node child = build(element);
                plist_dict_set_item(node.get(), key.c_str(), child.release());
            }
            return node;
        }
    };
    Node node = std::visit(Builder{}, value.content);
    if (!node) throwInvalid("out of memory while building a property list");
    return node;
}

// The unsigned big-endian integer of `width` (1 to 8) bytes at `at`; none when they do not
// all lie inside `bytes`.
std::optional<std::uint64_t> bigEndianAt(std::string_view bytes, std::uint64_t at, std::uint64_t width) {
    if (width == 0 || width > 8 || at > bytes.size() || bytes.size() - at < width) return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// libplist reads a string object that holds a zero character (an ASCII zero byte or a UTF-16
// zero unit) into a node, but its readers of string and key nodes then stop the program on an
// assertion. Such text cannot be written either, so the bytes are refused before libplist
// sees them: every string object the offset table names is checked. Objects that do not fit
// are left to libplist, which refuses them.
void refuseZeroCharacters(std::string_view bytes) {
    constexpr std::uint64_t trailerSize = 32;
    if (bytes.size() < 8 + trailerSize) return;
    const std::uint64_t trailer = bytes.size() - trailerSize;
    const std::uint64_t offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
    const auto objects = bigEndianAt(bytes, trailer + 8, 8);
    const auto table = bigEndianAt(bytes, trailer + 24, 8);
    if (!objects || !table || offsetSize == 0 || offsetSize > 8 || *table > bytes.size()) return;
    const std::uint64_t listed = std::min(*objects, (bytes.size() - *table) / offsetSize);
    for (std::uint64_t index = 0; index < listed; ++index) {
        const auto offset = bigEndianAt(bytes, *table + index * offsetSize, offsetSize);
        if (!offset || *offset >= bytes.size()) continue;
        const auto marker = static_cast<unsigned char>(bytes[*offset]);
        const unsigned type = marker >> 4;
        if (type != 0x5 && type != 0x6) continue;  // ASCII and UTF-16 strings
        std::uint64_t count = marker & 0x0F;
        std::uint64_t start = *offset + 1;
        if (count == 0x0F) {  // the count follows as an integer object
            if (start >= bytes.size() || static_cast<unsigned char>(bytes[start]) >> 4 != 0x1) continue;
            // 2^n bytes, of which (like libplist) only the last eight count.
            const std::uint64_t width = std::uint64_t{1} << (static_cast<unsigned char>(bytes[start]) & 0x0F);
            if (bytes.size() - (start + 1) < width) continue;
            const auto length = bigEndianAt(bytes, start + 1 + (width > 8 ? width - 8 : 0), std::min<std::uint64_t>(width, 8));
            if (!length) continue;
            count = *length;
            start += 1 + width;
        }
        if (start > bytes.size()) continue;
        const std::uint64_t unit = type == 0x5 ? 1 : 2;
        const std::uint64_t units = std::min(count, (bytes.size() - start) / unit);
        for (std::uint64_t at = start; at < start + units * unit; at += unit) {
            if (bytes[at] == '\0' && (unit == 1 || bytes[at + 1] == '\0'))
                throwInvalid("a property-list string holds a NUL character");
        }
    }
}

std::string takeString(char* text) {
    std::unique_ptr<char, MallocDeleter> owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

Value read(plist_t node, int depth) {
    // The format allows a node to be shared; a cycle or an absurd nesting is treated as damage.
    if (depth > 512) throwInvalid("a property list is nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        return Value(takeString(text));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        Data data;
        if (bytes && length > 0) {
            const auto* first = reinterpret_cast<const std::uint8_t*>(bytes);
            data.assign(first, first + length);
        }
        return Value(std::move(data));
    }
    case PLIST_ARRAY: {
        Array array;
        const std::uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) array.push_back(read(plist_array_get_item(node, i), depth + 1));
        return Value(std::move(array));
    }
    case PLIST_DICT: {
        Dictionary dictionary;
        dictionary.reserve(plist_dict_get_size(node));
        plist_dict_iter rawIter = nullptr;
        plist_dict_new_iter(node, &rawIter);
        std::unique_ptr<void, MallocDeleter> iter(rawIter);
        for (;;) {
            char* rawKey = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, iter.get(), &rawKey, &child);
            std::string key = takeString(rawKey);
            if (!child) break;
            dictionary.emplace_back(std::move(key), read(child, depth + 1));
        }
        return Value(std::move(dictionary));
    }
    default:
        throwInvalid("a property list holds a node type that is not read here");
    }
}

}  // namespace

std::int64_t Value::integer(std::string_view what) const {
    if (const auto* i = std::get_if<std::int64_t>(&content)) return *i;
    throwWrongType(what, "an integer");
}

double Value::real(std::string_view what) const {
    if (const auto* d = std::get_if<double>(&content)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&content)) return static_cast<double>(*i);
    throwWrongType(what, "a number");
}

bool Value::boolean(std::string_view what) const {
    if (const auto* b = std::get_if<bool>(&content)) return *b;
    throwWrongType(what, "a boolean");
}

const std::string& Value::string(std::string_view what) const {
    if (const auto* s = std::get_if<std::string>(&content)) return *s;
    throwWrongType(what, "a string");
}

const Data& Value::data(std::string_view what) const {
    if (const auto* d = std::get_if<Data>(&content)) return *d;
    throwWrongType(what, "data");
}

const Array& Value::array(std::string_view what) const {
    if (const auto* a = std::get_if<Array>(&content)) return *a;
    throwWrongType(what, "an array");
}

const Dictionary& Value::dictionary(std::string_view what) const {
    if (const auto* d = std::get_if<Dictionary>(&content)) return *d;
    throwWrongType(what, "a dictionary");
}

const Value* Value::member(std::string_view key) const {
    for (const auto& [k, v] : dictionary()) {
        if (k == key) return &v;
    }
    return nullptr;
}

const Value& Value::required(std::string_view key) const {
    const Value* found = member(key);
    if (!found) throw Failure(Failure::Case::missingKey, "missing key \"" + std::string(key) + "\"");
    return *found;
}

std::string encode(const Value& root) {
    Node tree = build(root);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(tree.get(), &bytes, &length);
    std::unique_ptr<char, MallocDeleter> owned(bytes);
    if (!owned) throwInvalid("the property list could not be written");
    return std::string(owned.get(), length);
}

Value decode(std::string_view bytes) {
    static constexpr std::string_view magic = "bplist00";
    if (bytes.substr(0, magic.size()) != magic) throwInvalid("the data is not a binary property list");
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) throwInvalid("the property list is too large");
    refuseZeroCharacters(bytes);
    plist_t raw = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    Node tree(raw);
    if (!tree) throwInvalid("the binary property list is damaged");
    return read(tree.get(), 0);
}

}  // namespace BinaryPropertyList
