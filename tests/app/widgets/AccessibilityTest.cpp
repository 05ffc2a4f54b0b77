// The application's accessible interfaces (`Accessibility::install`, as the shared test main
// installs them): text at every offset and boundary, pickers named by their labels, cells by
// what they show, tables, trees and lists asked by row, column and index up to and past their
// ends, scroll areas' children, fields' names and edits, the work a field's character extents
// and a view's cells cost as they grow, and ranges of text brought within the text on their
// way to the bridge. What could hang or crash is asked in a forked child with each call
// bounded.
#include "app/support/AccessibleCrawl.h"
#include "app/support/AccessibleTextTable.h"
#include "app/widgets/Accessibility.h"
#include "app/widgets/AccessibleText.h"
#include "app/widgets/AtSpiRangeGuard.h"
#include "app/widgets/TextExtents.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTableInterface>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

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

// A picker is named by what it is, never by the item it shows: by its accessible name, else by
// the label beside it; the item it shows is its value and, where it cannot be typed in, its
// text. Pressing it opens its list, unless it is disabled.
TEST_F(AccessibilityOn, PickersAreNamedByTheirLabelsAndTellTheirChoiceAsValueAndText) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* label = new QLabel(QStringLiteral("&Monitor Output"));
    auto* labelled = new QComboBox;
    label->setBuddy(labelled);
    auto* named = new QComboBox;
    named->setAccessibleName(QStringLiteral("Action"));
    auto* typed = new QComboBox;
    typed->setEditable(true);
    typed->setAccessibleName(QStringLiteral("Search"));
    for (QComboBox* picker : {labelled, named, typed}) picker->addItems({QStringLiteral("None"), QStringLiteral("Headphones")});
    for (QWidget* each : std::initializer_list<QWidget*>{label, labelled, named, typed}) layout->addWidget(each);
    form.show();

    struct Case {
        QComboBox* picker;
        const char* name;
    };
    for (const Case& c : {Case{labelled, "Monitor Output"}, Case{named, "Action"}, Case{typed, "Search"}}) {
        QAccessibleInterface* object = QAccessible::queryAccessibleInterface(c.picker);
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_EQ(object->role(), QAccessible::ComboBox) << c.name;
        for (const int index : {0, 1}) {
            c.picker->setCurrentIndex(index);
            EXPECT_EQ(object->text(QAccessible::Name), c.name) << "whichever item it shows";
            EXPECT_EQ(object->text(QAccessible::Value), c.picker->currentText()) << c.name;
            if (c.picker->isEditable()) continue;
            ASSERT_NE(object->textInterface(), nullptr) << c.name;
            EXPECT_EQ(object->textInterface()->text(0, -1), c.picker->currentText()) << c.name;
        }
    }
    QAccessibleInterface* labelledObject = QAccessible::queryAccessibleInterface(labelled);
    const auto relations = labelledObject->relations(QAccessible::Label);
    ASSERT_EQ(relations.size(), 1) << "the label beside it is its labelled-by relation";
    EXPECT_EQ(relations.front().first->object(), label);

    QAccessibleInterface* typedObject = QAccessible::queryAccessibleInterface(typed);
    EXPECT_EQ(typedObject->textInterface(), nullptr) << "a picker that can be typed in tells its text through its field";
    ASSERT_EQ(typedObject->childCount(), 2);
    EXPECT_EQ(typedObject->child(1)->object(), typed->lineEdit());
    EXPECT_EQ(typedObject->indexOfChild(typedObject->child(1)), 1);
    EXPECT_EQ(typedObject->focusChild(), typedObject->child(1));
    EXPECT_EQ(labelledObject->childCount(), 1);
    EXPECT_EQ(labelledObject->child(0)->object(), labelled->view());
    EXPECT_EQ(labelledObject->child(1), nullptr);

    labelledObject->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(labelled->view()->isVisible());
    EXPECT_TRUE(labelledObject->state().expanded);
    labelledObject->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(labelled->view()->isVisible());
    EXPECT_TRUE(labelledObject->state().collapsed);
    labelled->setEnabled(false);
    labelledObject->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(labelled->view()->isVisible()) << "a disabled picker stays shut";
    EXPECT_EQ(labelledObject->text(QAccessible::Name), "Monitor Output") << "named while disabled too";
}

