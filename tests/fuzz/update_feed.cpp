// An update feed: its releases as the update checks read them (RSS 2.0 through expat), the
// newest of them and its links, and each release's notes converted as the update dialog shows
// them, both as HTML (libxml2's parser) and as plain text, and as the dialog reads them.
// Whatever the feed holds, the notes stay within their bounds: at most so many blocks and
// characters, lists no deeper than the deepest shown, headings of levels 1 to 6, no character
// the dialog's document would take for other than text, and no character with more marks on
// it than the notes keep. Notes of HTML keep no doubled or leading space outside preformatted
// text, and notes longer than the parser is given say that they were cut. A description
// without markup is plain text, and plain text comes out as written: its lines, with only the
// characters the document cannot show as text replaced, up to where the notes say they were
// cut. The input's bytes also pick the pieces of a text that names tags in passing (words,
// element names of HTML, void ones among them, `<` before a word, `>`, `&`, white space),
// never closing a tag right after its name: it is plain text, and every word of it shows in
// order. They also pick the pieces of HTML with words between tags, closed scripts and
// comments, framesets, and constructs a sloppy writer leaves open (a script, style, comment,
// attribute quote or tag): every word of it shows in order, or the notes hold the cut line.

#include "FuzzSupport.h"
#include "app/settings/ReleaseNotes.h"
#include "app/settings/UpdateFeed.h"

#include "platform/Text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Block = ReleaseNotes::Block;

// Neither a control the document reads as structure (other than a line break or a tab) nor a
// separator or marker it reads as a block or an object.
bool isShownText(char32_t c) {
    return !((c < 0x20 && c != U'\n' && c != U'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFDD0 ||
             c == 0xFDD1 || c == 0xFFFC);
}

void check(const ReleaseNotes& notes, bool preformatted) {
    const bool html = notes.html;
    FuzzSupport::require(notes.blocks.size() <= ReleaseNotes::maxBlocks, "notes keep at most so many blocks");
    std::size_t characters = 0;
    for (const Block& block : notes.blocks) {
        FuzzSupport::require(block.depth >= 0 && block.depth <= ReleaseNotes::maxListDepth, "lists nest no deeper than shown");
        FuzzSupport::require(block.kind != Block::Kind::heading || (block.level >= 1 && block.level <= 6), "a heading has a level of 1 to 6");
        FuzzSupport::require(block.kind == Block::Kind::listItem || block.number == 0, "only list items have numbers");
        FuzzSupport::require(block.kind != Block::Kind::listItem || block.depth >= 1, "a list item stands in a list");
        if (block.kind == Block::Kind::cutLine) {
            FuzzSupport::require(html && block.spans.empty(), "a cut line stands in HTML notes, without text");
            characters += ReleaseNotes::cutLineCharacters;
        } else {
            FuzzSupport::require(!html || !block.spans.empty(), "a block of HTML notes has text");
        }
        std::string text;
        for (const ReleaseNotes::Span& span : block.spans) {
            FuzzSupport::require(!span.text.empty(), "a span has text");
            text += span.text;
        }
        const std::optional<std::u32string> codePoints = Text::codePoints(text);
        FuzzSupport::require(codePoints.has_value(), "notes are valid UTF-8");
        std::size_t marks = 0;
        for (const char32_t c : *codePoints) {
            FuzzSupport::require(isShownText(c), "notes hold only characters shown as text");
            marks = Text::isMarkOrFormat(c) ? marks + 1 : 0;
            FuzzSupport::require(marks <= ReleaseNotes::maxMarks, "a character carries at most so many marks");
            ++characters;
        }
        if (html && !preformatted) {
            FuzzSupport::require(text.find("  ") == std::string::npos && !text.starts_with(' ') && !text.ends_with(' '),
                                 "HTML's white space is collapsed");
        }
    }
    FuzzSupport::require(characters <= ReleaseNotes::maxCharacters, "notes keep at most so many characters");
}

// Whether `description` may hold an element whose white space is kept.
bool mayHoldPreformatted(std::string_view description) {
    const std::string lowered = Text::lowercasedAscii(std::string(description));
    for (const char* name : {"<pre", "<listing", "<xmp", "<plaintext"})
        if (lowered.find(name) != std::string::npos) return true;
    return false;
}

// The lines of plain-text notes, joined by line ends.
std::string linesOf(const ReleaseNotes& notes) {
    std::string lines;
    for (const Block& block : notes.blocks) {
        if (&block != &notes.blocks.front()) lines += '\n';
        for (const ReleaseNotes::Span& span : block.spans) lines += span.text;
    }
    return lines;
}

// `description` as plain text is shown: every line end one '\n', and what the document would
// not show as text (ill-formed UTF-8, controls other than a tab) U+FFFD.
std::string asWritten(std::string_view description) {
    const std::string valid = Text::decodeUtf8Lossy(description);
    const std::string_view text = valid;
    std::string written;
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view rest = text.substr(at);
        const auto c = static_cast<unsigned char>(rest[0]);
        if (rest.starts_with("\r\n") || rest.starts_with("\u2028") || rest.starts_with("\u2029")) {
            written += '\n';
            at += rest[0] == '\r' ? 2 : 3;
        } else if (c == '\r' || c == '\n') {
            written += '\n';
            ++at;
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            written += "\uFFFD";
            ++at;
        } else if ((c == 0xC2 && static_cast<unsigned char>(rest[1]) <= 0x9F) || rest.starts_with("\uFDD0") || rest.starts_with("\uFDD1") ||
                   rest.starts_with("\uFFFC")) {
            written += "\uFFFD";
            at += c == 0xC2 ? 2 : 3;
        } else {
            written += rest[0];
            ++at;
        }
    }
    return written;
}

