// Every file, socket message, address and log line is written and read the same in every
// language: no code of the tree calls what follows the process locale (which the application
// takes from the user) for numbers, character classes, case or order, unless a comment on its
// line, or alone on the line above, says why that is right there: the words "follows the
// locale" with a colon after them, then the reason.
//
// Found in the sources: the C library's number readers (strtod …), printf-style formats with a
// floating-point conversion or grouping, scanf-style ones reading a floating-point number,
// time formats with names or the locale's own forms, <cctype> and <cwctype> classes and case,
// case-blind and collating comparisons, a change of the locale (setlocale, a global C++
// locale, a stream given the user's), Qt's locale of the user, and JSON parsed outside
// `JsonCoding::parse` (the parser reads numbers with the locale's decimal mark). Found in the
// built objects: std::to_string of a floating-point number, which only the compiler can tell
// from the integer forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A string literal of the source: where it starts in the text, and what it holds, escapes
// left as written.
struct Literal {
    std::size_t at = 0;
    std::string text;
};

// A source file with its comments and literals blanked out (same length, the line breaks kept),
// so that names are found only in code; the literals apart; the lines that a "follows the
// locale:" comment excuses.
struct Lexed {
    std::string code;
    std::vector<Literal> literals;
    std::map<int, int> excused;  // the lines excused (from 1), each with its comment's line
    std::vector<std::size_t> lineStarts;

    int lineAt(std::size_t offset) const {
        return int(std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) - lineStarts.begin());
    }
};

constexpr std::string_view excuse = "follows the locale:";

bool isIdentifierChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Where the token that ends just before `end` begins, walking back over identifier characters
// and digit separators.
std::size_t tokenStart(std::string_view text, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && (isIdentifierChar(text[start - 1]) || text[start - 1] == '\'' || text[start - 1] == '.')) --start;
    return start;
}

Lexed lexed(std::string_view text) {
    Lexed out;
    out.code.assign(text);
    out.lineStarts.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') out.lineStarts.push_back(i + 1);
    const auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < out.code.size(); ++i)
            if (out.code[i] != '\n') out.code[i] = ' ';
    };
    // A comment with the excuse excuses its own line when code stands before it there, else the
    // next line.
    const auto comment = [&](std::size_t from, std::size_t to) {
        const std::string_view body = text.substr(from, to - from);
        if (body.find(excuse) != std::string_view::npos) {
            const int line = out.lineAt(from);
            const std::size_t lineStart = out.lineStarts[std::size_t(line - 1)];
            const bool codeBefore = std::any_of(out.code.begin() + std::ptrdiff_t(lineStart), out.code.begin() + std::ptrdiff_t(from),
                                                [](char c) { return c != ' ' && c != '\t'; });
            out.excused.emplace(codeBefore ? line : out.lineAt(to) + 1, line);
        }
        blank(from, to);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            std::size_t end = text.find('\n', i);
            if (end == std::string_view::npos) end = text.size();
            comment(i, end);
            i = end;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            std::size_t end = text.find("*/", i + 2);
            end = end == std::string_view::npos ? text.size() : end + 2;
            comment(i, end);
            i = end;
        } else if (c == '"') {
            const std::size_t prefix = tokenStart(text, i);
            const std::string_view before = text.substr(prefix, i - prefix);
            if (!before.empty() && before.back() == 'R') {
                // A raw literal: R"delimiter( … )delimiter".
                const std::size_t open = text.find('(', i);
                const std::string closing = ")" + std::string(text.substr(i + 1, open - i - 1)) + "\"";
                std::size_t end = text.find(closing, open);
                end = end == std::string_view::npos ? text.size() : end + closing.size();
                out.literals.push_back({i, std::string(text.substr(open + 1, end - closing.size() - open - 1))});
                blank(i + 1, end - 1);
                i = end;
            } else {
                std::size_t end = i + 1;
                while (end < text.size() && text[end] != '"' && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
                out.literals.push_back({i, std::string(text.substr(i + 1, end - i - 1))});
                blank(i + 1, end);
                i = end + 1;
            }
        } else if (c == '\'') {
            // A digit separator inside a number (1'000), else a character literal.
            const std::size_t start = tokenStart(text, i);
            const std::string_view token = text.substr(start, i - start);
            const bool separator = !token.empty() && token.front() >= '0' && token.front() <= '9';
            if (separator) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '\'' && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
            blank(i + 1, end);
            i = end + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The printf-style conversions in `format` that follow the locale: a floating-point one (its
// decimal mark) or one with the grouping flag "'".
std::vector<std::string> localePrintfConversions(std::string_view format, bool scanf) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        const std::size_t start = i++;
        if (i < format.size() && format[i] == '%') continue;
        bool grouping = false;
        while (i < format.size() && std::string_view("-+ #0'*$").find(format[i]) != std::string_view::npos) {
            grouping = grouping || format[i] == '\'';
            ++i;
        }
        while (i < format.size() && ((format[i] >= '0' && format[i] <= '9') || format[i] == '.' || format[i] == '*' || format[i] == '$')) ++i;
        while (i < format.size() && std::string_view("hlLqjzZtm").find(format[i]) != std::string_view::npos) ++i;
        if (i >= format.size()) break;
        const bool floating = std::string_view("fFeEgGaA").find(format[i]) != std::string_view::npos;
        if (floating || (grouping && !scanf)) found.emplace_back(format.substr(start, i + 1 - start));
    }
    return found;
}

// The strftime conversions in `format` that the locale spells: names of days and months, the
// locale's date and time forms, alternative digits, a.m./p.m.
std::vector<std::string> localeTimeConversions(std::string_view format) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') continue;
        std::size_t at = i + 1;
        while (at < format.size() && std::string_view("_-0^#").find(format[at]) != std::string_view::npos) ++at;
        while (at < format.size() && format[at] >= '0' && format[at] <= '9') ++at;
        if (at >= format.size()) break;
        if (std::string_view("aAbBchpPrxXEO+").find(format[at]) != std::string_view::npos)
            found.emplace_back(format.substr(i, at + 1 - i));
        i = at;
    }
    return found;
}

