#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The release notes of an update in the small form the update dialog shows: paragraphs,
// headings and list items of plain, bold and italic text with line breaks, and nothing else.
// It is read from an update feed's description, which is outside input: HTML goes through
// libxml2's HTML parser (nothing loaded, errors recovered, the document's own encoding hints
// ignored) and only that subset is taken from the elements it finds; plain text is taken
// line by line as it stands. Whatever the description holds, what comes out can be laid out
// at once: no attribute, style, image, table, link, script, object or form survives, nesting
// is flattened, long words get break opportunities, and the whole is bounded, with `cut` set
// where the description went on beyond what is kept. Any thread.
struct ReleaseNotes {
    struct Span {
        std::string text;  // UTF-8; '\n' is a line break within its block
        bool bold = false;
        bool italic = false;
        bool operator==(const Span&) const = default;
    };
    struct Block {
        enum class Kind { paragraph, heading, listItem };
        Kind kind = Kind::paragraph;
        int level = 0;   // a heading's level, 1 (largest) to 6
        int depth = 0;   // how many lists it stands in, 0 to `maxListDepth`
        int number = 0;  // a list item of a numbered list: its number; 0 for a bullet
        std::vector<Span> spans;
        bool operator==(const Block&) const = default;
    };

    std::vector<Block> blocks;
    bool cut = false;  // the description goes on beyond the blocks kept
    bool operator==(const ReleaseNotes&) const = default;

    // The bounds. Of HTML, only this many bytes are given to the parser (its cost grows
    // faster than the input on some malformed markup); shown are at most this many
    // characters in this many blocks; a word grows no longer than this before it gets a
    // break opportunity (U+200B), and lists nest no deeper than this.
    static constexpr std::size_t maxHtmlBytes = 16 * 1024;
    static constexpr std::size_t maxCharacters = 16 * 1024;
    static constexpr std::size_t maxBlocks = 1000;
    static constexpr std::size_t maxWordCharacters = 64;
    static constexpr int maxListDepth = 4;

    // Whether a feed's description is HTML: when it looks like it by Qt's test for rich text
    // (the first tag of its first line is one Qt knows, or it starts with a doctype); else it
    // is plain text.
    static bool isHtml(std::string_view description);
    // The notes of an HTML description and of a plain one.
    static ReleaseNotes fromHtml(std::string_view html);
    static ReleaseNotes fromPlainText(std::string_view text);

    // What stands before a list item's text: "•" in the outermost list, "◦" and "▪" deeper
    // down, or its number ("3.").
    static std::string marker(const Block& item);
};
