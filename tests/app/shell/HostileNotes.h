#pragma once

// Release notes an update feed could send to freeze, crash or fool the update dialog, or to
// make the program open files, and sloppy notes that a reader must still read whole: the suite
// shows each in the dialog, the benchmark times each, and the fuzz seeds start from the small
// ones.

#include <string>
#include <string_view>
#include <vector>

namespace HostileNotes {

struct Notes {
    std::string name;
    std::string description;          // the item's description in the feed
    std::vector<std::string> shown;   // what a reader sees of it, in this order
    std::vector<std::string> hidden;  // what must not be shown
    bool cut = false;                 // whether the dialog says the notes were cut short
    bool asWritten = false;           // plain text: the notes are the description, byte for byte
};

// `head`, then `unit` as often as fits in `bytes` with `tail` after it.
inline std::string filled(std::string_view head, std::string_view unit, std::size_t bytes, std::string_view tail = {}) {
    std::string text(head);
    while (text.size() + unit.size() + tail.size() <= bytes) text += unit;
    return text += tail;
}

inline std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

// A start tag holding as many attributes of distinct names as fit in `bytes`.
inline std::string distinctAttributes(std::size_t bytes) {
    std::string text = "<p>notes</p><b";
    for (std::size_t n = 0;; ++n) {
        std::string name = " ";
        for (std::size_t k = n; ; k /= 26) {
            name += static_cast<char>('a' + k % 26);
            if (k < 26) break;
        }
        if (text.size() + name.size() + 1 > bytes) break;
        text += name;
    }
    return text + ">";
}

inline std::string nestedTables(std::size_t levels) { return "<p>notes</p>" + repeated("<table><tr><td>", levels) + "deepest cell"; }

// A changelog in preformatted text, as many lines as fit in `bytes`, its `<`, `>` and `&`
// written as references.
inline std::string changelog(std::size_t bytes) {
    std::string text = "<pre>";
    for (int n = 1;; ++n) {
        const std::string line = "- Fixed bug #" + std::to_string(n) + " in the &lt;mixer&gt; &amp; export\n";
        if (text.size() + line.size() + 6 > bytes) break;
        text += line;
    }
    return text + "</pre>";
}

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// Every hostile description; `picture` and `fifo` are the paths of a picture and of a FIFO on
// this computer that two of them name.
inline std::vector<Notes> all(const std::string& picture, const std::string& fifo) {
    std::string list = "<h2>Ravelmint 99</h2><ul>";
    std::string lines = "Ravelmint 99\n";
    std::vector<std::string> items{"Ravelmint 99"};
    for (int i = 1; i <= 40; ++i) {
        list += "<li>Item " + std::to_string(i) + "</li>";
        lines += "Item " + std::to_string(i) + "\n";
        items.push_back("Item " + std::to_string(i));
    }
    list += "</ul>";
    const std::string word(64, 'w');
    const std::string accent = "\u0301";
    return {
        {"tables16", nestedTables(16), {"notes", "deepest cell"}, {}},
        {"tables20", nestedTables(20), {"notes", "deepest cell"}, {}},
        {"tables100", nestedTables(100), {"notes", "deepest cell"}, {}},
        {"tables4369", nestedTables(4369), {"notes"}, {}, true},
        {"bold1MiB", filled("<p>notes</p>", "<b>", MiB), {"notes"}, {}, true},
        {"listItems256KiB", filled("<p>notes</p>", "<ul><li>", 256 * KiB), {"notes"}, {}, true},
        {"divs1MiB", filled("<p>notes</p>", "<div>", MiB), {"notes"}, {}, true},
        {"fonts1MiB", filled("<p>notes</p>", "<font size=7>", MiB), {"notes"}, {}, true},
        {"word1MiB", filled("<p>notes</p><p>", "w", MiB), {"notes", word, word}, {}, true},
        {"plainWord1MiB", filled("notes ", "w", MiB), {"notes", word, word}, {}, true},
        {"openQuote1MiB", filled("<p>notes</p><p title=\"", "words ", MiB), {"notes"}, {"words"}, true},
        {"script1MiB", filled("<p>notes</p>", "<script", MiB), {"notes"}, {"script"}, true},
        {"attributes1MiB", distinctAttributes(MiB), {"notes"}, {}, true},
        // A cut line after every word, as often as the notes can hold.
        {"cutLines1MiB", filled("<p>notes</p>", "<p>w</p><b title='>'>", MiB),
         {"notes", "w\nPart of these notes cannot be shown here.\nw"}, {"title"}, true},
        // Thousands of words a tag left unfinished drops, each looked for in vain in the many
        // words shown after them.
        {"unfinishedTagWords", "<p>Intro.</p><img " + filled("", "alpha ", 7 * KiB) + "<p>" + filled("", "bravo ", 7 * KiB) + "</p>",
         {"Intro.\nPart of these notes cannot be shown here.\nbravo bravo"}, {"alpha"}},
        {"localPicture", "<p>Look at this:</p><img src=\"" + picture + "\"><p>After the picture.</p>", {"Look at this:", "After the picture."}, {}},
        {"fifoPicture", "<p>Look at this:</p><img src=\"" + fifo + "\"><p>After the picture.</p>", {"Look at this:", "After the picture."}, {}},
        {"unclosedLink",
         "<p>Before the link.</p><link rel=\"stylesheet\" href=\"https://ravelmint.example/notes.css\"><p>After the link.</p><p>Last line.</p>",
         {"Before the link.", "After the link.", "Last line."}, {}},
        {"iconLink", "<p>Before the link.</p><link rel=icon href=\"https://ravelmint.example/icon.png\"><p>After the link.</p>",
         {"Before the link.", "After the link."}, {}},
        {"nestedScript", "<p>Before the script.</p><scr<script>ipt>alert(1)</scr</script>ipt><p>After the script.</p><p>Last line.</p>",
         {"Before the script.", "After the script.", "Last line."}, {}},
        {"style", "<style>p { color: #101010 }</style><p>Readable notes.</p>", {"Readable notes."}, {"color"}},
        {"listOf40", list, items, {}},
        {"linesOf40", lines, items, {}},
        // An element that shows nothing hides its own content only: nothing when it has none,
        // up to its end tag when it has one; left open, it hides nothing after it.
        {"embed", "<p>Watch:</p><embed src=\"v.mp4\"><p>Security fix.</p>", {"Watch:", "Security fix."}, {}},
        {"sourceAndTrack", "<p>Listen:</p><video><source src=v.webm><track src=v.vtt></video><p>Security fix.</p>", {"Listen:", "Security fix."}, {}},
        {"unclosedAudio", "<p>Watch:</p><audio src=a.mp3><p>Security fix.</p>", {"Watch:", "Security fix."}, {}},
        {"unclosedVideo", "<p>Watch:</p><video src=v.mp4><p>Security fix.</p>", {"Watch:", "Security fix."}, {}},
        {"unclosedCanvas", "<p>Watch:</p><canvas><p>Security fix.</p>", {"Watch:", "Security fix."}, {}},
        {"unclosedSvg", "<p>Watch:</p><svg><p>Security fix.</p>", {"Watch:", "Security fix."}, {}},
        {"unclosedSelect", "<p>Watch:</p><select><p>Security fix.</p>", {"Watch:", "Security fix."}, {}},
        {"unclosedButton", "<p>Watch:</p><button><p>Security fix.</p>", {"Watch:", "Security fix."}, {}},
        {"unclosedTemplate", "<p>Watch:</p><template><p>Security fix.</p>", {"Watch:", "Security fix."}, {}},
        {"unclosedTitle", "<p>Watch:</p><title><p>Security fix.</p>", {"Watch:", "Security fix."}, {}},
        {"unclosedMath", "<p>Watch:</p><math><p>Security fix.</p>", {"Watch:", "Security fix."}, {}},
        {"closedVideo", "<p>Watch:</p><video src=v.mp4>This browser cannot play the video.</video><p>Security fix.</p>",
         {"Watch:", "Security fix."}, {"cannot play"}},
        {"buttonLabel", "<p>Press <button>Sync</button> to align.</p>", {"Press Sync to align."}, {}},
        {"objectFallback", "<object data=x.swf><embed src=y.swf><applet code=z>Fallback text.</applet></object><p>After.</p>",
         {"Fallback text.", "After."}, {"<"}},
        // Plain text stays plain: a stray `<` or `&`, a tag named in passing, an entity written out.
        {"plainLessThan", "Fixed: a < b & R&B\nSecond line: x<y & y>z", {}, {}, false, true},
        {"plainItalicTag", "Press <i> to toggle italics.\nSecond line.", {}, {}, false, true},
        {"plainEntity", "Use &lt; for less-than.\nSecond line.", {}, {}, false, true},
        {"plainLongUrl", "Download: https://ravelmint.example/" + std::string(300, 'x') + "\nSecond line.", {}, {}, false, true},
        // HTML that starts with a sectioning element, a `base` element or a comment.
        {"sectionFirst", "<section><h2>New</h2><p>Fixes</p></section>", {"New", "Fixes"}, {"<"}},
        {"articleFirst", "<article>Fixes</article>", {"Fixes"}, {"<"}},
        {"baseFirst", "<base href=\"https://ravelmint.example/\"><p>Fixes</p>", {"Fixes"}, {"<"}},
        {"commentFirst", "<!-- notes --><p>Fixes</p>", {"Fixes"}, {"<", "notes"}},
        // Text a browser reads otherwise than an older parser.
        {"preformatted", "<pre>\nline one\n  line two\nline three\n</pre><p>After.</p>", {"line one\n  line two\nline three\nAfter."}, {}},
        {"cdataInHtml", "<p>Before <![CDATA[a comment to a browser]]>after.</p>", {"Before after."}, {"CDATA", "comment"}},
        {"copyWithoutSemicolon", "<p>&copy 2025 Ravelmint &amp more</p>", {"\u00A9 2025 Ravelmint & more"}, {"&copy", "&amp"}},
        {"nulReference", "<p>a&#0;b</p>", {"a\uFFFDb"}, {}},
        {"surrogateReference", "<p>a&#xD800;b&#x110000;c</p>", {"a\uFFFDb\uFFFDc"}, {}},
        {"longUrl", "<p>Download: https://ravelmint.example/" + std::string(300, 'x') + "</p>",
         {"Download: https://ravelmint.example/" + std::string(300, 'x')}, {}},
        // Markup whose first end tag lies beyond what the parser is given is still HTML.
        {"changelog25KB", changelog(25 * KiB), {"- Fixed bug #1 in the <mixer> & export\n- Fixed bug #2 in the <mixer> & export"},
         {"<pre>", "&lt;", "&amp;"}, true},
        {"changelog1MiB", changelog(MiB), {"- Fixed bug #1 in the <mixer> & export"}, {"<pre>", "&lt;"}, true},
        {"paragraph17KiB", filled("<p>", "words ", 17 * KiB, "</p><p>after</p>"), {"words words"}, {"<p>", "after"}, true},
        {"divs3379", repeated("<div>", 3379) + "Security fix." + repeated("</div>", 3379), {}, {"<div>"}, true},
        // A tag named in passing that never closes, or holds only words, leaves plain text plain.
        {"plainUnfinishedImg", "Faster <img decoding: 2x", {}, {}, false, true},
        {"plainUnfinishedInput", "Old: <input\nNew: output >", {}, {}, false, true},
        {"plainUnfinishedWbr", "We now support <wbr and more", {}, {}, false, true},
        {"plainBrInPassing", "if a<br and b>c then", {}, {}, false, true},
        // An empty comment ends where it starts; HTML inside an SVG picture leaves the picture.
        {"emptyComment", "<p>Intro.</p><!--><p>Security fix.</p>", {"Intro.", "Security fix."}, {"<!--"}},
        {"emptyCommentDash", "<p>Intro.</p><!---><p>Security fix.</p>", {"Intro.", "Security fix."}, {"<!--"}},
        {"svgParagraph", "<p>Watch:</p><svg><p>Security fix.</p></svg><p>End.</p>", {"Watch:", "Security fix.", "End."}, {}},
        // An element that hides its content still hides it where the cut falls before its end tag.
        {"templateBeyondCut", filled("<p>Intro.</p><template>", "secret ", 20 * KiB, "</template><p>End.</p>"), {"Intro."}, {"secret"}, true},
        {"titleBeyondCut", filled("<p>Intro.</p><title>", "secret ", 20 * KiB, "</title><p>End.</p>"), {"Intro."}, {"secret"}, true},
        {"svgBeyondCut", filled("<p>Intro.</p><svg>", "secret ", 20 * KiB, "</svg><p>End.</p>"), {"Intro."}, {"secret"}, true},
        // One letter under as many combining marks as the notes could hold, also with invisible
        // format characters among them: the notes keep a few dozen of them.
        {"combiningMarks", "a" + repeated(accent, 16370), {"a" + repeated(accent, 8)}, {repeated(accent, 64)}, true},
        {"marksAmongFormats", "a" + repeated("\u2060" + repeated(accent, 31), 500), {"a\u2060" + repeated(accent, 8)},
         {repeated("\u2060" + repeated(accent, 31), 2)}, true},
    };
}

}  // namespace HostileNotes