struct Finding {
    int line = 0;
    std::string what;
    bool operator<(const Finding& other) const { return std::tie(line, what) < std::tie(other.line, other.what); }
};

const std::set<std::string_view> numberReaders = {"strtod", "strtof", "strtold", "atof", "wcstod", "wcstof",
                                                  "wcstold", "stod", "stof", "stold"};
const std::set<std::string_view> printfCalls = {
    "printf",   "fprintf",   "sprintf",  "snprintf",  "vprintf",        "vfprintf",       "vsprintf",
    "vsnprintf", "dprintf",  "vdprintf", "asprintf",  "vasprintf",      "wprintf",        "fwprintf",
    "swprintf", "vwprintf",  "vfwprintf", "vswprintf", "g_strdup_printf", "g_snprintf",    "g_printf",
    "g_fprintf", "g_string_printf", "g_string_append_printf", "g_strdup_vprintf", "g_print", "g_printerr"};
const std::set<std::string_view> scanfCalls = {"scanf", "fscanf", "sscanf", "vscanf", "vfscanf", "vsscanf",
                                               "wscanf", "fwscanf", "swscanf"};
const std::set<std::string_view> timeFormats = {"strftime", "wcsftime", "strptime"};
const std::set<std::string_view> characterCalls = {
    "tolower",  "toupper",  "isalpha",  "isdigit",  "isalnum",  "isspace",  "isupper",  "islower",
    "isxdigit", "ispunct",  "isprint",  "iscntrl",  "isgraph",  "isblank",  "towlower", "towupper",
    "iswalpha", "iswdigit", "iswalnum", "iswspace", "iswupper", "iswlower", "iswxdigit", "iswpunct",
    "iswprint", "iswcntrl", "iswgraph", "iswblank", "strcasecmp", "strncasecmp", "wcscasecmp", "wcsncasecmp",
    "strcoll",  "strxfrm",  "wcscoll",  "wcsxfrm"};

// The qualifier just before `at` ("std" for std::name, "" for ::name), or none when the name
// is not qualified; `member` when it follows "." or "->".
struct Before {
    bool qualified = false;
    std::string qualifier;
    bool member = false;
};

Before before(const std::string& code, std::size_t at) {
    Before b;
    std::size_t i = at;
    while (i > 0 && (code[i - 1] == ' ' || code[i - 1] == '\t' || code[i - 1] == '\n')) --i;
    if (i >= 1 && code[i - 1] == '.') b.member = true;
    if (i >= 2 && code[i - 2] == '-' && code[i - 1] == '>') b.member = true;
    if (i >= 2 && code[i - 2] == ':' && code[i - 1] == ':') {
        b.qualified = true;
        std::size_t end = i - 2;
        while (end > 0 && (code[end - 1] == ' ' || code[end - 1] == '\t')) --end;
        // A template's arguments before the "::" (basic_json<…>::parse) name the template.
        if (end > 0 && code[end - 1] == '>') {
            int depth = 0;
            while (end > 0) {
                const char c = code[--end];
                if (c == '>') ++depth;
                if (c == '<' && --depth == 0) break;
            }
        }
        std::size_t start = end;
        while (start > 0 && isIdentifierChar(code[start - 1])) --start;
        b.qualifier = code.substr(start, end - start);
    }
    return b;
}

