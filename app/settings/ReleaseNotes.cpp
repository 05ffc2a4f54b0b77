#include "app/settings/ReleaseNotes.h"

#include "platform/Text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

namespace {

using NotesBlock = ReleaseNotes::Block;
using BlockKind = ReleaseNotes::Block::Kind;

// The code point at `at` of valid UTF-8 and the length of its sequence.
std::pair<char32_t, std::size_t> decodeUtf8At(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    if (lead < 0xE0) return {char32_t(lead & 0x1F) << 6 | (byte(1) & 0x3F), 2};
    if (lead < 0xF0) return {char32_t(lead & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F), 3};
    return {char32_t(lead & 0x07) << 18 | char32_t(byte(1) & 0x3F) << 12 | char32_t(byte(2) & 0x3F) << 6 | (byte(3) & 0x3F), 4};
}

bool isLineEnd(char32_t c) { return c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029'; }

// Calls `line(piece, more)` for each line of valid UTF-8 `text` in turn, `more` when a line
// end follows the piece (a "\r\n" is one line end), until `line` returns false. Empty text is
// one empty line, and text ending with a line end has an empty last line.
template <typename Line>
void forEachLine(std::string_view text, Line&& line) {
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = decodeUtf8At(text, at);
        if (!isLineEnd(c)) {
            at += length;
            continue;
        }
        if (!line(text.substr(lineStart, at - lineStart), true)) return;
        at += length;
        if (c == U'\r' && at < text.size() && text[at] == '\n') ++at;
        lineStart = at;
    }
    line(text.substr(lineStart), false);
}

// HTML's white space, and the Unicode line and paragraph separators, which would end a block
// of the shown document.
bool isCollapsibleSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\f' || isLineEnd(c); }

// Characters the shown document would take for something else than text (controls, its
// frame and object markers) are shown as U+FFFD.
bool isReplaced(char32_t c) {
    return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F) || c == 0xFDD0 || c == 0xFDD1 || c == 0xFFFC;
}

// Characters that stand between words when the shown notes are compared with what was
// written: white space, and what the notes show as U+FFFD or the parser may drop.
bool separatesWords(char32_t c) { return isCollapsibleSpace(c) || isReplaced(c) || c == 0xFFFD || c == 0xFFFE || c == 0xFFFF; }

// Gathers the blocks within the bounds: text is added character by character, blocks are
// opened when their first character comes, and once a bound is reached nothing more is taken
// and `cut` is set. A word the bound falls into is left out whole, unless it is longer than a
// line of the dialog, which is cut where the bound falls.
class NotesBuilder {
public:
    explicit NotesBuilder(ReleaseNotes& notes) : notes_(notes) {}

    // What the notes show of a text, its characters without separators, with where each byte
    // came from (the place after its character in that text), where its tokens start (the
    // pieces between separators and tags) and where cut lines stand in it.
    struct Shown {
        std::string text;
        std::vector<std::uint32_t> ends;
        std::vector<std::size_t> tokens;
        std::vector<std::size_t> cutLines;
    };
    // Keeps `shown` of the text that `source` holds: what `text` is given of it from now on.
    void trace(std::string_view source, Shown& shown) {
        source_ = source;
        shown_ = &shown;
    }

    bool full() const { return full_; }
    std::size_t blockCount() const { return notes_.blocks.size(); }
    bool bold = false;
    bool italic = false;

    // Ends the open block: what follows opens a block like `next`.
    void nextBlock(NotesBlock next) {
        endBlock();
        next_ = std::move(next);
        open_ = false;
        space_ = false;
        word_ = 0;
        marks_ = 0;
    }
    // Opens the next block now, also when no text comes (an empty line of plain text).
    bool openBlock() {
        if (full_) return false;
        if (open_) return true;
        if (notes_.blocks.size() == ReleaseNotes::maxBlocks) return stop();
        notes_.blocks.push_back(next_);
        open_ = true;
        space_ = false;
        word_ = 0;
        return true;
    }
    // Adds `text` (valid UTF-8) to the open block. Collapsed, runs of white space become one
    // space between words and none at a block's ends or after a line break; else every
    // character is kept.
    bool text(std::string_view text, bool collapse) {
        tokenEnded_ = true;
        for (std::size_t at = 0; at < text.size() && !full_;) {
            const auto [c, length] = decodeUtf8At(text, at);
            const std::string_view bytes = text.substr(at, length);
            at += length;
            marks_ = Text::isMarkOrFormat(c) ? marks_ + 1 : 0;
            if (marks_ > ReleaseNotes::maxMarks) return stop();
            if (collapse && isCollapsibleSpace(c)) {
                if (!space_ && open_ && breaks_ == 0 && !current().spans.empty() && current().spans.back().text.back() != '\n') {
                    space_ = true;
                    spaceStyle_ = {bold, italic};  // the space goes with the text before it
                }
                word_ = 0;
            } else if (c == U' ' || c == U'\t') {
                put(bytes, false);
            } else if (put(isReplaced(c) ? std::string_view("\uFFFD") : bytes, true) && !separatesWords(c)) {
                traceShown(bytes);
            }
        }
        return !full_;
    }
    // A line break in the open block; a space before it is dropped. It waits for what
    // follows it: the last one before a block's end shows nothing, as in a browser.
    bool lineBreak() {
        if (full_) return false;
        space_ = false;
        ++breaks_;
        return true;
    }
    // Words of the description are left out here: a cut line between the text before and the
    // text after, which goes on in a block like the one it stood in (a list item's without
    // the item's marker). Cut lines in a row are one.
    void cutLine() {
        if (full_) return;
        if (shown_) shown_->cutLines.push_back(shown_->text.size());
        const bool wasOpen = open_;
        NotesBlock after = next_;
        if (wasOpen) {
            after = current();
            after.spans.clear();
            if (after.kind == BlockKind::listItem) {
                after.kind = BlockKind::paragraph;
                after.number = 0;
            }
        }
        if (!wasOpen && !notes_.blocks.empty() && notes_.blocks.back().kind == BlockKind::cutLine) return;
        NotesBlock line;
        line.kind = BlockKind::cutLine;
        line.depth = after.depth;
        nextBlock(std::move(line));
        if (characters_ + ReleaseNotes::cutLineCharacters > ReleaseNotes::maxCharacters) {
            stop();
            return;
        }
        if (!openBlock()) return;
        characters_ += ReleaseNotes::cutLineCharacters;
        nextBlock(after);
    }
    // The description went on beyond what was taken.
    void markCut() { notes_.cut = true; }
    // Ends the last block.
    void finish() { endBlock(); }

private:
    static constexpr std::size_t longestWordTakenBack = 64;

    NotesBlock& current() { return notes_.blocks.back(); }

    void traceShown(std::string_view bytes) {
        if (!shown_ || bytes.data() < source_.data() || bytes.data() + bytes.size() > source_.data() + source_.size()) return;
        // What stands between this character and the last one (a separator, a tag) ends a token.
        const auto start = static_cast<std::uint32_t>(bytes.data() - source_.data());
        if (tokenEnded_ || shown_->ends.empty() || shown_->ends.back() != start) shown_->tokens.push_back(shown_->text.size());
        tokenEnded_ = false;
        shown_->text += bytes;
        shown_->ends.insert(shown_->ends.end(), bytes.size(), static_cast<std::uint32_t>(bytes.data() + bytes.size() - source_.data()));
    }

    bool stop() {
        full_ = true;
        notes_.cut = true;
        return false;
    }

    void endBlock() {
        if (breaks_ > 1 && !full_) {
            --breaks_;
            putBreaks();
        }
        breaks_ = 0;
    }

    bool putBreaks() {
        for (; breaks_ > 0; --breaks_) {
            if (characters_ + 1 > ReleaseNotes::maxCharacters) return stop();
            if (!openBlock()) return false;
            append("\n");
        }
        word_ = 0;
        return true;
    }

    // Adds one character after the waiting line breaks and space; `inWord` when it belongs to
    // a word, which a bound takes back whole.
    bool put(std::string_view bytes, bool inWord) {
        if (breaks_ > 0 && !putBreaks()) return false;
        if (characters_ + 1 + (space_ ? 1 : 0) > ReleaseNotes::maxCharacters) {
            if (inWord && !space_ && word_ <= longestWordTakenBack) dropPartialWord();
            return stop();
        }
        if (!openBlock()) return false;
        if (space_) {
            spanFor(spaceStyle_.first, spaceStyle_.second).text += ' ';
            ++characters_;
            space_ = false;
            word_ = 0;
        }
        if (!inWord) {
            append(bytes);
            word_ = 0;
            return true;
        }
        if (word_ == 0) {
            const std::size_t offset = spanFor(bold, italic).text.size();
            wordStart_ = {current().spans.size() - 1, offset};
        }
        append(bytes);
        ++word_;
        return true;
    }