// A cell is named by the model's text for screen readers, else by its shown text, else, when
// it shows a widget, by what the widget shows (a picker's choice, a button's title). A picker
// or a spin box in a row is labelled by its column's title and the row's first cell.
TEST_F(AccessibilityOn, CellsAreNamedByWhatTheyShowAndLabelTheirControls) {
    QTableWidget table(1, 6);
    table.setHorizontalHeaderLabels({QStringLiteral("Shortcut"), QStringLiteral("Key"), QStringLiteral("Action"),
                                     QStringLiteral("Remove"), QStringLiteral("Empty"), QStringLiteral("Transpose")});
    table.setItem(0, 0, new QTableWidgetItem(QStringLiteral("⌘S")));
    auto* lacking = new QTableWidgetItem;
    lacking->setData(Qt::AccessibleTextRole, QStringLiteral("no key"));
    table.setItem(0, 1, lacking);
    auto* picker = new QComboBox;
    picker->setAccessibleName(QStringLiteral("Action"));
    picker->addItems({QStringLiteral("None"), QStringLiteral("Save")});
    picker->setCurrentIndex(1);
    table.setCellWidget(0, 2, picker);
    table.setCellWidget(0, 3, new QPushButton(QStringLiteral("Remove")));
    auto* stepper = new QSpinBox;
    stepper->setAccessibleName(QStringLiteral("Transpose"));
    table.setCellWidget(0, 5, stepper);
    table.show();

    QAccessibleTableInterface* cells = QAccessible::queryAccessibleInterface(&table)->tableInterface();
    ASSERT_NE(cells, nullptr);
    struct Case {
        int column;
        const char* name;
    };
    for (const Case& c : {Case{0, "⌘S"}, Case{1, "no key"}, Case{2, "Save"}, Case{3, "Remove"}, Case{4, ""}, Case{5, "0"}})
        EXPECT_EQ(cells->cellAt(0, c.column)->text(QAccessible::Name), c.name) << c.column;
    picker->setCurrentIndex(0);
    EXPECT_EQ(cells->cellAt(0, 2)->text(QAccessible::Name), "None");

    for (QWidget* control : std::initializer_list<QWidget*>{picker, stepper}) {
        QStringList labels;
        for (const auto& [label, relation] : QAccessible::queryAccessibleInterface(control)->relations(QAccessible::Label)) {
            EXPECT_EQ(relation, QAccessible::Label);
            labels.append(label->text(QAccessible::Name));
        }
        EXPECT_EQ(labels, QStringList({control->accessibleName(), QStringLiteral("⌘S")})) << control->accessibleName().toStdString();
    }
    QComboBox outside;
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&outside)->relations(QAccessible::Label).isEmpty());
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

// A field's characters stand where the field itself puts its caret before them, and the extents
// of every character of a long text in many scripts, asked one by one as the AT-SPI bridge asks
// a range, cost one layout of the text: ten times the text, about ten times the work, asking
// again none, another font a new layout.
TEST_F(AccessibilityOn, AFieldsCharacterExtentsFollowItsCaretAndCostItsTextOnce) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    window.resize(400, 60);
    window.show();
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(field);
    QAccessibleTextInterface* text = object->textInterface();

    // Where the field draws its caret before each character (the text fits, so it does not
    // scroll) is where that character starts.
    field->setText(QStringLiteral("AVAST Drift Line, wave 8A"));
    field->setCursorPosition(0);
    std::vector<QRect> characters;
    for (int offset = 0; offset < field->text().size(); ++offset) characters.push_back(text->characterRect(offset));
    for (int offset = 0; offset < field->text().size(); ++offset) {
        field->setCursorPosition(offset);
        const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        EXPECT_NEAR(characters[std::size_t(offset)].left(), field->mapToGlobal(caret.center()).x(), 1) << offset;
    }
    EXPECT_EQ(text->characterRect(int(field->text().size())), QRect());
    EXPECT_EQ(text->characterRect(-1), QRect());

    // Asking every character of a text, as the bridge asks a range's extents.
    const QString phrase = QString::fromUtf8("Drift \u05E9\u05DC\u05D5\u05DD e\u0301t\u00E9 \u6771\u4EAC "
                                             "\U0001F468\u200D\U0001F469\u200D\U0001F467 \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 ");
    const auto askEvery = [&](int characters) {
        QString filled;
        while (filled.size() < characters) filled += phrase;
        filled.truncate(characters);
        field->setText(filled);
        const std::uint64_t before = TextExtents::measuredUnits();
        QRect whole;
        for (int offset = 0; offset <= characters; ++offset) whole |= text->characterRect(offset);
        EXPECT_GT(whole.width(), characters) << "every character has a place";
        return TextExtents::measuredUnits() - before;
    };
    const std::uint64_t small = askEvery(1000);
    const std::uint64_t large = askEvery(10000);
    EXPECT_GT(small, 0u);
    EXPECT_LE(large, small * 12) << small << " units for 1,000 characters, " << large << " for 10,000";
    EXPECT_LE(large, std::uint64_t(10000) * (TextExtents::pieceUnits + 1));
    const std::uint64_t again = TextExtents::measuredUnits();
    for (int offset = 0; offset < 10000; offset += 7) text->characterRect(offset);
    EXPECT_EQ(TextExtents::measuredUnits(), again) << "an unchanged text is not laid out again";
    field->setFont(QFont(field->font().family(), field->font().pointSize() + 4));
    text->characterRect(0);
    EXPECT_GT(TextExtents::measuredUnits(), again) << "another font lays the text out anew";
}

