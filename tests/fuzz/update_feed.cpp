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
// comments, framesets, raw text, and constructs a sloppy writer leaves open (a script, style,
// comment, attribute quote or tag): every word of it that does not stand inside a closed
// script, style, comment, title or tag shows in order, or a cut line stands in its place.
// And the update dialog's view puts break opportunities into the notes of any text only
// between two characters as ICU draws them.

#include "FuzzSupport.h"
#include "app/settings/NotesView.h"
#include "app/settings/ReleaseNotes.h"
#include "app/settings/UpdateFeed.h"

#include "platform/Text.h"
#include "platform/TextBreaks.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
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

// Where a description's writer means words to stay hidden: the places of closed comments
// (`<!--` to `-->`, and `<!`, `<?` or `</` before other than a letter to the next `>`), of
// closed tags with their attributes, and of what a closed script, style or title holds. A
// tag closes at its `>` outside quoted values, unless a `<` comes first: then it is unfinished
// and hides nothing. Raw text (`xmp`, `textarea`, `plaintext`) hides nothing, and nor does a
// construct left open to the end.
std::vector<std::pair<std::size_t, std::size_t>> hiddenPlaces(std::string_view html) {
    std::vector<std::pair<std::size_t, std::size_t>> hidden;
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isBlank = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; };
    const auto endTagOf = [&](std::string_view name, std::size_t from) {
        for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 1)) {
            const std::size_t after = at + 2 + name.size();
            if (Text::equalsIgnoringAsciiCase(html.substr(at + 2, name.size()), name) &&
                (after == html.size() || isBlank(html[after]) || html[after] == '/' || html[after] == '>'))
                return at;
        }
        return html.size();
    };
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos && at + 1 < html.size()) {
        const std::string_view rest = html.substr(at);
        std::size_t end = std::string_view::npos;
        if (rest.starts_with("<!--")) {
            end = rest.starts_with("<!-->") ? at + 5 : rest.starts_with("<!--->") ? at + 6 : html.find("-->", at + 4);
            if (end == std::string_view::npos) {
                at += 4;
                continue;
            }
            if (!rest.starts_with("<!-->") && !rest.starts_with("<!--->")) end += 3;
            hidden.emplace_back(at, end);
            at = end;
            continue;
        }
        const bool endTag = rest[1] == '/';
        if (rest[1] == '!' || rest[1] == '?' || (endTag && (rest.size() < 3 || !isLetter(rest[2])))) {
            end = html.find('>', at + 2);
            if (end == std::string_view::npos) {
                at += 2;
                continue;
            }
            hidden.emplace_back(at, end + 1);
            at = end + 1;
            continue;
        }
        if (!isLetter(rest[1])) {
            ++at;
            continue;
        }
        std::size_t i = at + (endTag ? 2 : 1);
        const std::size_t nameStart = i;
        while (i < html.size() && !isBlank(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '<') ++i;
        const std::string name = Text::lowercasedAscii(std::string(html.substr(nameStart, i - nameStart)));
        char quote = 0;
        bool afterEquals = false;
        for (; i < html.size() && html[i] != '<'; ++i) {
            const char c = html[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '>') {
                end = i + 1;
                break;
            } else if ((c == '"' || c == '\'') && afterEquals) {
                quote = c;
            } else if (c == '=' || !isBlank(c)) {
                afterEquals = c == '=';
            }
        }
        if (end == std::string_view::npos) {
            at = i;  // unfinished: its words count
            continue;
        }
        hidden.emplace_back(at, end);
        at = end;
        if (endTag) continue;
        if (name == "script" || name == "style" || name == "title") {
            const std::size_t close = endTagOf(name, at);
            if (close < html.size()) hidden.emplace_back(at, close);
            if (close < html.size()) at = close;
        } else if (name == "xmp" || name == "textarea") {
            at = endTagOf(name, at);
        } else if (name == "plaintext") {
            break;
        }
    }
    return hidden;
}

// HTML of pieces, a piece for each byte, with a space between pieces: a word of `shownWords`
// numbered by its piece, so no two are alike, a tag, a closed script, comment or template, a
// frameset, raw text, or a construct left open that may hide what follows. `words` are the
// words written, in order, that do not stand where the writer means them hidden
// (`hiddenPlaces`).
std::string markupWithWordsBetween(const std::uint8_t* data, std::size_t size, std::vector<std::string>& words) {
    static constexpr std::string_view shownWords[]{"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
    static constexpr std::string_view tags[]{
        "<br>", "<p>", "</p>", "<b>", "</b>", "<ul><li>", "</li>", "</ul>", "<frameset>", "</frameset>", "<h2>", "</h2>", "<pre>", "</pre>",
        "<script>hidden()</script>", "<!-- hidden -->", "<style>hidden{}</style>", "<img src=x.png alt=\"hidden\">", "&amp;", "&#;",
        "<hr>", "<xmp>", "</xmp>", "</textarea>", "<template>hidden</template>",
    };
    static constexpr std::string_view leftOpen[]{
        "<script>", "<style>", "<!--", "<a href=\"", "<b title='", "<img ", "<!x", "</a ", "<b title=\"x>", "<textarea>", "<title>", "<svg>",
        "<plaintext>", "<iframe>", "<select>", "</word",
    };
    std::string text;
    std::vector<std::pair<std::size_t, std::string>> written;  // where each word stands, and the word
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned piece = data[i];
        if (i > 0) text += piece % 2 == 0 ? " " : "\n";
        if (piece < 96) {
            written.emplace_back(text.size(), std::string(shownWords[piece % std::size(shownWords)]) + "-" + std::to_string(i) + "-");
            text += written.back().second;
        } else if (piece < 224) {
            text += tags[piece % std::size(tags)];
        } else {
            text += leftOpen[piece % std::size(leftOpen)];
        }
    }
    // Both in order, and the places do not overlap.
    const std::vector<std::pair<std::size_t, std::size_t>> hidden = hiddenPlaces(text);
    auto place = hidden.begin();
    for (auto& [at, word] : written) {
        while (place != hidden.end() && place->second <= at) ++place;
        if (place == hidden.end() || at < place->first) words.push_back(std::move(word));
    }
    return text;
}