    // The span that text of a style goes to: the last one when it has that style.
    ReleaseNotes::Span& spanFor(bool bold, bool italic) {
        std::vector<ReleaseNotes::Span>& spans = current().spans;
        if (spans.empty() || spans.back().bold != bold || spans.back().italic != italic) spans.push_back({{}, bold, italic});
        return spans.back();
    }

    void append(std::string_view bytes) {
        spanFor(bold, italic).text += bytes;
        ++characters_;
    }

    // Takes back the word that a bound fell into, with the spaces before it.
    void dropPartialWord() {
        if (!open_ || word_ == 0) return;
        std::vector<ReleaseNotes::Span>& spans = current().spans;
        const auto [span, offset] = wordStart_;
        spans.resize(span + 1);
        spans.back().text.resize(offset);
        while (!spans.empty()) {
            std::string& last = spans.back().text;
            while (!last.empty() && last.back() == ' ') last.pop_back();
            if (!last.empty()) break;
            spans.pop_back();
        }
        if (spans.empty()) notes_.blocks.pop_back();
        word_ = 0;
    }

    ReleaseNotes& notes_;
    NotesBlock next_;
    bool open_ = false;
    bool space_ = false;  // a collapsed space waits for the next word
    std::pair<bool, bool> spaceStyle_;  // its boldness and slant
    std::size_t breaks_ = 0;  // line breaks wait for the next character
    bool full_ = false;
    std::size_t characters_ = 0;
    std::size_t word_ = 0;  // characters of the word being added
    std::size_t marks_ = 0;  // marks and format characters in a row
    std::pair<std::size_t, std::size_t> wordStart_;  // its span and byte offset
    std::string_view source_;  // the text traced
    Shown* shown_ = nullptr;
    bool tokenEnded_ = false;  // the next character traced starts a token
};

// What an HTML element stands for in the notes. `unknown` is no element of HTML (shown as an
// inline one). `code` (scripts, styles) never shows; `hidden` shows nothing of what stands
// before its own end tag, like a browser, but without that tag it is taken for an inline
// element, so a forgotten end tag does not hide the rest of the notes; `foreign` (an SVG
// picture) is hidden in the same way, up to the first HTML element inside it that a browser
// takes out of the picture; a `select` shows its first option, like a closed list; a
// `frameset` hides all it holds where it comes first, and after text, where a browser ignores
// it, it is an inline element.
enum class ElementRole : std::uint8_t {
    unknown, inline_, code, hidden, foreign, select, option, block, preformatted, heading, list, numberedList, item, bold, italic, lineBreak,
    frameset
};

struct ElementKind {
    ElementRole role = ElementRole::unknown;
    bool empty = false;  // a void element: it never has content and no end tag
};

// The elements of HTML by their names in lower case, as libxml2 gives them.
constexpr auto elements = [] {
    using enum ElementRole;
    constexpr bool empty = true;
    return std::to_array<std::pair<std::string_view, ElementKind>>({
        {"a", {inline_}},          {"abbr", {inline_}},         {"acronym", {inline_}},     {"address", {block}},
        {"applet", {inline_}},     {"area", {inline_, empty}},  {"article", {block}},       {"aside", {block}},
        {"audio", {hidden}},       {"b", {bold}},               {"base", {inline_, empty}}, {"basefont", {inline_, empty}},
        {"bdi", {inline_}},        {"bdo", {inline_}},          {"bgsound", {inline_, empty}}, {"big", {inline_}},
        {"blink", {inline_}},      {"blockquote", {block}},     {"body", {block}},          {"br", {lineBreak, empty}},
        {"button", {inline_}},     {"canvas", {inline_}},       {"caption", {block}},       {"center", {block}},
        {"cite", {inline_}},       {"code", {inline_}},         {"col", {inline_, empty}},  {"colgroup", {inline_}},
        {"data", {inline_}},       {"datalist", {hidden}},      {"dd", {block}},            {"del", {inline_}},
        {"details", {block}},      {"dfn", {inline_}},          {"dialog", {block}},        {"dir", {list}},
        {"div", {block}},          {"dl", {block}},             {"dt", {block}},            {"em", {italic}},
        {"embed", {inline_, empty}}, {"fieldset", {block}},     {"figcaption", {block}},    {"figure", {block}},
        {"font", {inline_}},       {"footer", {block}},         {"form", {block}},          {"frame", {inline_, empty}},
        {"frameset", {frameset}},  {"h1", {heading}},           {"h2", {heading}},          {"h3", {heading}},
        {"h4", {heading}},         {"h5", {heading}},           {"h6", {heading}},          {"head", {block}},
        {"header", {block}},       {"hgroup", {block}},         {"hr", {block, empty}},     {"html", {block}},
        {"i", {italic}},           {"iframe", {hidden}},        {"image", {inline_, empty}}, {"img", {inline_, empty}},
        {"input", {inline_, empty}}, {"ins", {inline_}},        {"kbd", {inline_}},         {"keygen", {inline_, empty}},
        {"label", {inline_}},      {"legend", {block}},         {"li", {item}},             {"link", {inline_, empty}},
        {"listing", {preformatted}}, {"main", {block}},         {"map", {inline_}},         {"mark", {inline_}},
        {"marquee", {inline_}},    {"math", {inline_}},         {"menu", {list}},           {"meta", {inline_, empty}},
        {"meter", {inline_}},      {"nav", {block}},            {"nobr", {inline_}},        {"noembed", {hidden}},
        {"noframes", {hidden}},    {"noscript", {inline_}},     {"object", {inline_}},      {"ol", {numberedList}},
        {"optgroup", {inline_}},   {"option", {option}},        {"output", {inline_}},      {"p", {block}},
        {"param", {inline_, empty}}, {"picture", {inline_}},    {"plaintext", {preformatted}}, {"pre", {preformatted}},
        {"progress", {inline_}},   {"q", {inline_}},            {"rb", {inline_}},          {"rp", {inline_}},
        {"rt", {inline_}},         {"rtc", {inline_}},          {"ruby", {inline_}},        {"s", {inline_}},
        {"samp", {inline_}},       {"script", {code}},          {"search", {block}},        {"section", {block}},
        {"select", {select}},      {"slot", {inline_}},         {"small", {inline_}},       {"source", {inline_, empty}},
        {"span", {inline_}},       {"strike", {inline_}},       {"strong", {bold}},         {"style", {code}},
        {"sub", {inline_}},        {"summary", {block}},        {"sup", {inline_}},         {"svg", {foreign}},
        {"table", {block}},        {"tbody", {block}},          {"td", {block}},            {"template", {hidden}},
        {"textarea", {inline_}},   {"tfoot", {block}},          {"th", {block}},            {"thead", {block}},
        {"time", {inline_}},       {"title", {hidden}},         {"tr", {block}},            {"track", {inline_, empty}},
        {"tt", {inline_}},         {"u", {inline_}},            {"ul", {list}},             {"var", {inline_}},
        {"video", {hidden}},       {"wbr", {inline_, empty}},   {"xmp", {preformatted}},
    });
}();
static_assert(std::is_sorted(elements.begin(), elements.end(), [](const auto& a, const auto& b) { return a.first < b.first; }));
constexpr std::size_t elementCount = elements.size();
constexpr std::size_t longestElementName = std::ranges::max(elements, {}, [](const auto& entry) { return entry.first.size(); }).first.size();

// The place in `elements` of the element named `name` (lower case); nullopt for none.
std::optional<std::size_t> elementIndex(std::string_view name) {
    const auto found =
        std::lower_bound(elements.begin(), elements.end(), name, [](const auto& entry, std::string_view key) { return entry.first < key; });
    if (found == elements.end() || found->first != name) return std::nullopt;
    return static_cast<std::size_t>(found - elements.begin());
}

ElementKind kindOf(std::string_view name) {
    const std::optional<std::size_t> index = elementIndex(name);
    return index ? elements[*index].second : ElementKind{};
}

