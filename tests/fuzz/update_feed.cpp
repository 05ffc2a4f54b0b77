// An update feed: its releases as the update checks read them (RSS 2.0 through expat), the
// newest of them and its links, and each release's notes converted as the update dialog shows
// them, both as HTML (libxml2's parser) and as plain text. Whatever the feed holds, the notes
// stay within their bounds: at most so many blocks and characters, no word longer than the
// longest without a break opportunity, lists no deeper than the deepest shown, headings of
// levels 1 to 6, and no character the dialog's document would take for other than text.
// Notes of HTML keep no doubled or leading space, and notes longer than the parser is given
// say that they were cut.

#include "FuzzSupport.h"
#include "app/settings/ReleaseNotes.h"
#include "app/settings/UpdateFeed.h"

#include "platform/Text.h"

#include <string>

namespace {

using Block = ReleaseNotes::Block;

bool isBreak(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\u200B'; }

// Neither a control the document reads as structure (other than a line break or a tab) nor a
// separator or marker it reads as a block or an object.
bool isShownText(char32_t c) {
    return !((c < 0x20 && c != U'\n' && c != U'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFDD0 ||
             c == 0xFDD1 || c == 0xFFFC);
}

void check(const ReleaseNotes& notes, bool html) {
    FuzzSupport::require(notes.blocks.size() <= ReleaseNotes::maxBlocks, "notes keep at most so many blocks");
    std::size_t characters = 0;
    for (const Block& block : notes.blocks) {
        FuzzSupport::require(block.depth >= 0 && block.depth <= ReleaseNotes::maxListDepth, "lists nest no deeper than shown");
        FuzzSupport::require(block.kind != Block::Kind::heading || (block.level >= 1 && block.level <= 6), "a heading has a level of 1 to 6");
        FuzzSupport::require(block.kind == Block::Kind::listItem || block.number == 0, "only list items have numbers");
        FuzzSupport::require(block.kind != Block::Kind::listItem || block.depth >= 1, "a list item stands in a list");
        FuzzSupport::require(!html || !block.spans.empty(), "a block of HTML notes has text");
        std::size_t word = 0;
        std::string text;
        for (const ReleaseNotes::Span& span : block.spans) {
            FuzzSupport::require(!span.text.empty(), "a span has text");
            text += span.text;
        }
        const std::optional<std::u32string> codePoints = Text::codePoints(text);
        FuzzSupport::require(codePoints.has_value(), "notes are valid UTF-8");
        for (const char32_t c : *codePoints) {
            FuzzSupport::require(isShownText(c), "notes hold only characters shown as text");
            if (c != U'\u200B') ++characters;
            word = isBreak(c) ? 0 : word + 1;
            FuzzSupport::require(word <= ReleaseNotes::maxWordCharacters, "a word breaks within its longest length");
        }
        if (html) {
            FuzzSupport::require(text.find("  ") == std::string::npos && !text.starts_with(' ') && !text.ends_with(' '),
                                 "HTML's white space is collapsed");
        }
    }
    FuzzSupport::require(characters <= ReleaseNotes::maxCharacters, "notes keep at most so many characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<std::vector<UpdateFeed::Item>> items = UpdateFeed::parse(FuzzSupport::text(data, size));
    if (!items) return 0;
    if (const std::optional<UpdateFeed::Item> newest = UpdateFeed::newest(*items)) {
        for (const UpdateFeed::Item& item : *items)
            FuzzSupport::require(UpdateFeed::compareVersions(newest->version, item.version) >= 0, "the newest release is the highest");
        if (newest->downloadPage) (void)UpdateFeed::isOpenable(*newest->downloadPage);
        if (newest->releaseNotesLink) (void)UpdateFeed::isOpenable(*newest->releaseNotesLink);
    }
    for (const UpdateFeed::Item& item : *items) {
        (void)ReleaseNotes::isHtml(item.notes);
        const ReleaseNotes html = ReleaseNotes::fromHtml(item.notes);
        check(html, true);
        FuzzSupport::require(item.notes.size() <= ReleaseNotes::maxHtmlBytes || html.cut, "HTML beyond what is read is cut");
        check(ReleaseNotes::fromPlainText(item.notes), false);
    }
    return 0;
}
