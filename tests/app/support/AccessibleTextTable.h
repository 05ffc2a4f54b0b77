#pragma once

// Asks an accessible text about every offset (from two before the text to one past its end) at
// every boundary, at, before and after, in a forked child with each call bounded
// (`runBounded`), and checks each answer: the text named is the text between the two ends; at
// an offset inside the text the piece holds the offset; before and after touch it; at the end
// there is nothing; outside the text nothing, at −1; no piece begins or ends inside a character
// as the case draws them; and the words the case names stand where it says.

#include "app/support/BoundedChild.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleTextInterface>
#include <QString>

#include <set>
#include <vector>

namespace AppTest {

struct TextCase {
    const char* name;
    QString text;
    // Where its characters (grapheme clusters) begin, and its end.
    std::set<int> characters;
    // Words (or the runs between them) expected at an offset.
    std::vector<std::pair<int, QString>> words = {};
};

// A few texts that Qt's own interface loops on or that split characters: one that starts with
// a mark, one that ends in a letter, one with an emoji family, one with a flag.
inline std::vector<TextCase> textCases() {
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");  // 8 units
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");  // 4 units
    return {
        {"starts with a mark", QString::fromUtf8("\xCC\x81" "ab. Cd"), {0, 1, 2, 3, 4, 5, 6, 7}, {{1, QStringLiteral("ab")}, {5, QStringLiteral("Cd")}}},
        {"ends in a letter", QStringLiteral("Drift Line"), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {{0, QStringLiteral("Drift")}, {5, QStringLiteral(" ")}, {9, QStringLiteral("Line")}}},
        {"ends in a digit", QStringLiteral("8A 124"), {0, 1, 2, 3, 4, 5, 6}, {{0, QStringLiteral("8A")}, {4, QStringLiteral("124")}}},
        {"an emoji family", QStringLiteral("Go ") + family + QStringLiteral(" now"), {0, 1, 2, 3, 11, 12, 13, 14, 15}},
        {"a flag", flag + QStringLiteral(" Berlin"), {0, 4, 5, 6, 7, 8, 9, 10, 11}, {{7, QStringLiteral("Berlin")}}},
        {"two lines", QStringLiteral("Fixed a crash.\nFaster"), {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                                  12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
    };
}

// Checks one answer of side `side` (0 before, 1 at, 2 after) at `offset` into `failures`.
inline void checkTextAnswer(const TextCase& c, int offset, QAccessible::TextBoundaryType boundary, int side, const QString& said,
                            int start, int end, CallLog& log) {
    const int size = int(c.text.size());
    const char* sides[] = {"before", "at", "after"};
    const QString where = QStringLiteral("%1: %2 %3 of boundary %4 gave \"%5\" %6–%7")
                              .arg(QString::fromLatin1(c.name), QString::fromLatin1(sides[side]))
                              .arg(offset)
                              .arg(int(boundary))
                              .arg(said)
                              .arg(start)
                              .arg(end);
    const auto fail = [&](const char* what) { log.fail(where + QStringLiteral(": ") + QString::fromLatin1(what)); };
    const int at = offset == -1 ? size : offset;
    if (at < 0 || at > size) {
        if (!said.isEmpty() || start != -1 || end != -1) fail("an offset outside the text must give nothing at -1");
        return;
    }
    if (start == -1 && end == -1) {
        if (!said.isEmpty()) fail("text without a place");
        if (side == 1 && at < size) fail("nothing at an offset inside the text");
        return;
    }
    if (start < 0 || end < start || end > size || said != c.text.mid(start, end - start)) {
        fail("the text is not the text between the ends");
        return;
    }
    if (at == size && side != 0) {
        if (start != size || end != size) fail("at and after the end there is nothing, at the end");
        return;
    }
    if (start == end) {
        fail("an empty piece inside the text");
        return;
    }
    if (side == 1 && !(start <= at && at < end)) fail("the piece does not hold the offset");
    if (side == 0 && end > at) fail("the piece before ends after the offset");
    if (side == 2 && start <= at) fail("the piece after starts at or before the offset");
    if (!c.characters.contains(start) || !c.characters.contains(end)) fail("the piece cuts a character");
}

// Every offset of `text` asked of `object`, which shows it; a run per case, so one case that
// hangs leaves the others asked.
inline std::vector<std::string> askEveryOffset(QAccessibleInterface* object, const TextCase& c, double callSeconds = 30) {
    const BoundedRun run = runBounded([&](CallLog& log) {
        QAccessibleTextInterface* text = object->textInterface();
        if (text == nullptr) {
            log.fail(QStringLiteral("no text interface"));
            return;
        }
        log.call("characterCount");
        if (text->characterCount() != c.text.size() || text->text(0, int(c.text.size())) != c.text) {
            log.fail(QStringLiteral("%1: the object shows \"%2\"").arg(QString::fromLatin1(c.name), text->text(0, -1)));
            return;
        }
        const int size = int(c.text.size());
        for (int offset = -2; offset <= size + 1; ++offset)
            for (const QAccessible::TextBoundaryType boundary :
                 {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                  QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary})
                for (int side = 0; side < 3; ++side) {
                    log.call(QStringLiteral("%1: side %2 at %3 of boundary %4").arg(QString::fromLatin1(c.name)).arg(side).arg(offset).arg(int(boundary)));
                    int start = -2, end = -2;
                    const QString said = side == 0   ? text->textBeforeOffset(offset, boundary, &start, &end)
                                         : side == 1 ? text->textAtOffset(offset, boundary, &start, &end)
                                                     : text->textAfterOffset(offset, boundary, &start, &end);
                    checkTextAnswer(c, offset, boundary, side, said, start, end, log);
                    if (side == 1 && boundary == QAccessible::CharBoundary && offset >= 0 && offset < size &&
                        (!c.characters.contains(start) || std::distance(c.characters.find(start), c.characters.find(end)) != 1))
                        log.fail(QStringLiteral("%1: the character at %2 is %3–%4").arg(QString::fromLatin1(c.name)).arg(offset).arg(start).arg(end));
                }
        for (const auto& [offset, word] : c.words) {
            log.call(QStringLiteral("%1: the word at %2").arg(QString::fromLatin1(c.name)).arg(offset));
            int start = 0, end = 0;
            const QString said = text->textAtOffset(offset, QAccessible::WordBoundary, &start, &end);
            if (said != word) log.fail(QStringLiteral("%1: the word at %2 is \"%3\", not \"%4\"").arg(QString::fromLatin1(c.name)).arg(offset).arg(said, word));
        }
    }, callSeconds);
    std::vector<std::string> faults = run.failures;
    if (!run.fault.empty()) faults.insert(faults.begin(), run.fault);
    return faults;
}

}  // namespace AppTest