// Whether the start tag of `name` ends an SVG picture or a MathML formula it stands in, as in a
// browser, which reads it as HTML (a `font` does so only with a colour, face or size).
bool endsForeignContent(std::string_view name) {
    static constexpr std::string_view names[]{
        "b",    "big",  "blockquote", "body", "br",   "center", "code",    "dd",   "div",   "dl",   "dt",     "em",
        "embed", "h1",  "h2",         "h3",   "h4",   "h5",     "h6",      "head", "hr",    "i",    "img",    "li",
        "listing", "menu", "meta",    "nobr", "ol",   "p",      "pre",     "ruby", "s",     "small", "span",  "strike",
        "strong", "sub", "sup",       "table", "tt",  "u",      "ul",      "var",
    };
    static_assert(std::is_sorted(std::begin(names), std::end(names)));
    return std::binary_search(std::begin(names), std::end(names), name);
}

// What a browser shows for a numeric character reference that libxml2 would drop or read as
// a control: U+FFFD for no character (0, a surrogate, beyond U+10FFFF), a control or a
// noncharacter, and the Windows-1252 character for 0x80–0x9F. Nullopt where libxml2 reads it
// as a browser does.
std::optional<char32_t> browserReading(char32_t value) {
    static constexpr char32_t windows1252[32]{
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
    };
    if (value >= 0x80 && value <= 0x9F) return windows1252[value - 0x80];
    const bool character = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value < 0xD800) ||
                           (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
    if (!character) return U'\uFFFD';
    return std::nullopt;
}

// Writes the numeric character references that libxml2 would not read as a browser does as
// the characters a browser shows for them, and the `&` of a `&#` without digits, which
// libxml2 would drop, as `&amp;`.
void replaceUnreadableReferences(std::string& html) {
    std::size_t at = html.find("&#");
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    for (; at != std::string::npos; at = html.find("&#", at)) {
        std::size_t end = at + 2;
        const bool hex = end < html.size() && (html[end] == 'x' || html[end] == 'X');
        if (hex) ++end;
        const std::size_t digits = end;
        const int base = hex ? 16 : 10;
        char32_t value = 0;
        for (; end < html.size(); ++end) {
            const int digit = Text::hexDigitValue(html[end]);
            if (digit < 0 || digit >= base) break;
            value = std::min<char32_t>(value * base + digit, 0x110000);
        }
        if (end == digits) {
            // No digits: no reference, which a browser shows as written and libxml2 drops.
            out.append(html, copied, at - copied);
            out += "&amp;";
            copied = at + 1;
            at = end;
            continue;
        }
        if (end < html.size() && html[end] == ';') ++end;
        if (const std::optional<char32_t> shown = browserReading(value)) {
            out.append(html, copied, at - copied);
            Text::appendCodePoint(out, *shown);
            copied = end;
        }
        at = end;
    }
    out.append(html, copied);
    html = std::move(out);
}

// The character of a named reference written without its semicolon, which a browser still
// reads in text when it starts with one of HTML's legacy names (the Latin-1 letters and signs,
// and amp, lt, gt and quot, a few also in capitals): the longest such name `name` starts with,
// and that name's length.
std::optional<std::pair<char32_t, std::size_t>> legacyReference(std::string_view name) {
    static constexpr std::string_view capitals[]{"AMP", "COPY", "GT", "LT", "QUOT", "REG"};
    for (std::size_t length = std::min<std::size_t>(name.size(), 6); length >= 2; --length) {
        std::string candidate(name.substr(0, length));
        if (std::find(std::begin(capitals), std::end(capitals), candidate) != std::end(capitals)) candidate = Text::lowercasedAscii(std::move(candidate));
        const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(candidate.c_str()));
        if (!entity) continue;
        const unsigned value = entity->value;
        if ((value >= 0xA0 && value <= 0xFF) || value == '&' || value == '<' || value == '>' || value == '"') return {{value, length}};
    }
    return std::nullopt;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isAllBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), isBlank); }

std::string_view nameOf(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// How a tag of a description ends, as the markup test reads it: its `>` must come before the
// next `<` and the end. Attribute values in quotes may hold a `>`, but no value goes on past
// the next `<` either.
struct TagEnd {
    bool closed = false;  // its `>` came
    bool words = false;   // it holds attributes, none of which has a value
    std::size_t next = 0;  // where reading goes on: after its `>`, else at the `<` or the end that cut it off
};

// The end of the tag whose attributes start at `at`.
TagEnd tagEndFrom(std::string_view text, std::size_t at) {
    bool attributes = false;
    bool values = false;
    std::size_t i = at;
    const auto skip = [&](auto&& stays) {
        while (i < text.size() && stays(text[i])) ++i;
    };
    const auto inName = [](char c) { return !isBlank(c) && c != '/' && c != '>' && c != '<' && c != '='; };
    while (i < text.size() && text[i] != '<') {
        const char c = text[i];
        if (c == '>') return {true, attributes && !values, i + 1};
        if (isBlank(c) || c == '/') {
            ++i;
            continue;
        }
        // An attribute: its name (which may start with `=`), then a value after `=` where one comes.
        attributes = true;
        ++i;
        skip(inName);
        skip(isBlank);
        if (i == text.size() || text[i] != '=') continue;
        values = true;
        ++i;
        skip(isBlank);
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            const char quote = text[i++];
            skip([quote](char c) { return c != quote && c != '<'; });
            if (i < text.size() && text[i] == quote) ++i;
        } else {
            skip([](char c) { return !isBlank(c) && c != '>' && c != '<'; });
        }
    }
    return {false, false, i};
}

// A start or end tag of a description as the markup test reads it.
struct Tag {
    std::string_view name;  // as written
    bool end = false;       // an end tag (`</p>`)
    TagEnd rest;

    // Its element's place in `elements`; nullopt for none of HTML.
    std::optional<std::size_t> element() const {
        if (name.size() > longestElementName) return std::nullopt;
        return elementIndex(Text::lowercasedAscii(std::string(name)));
    }
};

// The tag whose `<` stands at `at`: `<` or `</`, an ASCII letter, the rest of the name up to a
// blank, `/` or `>`; nullopt when none starts there.
std::optional<Tag> tagAt(std::string_view text, std::size_t at) {
    Tag tag;
    tag.end = text.substr(at).starts_with("</");
    const std::size_t nameStart = at + (tag.end ? 2 : 1);
    if (nameStart >= text.size() || !isAsciiLetter(text[nameStart])) return std::nullopt;
    std::size_t nameEnd = nameStart;
    while (nameEnd < text.size() && !isBlank(text[nameEnd]) && text[nameEnd] != '/' && text[nameEnd] != '>' && text[nameEnd] != '<') ++nameEnd;
    tag.name = text.substr(nameStart, nameEnd - nameStart);
    tag.rest = tagEndFrom(text, nameEnd);
    return tag;
}

// Whether a description holds markup, in one pass over all of it: a comment (`<!-- -->`, also
// the empty `<!-->`), a doctype, an element of HTML that never has content (`<br>`, `<img
// src=…>`), one closed by its end tag after its start tag (`<p>…</p>`; a `</p>` alone makes an
// empty paragraph), or a paragraph closed by the next (`<p>One<p>Two`). A tag counts only when
// its `>` comes before the next `<` and the end, and the start tag of a void element or a
// paragraph only when it holds no attribute or an attribute with a value: plain text that
// names a tag in passing ("if a<br and b>c", "<img decoding: 2x") keeps every word.
bool holdsMarkup(std::string_view text) {
    std::bitset<elementCount> started;
    bool paragraphStarted = false;  // a paragraph's start tag came, without attributes or with a value
    bool commentsEnd = true;  // a `-->` may still come
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            if (rest.starts_with("<!-->") || rest.starts_with("<!--->")) return true;
            if (commentsEnd && text.find("-->", at + 4) != std::string_view::npos) return true;
            commentsEnd = false;
            at += 4;
            continue;
        }
        if (rest.size() >= 9 && rest[1] == '!' && Text::equalsIgnoringAsciiCase(rest.substr(2, 7), "doctype")) {
            const TagEnd doctype = tagEndFrom(text, at + 9);
            if (doctype.closed) return true;
            at = doctype.next;
            continue;
        }
        const std::optional<Tag> tag = tagAt(text, at);
        if (!tag) {
            ++at;
            continue;
        }
        at = tag->rest.next;
        if (!tag->rest.closed) continue;
        const std::optional<std::size_t> element = tag->element();
        if (!element) continue;
        if (tag->end) {
            if (started[*element] || elements[*element].first == "p") return true;
        } else if (elements[*element].second.empty) {
            if (!tag->rest.words) return true;
        } else if (elements[*element].first == "p" && !tag->rest.words) {
            // The next paragraph closes one whose end tag is left out.
            if (paragraphStarted) return true;
            paragraphStarted = true;
            started.set(*element);
        } else {
            started.set(*element);
        }
    }
    return false;
}

