/*
 * Turns key presses in the settings window into rows of a table of key bindings. An
 * application-wide event filter offers each usable key to the pane, which either names the key's
 * owner or adds and selects the key. Edits go to the shared settings object, and its change signal
 * rebuilds the table, so a row's number is its index in the bindings. The selection is kept as
 * keys rather than rows, so it survives rows being added or reordered; a flag stops the rebuild's
 * own selection signals from overwriting it.
 */
#include "app/settings/ShortcutsPane.h"

#include "app/shortcuts/ShortcutSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// ---- ShortcutRecorder

namespace {

// Hands the events a widget receives to a function, without taking any.
class EventWatcher : public QObject {
public:
    // The watched widget is the watcher's parent, so the watcher goes when the widget does and no
    // caller has to keep it.
    EventWatcher(QWidget* watched, std::function<void(QEvent::Type)> seen) : QObject(watched), seen_(std::move(seen)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        seen_(event->type());
        return false;
    }

private:
    std::function<void(QEvent::Type)> seen_;
};

}  // namespace

bool ShortcutRecorder::movesFocus(const QKeyEvent& key) {
    // Tab with Shift arrives as Backtab, so both keys count. Ctrl+Shift+Tab leaves no modifier
    // after the mask and moves the focus; Alt+Tab leaves Alt, so it is not held back here.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) &&
           (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier)) == Qt::NoModifier;
}

ShortcutRecorder::ShortcutRecorder(QWidget* view, std::function<bool(const Shortcut&)> record)
    : QObject(view), view_(view), record_(std::move(record)) {
    // Shown or hidden: a tab switch, the window opening or closing.
    new EventWatcher(view, [this](QEvent::Type type) {
        if (type == QEvent::Show || type == QEvent::Hide) follow(type == QEvent::Show);
    });
    // A view that is already visible sends no Show event, so its present state is taken over once.
    follow(view->isVisible());
}

ShortcutRecorder::~ShortcutRecorder() { follow(false); }

void ShortcutRecorder::follow(bool shown) {
    // Repeated Show or Hide events change nothing, which keeps installing and removing paired.
    // Without an application object there is nothing to filter.
    if (shown == installed_ || qApp == nullptr) return;
    installed_ = shown;
    if (shown)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !view_ || !view_->isVisible()) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // An application filter also sees the press on its way through the native window object, which
    // is no widget; dropping that one keeps the key from being offered early. The open list of a
    // picker is a window of its own, so typing in it records nothing.
    if (widget == nullptr || widget->window() != view_->window()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat() || movesFocus(*key)) return false;
    // Modifier-only and dead keys, and keys the table cannot store, are no shortcuts.
    const std::optional<Shortcut> shortcut = Shortcut::from(*key);
    if (!shortcut) return false;
    // True ends the event here, before the focused control gets it; false lets it go on.
    return record_(*shortcut);
}

// ---- ShortcutsPane

ShortcutsPane::ShortcutsPane(ShortcutSettings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    table_ = new QTableWidget(0, 2);
    table_->setAccessibleName(tr("Shortcuts"));
    table_->setHorizontalHeaderLabels({tr("Shortcut"), tr("Action")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table_->horizontalHeader()->resizeSection(0, 120);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the rows' pickers and out of the table instead of round its cells.
    table_->setTabKeyNavigation(false);
    table_->setFixedHeight(320);
    table_->setToolTip(tr("Press a shortcut to add it, or to find it"));
    layout->addWidget(table_);

    // The label lies over the viewport outside any layout, so it is sized by hand: on each resize
    // of the viewport and at the end of each rebuild.
    empty_ = new QLabel(tr("Press a Shortcut"), table_->viewport());
    QFont font = empty_->font();
    font.setBold(true);
    empty_->setFont(font);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    new EventWatcher(table_->viewport(), [this](QEvent::Type type) {
        if (type == QEvent::Resize) empty_->setGeometry(table_->viewport()->rect());
    });

    auto* row = new QHBoxLayout;
    remove_ = new QPushButton(tr("Remove"));
    taken_ = new QLabel;
    QPalette palette = taken_->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 159, 10));  // the system orange
    taken_->setPalette(palette);
    taken_->hide();
    restore_ = new QPushButton(tr("Restore Defaults"));
    row->addWidget(remove_);
    row->addWidget(taken_);
    row->addStretch();
    row->addWidget(restore_);
    layout->addLayout(row);

    connect(remove_, &QPushButton::clicked, this, [this] {
        // The store gets a copy, and the selection is emptied first, so a rebuild set off by the
        // removal finds nothing to select and does not alter the set being removed.
        const std::unordered_set<Shortcut> removed = selection_;
        selection_.clear();
        settings_.remove(removed);
    });
    connect(restore_, &QPushButton::clicked, this, [this] {
        selection_.clear();
        settings_.setBindings(ShortcutSettings::defaults());
    });
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { selectionFromTable(); });
    connect(&settings_, &ShortcutSettings::bindingsChanged, this, [this] { rebuild(); });
    recorder_ = new ShortcutRecorder(this, [this](const Shortcut& shortcut) { return record(shortcut); });
    rebuild();
}

