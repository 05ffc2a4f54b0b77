#pragma once

// Asks every accessible object reachable from a window what a screen reader's bridge asks, each
// call bounded (`runBounded`, in a forked child): its texts, state, place, children by every
// index up to and past their count, a few text offsets at every boundary, values, actions
// (named, never done), and of tables every cell the bridge may ask for, by row and column and
// by the index it hands out (as AT-SPI's GetIndexAt and GetRowColumnExtentsAtIndex do), and
// past their ends. What must hold whatever is asked: no crash and no hang; a child asked for
// past the count is none; a table's cell asked for anywhere is an object with a cell
// interface (the bridge uses it without looking); a cell's index leads back to that cell.
// Each object visited is reported as "role<TAB>name<TAB>class".

#include "app/support/BoundedChild.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleTableCellInterface>
#include <QAccessibleTableInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QRect>
#include <QSet>
#include <QString>

#include <algorithm>
#include <vector>

namespace AppTest {

class AccessibleCrawl {
public:
    explicit AccessibleCrawl(CallLog& log) : log_(log) {}

    // At most this many objects are visited in all, and of a parent's children the first
    // `childrenVisited` and the last few.
    int maxObjects = 6000;
    int childrenVisited = 60;
    // Of a table, the first rows (and the last) whose cells are asked for.
    int rowsAsked = 6;

    void crawl(QAccessibleInterface* root, const QString& where) {
        visit(root, where, 0);
    }
    int visited() const { return int(seen_.size()); }

    // The boundaries and sides a text is asked about.
    static constexpr QAccessible::TextBoundaryType boundaries[] = {QAccessible::CharBoundary,      QAccessible::WordBoundary,
                                                                   QAccessible::SentenceBoundary,  QAccessible::ParagraphBoundary,
                                                                   QAccessible::LineBoundary,      QAccessible::NoBoundary};

private:
    void call(const QString& what) { log_.call(path_ + QLatin1String(": ") + what); }

    static QString className(QAccessibleInterface* object) {
        QObject* held = object->object();
        return held ? QString::fromLatin1(held->metaObject()->className()) : QStringLiteral("-");
    }

    void visit(QAccessibleInterface* object, const QString& where, int depth) {
        if (object == nullptr || seen_.contains(object) || int(seen_.size()) >= maxObjects || depth > 40) return;
        seen_.insert(object);
        path_ = where;
        call(QStringLiteral("isValid"));
        if (!object->isValid()) return;
        call(QStringLiteral("role"));
        const QAccessible::Role role = object->role();
        call(QStringLiteral("text(Name)"));
        const QString name = object->text(QAccessible::Name);
        path_ = where + QLatin1Char('/') + QString::number(int(role), 16) + QLatin1Char(' ') + className(object) +
                QLatin1String(" \"") + name.left(40) + QLatin1Char('"');
        log_.report(QString::number(int(role), 16) + QLatin1Char('\t') + name + QLatin1Char('\t') + className(object));
        const QString here = path_;
        basics(object);
        if (QAccessibleTextInterface* text = object->textInterface()) texts(text);
        if (QAccessibleValueInterface* value = object->valueInterface()) values(value);
        if (QAccessibleActionInterface* actions = object->actionInterface()) named(actions);
        if (QAccessibleTableInterface* table = object->tableInterface()) cells(object, table);
        if (QAccessibleTableCellInterface* cell = object->tableCellInterface()) cellAnswers(cell);

        path_ = here;
        call(QStringLiteral("childCount"));
        const int count = object->childCount();
        std::vector<QAccessibleInterface*> children;
        for (int index = 0; index <= count + 1; ++index) {
            // The first ones and the last ones of a long list, and the two past its end.
            if (index >= childrenVisited && index < count - 3) index = count - 3;
            path_ = here;
            call(QStringLiteral("child(%1) of %2").arg(index).arg(count));
            QAccessibleInterface* child = object->child(index);
            if (index >= count) {
                if (child != nullptr) log_.fail(here + QStringLiteral(": child(%1) past the count %2 is an object").arg(index).arg(count));
                continue;
            }
            if (child == nullptr) continue;
            call(QStringLiteral("indexOfChild(child(%1))").arg(index));
            object->indexOfChild(child);
            children.push_back(child);
        }
        for (std::size_t index = 0; index < children.size(); ++index)
            visit(children[index], here + QLatin1Char('[') + QString::number(index) + QLatin1Char(']'), depth + 1);
    }