// The elements whose end tags stand in `text` (in any case; the tag may be left unfinished).
std::bitset<elementCount> endTagsIn(std::string_view text) {
    std::bitset<elementCount> ends;
    for (std::size_t at = text.find("</"); at != std::string_view::npos;) {
        const std::optional<Tag> tag = tagAt(text, at);
        if (const std::optional<std::size_t> element = tag ? tag->element() : std::nullopt) ends.set(*element);
        at = text.find("</", tag ? tag->rest.next : at + 2);
    }
    return ends;
}

// Where end tags of elements start in a text, found once: reading goes forward, so each name's
// search goes on from where its last one ended.
class EndTagFinder {
public:
    explicit EndTagFinder(std::string_view text) : text_(text) {}

    // Where the first end tag of `name` (lower case; `</name` in any case, then a blank, `/`,
    // `>` or the end) at or after `from` starts; npos for none.
    std::size_t find(std::string_view name, std::size_t from) {
        auto found = std::find_if(found_.begin(), found_.end(), [&](const auto& entry) { return entry.first == name; });
        if (found == found_.end()) found = found_.insert(found_.end(), {std::string(name), 0});
        std::size_t& at = found->second;
        if (at == std::string_view::npos || at >= from) return at;
        for (at = text_.find("</", from); at != std::string_view::npos; at = text_.find("</", at + 2)) {
            const std::size_t after = at + 2 + name.size();
            if (Text::equalsIgnoringAsciiCase(text_.substr(at + 2, name.size()), name) &&
                (after >= text_.size() || isBlank(text_[after]) || text_[after] == '/' || text_[after] == '>'))
                break;
        }
        return at;
    }

private:
    std::string_view text_;
    std::vector<std::pair<std::string, std::size_t>> found_;
};

// A piece of text: where it starts in a text, and its length.
using TextPiece = std::pair<std::uint32_t, std::uint32_t>;

// Appends the pieces of the words of `text`, the bytes of valid UTF-8 from `from` to `to`, to
// `words`: what stands between separators, with the references left out, since the notes
// show their characters.
void addWords(std::vector<TextPiece>& words, std::string_view text, std::size_t from, std::size_t to) {
    std::size_t start = from;
    const auto flush = [&](std::size_t end) {
        if (end > start) words.emplace_back(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start));
    };
    const auto isNameByte = [&](std::size_t at) { return at < to && Text::isAsciiLetterOrDigit(text[at]); };
    for (std::size_t at = from; at < to;) {
        if (text[at] == '&' && (isNameByte(at + 1) || (at + 1 < to && text[at + 1] == '#'))) {
            flush(at);
            ++at;
            if (at < to && text[at] == '#') ++at;
            while (isNameByte(at)) ++at;
            if (at < to && text[at] == ';') ++at;
            start = at;
            continue;
        }
        const auto [c, length] = decodeUtf8At(text, at);
        if (separatesWords(c)) {
            flush(at);
            start = at + length;
        }
        at += length;
    }
    flush(to);
}

// A description's HTML as the parser is given it, with the words its writer means the notes
// to show (`readWritten`).
struct WrittenHtml {
    std::string input;
    std::vector<TextPiece> words;  // the pieces of the words, in order, in the HTML read
};

// Reads HTML (valid UTF-8) for the words its writer means to show, without libxml2, the way a
// browser's tokenizer does, except that a tag counts only where its `>` comes before the next
// `<`, as the markup test reads tags: the words of a tag left unfinished count, and so do
// those of a comment, a script or a style left open. What is left out: tags with their
// attributes, closed comments (`<!`, `<?` and `</` before other than a letter open one that
// ends at the next `>`), the code of closed scripts and styles, and what closed elements that
// show nothing hold (a title, a template, a video, an SVG picture, a select's options…; closed
// also where their end tag lies in the rest of the description, `closedLater`). Raw text, which
// a browser shows as written (what an `xmp` or `plaintext` element holds, and a `textarea`'s
// but for its references), is written as text into the parser's input, since the parser would
// read tags in it.
WrittenHtml readWritten(std::string_view html, std::bitset<elementCount> closedLater) {
    WrittenHtml written;
    std::string& input = written.input;
    input.reserve(html.size());
    EndTagFinder endTags(html);
    const auto text = [&](std::size_t from, std::size_t to) {
        addWords(written.words, html, from, to);
        input.append(html.substr(from, to - from));
    };
    const auto markup = [&](std::size_t from, std::size_t to) { input.append(html.substr(from, to - from)); };
    // The end of what an element started before `from` holds: where its end tag starts, the end
    // when that lies beyond the input; npos when it has none.
    const auto contentEnd = [&](const std::string& name, std::size_t from) {
        const std::size_t end = endTags.find(name, from);
        const std::optional<std::size_t> index = elementIndex(name);
        return end == std::string_view::npos && index && closedLater[*index] ? html.size() : end;
    };
    std::size_t at = 0;
    while (at < html.size()) {
        const std::size_t open = html.find('<', at);
        if (open == std::string_view::npos) {
            text(at, html.size());
            break;
        }
        text(at, open);
        at = open;
        const std::string_view rest = html.substr(open);
        if (rest.starts_with("<!--")) {
            const std::size_t end = html.find("-->", open + 4);
            at = end == std::string_view::npos ? open + 4 : end + 3;
            markup(open, at);
            continue;
        }
        const std::optional<Tag> tag = tagAt(html, open);
        if (!tag && (rest.starts_with("<!") || rest.starts_with("<?") || rest.starts_with("</"))) {
            const std::size_t end = html.find('>', open + 2);
            at = end == std::string_view::npos ? open + 2 : end + 1;
            markup(open, at);
            continue;
        }
        if (!tag || !tag->rest.closed) {
            at = tag ? tag->rest.next : open + 1;
            text(open, at);
            continue;
        }
        at = tag->rest.next;
        markup(open, at);
        if (tag->end) continue;
        const std::string name = Text::lowercasedAscii(std::string(tag->name));
        const ElementRole role = kindOf(name).role;
        if (name == "xmp" || name == "plaintext" || name == "textarea") {
            const std::size_t end = std::min(name == "plaintext" ? std::string_view::npos : endTags.find(name, at), html.size());
            addWords(written.words, html, at, end);
            for (const char c : html.substr(at, end - at)) {
                if (c == '<') input += "&lt;";
                else if (c == '&' && name != "textarea") input += "&amp;";
                else input += c;
            }
            at = end;
        } else if (role == ElementRole::code || role == ElementRole::hidden || role == ElementRole::foreign || role == ElementRole::select) {
            const std::size_t end = contentEnd(name, at);
            if (end != std::string_view::npos) {
                markup(at, end);
                at = end;
            } else if (role == ElementRole::code) {
                text(at, html.size());  // code that runs to the end hides words
                at = html.size();
            }
        }
    }
    return written;
}

// One thing the parser reported, with what only the whole document tells: where each element
// ends, and whether its own end tag ends it.
struct Event {
    enum class Kind : std::uint8_t { start, end, text, cut };  // `cut`: words are dropped here
    Kind kind = Kind::text;
    ElementRole role = ElementRole::unknown;  // a start's
    std::uint8_t level = 0;                   // a heading's level
    bool closedByTag = false;                 // a start: its end tag is written in the description
    bool endsForeign = false;                 // a start: it ends an SVG picture it stands in
    std::uint32_t end = 0;                    // a start: the index of its end
    std::uint32_t textStart = 0;              // a text: its bytes in `HtmlDocument::text`
    std::uint32_t textLength = 0;
};

// A description as the HTML parser read it: its elements, balanced (every start has its
// end), and its text.
struct HtmlDocument {
    std::vector<Event> events;
    std::string text;
    bool longer = false;  // the parser was given only its beginning
    std::string written;  // the description as read for its words (`readWritten`)
    std::vector<TextPiece> words;  // what its writer means the notes to show, in `written`
};

