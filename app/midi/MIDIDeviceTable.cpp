/*
 * Builds the settings block of one MIDI source from a snapshot of its bindings and its route. The
 * constructor looks up the route first, because the header and the table both take their shape
 * from it, then adds the header and the table in that order. Each picker stores a value or a list
 * index as its item's data, and its handler turns that back into a call on the mappings model. The
 * widgets show the state they were built with; handlers write to the model and do not update the
 * block themselves.
 */
#include "app/midi/MIDIDeviceTable.h"

#include "app/midi/MIDIMappingsModel.h"
#include "app/widgets/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A picker item that only heads the items below it.
void addSectionHeader(QComboBox* picker, const QString& title) {
    picker->addItem(title);
    // Only a standard item model lets single items be changed, which is what a combo box uses by
    // default. With any other model the title stays an ordinary item.
    if (auto* model = qobject_cast<QStandardItemModel*>(picker->model())) {
        QStandardItem* item = model->item(picker->count() - 1);
        // Without these flags the heading can't be picked, so the handlers never meet its missing
        // data.
        item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
}

// The picker's item whose value is `index` into the item list the picker was filled from.
void choose(QComboBox* picker, int index) { picker->setCurrentIndex(index < 0 ? -1 : picker->findData(index)); }

}  // namespace

QString MIDIDeviceTable::controlText(const MIDIControl& control) {
    // Channels are stored from 0, so channel 9 is shown as "Ch 10".
    return tr("Ch %1 · %2").arg(control.channel + 1).arg(QString::fromStdString(control.name()));
}

QString MIDIDeviceTable::modeTitle(MIDIControlMode mode) {
    switch (mode.value) {
    case MIDIControlMode::button: return tr("Button");
    case MIDIControlMode::absolute: return tr("Fader / Knob");
    case MIDIControlMode::relativeSigned: return tr("Rotary (01h/7Fh)");
    case MIDIControlMode::relativeSignedReversed: return tr("Rotary (7Fh/01h)");
    case MIDIControlMode::relativeOffset: return tr("Rotary (3Fh/41h)");
    }
    return {};
}

QString MIDIDeviceTable::quantizeTitle(MIDIQuantize quantize) {
    // The grid's value is the index into this list, so the order must follow the values of
    // MIDIQuantize, and a new grid needs its title at its own position.
    static constexpr const char* titles[] = {"1", "2", "4", "8", "8T", "16", "16T", "32"};
    return QString::fromLatin1(titles[quantize.value]);
}

QString MIDIDeviceTable::transposeText(std::int64_t semitones) {
    return semitones >= 1 ? QStringLiteral("+%1").arg(semitones) : QString::number(semitones);
}

QString MIDIDeviceTable::disconnectedDevice() { return tr("Disconnected Device"); }

void MIDIDeviceTable::setSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    // Labels draw with WindowText and views or input fields with Text, so both roles are set to
    // cover either kind of widget.
    palette.setColor(QPalette::WindowText, Theme::secondaryText);
    palette.setColor(QPalette::Text, Theme::secondaryText);
    widget->setPalette(palette);
}

MIDIDeviceTable::MIDIDeviceTable(MIDIMappingsModel& mappings, Device device, const std::vector<MIDIDestination>& destinations,
                                 const std::set<MIDIControl>& selection, QWidget* parent)
    : QWidget(parent), mappings_(mappings), device_(std::move(device)) {
    // Must come before the two build steps: route_ decides whether there is a grid picker, which
    // columns the table has and how high its rows are.
    if (const auto found = mappings_.forwarding().find(device_.source); found != mappings_.forwarding().end())
        route_ = found->second;
    // Installed before the build steps, since both add their part through layout().
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    buildHeader(destinations);
    buildTable(selection);
}