// Asks for visibility relative to the pane, so a refusal is still reported while the pane itself
// is hidden.
QString ShortcutsPane::taken() const { return taken_->isVisibleTo(const_cast<ShortcutsPane*>(this)) ? taken_->text() : QString(); }

void ShortcutsPane::setTaken(const std::optional<QString>& message) {
    taken_->setText(message.value_or(QString()));
    taken_->setVisible(message.has_value());
}

bool ShortcutsPane::record(const Shortcut& shortcut) {
    // A refusal returns before anything else changes: bindings and selection stay, and the false
    // result lets the key reach the focused control.
    if (const std::optional<QString> owner = settings_.owner(shortcut)) {
        setTaken(tr("%1 is used by %2.").arg(shortcut.symbol(), *owner));
        return false;
    }
    setTaken(std::nullopt);
    // Set before the key is added, because the rebuild that follows shows whatever selection_
    // holds.
    selection_ = {shortcut};
    settings_.add(shortcut);
    // `add` of a bound key changes nothing, so the selection is shown here too.
    rebuild();
    return true;
}

void ShortcutsPane::selectionFromTable() {
    // Rebuilding clears and refills the table, which signals selection changes; taking those over
    // would empty selection_ before it could be shown again.
    if (rebuilding_) return;
    selection_.clear();
    const std::vector<ShortcutBinding>& bindings = settings_.bindings();
    // Rows map to bindings by index; the bounds check skips a row the store no longer has.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        if (std::size_t(index.row()) < bindings.size()) selection_.insert(bindings[std::size_t(index.row())].shortcut);
    remove_->setEnabled(!selection_.empty());
}

// Makes the table match the store from scratch: prunes the selection, fills the rows, then selects
// the remaining keys again. The flag stays set until the table's selection is restored.
void ShortcutsPane::rebuild() {
    rebuilding_ = true;
    const std::vector<ShortcutBinding>& bindings = settings_.bindings();
    // A selected key no longer bound drops out of the selection.
    std::erase_if(selection_, [&](const Shortcut& shortcut) {
        return std::none_of(bindings.begin(), bindings.end(), [&](const ShortcutBinding& b) { return b.shortcut == shortcut; });
    });
    table_->clearSelection();
    table_->setRowCount(int(bindings.size()));
    for (std::size_t index = 0; index < bindings.size(); ++index) {
        const ShortcutBinding& binding = bindings[index];
        const int row = int(index);
        table_->setItem(row, 0, new QTableWidgetItem(binding.shortcut.symbol()));
        auto* picker = new QComboBox;
        picker->setAccessibleName(tr("Action"));
        picker->addItem(tr("None"));
        // The separator takes index 1, so the first action sits at index 2. The current action is
        // therefore looked up by its data, and index 0 stands for no action.
        picker->insertSeparator(1);
        for (const ShortcutAction action : ShortcutAction::allCases()) picker->addItem(action.title(), int(action));
        picker->setCurrentIndex(binding.action ? picker->findData(int(*binding.action)) : 0);
        // Copied, because the binding is a reference into the store's list, which may have changed
        // by the time the user picks an action.
        const Shortcut shortcut = binding.shortcut;
        // `activated` reports the user's choices only, not an index set by code. Setting the
        // action may bring on a rebuild that replaces this picker, so its data is read first and
        // the picker is not used afterwards.
        connect(picker, &QComboBox::activated, this, [this, picker, shortcut] {
            const QVariant data = picker->currentData();
            // "None" was added without data, so it gives an invalid variant and clears the action;
            // an action whose value is 0 still has valid data.
            settings_.setAction(data.isValid() ? std::optional<ShortcutAction>(ShortcutAction::Value(data.toInt())) : std::nullopt,
                                shortcut);
        });
        table_->setCellWidget(row, 1, picker);
    }
    // The rows are gathered across both columns and selected in one step, replacing what the table
    // had selected.
    QItemSelection chosen;
    for (std::size_t index = 0; index < bindings.size(); ++index)
        if (selection_.contains(bindings[index].shortcut))
            chosen.select(table_->model()->index(int(index), 0), table_->model()->index(int(index), 1));
    table_->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    rebuilding_ = false;
    // selectionFromTable returned early during the rebuild, so the button is brought up to date
    // here.
    remove_->setEnabled(!selection_.empty());
    empty_->setVisible(bindings.empty());
    empty_->setGeometry(table_->viewport()->rect());
}