// Records the parser's events. libxml2 ends what it left open itself, without saying so; the
// end tags written in the description are told apart by what the parser has just read, and an
// element still open where the parser's input was cut counts as ended by its tag when the rest
// of the description holds that tag (`closedLater`). The same look tells text read as it
// stands from characters of references, for the two things libxml2 reads otherwise than a
// browser: `<!` that opens neither a comment nor a doctype (`<![CDATA[`), which a browser takes
// for a comment up to the next `>`, and a legacy named reference without its semicolon (`&copy
// 2025`), which a browser reads.
//
// It also records where the parser drops words that their writer cannot have meant to hide:
// before a start tag that the input ends in, one with an attribute value that holds a tag's
// `<` or `>` (its quote was left open and ran on to the next quote), and one that stands for
// a type's parameter (`List<Track>`: glued to a word, without attributes, of an element that
// shows nothing); and at the end, where the parser read on to the end without reporting it (a
// comment or an end tag left unfinished) or a `<!` comment never ended. What the input ends
// in is not recorded when the input is only the description's beginning: the notes say then
// that they were cut.
class HtmlRecorder {
public:
    HtmlRecorder(HtmlDocument& document, htmlParserCtxtPtr parser, std::string_view input, std::bitset<elementCount> closedLater)
        : document_(document), parser_(parser), input_(input), closedLater_(closedLater) {}

    // An element's start, with its attributes (name and value after name and value, then null).
    void start(std::string_view name, const xmlChar** attributes) {
        breakPiece();
        const ElementKind kind = kindOf(name);
        // The tag as written, from its `<` to where the parser stands, at its `>`, and what the
        // parser read unreported before it.
        const std::size_t from = std::min({reported_, position(), input_.size()});
        const std::string_view read = input_.substr(from, position() - from);
        std::size_t tagStart = 0;
        while (tagStart < read.size() && !(read[tagStart] == '<' && Text::equalsIgnoringAsciiCase(read.substr(tagStart + 1, name.size()), name)))
            ++tagStart;
        if (tagStart == read.size()) tagStart = std::min(read.rfind('<'), read.size());
        const std::string_view tag = read.substr(tagStart);
        const bool unfinished = atEndOfInput();
        if ((unfinished && !document_.longer) || dropsWords(read.substr(0, tagStart), false) || tag.find('<', 1) != std::string_view::npos ||
            spillsOver(attributes) ||
            (!unfinished && standsForParameter(tag, name, kind, attributes)))
            cut();
        reached();
        Event event;
        event.kind = Event::Kind::start;
        event.role = kind.role;
        if (kind.role == ElementRole::heading) event.level = static_cast<std::uint8_t>(name[1] - '0');
        event.endsForeign = endsForeignContent(name) || (name == "font" && hasLook(attributes));
        const auto index = static_cast<std::uint32_t>(document_.events.size());
        document_.events.push_back(event);
        if (kind.empty) {
            // Its end comes now, whatever libxml2 makes of what follows (it holds embeds and
            // sources open, so they would swallow the rest of the notes).
            endAt(index, false);
            return;
        }
        open_.push_back({name, index});
    }

    void end(std::string_view name) {
        breakPiece();
        // An end that closes nothing open closes nothing; one that closes an element further
        // down closes everything above it first.
        const auto found = std::find_if(open_.rbegin(), open_.rend(), [&](const Open& element) { return element.name == name; });
        if (found == open_.rend()) return;
        const bool written = endTagJustRead(name);
        if (written) reached();
        const bool atEnd = atEndOfInput();
        for (std::size_t above = static_cast<std::size_t>(found - open_.rbegin()); above > 0; --above) closeLast(false, atEnd);
        closeLast(written, atEnd);
    }

    void characters(std::string_view text) {
        if (text.empty()) return;
        // What the parser read unreported before this text (after a lone `<` or `&`, the
        // parser has not yet stepped over it).
        const std::size_t here = position();
        if (piece_ != Piece::lessThan && piece_ != Piece::ampersand && here >= text.size() && here - text.size() > reported_ &&
            reported_ < input_.size() && dropsWords(input_.substr(reported_, here - text.size() - reported_), false))
            cut();
        reached();
        if (inBogusComment_) {
            // The comment ends at the first `>` written in the description.
            const std::size_t close = text.find('>');
            if (close == std::string_view::npos || (text.size() == 1 && !readSoFar().ends_with('>'))) {
                bogusComment_.append(text.substr(0, maxBogusCommentKept - std::min(bogusComment_.size(), maxBogusCommentKept)));
                return;
            }
            bogusComment_.clear();
            inBogusComment_ = false;
            text.remove_prefix(close + 1);
            piece_ = Piece::other;
            append(text);
            return;
        }
        if (piece_ == Piece::lessThan && text.front() == '!' && readAsWrittenAfter(text, '<')) {
            dropLastByte();  // the '<'
            inBogusComment_ = true;
            characters(text);
            return;
        }
        // A legacy name that the parser knows only in small letters, written with its
        // semicolon (`&COPY;`), is a reference of HTML all the same: the semicolon is its own.
        if (piece_ == Piece::reference && text.front() == ';' && readAsWrittenAfter(text, referenceEnd_)) text.remove_prefix(1);
        bool referenceRead = false;
        if (piece_ == Piece::ampersand && readAsWrittenAfter(text, '&')) {
            if (const auto reference = legacyReference(text)) {
                dropLastByte();  // the '&'
                std::string character;
                Text::appendCodePoint(character, reference->first);
                append(character);
                referenceEnd_ = text[reference->second - 1];
                text.remove_prefix(reference->second);
                if (text.starts_with(';')) text.remove_prefix(1);
                referenceRead = text.empty();
            }
        }
        piece_ = referenceRead ? Piece::reference : text == "<" ? Piece::lessThan : text == "&" ? Piece::ampersand : Piece::other;
        append(text);
    }

    // Ends the piece of text read so far: a tag, a comment or a doctype came.
    void breakPiece() {
        // A `<!` comment that the end of the input cuts short hid what it holds; one that a tag
        // cuts short, whose `>` then ended it, hid the words it holds after its own.
        if (inBogusComment_) {
            const bool atEnd = atEndOfInput();
            std::string_view held = bogusComment_;
            if (!atEnd) held.remove_prefix(std::min(held.find_first_of(" \t\n\r\f"), held.size()));
            if (!isAllBlank(held) && !(atEnd && document_.longer)) cut();
        }
        piece_ = Piece::other;
        inBogusComment_ = false;  // a browser's comment would end within the tag; near enough
        bogusComment_.clear();
    }

    // A comment, a processing instruction or a doctype. A comment that holds the start of
    // another was meant to end sooner: it hid words.
    void comment(std::string_view text) {
        breakPiece();
        if (text.find("<!--") != std::string_view::npos) cut();
        reached();
    }

    // The parser has read up to where it is now, and reported all of it.
    void reached() { reported_ = std::max(reported_, position()); }

    // Ends what is still open when the parser gave up.
    void finish() {
        breakPiece();
        if (!document_.longer && dropsWords(input_.substr(std::min(reported_, input_.size())), true)) cut();
        while (!open_.empty()) closeLast(false, true);
    }

private:
    struct Open {
        std::string_view name;  // the parser's own text, which lives as long as the parser
        std::uint32_t start;
    };
    // The last piece of text libxml2 reported on its own: a '<' or '&' it could not read as
    // markup comes alone, and the text after it shows what it was.
    // `reference`: a legacy reference that ended the piece.
    enum class Piece { other, lessThan, ampersand, reference };

    void cut() {
        std::vector<Event>& events = document_.events;
        if (events.empty() || events.back().kind != Event::Kind::cut) events.push_back({Event::Kind::cut});
    }

    // Whether an attribute value holds a `<` or `>`: the tag ran on over a tag's end.
    static bool spillsOver(const xmlChar** attributes) {
        for (; attributes && *attributes; attributes += 2) {
            const std::string_view value = attributes[1] ? nameOf(attributes[1]) : std::string_view();
            if (value.find_first_of("<>") != std::string_view::npos) return true;
        }
        return false;
    }

    // Whether the finished start tag `tag` just read stands for a type's parameter: it follows
    // a letter or digit and no letter or digit follows it, and its element `name` is none of
    // HTML, or one that shows nothing (not a word break), written without attributes.
    bool standsForParameter(std::string_view tag, std::string_view name, ElementKind kind, const xmlChar** attributes) const {
        const bool parameter = kind.role == ElementRole::unknown ||
                               (kind.empty && kind.role == ElementRole::inline_ && name != "wbr" && !(attributes && *attributes));
        if (!parameter || tag.empty() || tag.data() == input_.data()) return false;
        const std::size_t after = static_cast<std::size_t>(tag.data() - input_.data()) + tag.size() + 1;  // past its `>`
        const bool wordAfter = after < input_.size() && Text::isAsciiLetterOrDigit(input_[after]);
        return Text::isAsciiLetterOrDigit(tag.data()[-1]) && !wordAfter;
    }