namespace {

// A model that counts how often the rows under its root are counted: once at each walk down a
// view's rows, which looks at every row.
class CountedRows : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;
    int rowCount(const QModelIndex& parent = {}) const override {
        if (!parent.isValid()) ++walks;
        return QStandardItemModel::rowCount(parent);
    }
    mutable int walks = 0;
};

// `rows` rows of `columns` columns: a tree of groups of five rows (the first at the top, four
// below it) when `grouped`, else rows at the top.
CountedRows* rowsModel(int rows, int columns, bool grouped, QObject* parent) {
    auto* model = new CountedRows(0, columns, parent);
    QStandardItem* group = nullptr;
    for (int row = 0; row < rows; ++row) {
        QList<QStandardItem*> cells;
        for (int column = 0; column < columns; ++column) cells.append(new QStandardItem(QStringLiteral("r%1c%2").arg(row).arg(column)));
        if (grouped && row % 5 != 0) {
            group->appendRow(cells);
        } else {
            model->appendRow(cells);
            group = cells.front();
        }
    }
    return model;
}

}  // namespace

// A list's and a tree's cells, listed as the AT-SPI bridge lists a view's children (the count
// asked again before each child, then each child's name, state and index), cost work that grows
// with the cells: the view's rows are walked the same few times for 400 rows as for 4,000, so
// ten times the rows is ten times the rows looked at. Each cell names the row the view shows
// there; a table's cells are its model's own.
TEST_F(AccessibilityOn, AViewsCellsAreListedAtACostThatGrowsWithTheCells) {
    struct Case {
        const char* name;
        std::function<QAbstractItemView*()> make;
        int columns;
        bool grouped;
        bool walked;  // a table's rows are its model's, never walked
    };
    const Case cases[] = {
        {"list", [] { return new QListView; }, 1, false, true},
        {"tree of rows", [] { return new QTreeView; }, 4, false, true},
        {"tree of groups", [] { return new QTreeView; }, 4, true, true},
        {"table", [] { return new QTableView; }, 4, false, false},
    };
    for (const Case& c : cases) {
        const auto list = [&](int rows) {
            std::unique_ptr<QAbstractItemView> view(c.make());
            CountedRows* model = rowsModel(rows, c.columns, c.grouped, view.get());
            view->setModel(model);
            if (auto* tree = qobject_cast<QTreeView*>(view.get())) tree->expandAll();
            QAccessibleInterface* object = QAccessible::queryAccessibleInterface(view.get());
            const int walksBefore = model->walks;
            int cells = 0;
            for (int index = 0; index < object->childCount(); ++index) {
                QAccessibleInterface* child = object->child(index);
                if (child == nullptr || child->role() == QAccessible::ColumnHeader || child->role() == QAccessible::RowHeader) continue;
                const int row = index / c.columns, column = index % c.columns;
                EXPECT_EQ(child->text(QAccessible::Name), QStringLiteral("r%1c%2").arg(row).arg(column)) << c.name << " " << index;
                EXPECT_FALSE(child->state().invalid);
                EXPECT_EQ(object->indexOfChild(child), index);
                ++cells;
            }
            EXPECT_EQ(cells, rows * c.columns) << c.name;
            return model->walks - walksBefore;
        };
        const int small = list(400);
        const int large = list(4000);
        if (!c.walked) continue;
        EXPECT_LE(large, small + 2) << c.name << ": walked " << small << " times for 400 rows, " << large << " for 4,000";
        EXPECT_LE(large, 8) << c.name;
    }
}

