// The application's accessible interfaces (`Accessibility::install`, as the shared test main
// installs them): text at every offset and boundary, tables, trees and lists asked by row,
// column and index up to and past their ends, scroll areas' children, fields' names and edits.
// What could hang or crash is asked in a forked child with each call bounded.
#include "app/support/AccessibleCrawl.h"
#include "app/support/AccessibleTextTable.h"
#include "app/widgets/Accessibility.h"
#include "app/widgets/AccessibleText.h"

#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Screen readers' bridges ask nothing of an application whose accessibility is off.
struct AccessibilityOn : ::testing::Test {
    AccessibilityOn() { QAccessible::setActive(true); }
};

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

QStandardItemModel* filledModel(int rows, int columns, QObject* parent) {
    auto* model = new QStandardItemModel(rows, columns, parent);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            model->setItem(row, column, new QStandardItem(QStringLiteral("r%1c%2").arg(row).arg(column)));
    return model;
}

using Side = AccessibleText::Side;

}  // namespace

TEST(AccessibleTextSegments, PiecesAtBeforeAndAfterAnOffset) {
    struct Case {
        const char* text;
        int offset;
        QAccessible::TextBoundaryType boundary;
        Side side;
        AccessibleText::Answer expected;
    };
    const Case cases[] = {
        {"Drift Line", 2, QAccessible::WordBoundary, Side::at, {"Drift", 0, 5}},
        {"Drift Line", 5, QAccessible::WordBoundary, Side::at, {" ", 5, 6}},
        {"Drift Line", 7, QAccessible::WordBoundary, Side::before, {" ", 5, 6}},
        {"Drift Line", 2, QAccessible::WordBoundary, Side::after, {" ", 5, 6}},
        {"Drift Line", 9, QAccessible::WordBoundary, Side::after, {}},
        // At the end: nothing at or after it, the last word before it; -1 is the end.
        {"Drift Line", 10, QAccessible::WordBoundary, Side::at, {"", 10, 10}},
        {"Drift Line", 10, QAccessible::WordBoundary, Side::before, {"Line", 6, 10}},
        {"Drift Line", -1, QAccessible::WordBoundary, Side::before, {"Line", 6, 10}},
        {"Drift Line", 10, QAccessible::CharBoundary, Side::after, {"", 10, 10}},
        // Outside the text: nothing.
        {"Drift Line", 11, QAccessible::WordBoundary, Side::at, {}},
        {"Drift Line", -2, QAccessible::CharBoundary, Side::at, {}},
        {"", 0, QAccessible::WordBoundary, Side::at, {"", 0, 0}},
        {"", 0, QAccessible::WordBoundary, Side::before, {}},
        {"Drift. Line two.", 3, QAccessible::SentenceBoundary, Side::at, {"Drift. ", 0, 7}},
        {"Drift. Line two.", 3, QAccessible::SentenceBoundary, Side::after, {"Line two.", 7, 16}},
        {"One\nTwo\u2028Three", 5, QAccessible::LineBoundary, Side::at, {"Two\u2028", 4, 8}},
        {"One\nTwo\u2028Three", 5, QAccessible::ParagraphBoundary, Side::at, {"Two\u2028Three", 4, 13}},
        {"One\nTwo\u2028Three", 5, QAccessible::LineBoundary, Side::before, {"One\n", 0, 4}},
        {"One\nTwo", 1, QAccessible::NoBoundary, Side::at, {"One\nTwo", 0, 7}},
        {"One\nTwo", 1, QAccessible::NoBoundary, Side::after, {}},
        // A mark that starts the text is a character of its own; a family or a flag is one.
        {"\u0301ab", 0, QAccessible::CharBoundary, Side::at, {"\u0301", 0, 1}},
        {"a\U0001F468\u200D\U0001F469\u200D\U0001F467b", 4, QAccessible::CharBoundary, Side::at,
         {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, 9}},
        {"\U0001F1E9\U0001F1EA!", 1, QAccessible::CharBoundary, Side::at, {"\U0001F1E9\U0001F1EA", 0, 4}},
        {"\U0001F1E9\U0001F1EA!", 4, QAccessible::CharBoundary, Side::before, {"\U0001F1E9\U0001F1EA", 0, 4}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(AccessibleText::segment(text, c.offset, c.boundary, c.side), c.expected)
            << c.text << " at " << c.offset << " boundary " << int(c.boundary) << " side " << int(c.side);
    }
}

TEST_F(AccessibilityOn, EveryOffsetOfAFieldIsAnsweredAtEveryBoundary) {
    QLineEdit field;
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(&field);
    ASSERT_NE(object, nullptr);
    for (const AppTest::TextCase& c : AppTest::textCases()) {
        if (c.text.contains(QLatin1Char('\n'))) continue;  // a field has one line
        field.setText(c.text);
        EXPECT_EQ(joined(AppTest::askEveryOffset(object, c)), "") << c.name;
    }
}

TEST_F(AccessibilityOn, FieldsAreNamedKeepSecretsAndRefuseEditsWhenReadOnly) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* label = new QLabel(QStringLiteral("Account Key"));
    auto* key = new QLineEdit;
    label->setBuddy(key);
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search all sets by title, artist, genre, key, BPM…"));
    layout->addWidget(label);
    layout->addWidget(key);
    layout->addWidget(search);

    QAccessibleInterface* searchObject = QAccessible::queryAccessibleInterface(search);
    EXPECT_EQ(searchObject->text(QAccessible::Name), search->placeholderText()) << "a field without a label is named by its prompt";
    EXPECT_EQ(searchObject->role(), QAccessible::EditableText);
    searchObject->editableTextInterface()->insertText(0, QStringLiteral("Drift"));
    EXPECT_EQ(search->text(), "Drift");
    searchObject->editableTextInterface()->replaceText(0, 1, QStringLiteral("Sh"));
    EXPECT_EQ(search->text(), "Shrift");
    searchObject->textInterface()->setSelection(0, 2, 4);
    EXPECT_EQ(search->selectedText(), "ri");

    QAccessibleInterface* keyObject = QAccessible::queryAccessibleInterface(key);
    EXPECT_EQ(keyObject->text(QAccessible::Name), "Account Key");
    key->setEchoMode(QLineEdit::Password);
    key->setText(QStringLiteral("secret"));
    EXPECT_TRUE(keyObject->state().passwordEdit);
    EXPECT_EQ(keyObject->textInterface()->characterCount(), 6);
    EXPECT_FALSE(keyObject->textInterface()->text(0, -1).contains(QStringLiteral("secret")));
    EXPECT_FALSE(keyObject->text(QAccessible::Value).contains(QStringLiteral("secret")));

    key->setReadOnly(true);
    keyObject->editableTextInterface()->deleteText(0, 6);
    EXPECT_EQ(key->text(), "secret") << "a read-only field takes no edit";
}

