#include "app/settings/ReleaseNotes.h"

#include "platform/Text.h"

#include <QString>
#include <QTextDocument>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

namespace {

using NotesBlock = ReleaseNotes::Block;
using BlockKind = ReleaseNotes::Block::Kind;

constexpr std::string_view breakOpportunity = "\u200B";  // zero-width space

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

// HTML's white space, and the Unicode line and paragraph separators, which would end a block
// of the shown document.
bool isCollapsibleSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\f' || isLineEnd(c); }

// Characters the shown document would take for something else than text (controls, its
// frame and object markers) are shown as U+FFFD.
bool isReplaced(char32_t c) {
    return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F) || c == 0xFDD0 || c == 0xFDD1 || c == 0xFFFC;
}

// Gathers the blocks within the bounds: text is added character by character, blocks are
// opened when their first character comes, and once a bound is reached nothing more is taken
// and `cut` is set (a word the bound falls into is left out whole).
class NotesBuilder {
public:
    explicit NotesBuilder(ReleaseNotes& notes) : notes_(notes) {}

    bool full() const { return full_; }
    std::size_t blockCount() const { return notes_.blocks.size(); }
    bool bold = false;
    bool italic = false;

    // Ends the open block: what follows opens a block like `next`.
    void nextBlock(NotesBlock next) {
        next_ = std::move(next);
        open_ = false;
        space_ = false;
        word_ = 0;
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
        for (std::size_t at = 0; at < text.size() && !full_;) {
            const auto [c, length] = decodeUtf8At(text, at);
            const std::string_view bytes = text.substr(at, length);
            at += length;
            if (collapse && isCollapsibleSpace(c)) {
                if (!space_ && open_ && !current().spans.empty() && current().spans.back().text.back() != '\n') {
                    space_ = true;
                    spaceStyle_ = {bold, italic};  // the space goes with the text before it
                }
                word_ = 0;
            } else if (c == U' ' || c == U'\t') {
                put(bytes, false);
            } else {
                put(isReplaced(c) ? std::string_view("\uFFFD") : bytes, true);
            }
        }
        return !full_;
    }
    // A line break in the open block; a space before it is dropped.
    bool lineBreak() {
        if (full_) return false;
        space_ = false;
        return put("\n", false);
    }
    // The description went on beyond what was taken.
    void markCut() { notes_.cut = true; }

private:
    NotesBlock& current() { return notes_.blocks.back(); }

    bool stop() {
        full_ = true;
        notes_.cut = true;
        return false;
    }

