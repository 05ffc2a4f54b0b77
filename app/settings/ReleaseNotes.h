#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The release notes of an update in the small form the update dialog shows: paragraphs,
// headings and list items of plain, bold and italic text with line breaks, and nothing else.
// It is read from an update feed's description, which is outside input. HTML goes through
// libxml2's HTML parser (nothing loaded, errors recovered, the document's own encoding hints
// ignored) and is read for the text a browser shows of it when it loads nothing and runs no
// script: an element that shows nothing (a script, a style, a video, a template…) hides only
// what stands before its own end tag, also where that tag lies beyond what the parser is
// given, an element without content (an embedded object, a picture) hides nothing, HTML
// inside an SVG picture ends the picture, a button shows its label and an object its fallback
// text, and raw text (an `xmp`, a `plaintext`, a `textarea`) shows as written, tags and all.
// Where the HTML drops words its writer cannot have meant to hide, a cut line stands in their
// place, as the outcome decides: every word of the description, read without the parser,
// that stands outside tags, closed comments, the code of closed scripts and styles and what
// closed elements that show nothing hold (a title, a template, a video…) either stands in the
// notes in order, or a cut line stands between the words shown before and after it. Where the
// cause is known, the line stands where the words went: a script, style, comment or tag left
// unfinished runs to the end; an attribute's quote left open runs to the next quote, a tag's
// `>` that comes after another `<` and a comment or script that holds the start of another
// ran over words to a later end; a frameset that stands first hides all it holds; a type's
// parameter (`List<Track>`) is taken for a tag. What a writer means to hide (a closed script
// or comment) leaves no cut line. Plain text is taken line by line exactly as written.
// Whatever the description holds, what comes out can be laid out at once: no attribute,
// style, image, table, link, script, object or form survives, nesting is flattened, and the
// whole is bounded, with `cut` set where the description went on beyond what is kept. Any
// thread.
struct ReleaseNotes {
    struct Span {
        std::string text;  // UTF-8; '\n' is a line break within its block
        bool bold = false;
        bool italic = false;
        bool operator==(const Span&) const = default;
    };
    struct Block {
        // `cutLine`: words of the description are left out here; it has no spans.
        enum class Kind { paragraph, heading, listItem, cutLine };
        Kind kind = Kind::paragraph;
        int level = 0;   // a heading's level, 1 (largest) to 6
        int depth = 0;   // how many lists it stands in, 0 to `maxListDepth`
        int number = 0;  // a list item of a numbered list: its number; 0 for a bullet
        std::vector<Span> spans;
        bool operator==(const Block&) const = default;
    };

    std::vector<Block> blocks;
    bool html = false;  // read as HTML; else plain text, a block per line
    bool cut = false;   // the description goes on beyond the blocks kept
    bool operator==(const ReleaseNotes&) const = default;

    // The bounds. Of HTML, only this many bytes of the description are given to the parser
    // (its cost grows faster than the input on some malformed markup); shown are at most this
    // many characters in this many blocks, and lists nest no deeper than this.
    static constexpr std::size_t maxHtmlBytes = 16 * 1024;
    static constexpr std::size_t maxCharacters = 16 * 1024;
    static constexpr std::size_t maxBlocks = 1000;
    static constexpr int maxListDepth = 4;
    // A character carries at most this many marks (with invisible format characters among
    // them), far more than any writing stacks on one letter; a longer run ends the notes there.
    // Qt's layout of a long run of marks costs the square of its length.
    static constexpr std::size_t maxMarks = 32;
    // A cut line counts as this many characters, about as many as the dialog shows for it.
    static constexpr std::size_t cutLineCharacters = 48;

    // The notes of a feed's description. It is read as HTML when it holds markup anywhere, in
    // one pass over all of it: an element of HTML closed by its end tag (`<p>…</p>`), a
    // paragraph closed by the next one (`<p>One<p>Two`), one that never has content (`<br>`,
    // `<img src=…>`), a comment or a doctype. A tag counts only when its `>` comes before the
    // next `<` and the end, and the start tag of a paragraph or of one that never has content
    // only without attributes or with one that has a value. Anything else is plain text, shown
    // exactly as written, so a stray `<` or `&`, an entity written out or a tag named in
    // passing, finished or not ("Press <i> to…", "if a<br and b>c", "<img decoding: 2x"),
    // stays as it is.
    static ReleaseNotes fromDescription(std::string_view description);
    // The notes of a description taken as HTML, and as plain text.
    static ReleaseNotes fromHtml(std::string_view html);
    static ReleaseNotes fromPlainText(std::string_view text);

    // What stands before a list item's text: "•" in the outermost list, "◦" and "▪" deeper
    // down, or its number ("3.").
    static std::string marker(const Block& item);
};