TEST_F(AccessibilityOn, EveryObjectOfViewsAndScrollAreasAnswersUpToAndPastItsEnds) {
    QWidget window;
    window.resize(900, 700);
    auto* layout = new QVBoxLayout(&window);
    // A table with both headers, one with none (its columns titled for screen readers only),
    // a tree partly expanded, a list filled and one empty, a picker, a spin box, text views and
    // a scroll area.
    auto* table = new QTableView;
    table->setModel(filledModel(5, 11, table));
    auto* bare = new QTableView;
    auto* bareModel = filledModel(3, 2, bare);
    bareModel->setHeaderData(0, Qt::Horizontal, QStringLiteral("Key"), Qt::AccessibleTextRole);
    bare->setModel(bareModel);
    bare->horizontalHeader()->hide();
    bare->verticalHeader()->hide();
    auto* tree = new QTreeView;
    auto* treeModel = new QStandardItemModel(tree);
    for (int group = 0; group < 3; ++group) {
        auto* item = new QStandardItem(QStringLiteral("Group %1").arg(group));
        for (int set = 0; set < 2; ++set) item->appendRow(new QStandardItem(QStringLiteral("Set %1").arg(set)));
        treeModel->appendRow(item);
    }
    tree->setModel(treeModel);
    tree->expand(treeModel->index(1, 0));
    auto* list = new QListView;
    list->setModel(filledModel(4, 1, list));
    auto* empty = new QListView;
    empty->setModel(new QStandardItemModel(empty));
    auto* picker = new QComboBox;
    picker->addItems({QStringLiteral("Built-in Output"), QStringLiteral("Headphones")});
    auto* unopened = new QComboBox;
    auto* spin = new QSpinBox;
    auto* text = new QTextEdit(QStringLiteral("Fixed a crash. Faster"));
    auto* plain = new QPlainTextEdit(QStringLiteral("8A"));
    auto* scroll = new QScrollArea;
    scroll->setWidget(new QLabel(QStringLiteral("Visuals")));
    for (QWidget* each : std::initializer_list<QWidget*>{table, bare, tree, list, empty, picker, unopened, spin, text, plain, scroll})
        layout->addWidget(each);
    window.show();

    const AppTest::BoundedRun run = AppTest::crawlBounded({{QAccessible::queryAccessibleInterface(&window), QStringLiteral("window")}});
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(joined(run.failures), "");
    EXPECT_GT(run.reports.size(), 100u);
}

