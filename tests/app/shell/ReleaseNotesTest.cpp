// The release notes of an update: what is taken from a feed's HTML or plain text, within
// which bounds, and how the update dialog shows them, also when a feed sends notes made to
// freeze the program or to make it open files.

#include "HostileNotes.h"

#include "app/settings/ReleaseNotes.h"
#include "app/settings/UpdateChecker.h"
#include "app/settings/NotesView.h"
#include "app/settings/UpdateDialog.h"
#include "platform/Text.h"
#include "platform/TextBreaks.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>

#include <chrono>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Block = ReleaseNotes::Block;
using Kind = ReleaseNotes::Block::Kind;
using Span = ReleaseNotes::Span;

const char* const cutSentence = "These notes were cut short: the rest is too long to show here.";

// The notes as a reader takes them in: a line per block (a list item after its marker, "•"
// or "3.", a cut line "✂"), line breaks as new lines.
std::string textOf(const ReleaseNotes& notes) {
    std::string out;
    for (const Block& block : notes.blocks) {
        if (&block != &notes.blocks.front()) out += '\n';
        if (block.kind == Kind::cutLine) out += "✂";
        if (block.kind == Kind::listItem) out += ReleaseNotes::marker(block) + " ";
        for (const Span& span : block.spans) out += span.text;
    }
    return out;
}

}  // namespace

// Blocks as failures show them: kind, level, depth and number, then the spans with their
// emphasis ("*bold*", "_italic_").
void PrintTo(const Block& block, std::ostream* out) {
    *out << "{" << static_cast<int>(block.kind) << " " << block.level << " " << block.depth << " " << block.number << ":";
    for (const Span& span : block.spans) *out << " [" << (span.bold ? "*" : "") << (span.italic ? "_" : "") << span.text << "]";
    *out << "}";
}