// Whether `read`, the notes of a description taken as plain text, are that description as
// written, up to where they say they were cut.
void requireAsWritten(const ReleaseNotes& read, std::string_view description) {
    const std::string lines = linesOf(read);
    const std::string written = asWritten(description);
    if (read.cut) FuzzSupport::require(written.starts_with(lines), "plain notes cut short are the beginning of the description");
    else FuzzSupport::require(lines == written, "plain notes are the description as written");
}

// Plain text that names tags in passing, a piece for each byte: a word or an element name of
// HTML, `<`, `>`, `&`, or white space, or nothing between pieces (so words glued to a `<` make
// a tag's name). A `>` comes only after a word that follows a tag's name and a blank, so no
// tag closes bare (`<br >`), and nothing makes an end tag, a comment or an attribute value.
std::string textNamingTags(const std::uint8_t* data, std::size_t size) {
    static constexpr std::string_view words[]{
        "a",     "b",      "c",     "and",   "then",   "more",   "2x",     "decoding:", "output", "New:",  "1",      "&amp;",
        "&lt;",  "br",     "BR",    "img",   "input",  "wbr",    "hr",     "embed",     "source", "track", "area",   "col",
        "meta",  "link",   "base",  "param", "keygen", "p",      "i",      "svg",       "math",   "template", "title", "script",
        "pre",   "select", "video", "audio", "font",   "div",    "li",     "ul",
    };
    static constexpr std::string_view spaces[]{" ", "\n", "\t", ""};
    std::string text;
    bool inName = false;   // the pieces since the last `<` are glued to it
    bool bareTag = false;  // a tag's name came, and no word after it
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned piece = data[i];
        if (piece < 64) {
            const std::string_view space = spaces[piece % std::size(spaces)];
            text += space;
            if (!space.empty()) inName = false;
        } else if (piece < 224) {
            text += words[piece % std::size(words)];
            bareTag = inName;
        } else if (piece < 240) {
            text += '<';
            inName = true;
            bareTag = false;
        } else if (piece < 248) {
            if (bareTag) continue;
            text += '>';
            inName = false;
        } else {
            text += '&';
        }
    }
    return text;
}