    void basics(QAccessibleInterface* object) {
        for (const QAccessible::Text kind : {QAccessible::Description, QAccessible::Value, QAccessible::Help, QAccessible::Accelerator}) {
            call(QStringLiteral("text(%1)").arg(int(kind)));
            object->text(kind);
        }
        call(QStringLiteral("state"));
        object->state();
        call(QStringLiteral("rect"));
        const QRect place = object->rect();
        call(QStringLiteral("parent"));
        object->parent();
        call(QStringLiteral("window"));
        object->window();
        call(QStringLiteral("relations"));
        object->relations();
        call(QStringLiteral("focusChild"));
        object->focusChild();
        call(QStringLiteral("childAt(centre)"));
        object->childAt(place.center().x(), place.center().y());
    }

    void texts(QAccessibleTextInterface* text) {
        call(QStringLiteral("characterCount"));
        const int count = text->characterCount();
        call(QStringLiteral("text(0, -1)"));
        text->text(0, -1);
        call(QStringLiteral("text(0, count)"));
        text->text(0, count);
        call(QStringLiteral("cursorPosition, selection"));
        text->cursorPosition();
        int start = 0, end = 0;
        text->selection(0, &start, &end);
        text->selectionCount();
        for (const int offset : {-1, 0, 1, count / 2, count - 1, count, count + 1}) {
            for (const QAccessible::TextBoundaryType boundary : boundaries) {
                call(QStringLiteral("textAtOffset(%1, %2) of %3").arg(offset).arg(int(boundary)).arg(count));
                text->textAtOffset(offset, boundary, &start, &end);
                call(QStringLiteral("textBeforeOffset(%1, %2) of %3").arg(offset).arg(int(boundary)).arg(count));
                text->textBeforeOffset(offset, boundary, &start, &end);
                call(QStringLiteral("textAfterOffset(%1, %2) of %3").arg(offset).arg(int(boundary)).arg(count));
                text->textAfterOffset(offset, boundary, &start, &end);
            }
            call(QStringLiteral("attributes(%1)").arg(offset));
            text->attributes(offset, &start, &end);
            call(QStringLiteral("characterRect(%1)").arg(offset));
            text->characterRect(offset);
        }
    }

    void values(QAccessibleValueInterface* value) {
        call(QStringLiteral("value"));
        value->currentValue();
        value->minimumValue();
        value->maximumValue();
        value->minimumStepSize();
    }

    void named(QAccessibleActionInterface* actions) {
        call(QStringLiteral("actionNames"));
        for (const QString& action : actions->actionNames()) {
            call(QStringLiteral("action %1").arg(action));
            actions->localizedActionName(action);
            actions->localizedActionDescription(action);
            actions->keyBindingsForAction(action);
        }
    }

    void cellAnswers(QAccessibleTableCellInterface* cell) {
        call(QStringLiteral("cell answers"));
        cell->rowIndex();
        cell->columnIndex();
        cell->rowExtent();
        cell->columnExtent();
        cell->isSelected();
        cell->columnHeaderCells();
        cell->rowHeaderCells();
        cell->table();
    }