TEST(ReleaseNotes, HtmlKeepsItsWordsInASmallSubset) {
    using namespace std::string_literals;
    const struct {
        std::string html;
        const char* text;  // `textOf`: a line per block, markers before items
    } cases[] = {
        {"<h2>New</h2><ul><li>Faster   import</li><li>Fixes &amp; more</li></ul>", "New\n• Faster import\n• Fixes & more"},
        {"<ol><li>One</li><li>Two<ul><li>Under two</li></ul></li><li>Three</li></ol>", "1. One\n2. Two\n◦ Under two\n3. Three"},
        {"<ul><li><p>An item's paragraph</p><p>and its second</p></li></ul><p>After.</p>", "• An item's paragraph\nand its second\nAfter."},
        {"<li>An item without a list</li><li>and another</li>", "• An item without a list\n• and another"},
        {"<ul><li></li><li>Empty items show nothing</li></ul>", "• Empty items show nothing"},
        {"<p>Line one<br>line two<br> line three</p>", "Line one\nline two\nline three"},
        {"  <p>  Spaces \n\t between   words  </p>  ", "Spaces between words"},
        {"<p>a&lt;b&gt; &amp; &quot;c&quot; &eacute; &#x263A;</p>", "a<b> & \"c\" é ☺"},
        {"<div>One<div>Two</div>Three</div>", "One\nTwo\nThree"},
        {"<table><tr><td>Cell</td><td>by cell</td></tr><caption>and caption</caption></table>", "Cell\nby cell\nand caption"},
        {"<p>Text with <a href=\"https://x.example\">a link</a> and <img src=\"/etc/x.png\" alt=\"picture\">no picture</p>",
         "Text with a link and no picture"},
        {"<head><title>Title</title><meta charset=\"latin1\"><base href=\"file:///\"></head><body>Body é</body>", "Body é"},
        {"<form action=\"https://x.example\">Form text<input value=\"hidden\"></form>", "Form text"},
        {"<p>Unclosed <b>bold <i>and italic", "Unclosed bold and italic"},
        {"<p>a</p>\x01<p>b\xC3</p><p>c\xE2\x80\xA9""d</p>", "a\nb\xEF\xBF\xBD\nc d"},  // the parser drops a control
        {"<p>before\0after</p><p>and on</p>"s, "before after\nand on"},
        {"<!-- <p>a comment</p> --><p>Text</p><?php echo 'x'; ?>", "Text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const ReleaseNotes notes = ReleaseNotes::fromHtml(c.html);
        EXPECT_EQ(textOf(notes), c.text);
        EXPECT_FALSE(notes.cut);
    }
}

// What a browser that loads nothing and runs no script shows of elements the notes do not
// keep, of text a browser reads otherwise than an older HTML parser, and of preformatted text.
TEST(ReleaseNotes, HtmlShowsTheTextABrowserShows) {
    const struct {
        std::string html;
        const char* text;
    } cases[] = {
        // Void elements hold nothing, however the parser nests what follows them.
        {"<p>Watch:</p><embed src=v.mp4><p>Security fix.</p>", "Watch:\nSecurity fix."},
        {"<p>a<source src=x>b<track src=y>c<wbr>d<keygen>e<img src=z>f</p>", "abcdef"},
        // Hidden elements hide what stands before their end tag, and nothing after it.
        {"<p>Seen</p><audio src=a>No audio.</audio><video><source src=v><track src=t>No video.</video><template><p>hidden</p></template>"
         "<title>hidden</title><iframe>hidden</iframe><noembed>hidden</noembed><noframes>hidden</noframes>"
         "<datalist><option>hidden</option></datalist><svg><text>hidden</text></svg><script>hidden()</script><style>p{}</style>"
         "<p>also seen</p>",
         "Seen\nalso seen"},
        // Left open, they hide nothing; a script or style left open still shows no code.
        {"<p>Watch:</p><audio src=a.mp3><p>Security fix.</p>", "Watch:\nSecurity fix."},
        {"<p>Watch:</p><template><p>Security fix.</p>", "Watch:\nSecurity fix."},
        {"<p>Watch:</p><title><p>Security fix.</p>", "Watch:\nSecurity fix."},
        {"<p>Watch:</p><svg><p>Security fix.</p>", "Watch:\nSecurity fix."},
        {"<p>Watch:</p><select><p>Security fix.</p>", "Watch:\nSecurity fix."},
        {"<div><video>Inside the division</div><p>After</p>", "Inside the division\nAfter"},
        {"<p>Watch:</p><audio>A<p>Security fix.</p><audio>B</audio>", "Watch:\nA\nSecurity fix."},  // one end tag, one end
        {"<p>Watch:</p><video><video>B</video></video><p>After</p>", "Watch:\nAfter"},
        {"<p>Open</p><script>never closed <p>", "Open\n✂"},  // the cut line says that words are left out
        // An empty comment ends where it starts, also inside a comment.
        {"<p>Intro.</p><!--><p>Security fix.</p>", "Intro.\nSecurity fix."},
        {"<p>Intro.</p><!---><p>Security fix.</p>", "Intro.\nSecurity fix."},
        {"<p>Intro.</p><!-- a <!--> b --><p>c</p>", "Intro.\n✂\nb -->\nc"},  // a comment that holds another's start hid words
        {"<p>Intro.</p><!-- a --><!----><p>Security fix.</p>", "Intro.\nSecurity fix."},
        // HTML inside an SVG picture ends the picture there: the rest of the picture is
        // read as HTML, what it drew before stays hidden.
        {"<p>Watch:</p><svg><p>Security fix.</p></svg><p>End.</p>", "Watch:\nSecurity fix.\nEnd."},
        {"<p>Watch:</p><svg><g><text>drawn</text><b>Security</b> fix.</g></svg>", "Watch:\nSecurity fix."},
        {"<p>Watch:</p><svg><text>drawn</text><font color=red>Security fix.</font></svg>", "Watch:\nSecurity fix."},
        {"<p>Watch:</p><svg><text>drawn</text><font>drawn too</font></svg><p>End.</p>", "Watch:\nEnd."},
        {"<p>So <math><p>x = 2</p></math> holds.</p>", "So\nx = 2\nholds."},
        // Labels, fallback text and a closed list's shown option.
        {"<p>Press <button>Sync</button> to align.</p>", "Press Sync to align."},
        {"<object data=x.swf><embed src=y.swf><applet code=z>Fallback text.</applet></object><p>After.</p>", "Fallback text.\nAfter."},
        {"<p>Mode: <select><optgroup label=a><option>Fast<option>Careful</optgroup></select> then go.</p>", "Mode: Fast then go."},
        {"<p>Fill in <textarea>your name</textarea> and <input value=hidden>press <button>Go</button>.</p>",
         "Fill in your name and press Go."},
        {"<p>So <math><mi>x</mi><mo>=</mo><mn>2</mn></math>, and <canvas>no picture</canvas>.</p>", "So x=2, and no picture."},
        // Preformatted text keeps its lines and spaces, without the line break after its start
        // tag or the one before its end.
        {"<pre>\nline one\n  line two\r\n\nline four\n</pre><p>After</p>", "line one\n  line two\n\nline four\nAfter"},
        {"<p>Line<br></p><p>Two<br><br></p><p>End</p>", "Line\nTwo\n\nEnd"},
        // Raw text shows as written, tags and all.
        {"<xmp> <template>word</template>", " <template>word</template>"},
        {"<plaintext><iframe> word </iframe>", "<iframe> word </iframe>"},
        {"<textarea></word</textarea>", "</word"},
        // `<![` in HTML is a comment to the next `>`; written as text, it is text.
        {"<p>x<![CDATA[hidden]]>z</p>", "xz"},
        {"<p>x<![CDATA[<b>y</b>]]>z</p>", "xy]]>z"},
        {"<p>a &lt;![CDATA[b]]&gt; c</p>", "a <![CDATA[b]]> c"},
        // Legacy references without a semicolon are read; others and escaped ones stay text.
        {"<p>&copy 2024 &COPY &amp &lt3 &eacutex &notit; R&B AT&T &amp;copy; &check</p>", "© 2024 © & <3 éx ¬it; R&B AT&T &copy; &check"},
        // Numeric references to no character show U+FFFD, those to C1 controls Windows-1252.
        {"<p>a&#0;b&#xD800;c&#x110000;d&#150;e&#99999999999;f&#65&#x1;g&#xFFFF;</p>",
         "a\uFFFDb\uFFFDc\uFFFDd\u2013e\uFFFDfA\uFFFDg\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const ReleaseNotes notes = ReleaseNotes::fromHtml(c.html);
        EXPECT_EQ(textOf(notes), c.text);
        EXPECT_TRUE(notes.html);
        EXPECT_FALSE(notes.cut);
    }
}

// Where HTML drops words a sloppy writer cannot have meant to hide, the cut line ("✂")
// stands in their place: a script, style, comment, tag or `<!` comment that runs to the end,
// an attribute's quote left open (to the end, or over a tag's end to the next quote), a tag
// whose `>` comes after another `<`, a frameset that comes first, a type's parameter glued
// to a word. What a writer means to hide (closed scripts, comments, hidden elements) and
// references a browser shows as written leave no cut line.
TEST(ReleaseNotes, WordsDroppedByMarkupLeaveTheCutLine) {
    const struct {
        std::string description;
        const char* text;
    } cases[] = {
        // Plain text that one real tag turns into HTML.
        {"Fixed <br> handling. Faster <img decoding: 2x and more", "Fixed\nhandling. Faster\n✂"},
        {"Notes:\n- The <script> tag is now ignored\n- Fixed </p> handling\n- More fixes here", "Notes: - The\n✂"},
        {"Notes:\n- Fixed <!-- handling\n- Fixed <br> handling\n- More fixes here", "Notes: - Fixed\n✂"},
        {"See <a href=\"https://example.org>the docs</a> for more.<br>Thanks", "See\n✂"},
        {"Fixed <br> handling.\nList<Track> now sorts", "Fixed\nhandling. List\n✂\nnow sorts"},
        {"Fixed <br> handling.\nMap<String, Track> now sorts", "Fixed\nhandling. Map\n✂\nnow sorts"},
        {"Fixed <br> handling. A <img tag <br> here", "Fixed\nhandling. A\n✂\nhere"},
        {"<p>a</p><p>b <b class=\"x>y</b> and more \"> after</p>", "a\nb\n✂\nafter"},
        {"<p>Intro</p><style>p { color: red }", "Intro\n✂"},
        {"<p>Intro</p><![CDATA[never ended", "Intro\n✂"},
        {"Fixed <!x more words <b>bold</b> ones", "Fixed\n✂\nbold ones"},  // a `<!` comment that ran over a tag
        {"<p>Intro</p>x</a and more", "Intro\nx\n✂"},
        {"<ul><li>One</li><li>Two <script>x()</li></ul>", "• One\n• Two\n✂"},
        {"<p>The <script> tag is ignored.</p><p>Run <script>x()</script> to see.</p>", "The\n✂\nto see."},
        {"<p>Before.</p><script>document.write('<b>x</b>')</script><p>After.</p>", "Before.\nAfter."},
        {"<ul><li>One <b title=\"a>b\">x</b> two</li></ul>", "• One\n✂\nx two"},
        // A frameset after text is ignored, as a browser does; one that comes first hides all.
        {"<p>One</p><frameset><p>Security fix words</p></frameset><p>Three</p>", "One\nSecurity fix words\nThree"},
        {"<frameset><p>Security fix words</p></frameset><p>Three</p>", "✂"},
        // Meant to be hidden, or no words hidden: no cut line.
        {"<p>Text</p><script>x()</script><style>p{}</style><!-- c --><?php x ?><audio>No audio</audio></div>", "Text"},
        {"<p>Text</p><script>  ", "Text"},
        {"<p>Text</p><frameset></frameset>", "Text"},
        {"<p>word<wbr>break and <img src=x.png>picture</p>", "wordbreak and picture"},
        // References a browser does not read stay as written; those it reads are read whole.
        {"<p>C&#; and F&# &#x; &#xZ; &unknown; &notit;</p>", "C&#; and F&# &#x; &#xZ; &unknown; ¬it;"},
        {"<p>&COPY; 2025 &AMP; &COPY &REG;; &QUOT;x</p>", "© 2025 & © ®; \"x"},
        // Paragraphs without end tags are HTML.
        {"<p>One<p>Two", "One\nTwo"},
        // Words that no rule above names as dropped: a word the notes lack brings the cut line
        // where it would have stood.
        {"<ul><li>Fixed <!-- TODO link</li></ul>", "• Fixed\n✂"},
        {"alpha <!-- bravo </p>", "alpha\n✂"},
        {"<p>See </a docs for details</p><p>Next</p>", "See\n✂\nNext"},
        {"Fixed </a and more words </p>", "Fixed\n✂"},
        {"<img alpha <style>x</style> bravo", "✂\nx bravo"},
        {"<p>Fixed </a and the more words</p><p>Next the end</p>", "Fixed\n✂\nNext the end"},  // not where "the" shows later
        {"<hr><frameset> <pword", "✂"},
        {"<frameset> <a href=\" <title>hid</title>words here", "✂"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const ReleaseNotes notes = ReleaseNotes::fromDescription(c.description);
        EXPECT_TRUE(notes.html);
        EXPECT_EQ(textOf(notes), c.text);
        EXPECT_FALSE(notes.cut);
    }
    // Plain text keeps every word as written.
    EXPECT_EQ(textOf(ReleaseNotes::fromDescription("C&#; and F&# &COPY;")), "C&#; and F&# &COPY;");

    // Notes cut for their length say so at the end, without a cut line before.
    const std::string longComment = HostileNotes::filled("<p>Intro</p><!--", "words ", ReleaseNotes::maxHtmlBytes + HostileNotes::KiB);
    const ReleaseNotes cut = ReleaseNotes::fromHtml(longComment);
    EXPECT_EQ(textOf(cut), "Intro");
    EXPECT_TRUE(cut.cut);
    // Cut lines count towards the notes' bounds.
    const ReleaseNotes many = ReleaseNotes::fromHtml(HostileNotes::repeated("<p>w</p><b title='>'>", 1000));
    EXPECT_LE(many.blocks.size(), ReleaseNotes::maxBlocks);
    EXPECT_TRUE(many.blocks.back().kind == Kind::cutLine || many.cut);
}

TEST(ReleaseNotes, HtmlKeepsStructureAndEmphasis) {
    const ReleaseNotes notes = ReleaseNotes::fromHtml(
        "<h1>Big</h1><h3>Small <em>heading</em></h3><p><b>Bold</b>, <strong><i>both</i></strong> and plain.</p>"
        "<ol><li>One<ol><li>One one<ul><li>deeper<ul><li>deeper still<ul><li>deepest</li></ul></li></ul></li></ul></li></ol></li></ol>");
    const std::vector<Block> expected{
        {Kind::heading, 1, 0, 0, {{"Big"}}},
        {Kind::heading, 3, 0, 0, {{"Small "}, {"heading", false, true}}},
        {Kind::paragraph, 0, 0, 0, {{"Bold", true}, {", "}, {"both", true, true}, {" and plain."}}},
        {Kind::listItem, 0, 1, 1, {{"One"}}},
        {Kind::listItem, 0, 2, 1, {{"One one"}}},
        {Kind::listItem, 0, 3, 0, {{"deeper"}}},
        {Kind::listItem, 0, 4, 0, {{"deeper still"}}},
        {Kind::listItem, 0, 4, 0, {{"deepest"}}},  // lists nest no deeper than four
    };
    EXPECT_EQ(notes.blocks, expected);
    EXPECT_EQ(ReleaseNotes::marker(expected[5]), "▪");
}

TEST(ReleaseNotes, PlainTextStandsAsItIsAndIsToldFromHtml) {
    const struct {
        std::string text;
        std::string shown;
        std::size_t blocks;
    } cases[] = {
        {"  Plain notes.  ", "  Plain notes.  ", 1},
        {"Fixes & more: 1 < 2\n<b> stays as written", "Fixes & more: 1 < 2\n<b> stays as written", 2},
        {"Windows\r\nlines\rand\xE2\x80\xA8separators\n", "Windows\nlines\nand\nseparators\n", 5},
        {"tab\tand\x01""control\xFF", "tab\tand\xEF\xBF\xBD""control\xEF\xBF\xBD", 1},
        {"\n\n", "\n\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ReleaseNotes notes = ReleaseNotes::fromPlainText(c.text);
        EXPECT_EQ(textOf(notes), c.shown);
        EXPECT_EQ(notes.blocks.size(), c.blocks);
        EXPECT_FALSE(notes.html);
        EXPECT_FALSE(notes.cut);
    }

    // A description is HTML when it holds markup: an element of HTML closed by its end tag or
    // one without content, a comment or a doctype. Anything else is plain text, as written.
    const struct {
        std::string description;
        bool html;
    } kinds[] = {
        {"<p>HTML</p>", true},
        {"  <ul><li>HTML</li></ul>", true},
        {"<P>Upper case</P >", true},
        {"<!DOCTYPE html><title>x</title>", true},
        {"<section><p>Fixes</p></section>", true},
        {"<article>Fixes</article>", true},
        {"<base href=\"https://x.example/\">Fixes", true},
        {"<!-- notes -->Fixes", true},
        {"Line one<br>Line two", true},
        {"Plain\n<b>bold</b>", true},
        {"x</p>y", true},
        {"", false},
        {"A &lt; B", false},
        {"&copy; 2025 &amp; more", false},
        {"1 < 2 > 0", false},
        {"<unknown>text</unknown>", false},
        {"Fixed: a < b & R&B\nSecond line: x<y & y>z", false},
        {"Press <i> to toggle italics.\nSecond line.", false},
        {"<p>One<p>Two", true},
        {"<p class=x>One<p>Two", true},
        {"<p>One<p class>Two", false},
        {"a </b> b", false},
        {"<![CDATA[x]]> and <?php echo 1 ?>", false},
        // The whole description decides, however far into it the markup comes.
        {HostileNotes::filled("<p>", "words ", 17 * HostileNotes::KiB, "</p>"), true},
        {HostileNotes::repeated("<div>", 3379) + "Fixes" + HostileNotes::repeated("</div>", 3379), true},
        {HostileNotes::filled("", "1 < 2 & 3 > 2 ", 20 * HostileNotes::KiB, "<br>"), true},
        {"<!-->Fixes", true},
        {"<br/>Fixes", true},
        {"<IMG SRC=x.png>Fixes", true},
        {"<br clear=all>Fixes", true},
        {"<img alt=\"a > b\" src=x.png>Fixes", true},
        // A tag that does not close before the next `<` or the end, or that holds only words,
        // is text: every word of it shows.
        {"Faster <img decoding: 2x", false},
        {"Old: <input\nNew: output >", false},
        {"We now support <wbr and more", false},
        {"if a<br and b>c then", false},
        {"a <br<b>x</b>", true},
        {"a <br<p>x", false},
        {"<img alt=\"unfinished>\n<p>x", false},
        {"<!-- not closed <p>x</p", false},
        {"<!DOCTYPE html", false},
        {"a</b> then <b>b", false},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.description);
        const ReleaseNotes notes = ReleaseNotes::fromDescription(k.description);
        EXPECT_EQ(notes.html, k.html);
        if (!k.html) {
            EXPECT_EQ(notes, ReleaseNotes::fromPlainText(k.description));
        }
    }
}

TEST(ReleaseNotes, LongNotesAreCutBetweenWordsAndSaySo) {
    // A long word stays as it is.
    const std::string word(150, 'x');
    ReleaseNotes notes = ReleaseNotes::fromHtml("<p>" + word + "</p>");
    ASSERT_EQ(notes.blocks.size(), 1u);
    EXPECT_EQ(notes.blocks[0].spans, std::vector<Span>{{word}});
    EXPECT_FALSE(notes.cut);

    // The characters run out inside a word: the notes end with the word before it.
    std::string text;
    for (int i = 0; text.size() < ReleaseNotes::maxCharacters + 100; ++i) text += "word" + std::to_string(i) + " ";
    notes = ReleaseNotes::fromPlainText(text);
    EXPECT_TRUE(notes.cut);
    const std::string shown = textOf(notes);
    EXPECT_LE(shown.size(), ReleaseNotes::maxCharacters);
    EXPECT_GT(shown.size(), ReleaseNotes::maxCharacters - 10);
    EXPECT_TRUE(text.starts_with(shown + " ")) << shown.substr(shown.size() - 20);

    // Blocks run out.
    notes = ReleaseNotes::fromPlainText(HostileNotes::repeated("line\n", ReleaseNotes::maxBlocks + 10));
    EXPECT_EQ(notes.blocks.size(), ReleaseNotes::maxBlocks);
    EXPECT_TRUE(notes.cut);
    notes = ReleaseNotes::fromHtml(HostileNotes::repeated("<p>p</p>", 1500));
    EXPECT_EQ(notes.blocks.size(), ReleaseNotes::maxBlocks);
    EXPECT_TRUE(notes.cut);

    // HTML beyond what the parser is given is cut before a tag or a space.
    const std::string longHtml = "<p>" + HostileNotes::repeated("abcdefg ", ReleaseNotes::maxHtmlBytes / 8 + 10) + "</p><p>never shown</p>";
    notes = ReleaseNotes::fromHtml(longHtml);
    EXPECT_TRUE(notes.cut);
    EXPECT_TRUE(textOf(notes).ends_with("abcdefg")) << textOf(notes).substr(textOf(notes).size() - 20);
    EXPECT_EQ(textOf(notes).find("never"), std::string::npos);

    // A character carries at most so many marks, also with format characters among them; a
    // longer run ends the notes there.
    const std::string accents = HostileNotes::repeated("\u0301", ReleaseNotes::maxMarks);
    notes = ReleaseNotes::fromPlainText("Cafe" + accents + " ok\nnext");
    EXPECT_EQ(textOf(notes), "Cafe" + accents + " ok\nnext");
    EXPECT_FALSE(notes.cut);
    notes = ReleaseNotes::fromPlainText("Cafe" + accents + "\u0301 ok");
    EXPECT_EQ(textOf(notes), "Cafe" + accents);
    EXPECT_TRUE(notes.cut);
    notes = ReleaseNotes::fromHtml("<p>x</p><p>e" + HostileNotes::repeated("\u200B\u0301", ReleaseNotes::maxMarks) + "</p>");
    EXPECT_EQ(textOf(notes), "x\ne" + HostileNotes::repeated("\u200B\u0301", ReleaseNotes::maxMarks / 2));
    EXPECT_TRUE(notes.cut);

    // An element that hides its content hides it also where the cut falls before its end tag;
    // one with no end tag anywhere hides nothing.
    using HostileNotes::filled;
    const std::size_t beyond = ReleaseNotes::maxHtmlBytes + 4 * HostileNotes::KiB;
    const struct {
        std::string html;
        const char* text;  // what `textOf` starts with
        bool secretShown;
    } cuts[] = {
        {filled("<p>Intro.</p><template>", "secret ", beyond, "</template><p>End.</p>"), "Intro.", false},
        {filled("<p>Intro.</p><title>", "secret ", beyond, "</title><p>End.</p>"), "Intro.", false},
        {filled("<p>Intro.</p><svg>", "secret ", beyond, "</svg><p>End.</p>"), "Intro.", false},
        {filled("<p>Intro.</p><VIDEO>", "secret ", beyond, "</Video ><p>End.</p>"), "Intro.", false},
        {filled("<p>Intro.</p><select><option>First<option>", "secret ", beyond, "</select>"), "Intro.\nFirst", false},
        {filled("<p>Intro.</p><template>", "secret ", beyond, "<p>End.</p>"), "Intro.\nsecret secret", true},
        {filled("<p>Intro.</p><template><p>", "secret ", beyond, "</p></template></template><p>End.</p>"), "Intro.", false},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.html.substr(0, 60));
        notes = ReleaseNotes::fromHtml(c.html);
        EXPECT_TRUE(notes.cut);
        EXPECT_TRUE(textOf(notes).starts_with(c.text)) << textOf(notes).substr(0, 60);
        EXPECT_EQ(textOf(notes).find("secret") != std::string::npos, c.secretShown);
    }
}

namespace {

// Files opened in a folder, seen through inotify. A FIFO in the folder never blocks whoever
// opens it to read: as soon as a reader waits, a writer opens and closes it, so the reader
// goes on with an empty file and the opening shows.
class OpenedFiles {
public:
    OpenedFiles(const QString& folder, const std::string& fifo)
        : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), unblocker_([fifo](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (writer >= 0) ::close(writer);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {
        EXPECT_GE(::inotify_add_watch(inotify_, folder.toLocal8Bit().constData(), IN_OPEN), 0);
    }
    ~OpenedFiles() { ::close(inotify_); }

    // The names of the files opened since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t length; (length = ::read(inotify_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                names.emplace_back(event->len ? event->name : "");
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int inotify_;
    std::jthread unblocker_;
};

// A check's outcome: release 0.3.0, with `notes`, is newer than this build.
UpdateCheckOutcome newerWithNotes(std::string notes) {
    UpdateFeed::Item item;
    item.version = "0.3.0";
    item.notes = std::move(notes);
    return {UpdateCheckOutcome::Newer{std::move(item)}};
}

// What a reader copies of the notes' view: all of it, as text.
std::string copiedText(QTextEdit& notes) {
    notes.selectAll();
    notes.copy();
    return QGuiApplication::clipboard()->text().toStdString();
}

// Whether any text of `document` has a colour or background of its own.
bool hasOwnColours(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().hasProperty(QTextFormat::BackgroundBrush)) return true;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.hasProperty(QTextFormat::ForegroundBrush) || format.hasProperty(QTextFormat::BackgroundBrush)) return true;
        }
    }
    return false;
}

}  // namespace