std::size_t skipSpace(const std::string& code, std::size_t at) {
    while (at < code.size() && (code[at] == ' ' || code[at] == '\t' || code[at] == '\n')) ++at;
    return at;
}

// Where the parenthesis that opens at `open` closes (the end of the code when it does not).
std::size_t closing(const std::string& code, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < code.size(); ++i) {
        if (code[i] == '(') ++depth;
        if (code[i] == ')' && --depth == 0) return i;
    }
    return code.size();
}

// The literals that start between `from` and `to`, joined by a byte that ends any conversion
// (a macro between two, as in "%" PRIu64 "x", names no conversion of its own).
std::string literalsBetween(const Lexed& source, std::size_t from, std::size_t to) {
    std::string joined;
    for (const Literal& literal : source.literals)
        if (literal.at > from && literal.at < to) joined += literal.text + '\x01';
    return joined;
}

// What in `text` follows the locale, by line, whether excused or not: `excused` says which.
std::vector<std::pair<Finding, bool>> findingsIn(std::string_view text) {
    const Lexed source = lexed(text);
    const std::string& code = source.code;
    std::vector<std::pair<Finding, bool>> found;
    const auto add = [&](std::size_t at, std::string what) {
        const int line = source.lineAt(at);
        found.push_back({{line, std::move(what)}, source.excused.count(line) > 0});
    };
    for (std::size_t i = 0; i < code.size();) {
        if (!isIdentifierChar(code[i]) || (i > 0 && isIdentifierChar(code[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < code.size() && isIdentifierChar(code[end])) ++end;
        const std::string name = code.substr(i, end - i);
        const std::size_t next = skipSpace(code, end);
        const bool call = next < code.size() && code[next] == '(';
        const Before b = before(code, i);
        // The C library's functions, called as themselves (name, ::name, std::name), never a
        // member or another namespace's function of the same name.
        const bool library = !b.member && (!b.qualified || b.qualifier.empty() || b.qualifier == "std");
        if (library && numberReaders.count(name) && call) {
            add(i, name + " reads the locale's decimal mark: use Decimal::parse or std::from_chars");
        } else if (library && characterCalls.count(name)) {
            add(i, name + " follows the locale's characters (in Turkish, tolower('I') is 'I'): use Text's ASCII forms, or ICU for text");
        } else if (library && (printfCalls.count(name) || scanfCalls.count(name)) && call) {
            const bool scanf = scanfCalls.count(name) > 0;
            for (const std::string& conversion : localePrintfConversions(literalsBetween(source, next, closing(code, next)), scanf))
                add(i, name + " with \"" + conversion + "\" " + (scanf ? "reads" : "writes") +
                           " the locale's decimal mark or grouping: use Decimal::fixed, Decimal::shortest or Decimal::parse");
        } else if (library && timeFormats.count(name) && call) {
            for (const std::string& conversion : localeTimeConversions(literalsBetween(source, next, closing(code, next))))
                add(i, name + " with \"" + conversion + "\" spells the locale's names or forms");
        } else if (library && name == "setlocale" && call) {
            add(i, "setlocale changes what the C library's calls read and write for the whole process");
        } else if (name == "global" && b.qualified && b.qualifier == "locale" && call) {
            add(i, "a global C++ locale gives every stream the locale's decimal mark and grouping");
        } else if (name == "locale" && !b.member && b.qualifier == "std" && call && skipSpace(code, next + 1) < code.size() &&
                   code[skipSpace(code, next + 1)] == '"') {
            add(i, "a named C++ locale gives a stream that locale's decimal mark and grouping");
        } else if (name == "QLocale" && !b.member) {
            // The user's locale: QLocale() or QLocale{}, QLocale::system(), or a variable made
            // without arguments.
            std::size_t after = next;
            bool users = false;
            if (call || (next < code.size() && code[next] == '{')) {
                users = skipSpace(code, next + 1) < code.size() && (code[skipSpace(code, next + 1)] == ')' || code[skipSpace(code, next + 1)] == '}');
            } else if (code.compare(next, 2, "::") == 0) {
                const std::size_t member = skipSpace(code, next + 2);
                users = code.compare(member, 6, "system") == 0 && !isIdentifierChar(code[member + 6]);
            } else if (next < code.size() && isIdentifierChar(code[next])) {
                while (after < code.size() && isIdentifierChar(code[after])) ++after;
                after = skipSpace(code, after);
                users = after < code.size() && (code[after] == ';' ||
                                                (code[after] == '{' && skipSpace(code, after + 1) < code.size() && code[skipSpace(code, after + 1)] == '}'));
            }
            if (users) add(i, "the user's QLocale: for what is shown only, never for a file, a peer or an address");
        } else if (call && b.qualified && (name == "parse" || name == "accept" || name == "sax_parse") &&
                   (b.qualifier == "json" || b.qualifier == "Json" || b.qualifier == "ordered_json" || b.qualifier == "basic_json")) {
            add(i, "the JSON parser reads numbers with the locale's decimal mark: parse with JsonCoding::parse");
        }
        i = end;
    }
    return found;
}

// The findings not excused, and the excuses that excuse nothing.
std::vector<Finding> problemsIn(std::string_view text) {
    std::vector<Finding> problems;
    std::set<int> used;
    for (const auto& [finding, excused] : findingsIn(text)) {
        if (excused) used.insert(finding.line);
        else problems.push_back(finding);
    }
    for (const auto& [line, commentLine] : lexed(text).excused)
        if (!used.count(line)) problems.push_back({commentLine, "a \"follows the locale:\" comment where nothing follows the locale"});
    std::sort(problems.begin(), problems.end());
    return problems;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path sourceDir() {
    const char* dir = std::getenv("RAVELMINT_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::path();
}

// The lines of a snippet the check finds something on.
std::vector<int> linesFoundIn(std::string_view text) {
    std::vector<int> lines;
    for (const Finding& finding : problemsIn(text))
        if (lines.empty() || lines.back() != finding.line) lines.push_back(finding.line);
    return lines;
}

}  // namespace

// The check itself: what it must find, and what it must leave alone.
TEST(LocaleCalls, TheCheckFindsEachKindAndLeavesTheRest) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> lines;  // the lines found
    };
    const Case cases[] = {
        {"strtod", "double x = std::strtod(text, nullptr);", {1}},
        {"atof, unqualified", "double x = atof(s);", {1}},
        {"stod", "auto v = std::stod(text);", {1}},
        {"a member of the same name", "double x = reader.strtod(s); y = p->atof(s);", {}},
        {"another namespace's function", "double x = Mine::strtod(s);", {}},
        {"a name inside a longer one", "double x = my_strtod(s) + strtod_l(s, nullptr, c);", {}},
        {"in a comment", "// std::strtod(s) would follow the locale\n/* atof(x) */ int a;", {}},
        {"in a string", "const char* t = \"strtod(x) tolower(c)\";", {}},
        {"in a raw string", "auto t = R\"x(strtod(\"1.5\") )\" )x\"; int b;", {}},
        {"printf with %f", "std::printf(\"%f\\n\", x);", {1}},
        {"snprintf with %.1f over lines", "std::snprintf(text, sizeof text,\n    \"%s took %.1f s\",\n    what, seconds);", {1}},
        {"fprintf with %g", "std::fprintf(stderr, \"every %g s\\n\", 0.5);", {1}},
        {"fprintf with %Lf", "fprintf(f, \"%5.2Lf\", x);", {1}},
        {"fprintf with grouping", "fprintf(f, \"%'d\", x);", {1}},
        {"fprintf with integers and text", "std::fprintf(stderr, \"%s: %d of %zu (%llu) %%f %x\\n\", a, b, c, d, e);", {}},
        {"a macro between literals", "std::printf(\"%\" PRIu64 \"frames\", n);", {}},
        {"Qt's asprintf (the C locale)", "QString::asprintf(\"%.1f\", bpm);", {}},
        {"sscanf of a float", "std::sscanf(line, \"%lf %d\", &x, &n);", {1}},
        {"fscanf of integers", "std::fscanf(statm, \"%llu %llu\", &size, &resident);", {}},
        {"strftime with numbers", "std::strftime(t, sizeof t, \"%Y-%m-%dT%H:%M:%S\", &local);", {}},
        {"strftime with a month's name", "std::strftime(t, sizeof t, \"%d %b %Y\", &local);", {1}},
        {"tolower", "c = char(std::tolower(static_cast<unsigned char>(c)));", {1}},
        {"isdigit handed on", "std::all_of(a, b, ::isdigit);", {1}},
        {"iswspace", "if (iswspace(c)) ++n;", {1}},
        {"strcasecmp", "if (strcasecmp(a, b) == 0) return;", {1}},
        {"ASCII helpers", "if (Text::isAsciiDigit(c)) c = Text::lowercasedAscii(c);", {}},
        {"QChar's classes", "if (c.isDigit() || QChar::isSpace(u)) return;", {}},
        {"setlocale", "std::setlocale(LC_ALL, \"\");", {1}},
        {"a global C++ locale", "std::locale::global(std::locale(\"\"));", {1}},
        {"the classic C++ locale", "out.imbue(std::locale::classic()); std::locale keep = out.getloc();", {}},
        {"the user's QLocale", "const QLocale locale;\nQString t = QLocale().toString(x);\nauto s = QLocale::system();", {1, 2, 3}},
        {"a named QLocale and Qt's C locale", "QLocale named(code); QLocale c = QLocale::c(); QLocale::Language l = QLocale::C;", {}},
        {"JSON parsed directly", "Json j = Json::parse(text);\nnlohmann::json::sax_parse(a, b, &reader);", {1, 2}},
        {"JSON parsed as the tree does", "Json j = JsonCoding::parse(text); Reader r; r.parse(x);", {}},
        {"excused on its line", "QString t = QLocale().toUpper(title);  // follows the locale: shown only", {}},
        {"excused above", "// follows the locale: the user sees it\nQString t = QLocale().toUpper(title);", {}},
        {"an excuse for nothing", "int a = 1;  // follows the locale: no longer", {1}},
        {"an excuse above a line without a call", "// follows the locale: shown only\nint a = 1;\nconst QLocale l;", {1, 3}},
        {"a digit separator, then a call", "int n = 1'000; double x = std::strtod(s, nullptr);", {1}},
        {"a character literal, then a call", "char q = '\"'; double x = atof(s);", {1}},
    };
    for (const Case& c : cases) EXPECT_EQ(linesFoundIn(c.text), c.lines) << c.name << ":\n" << c.text;
}

// The sources of every program, library, suite, fuzz target and benchmark.
TEST(LocaleCalls, NoneInTheSources) {
    const fs::path root = sourceDir();
    ASSERT_TRUE(fs::is_directory(root / "platform")) << root << " is not the source tree";
    std::ostringstream report;
    std::size_t files = 0, problems = 0;
    for (const char* folder : {"app", "bench", "core", "engine", "feed", "platform", "telemetry", "tests", "visuals-core"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".c" && extension != ".hpp")) continue;
            ++files;
            for (const Finding& finding : problemsIn(readAll(entry.path()))) {
                report << fs::relative(entry.path(), root).string() << ":" << finding.line << ": " << finding.what << "\n";
                ++problems;
            }
        }
    }
    EXPECT_GT(files, 1000u) << "the tree was not found whole";
    EXPECT_EQ(problems, 0u) << "Calls that follow the locale (a comment \"follows the locale: <why>\" on the line, or alone "
                               "above it, lets one stand):\n"
                            << report.str();
}