    // Whether the parser dropped words in `skipped`, what it read without reporting it: a
    // `<` that starts anything but an end tag of a name alone or a processing instruction, read
    // whole; with `anyText` also any other character but blanks, the `>` of the tag before
    // and a `/`. (Between two pieces of text only the `<` counts: where the parser stands after
    // a character reference is not where the text after it starts.)
    static bool dropsWords(std::string_view skipped, bool anyText) {
        for (std::size_t at = 0; at < skipped.size();) {
            const std::string_view rest = skipped.substr(at);
            if (rest[0] != '<') {
                if (anyText && !isBlank(rest[0]) && rest[0] != '>' && rest[0] != '/') return true;
                ++at;
                continue;
            }
            const std::size_t close = rest.find('>');
            if (close == std::string_view::npos || rest.find('<', 1) < close) return true;
            if (rest.starts_with("</")) {
                const std::string_view name = rest.substr(2, close - 2);
                const auto inName = [](char c) { return !isBlank(c); };
                const std::size_t nameEnd = static_cast<std::size_t>(std::find_if_not(name.begin(), name.end(), inName) - name.begin());
                if (!isAllBlank(name.substr(nameEnd))) return true;
            } else if (!rest.starts_with("<?")) {
                return true;
            }
            at += close + 1;
        }
        return false;
    }

    // Whether a `font` start tag's attributes give it a colour, a face or a size.
    static bool hasLook(const xmlChar** attributes) {
        for (; attributes && *attributes; attributes += 2) {
            const std::string_view attribute = nameOf(*attributes);
            if (attribute == "color" || attribute == "face" || attribute == "size") return true;
        }
        return false;
    }

    // `atEnd`: the element was still open where the parser's input ends.
    void closeLast(bool written, bool atEnd) {
        const Open element = open_.back();
        open_.pop_back();
        if (!written && atEnd) {
            const std::optional<std::size_t> index = elementIndex(element.name);
            written = index && closedLater_[*index];
        }
        endAt(element.start, written);
    }

    void endAt(std::uint32_t start, bool written) {
        Event& opened = document_.events[start];
        opened.end = static_cast<std::uint32_t>(document_.events.size());
        opened.closedByTag = written;
        document_.events.push_back({Event::Kind::end});
    }

    void append(std::string_view text) {
        if (text.empty()) return;
        std::vector<Event>& events = document_.events;
        if (events.empty() || events.back().kind != Event::Kind::text) {
            Event event;
            event.textStart = static_cast<std::uint32_t>(document_.text.size());
            events.push_back(event);
        }
        document_.text += text;
        events.back().textLength += static_cast<std::uint32_t>(text.size());
    }

    void dropLastByte() {
        std::vector<Event>& events = document_.events;
        document_.text.pop_back();
        if (--events.back().textLength == 0) events.pop_back();
    }

    bool atEndOfInput() const {
        const xmlParserInputPtr input = parser_->input;
        return input && input->cur && input->end && input->cur >= input->end;
    }

    // How far the parser has read into the input.
    std::size_t position() const {
        const xmlParserInputPtr input = parser_->input;
        if (!input || !input->base || !input->cur || input->cur < input->base) return 0;
        return static_cast<std::size_t>(input->consumed) + static_cast<std::size_t>(input->cur - input->base);
    }

    // What the parser has read of the description so far. libxml2 reads it from one buffer in
    // memory, letting go only of what lies far behind.
    std::string_view readSoFar() const {
        const xmlParserInputPtr input = parser_->input;
        if (!input || !input->base || !input->cur || input->cur < input->base) return {};
        return {reinterpret_cast<const char*>(input->base), static_cast<std::size_t>(input->cur - input->base)};
    }

    // Whether `text` was read just now as it stands in the description, right after `before`.
    bool readAsWrittenAfter(std::string_view text, char before) const {
        const std::string_view read = readSoFar();
        return read.size() > text.size() && read.ends_with(text) && read[read.size() - text.size() - 1] == before;
    }

    // Whether the parser has just read the end tag of `name` (`</name>`, in any case, blanks
    // allowed before the `>`) and it ends no other element: at the end of the input, libxml2
    // ends an outer element of the same name right where the last end tag was read.
    bool endTagJustRead(std::string_view name) {
        std::string_view read = readSoFar();
        if (!read.ends_with('>')) return false;
        const std::size_t position = parser_->input->consumed + read.size();
        read.remove_suffix(1);
        while (!read.empty() && isBlank(read.back())) read.remove_suffix(1);
        const bool written = read.size() >= name.size() + 2 && Text::equalsIgnoringAsciiCase(read.substr(read.size() - name.size()), name) &&
                             read.substr(read.size() - name.size() - 2, 2) == "</";
        if (!written || position == lastEndTag_) return false;
        lastEndTag_ = position;
        return true;
    }

    HtmlDocument& document_;
    htmlParserCtxtPtr parser_;
    std::string_view input_;  // what the parser reads
    std::bitset<elementCount> closedLater_;  // the elements whose end tags stand beyond the cut
    std::vector<Open> open_;
    Piece piece_ = Piece::other;
    char referenceEnd_ = 0;  // the last letter of that reference
    bool inBogusComment_ = false;
    std::string bogusComment_;  // what it holds so far, its beginning
    static constexpr std::size_t maxBogusCommentKept = 256;
    std::size_t reported_ = 0;  // how far the parser has read and reported
    std::size_t lastEndTag_ = 0;  // where the last end tag credited to an element ends
};

HtmlRecorder& recorderOf(void* context) {
    auto* parser = static_cast<htmlParserCtxtPtr>(context);
    return *static_cast<HtmlRecorder*>(parser->_private);
}

// libxml2's callbacks: element starts and ends, text (also the raw text of scripts and
// styles, which the reader drops), and comments, processing instructions and the doctype,
// which show nothing.
void onElementStart(void* context, const xmlChar* name, const xmlChar** attributes) {
    recorderOf(context).start(nameOf(name), attributes);
}
void onElementEnd(void* context, const xmlChar* name) { recorderOf(context).end(nameOf(name)); }
void onText(void* context, const xmlChar* text, int length) {
    recorderOf(context).characters({reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)});
}
void onComment(void* context, const xmlChar* text) {
    recorderOf(context).comment(text ? nameOf(text) : std::string_view());
}
void onDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) { recorderOf(context).comment({}); }
void onProcessingInstruction(void* context, const xmlChar*, const xmlChar*) { recorderOf(context).comment({}); }

// Where to cut HTML longer than the parser is given: before the last tag or white space
// that starts within the bound, so no word or tag is cut in two when there is one; else at
// the start of a UTF-8 sequence.
std::size_t htmlCut(std::string_view html) {
    std::size_t at = ReleaseNotes::maxHtmlBytes;
    for (std::size_t i = at; i > at / 2; --i) {
        const char c = html[i];
        if (c == '<' || c == ' ' || c == '\n' || c == '\t' || c == '\r') return i;
    }
    while (at > 0 && (static_cast<unsigned char>(html[at]) & 0xC0) == 0x80) --at;
    return at;
}

// Writes each empty comment, which a browser ends where it starts (`<!-->`, `<!--->`), as the
// empty comment libxml2 ends there too (`<!---->`); inside a comment this ends it as well, as
// in a browser.
void closeEmptyComments(std::string& html) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = html.find("<!--"); at != std::string::npos; at = html.find("<!--", at + 4)) {
        const std::size_t length = html.compare(at, 5, "<!-->") == 0 ? 5 : html.compare(at, 6, "<!--->") == 0 ? 6 : 0;
        if (length == 0) continue;
        out.append(html, copied, at - copied);
        out += "<!---->";
        copied = at + length;
    }
    if (copied == 0) return;
    out.append(html, copied);
    html = std::move(out);
}