TEST(UpdateDialogNotes, HostileNotesShowEveryWordAndOpenNothing) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string picture = folder.filePath(QStringLiteral("picture.png")).toStdString();
    const std::string fifo = folder.filePath(QStringLiteral("notes.png")).toStdString();
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(picture)));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    OpenedFiles opened(folder.path(), fifo);

    for (const HostileNotes::Notes& notes : HostileNotes::all(picture, fifo)) {
        SCOPED_TRACE(notes.name);
        UpdateDialog dialog(newerWithNotes(notes.description), "0.2.0");
        ASSERT_NE(dialog.notes(), nullptr);
        dialog.QDialog::show();
        (void)dialog.grab();  // lays the notes out and draws them
        EXPECT_EQ(dialog.notes()->verticalScrollBar()->value(), 0) << "the notes open at their beginning";
        EXPECT_EQ(dialog.notes()->horizontalScrollBar()->maximum(), 0) << "long words wrap";
        const std::string shown = copiedText(*dialog.notes());
        EXPECT_EQ(shown.find("\u200B"), std::string::npos) << "what is copied holds no break opportunity";
        if (notes.asWritten) {
            EXPECT_EQ(shown, notes.description) << "plain text is copied as written";
        }
        std::size_t from = 0;
        for (const std::string& piece : notes.shown) {
            const std::size_t found = shown.find(piece, from);
            EXPECT_NE(found, std::string::npos) << "not shown in order: " << piece;
            if (found != std::string::npos) from = found + piece.size();
        }
        for (const std::string& piece : notes.hidden) EXPECT_EQ(shown.find(piece), std::string::npos) << "shown: " << piece;
        EXPECT_EQ(shown.ends_with(cutSentence), notes.cut) << shown.substr(0, 200);
        EXPECT_LE(QString::fromStdString(shown).toUcs4().size(), ReleaseNotes::maxCharacters + 2 * ReleaseNotes::maxBlocks + 200)
            << "characters shown";
        EXPECT_FALSE(hasOwnColours(*dialog.notes()->document())) << "the notes take the dialog's colours";
        EXPECT_EQ(opened.take(), std::vector<std::string>{}) << "the notes open no file";
    }
}