TEST_F(AccessibilityOn, ACellsIndexLeadsBackToItAndCellsOutsideAreNoneOfTheViews) {
    QTableView table;
    table.setModel(filledModel(5, 11, &table));
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(&table);
    QAccessibleTableInterface* cells = object->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->rowCount(), 5);
    EXPECT_EQ(cells->columnCount(), 11);
    // The cells, then the column titles, then the rows' headers.
    EXPECT_EQ(object->childCount(), 5 * 11 + 11 + 5);
    for (const auto& [row, column] : {std::pair{0, 0}, {2, 3}, {4, 10}}) {
        QAccessibleInterface* cell = cells->cellAt(row, column);
        ASSERT_NE(cell, nullptr);
        const int index = object->indexOfChild(cell);
        EXPECT_EQ(index, row * 11 + column);
        EXPECT_EQ(object->child(index), cell);
        EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("r%1c%2").arg(row).arg(column));
        EXPECT_EQ(cell->tableCellInterface()->rowIndex(), row);
        EXPECT_EQ(cell->tableCellInterface()->columnIndex(), column);
        EXPECT_EQ(cell->parent(), object);
        const QList<QAccessibleInterface*> titles = cell->tableCellInterface()->columnHeaderCells();
        ASSERT_EQ(titles.size(), 1);
        EXPECT_EQ(object->indexOfChild(titles[0]), 55 + column);
        EXPECT_EQ(titles[0]->role(), QAccessible::ColumnHeader);
    }
    for (const auto& [row, column] : {std::pair{5, 0}, {0, 11}, {-1, 0}, {99, 99}}) {
        QAccessibleInterface* outside = cells->cellAt(row, column);
        ASSERT_NE(outside, nullptr);
        ASSERT_NE(outside->tableCellInterface(), nullptr);
        EXPECT_FALSE(outside->isValid());
        EXPECT_EQ(outside->tableCellInterface()->rowIndex(), -1);
        EXPECT_EQ(outside->tableCellInterface()->rowExtent(), 0);
        EXPECT_FALSE(outside->tableCellInterface()->isSelected());
        EXPECT_EQ(object->indexOfChild(outside), -1);
    }
    EXPECT_EQ(object->child(object->childCount()), nullptr);
    EXPECT_EQ(object->child(-1), nullptr);

    // A cell follows its row; a changed model lets the cells go and makes new ones.
    auto* model = static_cast<QStandardItemModel*>(table.model());
    QAccessibleInterface* third = cells->cellAt(2, 0);
    model->insertRow(0);
    EXPECT_EQ(cells->rowCount(), 6);
    EXPECT_EQ(cells->cellAt(3, 0)->text(QAccessible::Name), "r2c0");
    EXPECT_EQ(object->indexOfChild(cells->cellAt(3, 0)), 33);
    (void)third;

    table.selectRow(3);
    EXPECT_EQ(cells->selectedRows(), QList<int>{3});
    EXPECT_TRUE(cells->isRowSelected(3));
    EXPECT_FALSE(cells->isRowSelected(6));
    EXPECT_FALSE(cells->isRowSelected(-1));
    EXPECT_TRUE(cells->cellAt(3, 4)->tableCellInterface()->isSelected());
}