// The description as libxml2 reads it; nullopt when no parser could be made.
std::optional<HtmlDocument> parseHtml(std::string_view html) {
    static const bool initialized = (xmlInitParser(), true);
    (void)initialized;

    HtmlDocument document;
    document.longer = html.size() > ReleaseNotes::maxHtmlBytes;
    const std::size_t cut = document.longer ? htmlCut(html) : html.size();
    // The parser reads valid UTF-8 only (it would give up the rest of the document at an
    // ill-formed sequence, and at a NUL byte).
    std::string input = Text::decodeUtf8Lossy(html.substr(0, cut));
    std::replace(input.begin(), input.end(), '\0', ' ');
    replaceUnreadableReferences(input);
    closeEmptyComments(input);
    const std::bitset<elementCount> closedLater = endTagsIn(html.substr(cut));
    WrittenHtml written = readWritten(input, closedLater);
    document.written = std::exchange(input, std::move(written.input));
    document.words = std::move(written.words);

    htmlParserCtxtPtr parser = htmlNewParserCtxt();
    if (!parser) return std::nullopt;
    HtmlRecorder recorder(document, parser, input, closedLater);
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.startElement = onElementStart;
    handler.endElement = onElementEnd;
    handler.characters = onText;
    handler.ignorableWhitespace = onText;
    handler.cdataBlock = onText;
    handler.comment = onComment;
    handler.internalSubset = onDoctype;
    handler.processingInstruction = onProcessingInstruction;
    *parser->sax = handler;
    parser->_private = &recorder;
    htmlDocPtr tree = htmlCtxtReadMemory(parser, input.c_str(), static_cast<int>(input.size()), nullptr, "UTF-8",
                                         HTML_PARSE_NONET | HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                             HTML_PARSE_IGNORE_ENC);
    if (tree) xmlFreeDoc(tree);
    recorder.finish();
    htmlFreeParserCtxt(parser);
    return document;
}

// Reads a recorded document into a builder. The open elements are a stack, so nothing here
// recurses however deep the document nests; once the builder is full nothing more is read.
class HtmlReader {
public:
    // `cuts`: places in the document's text, in order, after which a cut line stands besides
    // those the document has (0: before everything).
    HtmlReader(NotesBuilder& builder, const HtmlDocument& document, const std::vector<std::uint32_t>& cuts)
        : builder_(builder), document_(document), cuts_(cuts) {}

    void read() {
        const std::vector<Event>& events = document_.events;
        if (!cuts_.empty() && cuts_.front() == 0) builder_.cutLine();
        for (std::size_t at = 0; at < events.size() && !builder_.full(); ++at) {
            const Event& event = events[at];
            if (event.kind == Event::Kind::text) {
                // The text between two tags is one event, and a skip goes on only after an end
                // or at an option's start, so the event before a text is the one read just
                // before it.
                bool afterPreStart = at > 0 && events[at - 1].kind == Event::Kind::start && events[at - 1].role == ElementRole::preformatted;
                const std::string_view text = std::string_view(document_.text).substr(event.textStart, event.textLength);
                std::size_t from = 0;
                for (auto cut = std::upper_bound(cuts_.begin(), cuts_.end(), event.textStart);
                     cut != cuts_.end() && *cut <= event.textStart + event.textLength; ++cut) {
                    characters(text.substr(from, *cut - event.textStart - from), afterPreStart);
                    builder_.cutLine();
                    from = *cut - event.textStart;
                    afterPreStart = false;
                }
                characters(text.substr(from), afterPreStart);
                continue;
            }
            if (event.kind == Event::Kind::cut) {
                builder_.cutLine();
                continue;
            }
            if (event.kind == Event::Kind::end) {
                close();
                if (!selects_.empty() && selects_.back().optionEnd == at) {
                    at = selects_.back().selectEnd;  // the other options show nothing
                    selects_.pop_back();
                }
                continue;
            }
            if (event.role == ElementRole::foreign && event.closedByTag) {
                if (const std::optional<std::size_t> html = htmlInside(at)) {
                    leaveForeign(at, *html);
                    at = *html - 1;
                    continue;
                }
            }
            // A script or style left open hides the rest of the notes, one whose code holds the
            // start tag of a script or style ran on over the notes to a later end tag (its own
            // start tag was named in passing), and a frameset that comes first hides all it
            // holds: the cut line stands there.
            const bool framesFirst = event.role == ElementRole::frameset && builder_.blockCount() == 0;
            if (event.role == ElementRole::code || framesFirst) {
                if (event.role == ElementRole::code && event.closedByTag ? holdsCodeStart(at, event.end) : holdsWords(at, event.end))
                    builder_.cutLine();
                at = event.end;
                continue;
            }
            if ((event.role == ElementRole::hidden || event.role == ElementRole::foreign) && event.closedByTag) {
                at = event.end;  // its own content only
                continue;
            }
            if (event.role == ElementRole::select && event.closedByTag) {
                // Its first option (its end when it has none); what stands before it is skipped.
                const auto isOption = [](const Event& inside) { return inside.kind == Event::Kind::start && inside.role == ElementRole::option; };
                const auto option = static_cast<std::uint32_t>(std::find_if(events.begin() + at + 1, events.begin() + event.end, isOption) - events.begin());
                if (option < event.end) {
                    selects_.push_back({events[option].end, event.end});
                    at = option - 1;
                } else {
                    at = event.end;
                }
                continue;
            }
            start(event);
        }
        builder_.finish();
    }

private:
    struct Open {
        ElementRole role;
    };
    struct List {
        bool numbered = false;
        int count = 0;
        std::size_t openedBy = 0;  // the place of its element (or its lone item) on the stack
    };
    struct Item {
        int number = 0;
        std::size_t blocks = 0;  // how many blocks there were when it started
    };
    struct Select {
        std::size_t optionEnd;  // the end of the option it shows
        std::size_t selectEnd;
    };

    // Whether text other than blanks stands between the events `from` and `to`.
    bool holdsWords(std::size_t from, std::size_t to) const {
        return anyText(from, to, [](std::string_view text) { return !isAllBlank(text); });
    }