// The numbers of a list's and a tree's rows follow the rows the view shows: rows put in or taken
// out, a group closed or opened, another root, another column of the model.
TEST_F(AccessibilityOn, AViewsRowNumbersFollowWhatItShows) {
    QListView list;
    auto* names = rowsModel(4, 2, false, &list);
    list.setModel(names);
    QAccessibleTableInterface* listCells = QAccessible::queryAccessibleInterface(&list)->tableInterface();
    EXPECT_EQ(listCells->cellAt(1, 0)->text(QAccessible::Name), "r1c0");
    names->insertRow(0, new QStandardItem(QStringLiteral("first")));
    EXPECT_EQ(listCells->rowCount(), 5);
    EXPECT_EQ(listCells->cellAt(0, 0)->text(QAccessible::Name), "first");
    EXPECT_EQ(listCells->cellAt(2, 0)->text(QAccessible::Name), "r1c0");
    names->removeRows(0, 2);
    EXPECT_EQ(listCells->cellAt(0, 0)->text(QAccessible::Name), "r1c0");
    list.setModelColumn(1);
    EXPECT_EQ(listCells->cellAt(0, 0)->text(QAccessible::Name), "r1c1");

    QTreeView tree;
    auto* groups = rowsModel(10, 1, true, &tree);  // two groups of one row and four below it
    tree.setModel(groups);
    tree.expandAll();
    QAccessibleTableInterface* treeCells = QAccessible::queryAccessibleInterface(&tree)->tableInterface();
    EXPECT_EQ(treeCells->rowCount(), 10);
    EXPECT_EQ(treeCells->cellAt(5, 0)->text(QAccessible::Name), "r5c0");
    tree.collapse(groups->index(0, 0));
    EXPECT_EQ(treeCells->rowCount(), 6);
    EXPECT_EQ(treeCells->cellAt(1, 0)->text(QAccessible::Name), "r5c0");
    EXPECT_EQ(treeCells->cellAt(1, 0)->tableCellInterface()->rowIndex(), 1);
    tree.expand(groups->index(0, 0));
    EXPECT_EQ(treeCells->cellAt(5, 0)->text(QAccessible::Name), "r5c0");
    groups->item(1, 0)->appendRow(new QStandardItem(QStringLiteral("last")));
    EXPECT_EQ(treeCells->rowCount(), 11);
    EXPECT_EQ(treeCells->cellAt(10, 0)->text(QAccessible::Name), "last");
    tree.setRootIndex(groups->index(1, 0));
    EXPECT_EQ(treeCells->rowCount(), 5);
    EXPECT_EQ(treeCells->cellAt(0, 0)->text(QAccessible::Name), "r6c0");
}

// What the guard hands the bridge of a GetRangeExtents call: a range within the text, so that
// the bridge's loop over it ends; the extents it answers are the same.
TEST(AtSpiRangeGuard, BringsARangeWithinTheText) {
    struct Case {
        int start;
        int end;
        int characters;
        int expectedStart;
        int expectedEnd;
    };
    const Case cases[] = {
        {0, INT_MAX, 5, 0, 5},          {2, 4, 5, 2, 4},      {0, -1, 5, 0, -1}, {-3, 2, 5, 0, 2},
        {INT_MIN, INT_MAX, 0, 0, 0},     {7, 9, 5, 7, 5},      {3, -7, 5, 3, -7}, {0, 1000000, 10000, 0, 10000},
    };
    for (const Case& c : cases) {
        const QList<QVariant> bounded = AtSpiRangeGuard::bounded({c.start, c.end, 0u}, c.characters);
        ASSERT_EQ(bounded.size(), 3);
        EXPECT_EQ(bounded[0].toInt(), c.expectedStart) << c.start << " " << c.end;
        EXPECT_EQ(bounded[1].toInt(), c.expectedEnd) << c.start << " " << c.end;
        EXPECT_EQ(bounded[2], QVariant(0u));
    }
    EXPECT_EQ(AtSpiRangeGuard::bounded({QStringLiteral("x")}, 5), QList<QVariant>{QStringLiteral("x")});
}