// A cut line stands where words are left out. Screen readers and what is copied get the
// notes' text: no break opportunity the view put into a long word, a zero-width space of the
// notes' own kept, and none beside a zero-width joiner, which would split a family emoji.
TEST(UpdateDialogNotes, CutLinesStandInPlaceAndScreenReadersGetTheNotesText) {
    UpdateFeed::Item item;
    item.version = "0.3.0";
    item.notes = "Fixed <br> handling.\nList<Track> now sorts. Faster <img decoding: 2x and more";
    {
        UpdateDialog dialog({UpdateCheckOutcome::Newer{item}}, "0.2.0");
        ASSERT_NE(dialog.notes(), nullptr);
        EXPECT_EQ(copiedText(*dialog.notes()),
                  "Fixed\nhandling. List\nPart of these notes cannot be shown here.\nnow sorts. Faster\n"
                  "Part of these notes cannot be shown here.");
    }

    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    std::string word;
    for (int i = 0; i < 40; ++i) word += "ab" + family + "e\u0301";
    item.notes = "Long: " + word + " and own\u200Bbreak";
    UpdateDialog dialog({UpdateCheckOutcome::Newer{item}}, "0.2.0");
    ASSERT_NE(dialog.notes(), nullptr);
    dialog.QDialog::show();
    (void)dialog.grab();
    EXPECT_EQ(dialog.notes()->horizontalScrollBar()->maximum(), 0) << "the long word wraps";
    const QString document = dialog.notes()->document()->toPlainText();
    EXPECT_GT(document.count(QChar(0x200B)), 2) << "the long word has break opportunities";
    EXPECT_FALSE(document.contains(QStringLiteral("\u200B\u200D")) || document.contains(QStringLiteral("\u200D\u200B")));
    EXPECT_FALSE(document.contains(QStringLiteral("\u200B\u0301")));
    EXPECT_EQ(copiedText(*dialog.notes()), item.notes);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(dialog.notes());
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), item.notes);
    EXPECT_EQ(accessible->text(QAccessible::Value).toStdString(), item.notes);
    // Offsets are the notes' own: selecting the last word selects it in the view.
    const int count = text->characterCount();
    text->setSelection(0, count - 5, count);
    EXPECT_EQ(dialog.notes()->textCursor().selectedText(), QStringLiteral("break"));
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(count - 5, count));
    EXPECT_EQ(text->cursorPosition(), count);
}