// std::to_string of a float, double or long double is printf's "%f" and writes the locale's
// decimal mark; of an integer it is locale-free. Only the compiler tells them apart: the
// floating-point forms instantiate __gnu_cxx::__to_xstring over std::string, which the integer
// forms never do, in every object that calls one.
TEST(LocaleCalls, NoBuiltObjectWritesAFloatingPointNumberWithToString) {
    const fs::path build = RAVELMINT_BUILD_DIR;
    std::vector<fs::path> objects;
    for (const auto& entry : fs::recursive_directory_iterator(build, fs::directory_options::skip_permission_denied))
        if (entry.is_regular_file() && entry.path().extension() == ".o" && entry.path().string().find("/CMakeFiles/3.") == std::string::npos)
            objects.push_back(entry.path());
    ASSERT_GT(objects.size(), 50u) << "the objects of " << build << " were not found";
    std::ostringstream report;
    // One nm for many objects at a time: "<object>:<symbol>" lines.
    for (std::size_t from = 0; from < objects.size(); from += 64) {
        std::string command = "nm -A -C --defined-only";
        for (std::size_t i = from; i < std::min(objects.size(), from + 64); ++i) command += " '" + objects[i].string() + "'";
        command += " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr) << "cannot run nm";
        std::string line;
        for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
            if (c != '\n') {
                line.push_back(char(c));
                continue;
            }
            if (line.find("__gnu_cxx::__to_xstring<std::__cxx11::basic_string<char,") != std::string::npos)
                report << fs::relative(line.substr(0, line.find(':')), build).string() << "\n";
            line.clear();
        }
        EXPECT_EQ(::pclose(pipe), 0) << command;
    }
    EXPECT_EQ(report.str(), "") << "These objects call std::to_string on a floating-point number, which writes the locale's decimal "
                                   "mark: use Decimal::shortest or Decimal::fixed (the object's folder names the target):\n"
                                << report.str();
}