void MIDIDeviceTable::buildHeader(const std::vector<MIDIDestination>& destinations) {
    auto* header = new QHBoxLayout;
    name_ = new QLabel(device_.name);
    QFont font = name_->font();
    font.setBold(true);
    name_->setFont(font);
    // The model has no name for this source, so the label is dimmed.
    if (!mappings_.sourceName(device_.source)) setSecondary(name_);
    header->addWidget(name_);
    header->addStretch();

    // A controller whose input and output read alike is never its own forwarding target.
    forwardTo_ = new QComboBox;
    forwardTo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // "None" carries no data. The handler below relies on that: invalid data becomes no route,
    // while the other selectable items give a destination id.
    forwardTo_->addItem(tr("None"));
    forwardTo_->insertSeparator(1);
    bool present = false;
    for (const MIDIDestination& destination : destinations) {
        const QString shown = QString::fromStdString(destination.displayName);
        if (shown == device_.name) continue;
        forwardTo_->addItem(shown, destination.id);
        present = present || (route_ && route_->destination == destination.id);
    }
    // A routed destination not listed above still gets an item under its id. Otherwise findData()
    // would return -1 and the picker would stand blank although a route exists.
    if (route_ && !present) forwardTo_->addItem(disconnectedDevice(), route_->destination);
    forwardTo_->setCurrentIndex(route_ ? forwardTo_->findData(route_->destination) : 0);
    const std::int32_t source = device_.source;
    // activated fires only for the user's choice, so setting the current index above does not
    // write back to the model.
    connect(forwardTo_, &QComboBox::activated, this, [this, source] {
        const QVariant data = forwardTo_->currentData();
        mappings_.setForwarding(data.isValid() ? std::optional<std::int32_t>(data.toInt()) : std::nullopt, source);
    });
    auto* forwardLabel = new QLabel(tr("Forward to"));
    forwardLabel->setBuddy(forwardTo_);
    header->addWidget(forwardLabel);
    header->addWidget(forwardTo_);

    if (route_) {
        routeQuantize_ = new QComboBox;
        routeQuantize_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // -1 stands for no grid. It can't clash with a grid, whose values index the title list and
        // so start at 0.
        routeQuantize_->addItem(tr("Off"), -1);
        routeQuantize_->insertSeparator(1);
        for (const MIDIQuantize& grid : MIDIQuantize::allCases) routeQuantize_->addItem(quantizeTitle(grid), int(grid.value));
        routeQuantize_->setCurrentIndex(routeQuantize_->findData(route_->quantize ? int(route_->quantize->value) : -1));
        connect(routeQuantize_, &QComboBox::activated, this, [this, source] {
            // Works on a fresh copy of the whole table rather than on route_, so the routes of
            // other sources go back as the model holds them now. If this source's route is gone by
            // then, nothing is written.
            MIDIForwarding::Table table = mappings_.forwarding();
            const auto entry = table.find(source);
            if (entry == table.end()) return;
            const int value = routeQuantize_->currentData().toInt();
            entry->second.quantize = value < 0 ? std::nullopt : std::optional<MIDIQuantize>(MIDIQuantize::Case(value));
            mappings_.setForwarding(std::move(table));
        });
        auto* quantizeLabel = new QLabel(tr("Quantize"));
        quantizeLabel->setBuddy(routeQuantize_);
        header->addWidget(quantizeLabel);
        header->addWidget(routeQuantize_);
    }
    // The cast holds because the constructor installs a QVBoxLayout; QLayout itself has no
    // addLayout().
    static_cast<QVBoxLayout*>(layout())->addLayout(header);
}