    // Adds one character after the pending space; `inWord` when it belongs to a word, which
    // gets a break opportunity every `maxWordCharacters`.
    bool put(std::string_view bytes, bool inWord) {
        if (characters_ + 1 + (space_ ? 1 : 0) > ReleaseNotes::maxCharacters) {
            if (inWord && !space_) dropPartialWord();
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
        if (word_ == ReleaseNotes::maxWordCharacters) {
            append(breakOpportunity, false);
            word_ = 0;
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

    void append(std::string_view bytes, bool counted = true) {
        spanFor(bold, italic).text += bytes;
        if (counted) ++characters_;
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
    bool full_ = false;
    std::size_t characters_ = 0;
    std::size_t word_ = 0;  // characters of the word being added since its last break
    std::pair<std::size_t, std::size_t> wordStart_;  // its span and byte offset
};

// What an HTML element stands for in the notes.
enum class ElementRole { inline_, dropped, block, heading, list, numberedList, item, bold, italic, lineBreak };

ElementRole roleOf(std::string_view name) {
    // libxml2 gives HTML element names in lower case.
    static constexpr std::pair<std::string_view, ElementRole> roles[]{
        {"a", ElementRole::inline_},         {"address", ElementRole::block},   {"applet", ElementRole::dropped},  {"article", ElementRole::block},
        {"aside", ElementRole::block},       {"audio", ElementRole::dropped},   {"b", ElementRole::bold},          {"blockquote", ElementRole::block},
        {"body", ElementRole::block},        {"br", ElementRole::lineBreak},    {"button", ElementRole::dropped},  {"canvas", ElementRole::dropped},
        {"caption", ElementRole::block},     {"center", ElementRole::block},    {"datalist", ElementRole::dropped}, {"dd", ElementRole::block},
        {"details", ElementRole::block},     {"dialog", ElementRole::block},    {"dir", ElementRole::list},        {"div", ElementRole::block},
        {"dl", ElementRole::block},          {"dt", ElementRole::block},        {"em", ElementRole::italic},       {"embed", ElementRole::dropped},
        {"fieldset", ElementRole::block},    {"figcaption", ElementRole::block}, {"figure", ElementRole::block},   {"footer", ElementRole::block},
        {"form", ElementRole::block},        {"frame", ElementRole::dropped},   {"frameset", ElementRole::dropped}, {"h1", ElementRole::heading},
        {"h2", ElementRole::heading},        {"h3", ElementRole::heading},      {"h4", ElementRole::heading},      {"h5", ElementRole::heading},
        {"h6", ElementRole::heading},        {"head", ElementRole::dropped},    {"header", ElementRole::block},    {"hgroup", ElementRole::block},
        {"hr", ElementRole::block},          {"html", ElementRole::block},      {"i", ElementRole::italic},        {"iframe", ElementRole::dropped},
        {"legend", ElementRole::block},      {"li", ElementRole::item},         {"main", ElementRole::block},      {"math", ElementRole::dropped},
        {"menu", ElementRole::list},         {"nav", ElementRole::block},       {"noembed", ElementRole::dropped}, {"noframes", ElementRole::dropped},
        {"object", ElementRole::dropped},    {"ol", ElementRole::numberedList}, {"p", ElementRole::block},         {"pre", ElementRole::block},
        {"script", ElementRole::dropped},    {"section", ElementRole::block},   {"select", ElementRole::dropped},  {"strong", ElementRole::bold},
        {"style", ElementRole::dropped},     {"summary", ElementRole::block},   {"svg", ElementRole::dropped},     {"table", ElementRole::block},
        {"tbody", ElementRole::block},       {"td", ElementRole::block},        {"template", ElementRole::dropped}, {"textarea", ElementRole::dropped},
        {"th", ElementRole::block},          {"thead", ElementRole::block},     {"title", ElementRole::dropped},   {"tr", ElementRole::block},
        {"ul", ElementRole::list},           {"video", ElementRole::dropped},
    };
    static_assert(std::is_sorted(std::begin(roles), std::end(roles), [](const auto& a, const auto& b) { return a.first < b.first; }));
    const auto found =
        std::lower_bound(std::begin(roles), std::end(roles), name, [](const auto& entry, std::string_view key) { return entry.first < key; });
    return found != std::end(roles) && found->first == name ? found->second : ElementRole::inline_;
}

// Reads the parser's elements and text into a builder. The open elements are a stack, so
// nothing here recurses however deep the document nests; once the builder is full the
// parser is stopped and nothing more is read.
class HtmlReader {
public:
    HtmlReader(NotesBuilder& builder, htmlParserCtxtPtr parser) : builder_(builder), parser_(parser) {}

    void start(std::string_view name) {
        if (builder_.full()) return;
        const ElementRole role = roleOf(name);
        open_.push_back({name, role});
        if (role == ElementRole::dropped) ++dropped_;
        if (dropped_ > 0) return;
        switch (role) {
        case ElementRole::bold: ++bold_; break;
        case ElementRole::italic: ++italic_; break;
        case ElementRole::lineBreak: builder_.lineBreak(); break;
        case ElementRole::heading: headings_.push_back(name[1] - '0'); break;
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
        stopWhenFull();
    }

    void end(std::string_view name) {
        if (builder_.full()) return;
        // libxml2 closes what it opened; an end it never opened closes nothing.
        const auto open = std::find_if(open_.rbegin(), open_.rend(), [&](const Open& element) { return element.name == name; });
        if (open == open_.rend()) return;
        for (std::size_t count = static_cast<std::size_t>(open - open_.rbegin()) + 1; count > 0; --count) close();
        stopWhenFull();
    }

    void characters(std::string_view text) {
        if (dropped_ > 0 || builder_.full()) return;
        builder_.text(text, true);
        stopWhenFull();
    }

private:
    struct Open {
        std::string_view name;  // the parser's own text, which lives as long as the parser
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

    static bool startsBlock(ElementRole role) {
        return role != ElementRole::inline_ && role != ElementRole::bold && role != ElementRole::italic && role != ElementRole::lineBreak && role != ElementRole::dropped;
    }

    void close() {
        const Open element = open_.back();
        open_.pop_back();
        if (element.role == ElementRole::dropped) {
            --dropped_;
            return;
        }
        if (dropped_ > 0) return;
        switch (element.role) {
        case ElementRole::bold: --bold_; break;
        case ElementRole::italic: --italic_; break;
        case ElementRole::heading: headings_.pop_back(); break;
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

    void stopWhenFull() {
        if (builder_.full() && !stopped_) {
            stopped_ = true;
            xmlStopParser(parser_);
        }
    }

    NotesBuilder& builder_;
    htmlParserCtxtPtr parser_;
    std::vector<Open> open_;
    std::vector<List> lists_;
    std::vector<int> headings_;
    std::optional<Item> item_;  // the item whose first block is still to come
    int dropped_ = 0;
    int bold_ = 0;
    int italic_ = 0;
    bool stopped_ = false;
};

HtmlReader& readerOf(void* context) {
    auto* parser = static_cast<htmlParserCtxtPtr>(context);
    return *static_cast<HtmlReader*>(parser->_private);
}

std::string_view nameOf(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// libxml2's callbacks: element starts and ends and text (also the raw text of scripts and
// styles, which the reader drops).
void onElementStart(void* context, const xmlChar* name, const xmlChar**) { readerOf(context).start(nameOf(name)); }
void onElementEnd(void* context, const xmlChar* name) { readerOf(context).end(nameOf(name)); }
void onText(void* context, const xmlChar* text, int length) {
    readerOf(context).characters({reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)});
}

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

}  // namespace

bool ReleaseNotes::isHtml(std::string_view description) {
    return Qt::mightBeRichText(QString::fromUtf8(description.data(), static_cast<qsizetype>(description.size())));
}

ReleaseNotes ReleaseNotes::fromHtml(std::string_view html) {
    static const bool initialized = (xmlInitParser(), true);
    (void)initialized;

    ReleaseNotes notes;
    const bool longer = html.size() > maxHtmlBytes;
    // The parser reads valid UTF-8 only (it would give up the rest of the document at an
    // ill-formed sequence, and at a NUL byte).
    std::string input = Text::decodeUtf8Lossy(longer ? html.substr(0, htmlCut(html)) : html);
    std::replace(input.begin(), input.end(), '\0', ' ');

    htmlParserCtxtPtr parser = htmlNewParserCtxt();
    if (!parser) {
        notes.cut = true;  // nothing could be read
        return notes;
    }
    NotesBuilder builder(notes);
    HtmlReader reader(builder, parser);
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.startElement = onElementStart;
    handler.endElement = onElementEnd;
    handler.characters = onText;
    handler.ignorableWhitespace = onText;
    handler.cdataBlock = onText;
    *parser->sax = handler;
    parser->_private = &reader;
    htmlDocPtr document = htmlCtxtReadMemory(parser, input.c_str(), static_cast<int>(input.size()), nullptr, "UTF-8",
                                             HTML_PARSE_NONET | HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                                 HTML_PARSE_IGNORE_ENC);
    if (document) xmlFreeDoc(document);
    htmlFreeParserCtxt(parser);
    if (longer) builder.markCut();
    return notes;
}

ReleaseNotes ReleaseNotes::fromPlainText(std::string_view text) {
    ReleaseNotes notes;
    const std::string valid = Text::decodeUtf8Lossy(text);
    NotesBuilder builder(notes);
    std::size_t lineStart = 0;
    for (std::size_t at = 0; !builder.full();) {
        const bool atEnd = at == valid.size();
        std::pair<char32_t, std::size_t> c = atEnd ? std::pair<char32_t, std::size_t>{0, 0} : decodeUtf8At(valid, at);
        if (!atEnd && !isLineEnd(c.first)) {
            at += c.second;
            continue;
        }
        builder.nextBlock({});
        if (builder.openBlock()) builder.text(std::string_view(valid).substr(lineStart, at - lineStart), false);
        if (atEnd) break;
        at += c.second;
        if (c.first == U'\r' && at < valid.size() && valid[at] == '\n') ++at;
        lineStart = at;
    }
    return notes;
}

std::string ReleaseNotes::marker(const Block& item) {
    if (item.number > 0) return std::to_string(item.number) + ".";
    return item.depth <= 1 ? "•" : item.depth == 2 ? "◦" : "▪";
}