    // What the AT-SPI bridge asks of a table, by row and column and by the index it hands out.
    void cells(QAccessibleInterface* object, QAccessibleTableInterface* table) {
        const QString here = path_;
        call(QStringLiteral("rowCount, columnCount"));
        const int rows = table->rowCount();
        const int columns = table->columnCount();
        call(QStringLiteral("selection"));
        table->selectedCellCount();
        table->selectedCells();
        table->selectedRows();
        table->selectedColumns();
        table->caption();
        table->summary();
        std::vector<int> asked;
        for (int row = 0; row < rows && row < rowsAsked; ++row) asked.push_back(row);
        for (int row = std::max(rowsAsked, rows - 2); row < rows; ++row) asked.push_back(row);
        for (const int row : asked)
            for (int column = 0; column < columns; ++column) {
                call(QStringLiteral("cellAt(%1, %2) of %3 × %4").arg(row).arg(column).arg(rows).arg(columns));
                QAccessibleInterface* cell = table->cellAt(row, column);
                if (cell == nullptr || cell->tableCellInterface() == nullptr) {
                    log_.fail(here + QStringLiteral(": no cell at (%1, %2) of %3 × %4").arg(row).arg(column).arg(rows).arg(columns));
                    continue;
                }
                call(QStringLiteral("indexOfChild(cellAt(%1, %2))").arg(row).arg(column));
                const int index = object->indexOfChild(cell);
                // The bridge's way back from the index it gave.
                call(QStringLiteral("cellAt(%1 / %2, %1 % %2) for cell (%3, %4)").arg(index).arg(columns).arg(row).arg(column));
                QAccessibleInterface* back = index >= 0 ? table->cellAt(index / columns, index % columns) : nullptr;
                if (back == nullptr || back->tableCellInterface() == nullptr) {
                    log_.fail(here + QStringLiteral(": index %1 of cell (%2, %3) leads to no cell").arg(index).arg(row).arg(column));
                    continue;
                }
                call(QStringLiteral("cell (%1, %2) found back").arg(row).arg(column));
                QAccessibleTableCellInterface* found = back->tableCellInterface();
                if (found->rowIndex() != row || found->columnIndex() != column)
                    log_.fail(here + QStringLiteral(": index %1 of cell (%2, %3) leads to cell (%4, %5)")
                                         .arg(index)
                                         .arg(row)
                                         .arg(column)
                                         .arg(found->rowIndex())
                                         .arg(found->columnIndex()));
                cellAnswers(found);
            }
        // Past every end: the bridge uses what comes back without looking.
        const int childCount = object->childCount();
        const std::vector<std::pair<int, int>> outside = {{rows, 0}, {0, columns}, {rows, columns}, {-1, 0}, {0, -1}, {rows + 7, columns + 7}};
        for (const auto& [row, column] : outside) {
            call(QStringLiteral("cellAt(%1, %2) past %3 × %4").arg(row).arg(column).arg(rows).arg(columns));
            QAccessibleInterface* cell = table->cellAt(row, column);
            if (cell == nullptr || cell->tableCellInterface() == nullptr) {
                log_.fail(here + QStringLiteral(": cellAt(%1, %2) past %3 × %4 is no cell").arg(row).arg(column).arg(rows).arg(columns));
                continue;
            }
            cellAnswers(cell->tableCellInterface());
            call(QStringLiteral("indexOfChild(cellAt(%1, %2)) past the end").arg(row).arg(column));
            object->indexOfChild(cell);
        }
        for (const int index : {childCount, childCount + 1, rows * columns}) {
            if (columns <= 0) break;
            call(QStringLiteral("cellAt for index %1 past the end").arg(index));
            QAccessibleInterface* cell = table->cellAt(index / columns, index % columns);
            if (cell == nullptr || cell->tableCellInterface() == nullptr)
                log_.fail(here + QStringLiteral(": index %1 past the end leads to no cell").arg(index));
        }
        for (const int row : {-1, 0, rows - 1, rows, rows + 1}) {
            call(QStringLiteral("row %1 answers").arg(row));
            table->isRowSelected(row);
            table->rowDescription(row);
        }
        for (const int column : {-1, 0, columns - 1, columns, columns + 1}) {
            call(QStringLiteral("column %1 answers").arg(column));
            table->isColumnSelected(column);
            table->columnDescription(column);
        }
        path_ = here;
    }

    CallLog& log_;
    QSet<QAccessibleInterface*> seen_;
    QString path_;
};

// Crawls from each of `roots` (`where` names them in the messages) in a forked child.
inline BoundedRun crawlBounded(const std::vector<std::pair<QAccessibleInterface*, QString>>& roots, double callSeconds = 30) {
    return runBounded([&](CallLog& log) {
        AccessibleCrawl crawl(log);
        for (const auto& [root, where] : roots) crawl.crawl(root, where);
    }, callSeconds);
}

}  // namespace AppTest
