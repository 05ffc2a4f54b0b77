/*
 * Reads an RSS feed into release items, orders their versions and decides which links may be
 * opened. `parse` hands the document to a `Reader`, whose callbacks track the open elements in
 * `path_`, collect text between tags and store it in the current item as each child element ends.
 * `newest` then picks an item with `compareVersions`, which walks both texts run by run through
 * `nextRun`. The functions share no state: each `parse` has its own `Reader`.
 */
#include "app/settings/UpdateFeed.h"

#include "platform/Text.h"
#include "platform/XmlStreamParser.h"

#include <QString>
#include <QUrl>


namespace UpdateFeed {
namespace {

// "a:version" gives "version"; a name without a colon comes back whole. The result points into
// `name`.
std::string_view localName(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Text of nothing but white space becomes empty, which the callers treat as no value.
std::string trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Markup inside an item's description (XHTML written into the feed unescaped) is written
// back as HTML: element names without their prefix, no attribute, text escaped, an element
// without content in its short form (`<br/>`).
class DescriptionMarkup {
public:
    // Also the `Reader`'s sign that the description has had an element so far: until then its text
    // goes to `text_`.
    bool empty() const { return html_.empty(); }
    const std::string& html() const { return html_; }

    void start(std::string_view name) {
        html_ += '<';
        html_ += name;
        html_ += '>';
        justStarted_ = true;
    }
    // The parser has already decoded entities, so they are escaped again here; otherwise a literal
    // `<` in the text would turn into markup.
    void text(std::string_view text) {
        for (const char c : text) {
            switch (c) {
            case '&': html_ += "&amp;"; break;
            case '<': html_ += "&lt;"; break;
            case '>': html_ += "&gt;"; break;
            default: html_ += c;
            }
        }
        // An empty piece is no content, so the element can still take its short form.
        if (!text.empty()) justStarted_ = false;
    }
    void end(std::string_view name) {
        if (justStarted_) {
            // Puts the slash before the final `>`: `<br>` has 4 characters, so it goes in at 3.
            html_.insert(html_.size() - 1, "/");
        } else {
            html_ += "</";
            html_ += name;
            html_ += '>';
        }
        // An element that has just ended is content of the one around it, so `<p><br/></p>` gets
        // its full closing tag.
        justStarted_ = false;
    }
    void clear() {
        html_.clear();
        justStarted_ = false;
    }

private:
    std::string html_;
    bool justStarted_ = false;
};

// While open, `rss` stands at depth 1, `channel` at 2, `item` at 3 and the item's children at 4.
// `endElement` tests the depth after removing the ended element, so its numbers are one lower.
class Reader final : public XmlStreamParser::Handler {
public:
    std::vector<Item> items;
    bool sawChannel = false;

    void startElement(const std::string& name, const XmlStreamParser::Attributes& attributes) override {
        const std::string_view local = localName(name);
        if (inDescription()) {
            // The description's own text and its markup are kept apart: without elements it is
            // its text (HTML escaped into the feed, or plain text), with them its markup.
            if (markup_.empty()) markup_.text(text_);
            // Text from before the first element was moved in just above, so `new <b>fast</b>`
            // keeps its order.
            markup_.start(local);
            path_.emplace_back(local);
            return;
        }
        path_.emplace_back(local);
        // Outside descriptions, every start and end tag empties the collected text, so an
        // element's value is the text after its last child.
        text_.clear();
        markup_.clear();
        if (local == "channel" && path_.size() == 2 && path_.front() == "rss") sawChannel = true;
        // Only an item directly in the channel begins a release; one nested deeper leaves the
        // current item as it is.
        if (local == "item" && inChannel()) item_ = Item{};
        if (local == "enclosure" && item_) {
            // Attributes only fill gaps, while a non-empty child element overwrites. The element
            // therefore wins whichever comes first, and among several enclosures the first version
            // counts.
            for (const auto& [attribute, value] : attributes) {
                const std::string_view key = localName(attribute);
                if (key == "version" && item_->version.empty()) item_->version = trimmed(value);
                if (key == "shortVersionString" && !item_->shortVersionString) item_->shortVersionString = trimmed(value);
            }
        }
    }
    void characters(std::string_view text) override {
        if (!markup_.empty()) markup_.text(text);
        else text_ += text;
    }
    void endElement(const std::string&) override {
        const std::string local = path_.back();
        path_.pop_back();
        // Tested after the removal, so it holds for elements inside the description but not for
        // the description itself, which goes on to be stored below.
        if (inDescription()) {
            markup_.end(local);
            return;
        }
        if (item_ && local == "item" && path_.size() == 2) {
            // An item without a version cannot be compared and is dropped.
            if (!item_->version.empty()) items.push_back(std::move(*item_));
            item_.reset();
        } else if (item_ && path_.size() == 3) {  // a direct child of the item
            // An empty version or link element changes nothing: it cannot wipe out a version from
            // the enclosure, and a link that is set has text.
            const std::string value = trimmed(text_);
            if (local == "title") item_->title = value;
            else if (local == "version" && !value.empty()) item_->version = value;
            else if (local == "shortVersionString" && !value.empty()) item_->shortVersionString = value;
            else if (local == "description") item_->notes = markup_.empty() ? value : trimmed(markup_.html());
            else if (local == "releaseNotesLink" && !value.empty()) item_->releaseNotesLink = value;
            else if (local == "link" && !value.empty()) item_->downloadPage = value;
        }
        text_.clear();
        markup_.clear();
    }

private:
    bool inChannel() const { return path_.size() == 3 && path_[0] == "rss" && path_[1] == "channel"; }
    // Whether an element or text now stands inside an item's description.
    bool inDescription() const { return item_ && path_.size() >= 4 && path_[3] == "description"; }

    std::vector<std::string> path_;
    std::string text_;
    DescriptionMarkup markup_;
    std::optional<Item> item_;
};

// The next run of `text` from `at`: digits, letters, or nothing at the end; separators skipped.
std::string_view nextRun(std::string_view text, std::size_t& at) {
    while (at < text.size() && !Text::isAsciiLetterOrDigit(text[at])) ++at;
    const std::size_t start = at;
    if (at == text.size()) return {};
    // The first character sets the kind, and the run ends where the kind changes: "2b10" gives
    // "2", "b" and "10".
    const bool digits = Text::isAsciiDigit(text[at]);
    while (at < text.size() && Text::isAsciiLetterOrDigit(text[at]) && Text::isAsciiDigit(text[at]) == digits) ++at;
    return text.substr(start, at - start);
}

bool isNumber(std::string_view run) { return !run.empty() && Text::isAsciiDigit(run[0]); }

// Compares digits as text, so a number of any length cannot overflow. Without leading zeros the
// longer one is greater: "010" against "9" is two digits against one. The last digit stays, so
// "000" equals "0".
int compareNumbers(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
    while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// `text` (valid UTF-8) cut after `characters` code points, the last of them an ellipsis.
std::string shortened(std::string_view text, std::size_t characters) {
    // Counts the characters before `at`; `characters` must be at least 1. With 3, "abcd" becomes
    // "ab…", while "abc" ends with its third character and stays whole.
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // inside a character
        if (count == characters - 1) {
            std::size_t end = at;
            while (++end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {}
            if (end == text.size()) break;  // it ends with this character
            return std::string(text.substr(0, at)) + "\u2026";
        }
        ++count;
    }
    return std::string(text);
}

}  // namespace

std::string Item::shownVersion() const { return shortened(shortVersionString ? *shortVersionString : version, maxShownCharacters); }

std::optional<std::vector<Item>> parse(std::string_view document) {
    Reader reader;
    // A feed without releases gives an empty list, not nullopt, and items read before an error in
    // the XML are discarded.
    if (!XmlStreamParser::parse(document, reader).wellFormed || !reader.sawChannel) return std::nullopt;
    return std::move(reader.items);
}

std::optional<Item> newest(const std::vector<Item>& items) {
    std::optional<Item> best;
    // Only a strictly higher version replaces the best, so of equal ones, such as "1.2" and
    // "1.2.0", the earlier in the feed stays.
    for (const Item& item : items)
        if (!best || compareVersions(item.version, best->version) > 0) best = item;
    return best;
}

int compareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    // Each pass uses up a run of at least one side, so the loop ends. "1.2.0b1" against "1.2"
    // matches 1 and 2, passes the 0 as equal to a missing part, then meets "b" and returns -1.
    for (;;) {
        const std::string_view x = nextRun(a, i);
        const std::string_view y = nextRun(b, j);
        if (x.empty() && y.empty()) return 0;
        // A missing part is 0; letters where the other has ended or has a number mark a
        // pre-release, which comes first.
        if (x.empty()) {
            if (!isNumber(y)) return 1;
            if (compareNumbers("0", y) != 0) return -1;
            continue;
        }
        if (y.empty()) {
            if (!isNumber(x)) return -1;
            if (compareNumbers(x, "0") != 0) return 1;
            continue;
        }
        if (isNumber(x) != isNumber(y)) return isNumber(x) ? 1 : -1;
        // Letters compare by character code, so "alpha" comes before "beta", and capitals before
        // small letters.
        const int c = isNumber(x) ? compareNumbers(x, y) : (x < y ? -1 : x > y ? 1 : 0);
        if (c != 0) return c;
    }
}

bool isOpenable(std::string_view link) {
    // Checked first, so that no QUrl is built from an overlong string.
    if (link.size() > maxLinkBytes) return false;
    const QUrl url(QString::fromUtf8(link.data(), qsizetype(link.size())), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace UpdateFeed