// HTML of pieces, a piece for each byte, with a space between pieces: a word of `shownWords`
// (written in `words` in order), a tag, a closed script or comment, a frameset, or a
// construct left open that may hide what follows.
std::string markupWithWordsBetween(const std::uint8_t* data, std::size_t size, std::vector<std::string_view>& words) {
    static constexpr std::string_view shownWords[]{"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
    static constexpr std::string_view tags[]{
        "<br>", "<p>", "</p>", "<b>", "</b>", "<ul><li>", "</li>", "</ul>", "<frameset>", "</frameset>", "<h2>", "</h2>", "<pre>", "</pre>",
        "<script>hidden()</script>", "<!-- hidden -->", "<style>hidden{}</style>", "<img src=x.png alt=\"hidden\">", "&amp;", "&#;",
    };
    static constexpr std::string_view leftOpen[]{
        "<script>", "<style>", "<!--", "<a href=\"", "<b title='", "<img ", "<!x", "</a ", "<b title=\"x>", "<textarea>", "<title>", "<svg>",
    };
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned piece = data[i];
        if (i > 0) text += piece % 2 == 0 ? " " : "\n";
        if (piece < 96) {
            words.push_back(shownWords[piece % std::size(shownWords)]);
            text += words.back();
        } else if (piece < 224) {
            text += tags[piece % std::size(tags)];
        } else {
            text += leftOpen[piece % std::size(leftOpen)];
        }
    }
    return text;
}

// Whether `words` show in `notes` in this order, each as a word of its own, or the notes hold
// a cut line or say that they were cut.
void requireWordsOrCutLine(const ReleaseNotes& notes, const std::vector<std::string_view>& words) {
    const bool cutLine = notes.cut || std::any_of(notes.blocks.begin(), notes.blocks.end(), [](const Block& block) {
                             return block.kind == Block::Kind::cutLine;
                         });
    if (cutLine) return;
    std::vector<std::string> shown;
    for (const Block& block : notes.blocks) {
        std::string text;
        for (const ReleaseNotes::Span& span : block.spans) text += span.text;
        for (std::string& word : Text::splitWhitespace(text)) shown.push_back(std::move(word));
    }
    std::size_t at = 0;
    for (const std::string_view word : words) {
        while (at < shown.size() && shown[at] != word) ++at;
        FuzzSupport::require(at < shown.size(), "every word of the input appears, or the cut line does");
        ++at;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string namingTags = textNamingTags(data, size);
    const ReleaseNotes passing = ReleaseNotes::fromDescription(namingTags);
    FuzzSupport::require(!passing.html, "text that names tags in passing is plain text");
    requireAsWritten(passing, namingTags);

    std::vector<std::string_view> words;
    const std::string markup = markupWithWordsBetween(data, size, words);
    const ReleaseNotes sloppy = ReleaseNotes::fromDescription(markup);
    check(sloppy, mayHoldPreformatted(markup));
    requireWordsOrCutLine(sloppy, words);

    const std::optional<std::vector<UpdateFeed::Item>> items = UpdateFeed::parse(FuzzSupport::text(data, size));
    if (!items) return 0;
    if (const std::optional<UpdateFeed::Item> newest = UpdateFeed::newest(*items)) {
        for (const UpdateFeed::Item& item : *items)
            FuzzSupport::require(UpdateFeed::compareVersions(newest->version, item.version) >= 0, "the newest release is the highest");
        const std::optional<std::u32string> shown = Text::codePoints(newest->shownVersion());
        FuzzSupport::require(shown && shown->size() <= UpdateFeed::maxShownCharacters, "the shown version is valid UTF-8 of at most so many characters");
        if (newest->downloadPage) (void)UpdateFeed::isOpenable(*newest->downloadPage);
        if (newest->releaseNotesLink) (void)UpdateFeed::isOpenable(*newest->releaseNotesLink);
    }
    for (const UpdateFeed::Item& item : *items) {
        const bool preformatted = mayHoldPreformatted(item.notes);
        const ReleaseNotes html = ReleaseNotes::fromHtml(item.notes);
        check(html, preformatted);
        FuzzSupport::require(item.notes.size() <= ReleaseNotes::maxHtmlBytes || html.cut, "HTML beyond what is read is cut");
        const ReleaseNotes plain = ReleaseNotes::fromPlainText(item.notes);
        check(plain, false);

        const ReleaseNotes read = ReleaseNotes::fromDescription(item.notes);
        FuzzSupport::require(item.notes.find('<') != std::string::npos || !read.html, "a description without markup is plain text");
        if (read.html) {
            FuzzSupport::require(read == html, "a description of markup is read as HTML");
            continue;
        }
        FuzzSupport::require(read == plain, "a description of no markup is read as plain text");
        requireAsWritten(read, item.notes);
    }
    return 0;
}