void MIDIDeviceTable::buildTable(const std::set<MIDIControl>& selection) {
    const QStringList columns = route_ ? QStringList{tr("Control"), tr("Type"), tr("Quantize"), tr("Transpose")}
                                       : QStringList{tr("Control"), tr("Type"), tr("Action")};
    const int rows = int(device_.bindings.size());
    table_ = new QTableWidget(rows, int(columns.size()));
    table_->setAccessibleName(device_.name);
    table_->setHorizontalHeaderLabels(columns);
    table_->verticalHeader()->hide();
    // The tab's list scrolls, never the table.
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setFocusPolicy(Qt::StrongFocus);
    // Tab goes on to the rows' pickers and out of the table, not round its cells.
    table_->setTabKeyNavigation(false);
    const int height = route_ ? routedRowHeight : rowHeight;
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(height);
    table_->verticalHeader()->setMinimumSectionSize(height);
    // The table is exactly as high as its contents, since it never scrolls: three routed rows give
    // 34 * 3 + 34 = 136 pixels, three unrouted ones 32 * 3 + 34 = 130.
    table_->setFixedHeight(height * rows + tableChrome);
    QHeaderView* across = table_->horizontalHeader();
    // The header gets what the frame leaves of tableChrome. With a frame 1 pixel wide that is 34 -
    // 2 = 32, so header, rows and frame add up to the fixed height.
    across->setFixedHeight(tableChrome - 2 * table_->frameWidth());
    table_->setColumnWidth(0, 110);
    table_->setColumnWidth(1, 140);
    // The fourth column exists only with a route.
    if (route_) table_->setColumnWidth(3, 90);
    across->setMinimumSectionSize(80);
    across->setSectionResizeMode(2, QHeaderView::Stretch);

    for (int row = 0; row < rows; ++row) {
        const MIDIBinding& binding = device_.bindings[std::size_t(row)];
        auto* control = new QTableWidgetItem(controlText(binding.control));
        control->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table_->setItem(row, 0, control);
        for (int column = 1; column < table_->columnCount(); ++column) {
            // Each cell needs its item before the cell widgets are made: typeCell() writes a
            // note's text into one, and the accessible texts below go into others. item() returns
            // null for a cell that was never set.
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            table_->setItem(row, column, item);
        }
        if (QWidget* type = typeCell(row)) table_->setCellWidget(row, 1, type);
        if (!route_) {
            table_->setCellWidget(row, 2, actionCell(binding));
        } else {
            // A cell left empty tells screen readers what the binding lacks.
            if (QWidget* quantize = quantizeCell(binding)) table_->setCellWidget(row, 2, quantize);
            else table_->item(row, 2)->setData(Qt::AccessibleTextRole, tr("not quantized"));
            if (QWidget* transpose = transposeCell(binding)) table_->setCellWidget(row, 3, transpose);
            else table_->item(row, 3)->setData(Qt::AccessibleTextRole, tr("not transposed"));
        }
        if (selection.contains(binding.control)) table_->selectRow(row);
    }
    if (selection.empty()) table_->clearSelection();
    else {
        // In extended selection, selectRow() can drop the rows selected before it. With rows 1 and
        // 3 to restore, the loop above may leave only row 3, so all chosen rows are gathered and
        // selected in one step.
        QItemSelection rowsChosen;
        for (int row = 0; row < rows; ++row)
            if (selection.contains(device_.bindings[std::size_t(row)].control))
                rowsChosen.select(table_->model()->index(row, 0), table_->model()->index(row, table_->columnCount() - 1));
        table_->selectionModel()->select(rowsChosen, QItemSelectionModel::ClearAndSelect);
    }
    // Connected last, so that restoring the selection is not reported as an edit by the user.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit selectionEdited(); });
    layout()->addWidget(table_);
}

std::set<MIDIControl> MIDIDeviceTable::selectedControls() const {
    std::set<MIDIControl> chosen;
    // Row numbers index the bindings directly, so the rows must stay in binding order; sorting the
    // table would return the wrong controls.
    for (const QModelIndex& row : table_->selectionModel()->selectedRows())
        chosen.insert(device_.bindings[std::size_t(row.row())].control);
    return chosen;
}

// Returns the mode picker for the row, or null for a note after writing a fixed text into the
// row's item. That is why it takes the row and not just the binding.
QWidget* MIDIDeviceTable::typeCell(int row) {
    const MIDIBinding& binding = device_.bindings[std::size_t(row)];
    if (binding.control.kind == MIDIControlKind::note) {
        // Notes are always buttons.
        table_->item(row, 1)->setText(tr("Button"));
        table_->item(row, 1)->setForeground(Theme::secondaryText);
        return nullptr;
    }
    auto* picker = new QComboBox;
    picker->setAccessibleName(tr("Type"));
    for (const MIDIControlMode& mode : MIDIControlMode::allCases) picker->addItem(modeTitle(mode), int(mode.value));
    picker->setCurrentIndex(picker->findData(int(binding.mode.value)));
    // The handler names the binding by its control, which is its identity, and not by its row.
    const MIDIControl control = binding.control;
    connect(picker, &QComboBox::activated, this, [this, picker, control] {
        mappings_.setMode(MIDIControlMode::Case(picker->currentData().toInt()), control);
    });
    return picker;
}

