#pragma once

// Release notes an update feed could send to freeze, crash or fool the update dialog, or to
// make the program open files: the suite shows each in the dialog, the benchmark times each,
// and the fuzz seeds start from the small ones.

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
    };
}

}  // namespace HostileNotes