namespace {

// The places of the view's break opportunities that stand inside a character as ICU draws
// them in the notes' text (which has none of its own here).
std::vector<std::size_t> breaksInsideCharacters(const QTextEdit& view) {
    const QString document = view.document()->toPlainText();
    std::u16string notes;
    std::vector<std::size_t> breaks;
    for (const QChar c : document) {
        if (c == QChar(0x200B)) breaks.push_back(notes.size());
        else notes.push_back(c.unicode());
    }
    const std::vector<std::size_t> boundaries = TextBreaks::boundaries(notes, TextBreaks::Unit::character);
    std::erase_if(breaks, [&](std::size_t at) { return std::binary_search(boundaries.begin(), boundaries.end(), at); });
    return breaks;
}

}  // namespace

// Long words get break opportunities only between two characters as ICU draws them: not in a
// surrogate pair after a letter of an Indic script (where Qt's own finder sees a boundary at
// every code unit), not before an emoji modifier or a flag's second half that a change of
// style separates from the rest of its character.
TEST(UpdateDialogNotes, BreakOpportunitiesStandBetweenCharacters) {
    const auto repeated = [](std::string_view unit, int count) { return HostileNotes::repeated(unit, static_cast<std::size_t>(count)); };
    const int word = NotesView::maxWordCharacters;
    const struct {
        std::string notes;
        std::size_t breaks;  // how many the view puts in
    } cases[] = {
        {"<p>\u0915" + repeated("\U0001F600", 70) + "</p>", 1},
        {"<p>" + repeated("a", word) + "<b>\U0001F3FD</b></p>", 0},
        {"<p>" + repeated("a", word) + "<b>\U0001F3FD</b>" + repeated("b", 3) + "</p>", 1},
        {"<p>" + repeated("a", word - 1) + "\U0001F1E9<b>\U0001F1EA</b>x</p>", 1},
        {"<p>" + repeated("a", word - 1) + "<i>e</i>\u0301\u0301x</p>", 1},
        {"<p>" + repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467", 40) + "</p>", 3},
        {repeated("a", word) + "\u200Db", 0},  // none beside a zero-width joiner
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes);
        UpdateDialog dialog(newerWithNotes(c.notes), "0.2.0");
        ASSERT_NE(dialog.notes(), nullptr);
        EXPECT_EQ(breaksInsideCharacters(*dialog.notes()), std::vector<std::size_t>{});
        EXPECT_EQ(dialog.notes()->document()->toPlainText().count(QChar(0x200B)), c.breaks);
        EXPECT_EQ(copiedText(*dialog.notes()), textOf(ReleaseNotes::fromDescription(c.notes))) << "copies hold no break opportunity";
    }
}