QWidget* MIDIDeviceTable::actionCell(const MIDIBinding& binding) {
    auto* picker = new QComboBox;
    picker->setAccessibleName(tr("Action"));
    // The actions the items stand for, by the index each item holds; none first.
    auto actions = std::make_shared<std::vector<std::optional<MIDIAction>>>();
    actions->push_back(std::nullopt);
    picker->addItem(tr("None"), 0);
    const bool buttonLike = binding.isButtonLike();
    // Uses the effective action, so a stored action that does not fit the current mode is shown as
    // "None", though the binding still holds it.
    std::optional<MIDIAction> effective = binding.effectiveAction();
    if (effective) effective = effective->pickerEntry();
    int chosen = 0;
    for (const MIDIAction::Group& group : MIDIAction::groups()) {
        std::vector<MIDIAction> fitting;
        std::copy_if(group.actions.begin(), group.actions.end(), std::back_inserter(fitting),
                     [&](const MIDIAction& action) { return action.isContinuous() != buttonLike; });
        // A group with no action of the right kind gets neither separator nor heading.
        if (fitting.empty()) continue;
        picker->insertSeparator(picker->count());
        addSectionHeader(picker, group.title);
        for (const MIDIAction& action : fitting) {
            // Separators and headings take up picker rows but no place in the list, so the index
            // is stored as data. In a first group of two, the actions stand in rows 3 and 4 but
            // hold 1 and 2.
            const int index = int(actions->size());
            actions->push_back(action);
            picker->addItem(action.title(), index);
            if (effective == action) chosen = index;
        }
    }
    choose(picker, chosen);
    const MIDIControl control = binding.control;
    // The handler shares ownership of the list, which therefore outlives this function for as long
    // as the connection does.
    connect(picker, &QComboBox::activated, this, [this, picker, control, actions] {
        mappings_.setAction((*actions)[std::size_t(picker->currentData().toInt())], control);
    });
    return picker;
}

QWidget* MIDIDeviceTable::quantizeCell(const MIDIBinding& binding) {
    // Only button-like controls have presses to quantize. The code below reads route_ unchecked,
    // so this may be called only with a route, as buildTable() does.
    if (!binding.isButtonLike()) return nullptr;
    auto* picker = new QComboBox;
    picker->setAccessibleName(tr("Quantize"));
    // Index 0 follows the route and index 1 is off, each matching its item's data. The first grid
    // gets index 2 but stands in row 3, after the separator.
    std::vector<std::optional<MIDIButtonQuantize>> values{std::nullopt, MIDIButtonQuantize::off()};
    const QString grid = route_->quantize ? quantizeTitle(*route_->quantize) : tr("Off");
    picker->addItem(tr("Default (%1)").arg(grid), 0);
    picker->addItem(tr("Off"), 1);
    picker->insertSeparator(2);
    for (const MIDIQuantize& each : MIDIQuantize::allCases) {
        picker->addItem(quantizeTitle(each), int(values.size()));
        values.push_back(MIDIButtonQuantize::grid(each));
    }
    // An absent quantize equals the first entry, so it selects "Default". A value not in the list
    // gives -1 and leaves the picker without a choice.
    const auto at = std::find(values.begin(), values.end(), binding.quantize);
    choose(picker, at == values.end() ? -1 : int(at - values.begin()));
    const MIDIControl control = binding.control;
    connect(picker, &QComboBox::activated, this, [this, picker, control, values] {
        mappings_.setQuantize(values[std::size_t(picker->currentData().toInt())], control);
    });
    return picker;
}

namespace {

// Shows "+12" for a positive transpose; the plain number otherwise.
class TransposeStepper : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int value) const override { return MIDIDeviceTable::transposeText(value); }
};

}  // namespace

QWidget* MIDIDeviceTable::transposeCell(const MIDIBinding& binding) {
    // Only notes can be transposed; for other controls the caller marks the empty cell instead.
    if (binding.control.kind != MIDIControlKind::note) return nullptr;
    auto* stepper = new TransposeStepper;
    stepper->setAccessibleName(tr("Transpose"));
    // The same limits apply when a binding is read from JSON, so the stepper can't produce a value
    // that reading would reject.
    stepper->setRange(int(-MIDIBinding::maxTranspose), int(MIDIBinding::maxTranspose));
    stepper->setSingleStep(1);
    stepper->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stepper->setValue(int(binding.transpose.value_or(0)));
    // A typed number counts once it is complete, not at every digit.
    stepper->setKeyboardTracking(false);
    const MIDIControl control = binding.control;
    // valueChanged also fires for changes made in code, so this is connected after setValue();
    // earlier, building the cell could write to the model.
    connect(stepper, &QSpinBox::valueChanged, this, [this, control](int value) { mappings_.setTranspose(value, control); });
    return stepper;
}