TEST_F(AccessibilityOn, ATreeCountsItsRowsAsShownAndAListItsOneColumn) {
    QTreeView tree;
    auto* model = new QStandardItemModel(&tree);
    for (int group = 0; group < 2; ++group) {
        auto* item = new QStandardItem(QStringLiteral("Group %1").arg(group));
        for (int set = 0; set < 3; ++set) item->appendRow(new QStandardItem(QStringLiteral("Set %1.%2").arg(group).arg(set)));
        model->appendRow(item);
    }
    tree.setModel(model);
    tree.header()->hide();
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(&tree);
    QAccessibleTableInterface* rows = object->tableInterface();
    EXPECT_EQ(object->role(), QAccessible::Tree);
    EXPECT_EQ(rows->rowCount(), 2);
    tree.expand(model->index(1, 0));
    EXPECT_EQ(rows->rowCount(), 5);
    QAccessibleInterface* shown = rows->cellAt(3, 0);
    EXPECT_EQ(shown->text(QAccessible::Name), "Set 1.1");
    EXPECT_EQ(shown->role(), QAccessible::TreeItem);
    EXPECT_EQ(object->indexOfChild(shown), 3);
    EXPECT_TRUE(rows->cellAt(1, 0)->state().expanded);
    EXPECT_EQ(object->childCount(), 5) << "a hidden header without titles for screen readers adds nothing";

    QListView list;
    QStandardItemModel empty;
    list.setModel(&empty);
    QAccessibleInterface* listObject = QAccessible::queryAccessibleInterface(&list);
    EXPECT_EQ(listObject->tableInterface()->rowCount(), 0);
    EXPECT_EQ(listObject->tableInterface()->columnCount(), 1);
    QAccessibleInterface* none = listObject->tableInterface()->cellAt(0, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->tableCellInterface()->rowExtent(), 0);
    EXPECT_EQ(none->tableCellInterface()->columnExtent(), 0);
    EXPECT_FALSE(none->tableCellInterface()->isSelected());
    EXPECT_EQ(listObject->childCount(), 0);
}

TEST_F(AccessibilityOn, AScrollAreaRefusesAChildIndexOutsideItsChildren) {
    QScrollArea area;
    area.setWidget(new QLabel(QStringLiteral("Visuals")));
    area.show();
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(&area);
    const int count = object->childCount();
    EXPECT_GE(count, 1);
    EXPECT_EQ(object->child(0)->object(), area.viewport());
    EXPECT_EQ(object->indexOfChild(object->child(0)), 0);
    for (const int index : {-1, count, count + 1}) EXPECT_EQ(object->child(index), nullptr) << index;
}

// The views name the cells of their own focus and selection events by their own numbers (Qt
// 6.4's, as its events carry them: the current cell (2, 1) of a 5 × 3 table is 14, shown or
// hidden headers alike; the group below an open group of two rows in a tree is 4; in a list
// whose first row is hidden, row 3 is 2). On their way to the bridge the events name them as
// the interfaces do.
TEST_F(AccessibilityOn, TheViewsEventsNameTheirCellsAsTheInterfacesDo) {
    QTableView table;
    table.setModel(filledModel(5, 3, &table));
    QTreeView tree;
    auto* groups = new QStandardItemModel(&tree);
    for (int group = 0; group < 3; ++group) {
        auto* item = new QStandardItem(QStringLiteral("Group %1").arg(group));
        for (int set = 0; set < 2; ++set) item->appendRow(new QStandardItem(QStringLiteral("Set %1").arg(set)));
        groups->appendRow(item);
    }
    tree.setModel(groups);
    tree.expand(groups->index(0, 0));
    QListView list;
    list.setModel(filledModel(4, 1, &list));
    list.setRowHidden(0, true);
    struct Case {
        QAbstractItemView* view;
        int entry;
        QString cell;
    };
    for (const Case& c : {Case{&table, 14, "r2c1"}, Case{&table, 19, "r3c2"}, Case{&tree, 4, "Group 1"}, Case{&list, 2, "r3c0"}}) {
        QAccessibleEvent event(c.view, QAccessible::Focus);
        event.setChild(c.entry);
        Accessibility::passOn(&event);
        QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(c.view)->child(event.child());
        ASSERT_NE(cell, nullptr) << c.entry;
        EXPECT_EQ(cell->text(QAccessible::Name), c.cell) << c.entry;
    }
    // A table's entry of a column title names the title.
    QAccessibleEvent title(&table, QAccessible::Focus);
    title.setChild(2);
    Accessibility::passOn(&title);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&table)->child(title.child())->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&list)->tableInterface()->rowCount(), 3) << "a hidden row is not counted";
}