    // Whether the text between the events `from` and `to` holds the start tag of a script or
    // style.
    bool holdsCodeStart(std::size_t from, std::size_t to) const {
        return anyText(from, to, [](std::string_view text) {
            for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
                const std::string_view after = text.substr(at + 1);
                if (Text::equalsIgnoringAsciiCase(after.substr(0, 6), "script") || Text::equalsIgnoringAsciiCase(after.substr(0, 5), "style"))
                    return true;
            }
            return false;
        });
    }

    template <typename Test>
    bool anyText(std::size_t from, std::size_t to, Test&& test) const {
        const std::vector<Event>& events = document_.events;
        for (std::size_t at = from; at < to; ++at) {
            const Event& event = events[at];
            if (event.kind == Event::Kind::text && test(std::string_view(document_.text).substr(event.textStart, event.textLength)))
                return true;
        }
        return false;
    }

    // The first start within the foreign element that starts at `foreign` of an element that
    // ends it; nullopt for none.
    std::optional<std::size_t> htmlInside(std::size_t foreign) const {
        const std::vector<Event>& events = document_.events;
        for (std::size_t at = foreign + 1; at < events[foreign].end; ++at)
            if (events[at].kind == Event::Kind::start && events[at].endsForeign) return at;
        return std::nullopt;
    }

    // Leaves the foreign element that starts at `foreign` where the element at `html` ends it,
    // as a browser does: what stands before stays hidden, and the foreign element and those
    // around `html` within it count as inline ones, whose ends the reading meets later.
    void leaveForeign(std::size_t foreign, std::size_t html) {
        const std::vector<Event>& events = document_.events;
        open_.push_back({ElementRole::inline_});
        for (std::size_t at = foreign + 1; at < html; ++at)
            if (events[at].kind == Event::Kind::start && events[at].end > html) open_.push_back({ElementRole::inline_});
    }

    void start(const Event& event) {
        // An element a browser hides, left open, is taken for an inline one (above), and so is
        // a frameset after text.
        const ElementRole role = event.role == ElementRole::hidden || event.role == ElementRole::foreign || event.role == ElementRole::select ||
                                         event.role == ElementRole::frameset
                                     ? ElementRole::inline_
                                     : event.role;
        open_.push_back({role});
        switch (role) {
        case ElementRole::bold: ++bold_; break;
        case ElementRole::italic: ++italic_; break;
        case ElementRole::lineBreak: builder_.lineBreak(); break;
        case ElementRole::heading: headings_.push_back(event.level); break;
        case ElementRole::preformatted: ++preformatted_; break;
        case ElementRole::list:
        case ElementRole::numberedList: lists_.push_back({role == ElementRole::numberedList, 0, open_.size() - 1}); break;
        case ElementRole::item: {
            // An item outside any list stands in a bulleted list of its own.
            if (lists_.empty()) lists_.push_back({false, 0, open_.size() - 1});
            List& list = lists_.back();
            item_ = Item{list.numbered ? ++list.count : 0, builder_.blockCount()};
            break;
        }
        default: break;
        }
        if (startsBlock(role)) nextBlock();
        style();
    }

    // Text of the document; `afterPreStart` when it comes right after the start tag of a
    // preformatted element.
    void characters(std::string_view text, bool afterPreStart) {
        if (preformatted_ == 0) {
            builder_.text(text, true);
            return;
        }
        // A line break right after the start tag is not the text's, as in a browser.
        if (afterPreStart && text.starts_with("\r\n")) text.remove_prefix(2);
        else if (afterPreStart && text.starts_with('\n')) text.remove_prefix(1);
        forEachLine(text, [&](std::string_view line, bool more) {
            builder_.text(line, false);
            if (more) builder_.lineBreak();
            return !builder_.full();
        });
    }

    static bool startsBlock(ElementRole role) {
        return role != ElementRole::inline_ && role != ElementRole::unknown && role != ElementRole::option && role != ElementRole::bold &&
               role != ElementRole::italic && role != ElementRole::lineBreak;
    }

    void close() {
        const Open element = open_.back();
        open_.pop_back();
        switch (element.role) {
        case ElementRole::bold: --bold_; break;
        case ElementRole::italic: --italic_; break;
        case ElementRole::heading: headings_.pop_back(); break;
        case ElementRole::preformatted: --preformatted_; break;
        case ElementRole::item: item_.reset(); break;  // an item without text shows nothing
        default: break;
        }
        // A list ends with its element (an item's own list with the item).
        while (!lists_.empty() && lists_.back().openedBy >= open_.size()) lists_.pop_back();
        if (startsBlock(element.role)) nextBlock();
        style();
    }

    // The block that the next text opens. An item's first block carries its marker (also
    // when the item's text stands in a paragraph of its own); later blocks of the item stand
    // at its depth without one.
    void nextBlock() {
        if (item_ && builder_.blockCount() != item_->blocks) item_.reset();  // its first block came
        NotesBlock next;
        next.depth = std::min(static_cast<int>(lists_.size()), ReleaseNotes::maxListDepth);
        if (item_) {
            next.kind = BlockKind::listItem;
            next.number = item_->number;
        } else if (!headings_.empty()) {
            next.kind = BlockKind::heading;
            next.level = headings_.back();
        }
        builder_.nextBlock(std::move(next));
    }

    void style() {
        builder_.bold = bold_ > 0;
        builder_.italic = italic_ > 0;
    }

    NotesBuilder& builder_;
    const HtmlDocument& document_;
    const std::vector<std::uint32_t>& cuts_;
    std::vector<Open> open_;
    std::vector<List> lists_;
    std::vector<int> headings_;
    std::vector<Select> selects_;
    std::optional<Item> item_;  // the item whose first block is still to come
    int bold_ = 0;
    int italic_ = 0;
    int preformatted_ = 0;
};

// Where the notes lack words their writer means to show: the places in the document's text,
// in order, after which a cut line must stand so that each word `written` stands in the notes
// in order or a cut line stands in its place, between the words shown before and after it.
// Each piece is looked for in what the notes show after the last one found, apart from
// separators (so tags and references that split a word or join two do not count). Found
// further on, past text the notes show besides (a closed list's first option, a reference's
// character), it counts only when that text holds no token that is a piece written once and
// after it: otherwise a missing piece was found again later on ("the"), and the words between
// would seem to be missing after it. A piece not there needs a cut line after the last piece
// found, unless one stands before the next piece found, or the piece comes after the last one
// found and the notes say they were cut. Past a bound of work (many pieces looked for in vain
// over long notes) a cut line stands where the looking stopped.
std::vector<std::uint32_t> missingWords(const NotesBuilder::Shown& shown, std::string_view written, const std::vector<TextPiece>& pieces, bool cut) {
    static constexpr std::size_t maxBytesLookedAt = 1024 * 1024;
    constexpr std::size_t none = std::string::npos;
    std::vector<std::uint32_t> places;
    const auto pieceAt = [&](std::size_t k) { return written.substr(pieces[k].first, pieces[k].second); };
    const auto placeAfter = [&](std::size_t at) { return at == 0 ? 0 : shown.ends[at - 1]; };
    const auto cutLineBetween = [&](std::size_t from, std::size_t to) {
        const auto line = std::lower_bound(shown.cutLines.begin(), shown.cutLines.end(), from);
        return line != shown.cutLines.end() && *line <= to;
    };
    // Each piece written: where it was written last, and how often; made when first needed.
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> writtenOnce;
    const std::string_view text = shown.text;
    std::size_t lookedAt = 0;
    // Whether the shown text from `from` to `to` holds a token written once, after the piece `k`.
    const auto holdsLaterPiece = [&](std::size_t from, std::size_t to, std::size_t k) {
        if (writtenOnce.empty()) {
            for (std::size_t other = 0; other < pieces.size(); ++other) {
                auto& [last, count] = writtenOnce[pieceAt(other)];
                last = other;
                ++count;
            }
        }
        for (auto token = std::lower_bound(shown.tokens.begin(), shown.tokens.end(), from); token != shown.tokens.end() && *token < to; ++token) {
            const std::size_t end = token + 1 == shown.tokens.end() ? text.size() : token[1];
            if (end > to) break;
            lookedAt += end - *token;
            const auto piece = writtenOnce.find(text.substr(*token, end - *token));
            if (piece != writtenOnce.end() && piece->second.second == 1 && piece->second.first > k) return true;
        }
        return false;
    };
    std::size_t at = 0;
    std::size_t missingAt = none;  // where the notes lack a piece since the last one found
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string_view piece = pieceAt(k);
        std::size_t found = text.find(piece, at);
        lookedAt += (found == none ? text.size() : found) - at + piece.size();
        if (found != none && found > at && holdsLaterPiece(at, found, k)) found = none;
        if (lookedAt > maxBytesLookedAt) {
            places.push_back(placeAfter(missingAt == none ? at : missingAt));
            return places;
        }
        if (found == none) {
            if (missingAt == none) missingAt = at;
            continue;
        }
        if (missingAt != none && !cutLineBetween(missingAt, found)) places.push_back(placeAfter(missingAt));
        missingAt = none;
        at = found + piece.size();
    }
    if (missingAt != none && !cut && !cutLineBetween(missingAt, text.size())) places.push_back(placeAfter(missingAt));
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

// The notes of a document, with cut lines where they lack words their writer means to show.
ReleaseNotes notesOf(const HtmlDocument& document) {
    const auto read = [&](const std::vector<std::uint32_t>& cuts, NotesBuilder::Shown* shown) {
        ReleaseNotes notes;
        notes.html = true;
        NotesBuilder builder(notes);
        if (shown) builder.trace(document.text, *shown);
        HtmlReader(builder, document, cuts).read();
        if (document.longer) builder.markCut();
        return notes;
    };
    NotesBuilder::Shown shown;
    shown.text.reserve(document.text.size());
    shown.ends.reserve(document.text.size());
    ReleaseNotes notes = read({}, &shown);
    const std::vector<std::uint32_t> cuts = missingWords(shown, document.written, document.words, notes.cut);
    return cuts.empty() ? notes : read(cuts, nullptr);
}

}  // namespace

ReleaseNotes ReleaseNotes::fromDescription(std::string_view description) {
    return holdsMarkup(description) ? fromHtml(description) : fromPlainText(description);
}

ReleaseNotes ReleaseNotes::fromHtml(std::string_view html) {
    const std::optional<HtmlDocument> document = parseHtml(html);
    if (document) return notesOf(*document);
    ReleaseNotes notes;
    notes.html = true;
    notes.cut = true;  // nothing could be read
    return notes;
}

ReleaseNotes ReleaseNotes::fromPlainText(std::string_view text) {
    ReleaseNotes notes;
    const std::string valid = Text::decodeUtf8Lossy(text);
    NotesBuilder builder(notes);
    forEachLine(valid, [&](std::string_view line, bool) {
        builder.nextBlock({});
        if (builder.openBlock()) builder.text(line, false);
        return !builder.full();
    });
    return notes;
}

std::string ReleaseNotes::marker(const Block& item) {
    if (item.number > 0) return std::to_string(item.number) + ".";
    return item.depth <= 1 ? "•" : item.depth == 2 ? "◦" : "▪";
}