// The notes as a reader goes through them: the words of each block, and an empty one for a
// cut line.
std::vector<std::string> wordsAndCutLines(const ReleaseNotes& notes) {
    std::vector<std::string> shown;
    for (const Block& block : notes.blocks) {
        if (block.kind == Block::Kind::cutLine) shown.emplace_back();
        std::string text;
        for (const ReleaseNotes::Span& span : block.spans) text += span.text;
        for (std::string& word : Text::splitWhitespace(text)) shown.push_back(std::move(word));
    }
    return shown;
}

// Whether `words`, no two alike, show in `notes` in this order, each as a word of its own, or
// a cut line stands in the place of each that does not: after the word shown before it and
// before the word shown after it (or the notes say that they were cut, after the last word
// shown).
void requireWordsOrCutLines(const ReleaseNotes& notes, const std::vector<std::string>& words) {
    const std::vector<std::string> shown = wordsAndCutLines(notes);
    std::unordered_map<std::string_view, std::size_t> places;  // of the shown words, the first of each
    for (std::size_t at = shown.size(); at-- > 0;) places[shown[at]] = at;
    const auto cutLineIn = [&](std::size_t from, std::size_t to) {
        return std::any_of(shown.begin() + static_cast<std::ptrdiff_t>(from), shown.begin() + static_cast<std::ptrdiff_t>(to),
                           [](const std::string& word) { return word.empty(); });
    };
    std::size_t at = 0;
    std::optional<std::size_t> missingAt;  // where a word is missing since the last one shown
    for (const std::string& word : words) {
        const auto place = places.find(word);
        const std::size_t found = place == places.end() || place->second < at ? shown.size() : place->second;
        if (found == shown.size()) {
            if (!missingAt) missingAt = at;
            continue;
        }
        if (missingAt) FuzzSupport::require(cutLineIn(*missingAt, found), "every word of the input appears, or the cut line does in its place");
        missingAt.reset();
        at = found + 1;
    }
    if (missingAt) FuzzSupport::require(notes.cut || cutLineIn(*missingAt, shown.size()), "every word of the input appears, or the cut line does in its place");
}

// Whether the break opportunities the notes' view puts into `text`, a block's text, stand
// in order between two characters as ICU draws them, never beside a zero-width joiner.
void requireBreaksBetweenCharacters(const QString& text) {
    const std::vector<qsizetype> breaks = NotesView::breakPoints(text);
    const std::vector<std::size_t> boundaries =
        TextBreaks::boundaries(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())),
                               TextBreaks::Unit::character);
    qsizetype last = 0;
    for (const qsizetype at : breaks) {
        FuzzSupport::require(at > last && at < text.size(), "break opportunities stand in order inside the text");
        FuzzSupport::require(std::binary_search(boundaries.begin(), boundaries.end(), static_cast<std::size_t>(at)),
                             "a break opportunity stands between two characters");
        FuzzSupport::require(text[at] != QChar(0x200D) && text[at - 1] != QChar(0x200D), "no break opportunity stands beside a joiner");
        last = at;
    }
}

// The first blocks' texts of `notes`, each after a word long enough that the view puts break
// opportunities into what follows it.
void requireBreaksBetweenCharacters(const ReleaseNotes& notes) {
    const QString longWord(NotesView::maxWordCharacters - 1, QLatin1Char('w'));
    for (std::size_t at = 0; at < std::min<std::size_t>(notes.blocks.size(), 64); ++at) {
        QString text = longWord;
        for (const ReleaseNotes::Span& span : notes.blocks[at].spans) text += QString::fromStdString(span.text);
        requireBreaksBetweenCharacters(text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The texts made of pieces and the text for break opportunities take the input's first
    // bytes only: more make texts longer than the notes keep (a piece is about eight bytes),
    // and a corpus of large feeds would run slowly.
    const std::size_t pieces = std::min<std::size_t>(size, 2 * 1024);
    const std::string namingTags = textNamingTags(data, pieces);
    const ReleaseNotes passing = ReleaseNotes::fromDescription(namingTags);
    FuzzSupport::require(!passing.html, "text that names tags in passing is plain text");
    requireAsWritten(passing, namingTags);

    std::vector<std::string> words;
    const std::string markup = markupWithWordsBetween(data, pieces, words);
    const ReleaseNotes sloppy = ReleaseNotes::fromDescription(markup);
    check(sloppy, mayHoldPreformatted(markup));
    requireWordsOrCutLines(sloppy, words);

    // Any text: its characters, and a long word glued to the front of it.
    requireBreaksBetweenCharacters(ReleaseNotes::fromPlainText(FuzzSupport::text(data, pieces)));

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
