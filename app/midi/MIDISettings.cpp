/*
 * Shows the learned MIDI bindings as one table per source and keeps the view in step with the
 * mappings model. Each model signal leads to `refresh()`, which discards the tables and builds new
 * ones from `devices()`, so lasting state such as the selection and the table to focus lives in
 * this widget, not in the tables. A learned control travels from the model's learner through
 * `setSelection()` to `reveal()`, which needs the control's row to be listed already. Show, hide
 * and window activation events decide when the learner is installed.
 */
#include "app/midi/MIDISettings.h"

#include "app/midi/MIDIMappingsModel.h"
#include "app/settings/SettingsForm.h"
#include "app/widgets/Symbol.h"
#include "app/widgets/Theme.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The tolerance picker's shares after "Off".
constexpr double toleranceShares[] = {0.1, 0.25, 0.5};

}  // namespace

MIDISettings::MIDISettings(MIDIMappingsModel& mappings, std::function<std::vector<MIDIDestination>()> destinations,
                           QWidget* parent)
    : QWidget(parent), mappings_(mappings), destinations_(std::move(destinations)) {
    // The widgets must exist before the first `refresh()`, which fills the layout and status line
    // made here.
    build();
    // One loop can connect all six because the signals share one type. Changes of the destinations
    // have no signal here.
    for (auto signal : {&MIDIMappingsModel::bindingsChanged, &MIDIMappingsModel::forwardingChanged,
                        &MIDIMappingsModel::forwardingToleranceChanged, &MIDIMappingsModel::sourcesChanged,
                        &MIDIMappingsModel::errorChanged, &MIDIMappingsModel::forwardingWaitsChanged})
        connect(&mappings_, signal, this, [this] { refresh(); });
    refresh();
}

MIDISettings::~MIDISettings() {
    // The window can outlive this widget, so the filter is taken off. The `QPointer` is null if
    // the window went first.
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    if (isVisible()) mappings_.setLearner(nullptr);
}

void MIDISettings::build() {
    QVBoxLayout* page = SettingsForm::pageLayout(this);
    page->setSpacing(12);

    auto* listArea = new QWidget;
    listArea->setFixedHeight(listHeight);
    // List and placeholder share the grid's single cell, so the placeholder floats centred over
    // the empty list without taking room from it.
    auto* overlay = new QGridLayout(listArea);
    overlay->setContentsMargins(0, 0, 0, 0);
    list_ = new QScrollArea;
    list_->setAccessibleName(tr("Controllers"));
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget;
    tablesLayout_ = new QVBoxLayout(content_);
    tablesLayout_->setContentsMargins(0, 0, 0, 0);
    tablesLayout_->setSpacing(20);
    // The trailing stretch pushes the tables to the top. `refresh()` inserts from index 0 upwards,
    // which keeps the stretch last.
    tablesLayout_->addStretch();
    list_->setWidget(content_);
    overlay->addWidget(list_, 0, 0);

    placeholder_ = new QWidget;
    auto* placeholderRows = new QVBoxLayout(placeholder_);
    auto* symbol = new QLabel;
    symbol->setPixmap(symbolIcon(QStringLiteral("pianokeys"), Theme::secondaryText, 40).pixmap(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(tr("Press or Move a Control"));
    QFont font = title->font();
    font.setBold(true);
    // A font sized in pixels reports a point size of -1, so the enlargement then has to go through
    // the pixel size.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.3);
    else
        font.setPixelSize(int(font.pixelSize() * 1.3));
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    placeholderRows->addWidget(symbol);
    placeholderRows->addWidget(title);
    overlay->addWidget(placeholder_, 0, 0, Qt::AlignCenter);
    page->addWidget(listArea);

    auto* row = new QHBoxLayout;
    remove_ = new QPushButton(tr("Remove"));
    connect(remove_, &QPushButton::clicked, this, [this] {
        // Copied first, because `setSelection({})` empties `selection_`, and the model still needs
        // the controls that were chosen.
        const std::set<MIDIControl> chosen = selection_;
        setSelection({});
        mappings_.remove(chosen);
    });
    row->addWidget(remove_);
    leftOut_ = new QLabel;
    MIDIDeviceTable::setSecondary(leftOut_);
    // The count is read once, while building; `refresh()` leaves this note as it is.
    if (const std::size_t count = mappings_.leftOutCount(); count > 0)
        leftOut_->setText(count == 1 ? tr("1 stored mapping or route could not be read and is left out.")
                                     : tr("%1 stored mappings or routes could not be read and are left out.").arg(count));
    leftOut_->setVisible(!leftOut_->text().isEmpty());
    row->addWidget(leftOut_);
    row->addStretch();
    status_ = new QLabel;
    // A long reason (the engine's failure) wraps within the window instead of running past it.
    status_->setWordWrap(true);
    status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(status_, 1);
    toleranceLabel_ = new QLabel(tr("Quantize Tolerance"));
    tolerance_ = new QComboBox;
    tolerance_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    toleranceLabel_->setBuddy(tolerance_);
    const QString tip = tr("A forwarded press this late for a quantized step, as a share of the step, still goes on it, at "
                           "once, instead of waiting for the next one. At 50 %, every press takes the nearest step.");
    tolerance_->setToolTip(tip);
    toleranceLabel_->setToolTip(tip);
    tolerance_->addItem(tr("Off"), 0.0);
    // The separator takes index 1, so the shares start at index 2. It carries no data, which
    // `refreshStatus()` relies on to skip it.
    tolerance_->insertSeparator(1);
    // The text is rounded but the item's data keeps the exact share: 0.25 reads "25 %" and hands
    // 0.25 to the model.
    for (const double share : toleranceShares)
        tolerance_->addItem(QStringLiteral("%1 %").arg(std::lround(share * 100)), share);
    // `activated` fires for the user's choices only, so `refreshStatus()` can set the index
    // without writing back to the model.
    connect(tolerance_, &QComboBox::activated, this,
            [this] { mappings_.setForwardingTolerance(tolerance_->currentData().toDouble()); });
    row->addWidget(toleranceLabel_);
    row->addWidget(tolerance_);
    page->addLayout(row);
    page->addStretch();
}

std::vector<MIDIDeviceTable::Device> MIDISettings::devices() const {
    std::vector<MIDIDeviceTable::Device> made;
    // Matches the device of `source`.
    const auto withSource = [](std::int32_t source) {
        // `source` is captured by value because the returned predicate outlives this call's
        // parameter.
        return [source](const MIDIDeviceTable::Device& device) { return device.source == source; };
    };
    // Bindings from sources 7, 3, 7 give two devices: 7 with two rows, then 3 with one. Rows keep
    // the order of the model's bindings.
    for (const MIDIBinding& binding : mappings_.bindings()) {
        const std::int32_t source = binding.control.source;
        auto entry = std::find_if(made.begin(), made.end(), withSource(source));
        if (entry == made.end()) {
            // A connected source shows its present name. For one that is gone, the name stored
            // with its first listed binding stands in.
            const std::optional<std::string> present = mappings_.sourceName(source);
            made.push_back({source, QString::fromStdString(present ? *present : binding.device), {}});
            // `push_back` may move the vector's storage, so the iterator is taken anew before the
            // binding is added through it.
            entry = made.end() - 1;
        }
        entry->bindings.push_back(binding);
    }
    // A stored route of a source without any binding still forwards: it is listed too, with no
    // rows, so it can be seen and switched off.
    for (const auto& stored : mappings_.forwarding()) {
        const auto source = stored.first;
        if (std::any_of(made.begin(), made.end(), withSource(source))) continue;
        const std::optional<std::string> present = mappings_.sourceName(source);
        // Without a binding there is no stored device name to fall back on, hence the general
        // label for a disconnected source.
        made.push_back({source, present ? QString::fromStdString(*present) : MIDIDeviceTable::disconnectedDevice(), {}});
    }
    return made;
}

std::vector<MIDIDeviceTable*> MIDISettings::tables() const {
    std::vector<MIDIDeviceTable*> found;
    // The layout also holds the stretch, whose `widget()` is null; the cast then yields null and
    // the item is skipped.
    for (int index = 0; index < tablesLayout_->count(); ++index)
        if (auto* table = qobject_cast<MIDIDeviceTable*>(tablesLayout_->itemAt(index)->widget())) found.push_back(table);
    return found;
}

void MIDISettings::refresh() {
    // The old tables go once control returns to the event loop: the edit that changed the
    // model may have come from one of their pickers.
    for (MIDIDeviceTable* old : tables()) {
        // Leaving the layout at once keeps `tables()` from finding the old table, though it lives
        // on until its deferred deletion. It stays a child of the content widget, so it must be
        // hidden too.
        tablesLayout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    const std::vector<MIDIDeviceTable::Device> entries = devices();
    const std::vector<MIDIDestination> destinations = destinations_ ? destinations_() : std::vector<MIDIDestination>{};
    // Rows of bindings that went are no longer selected.
    std::set<MIDIControl> kept;
    for (const auto& entry : entries)
        for (const MIDIBinding& binding : entry.bindings)
            if (selection_.contains(binding.control)) kept.insert(binding.control);
    selection_ = std::move(kept);
    int at = 0;
    for (const auto& entry : entries) {
        auto* table = new MIDIDeviceTable(mappings_, entry, destinations, selection_);
        // One table's edit gathers the selected controls of all tables, since `selection_` spans
        // the whole list and "Remove" acts on all of it.
        connect(table, &MIDIDeviceTable::selectionEdited, this, [this] {
            std::set<MIDIControl> chosen;
            for (MIDIDeviceTable* each : tables()) chosen.merge(each->selectedControls());
            selection_ = std::move(chosen);
            remove_->setEnabled(!selection_.empty());
        });
        tablesLayout_->insertWidget(at++, table);
        // At once, not when the layout gets round to it: a reveal measures it right away.
        table->show();
        // Rebuilding destroys the table that had the focus, so its successor for the last revealed
        // source takes it over. A hidden tab does not ask for focus.
        if (focusedTable_ == entry.source && isVisible()) table->table()->setFocus();
    }
    // Tab goes through the tables in their order, then to "Remove" and the tolerance.
    if (const std::vector<MIDIDeviceTable*> made = tables(); !made.empty()) {
        // New widgets join the end of the focus chain, behind the buttons built earlier. The walk
        // finds the last widget inside the last table, and "Remove" is chained after that one.
        QWidget* last = made.back();
        while (made.back()->isAncestorOf(last->nextInFocusChain())) last = last->nextInFocusChain();
        setTabOrder(last, remove_);
        setTabOrder(remove_, tolerance_);
    }
    // With no source connected, the status line says so instead, and the invitation to press a
    // control stays hidden.
    placeholder_->setVisible(entries.empty() && !mappings_.sources().empty());
    remove_->setEnabled(!selection_.empty());
    refreshStatus();
}

void MIDISettings::refreshStatus() {
    QPalette palette = status_->palette();
    // The order is the priority: an error hides a waiting notice, and either hides the hint that
    // no controller is connected.
    if (const std::optional<QString>& error = mappings_.error()) {
        status_->setText(*error);
        palette.setColor(QPalette::WindowText, QColor(255, 159, 10));
    } else if (const std::optional<QString>& waits = mappings_.forwardingWaits()) {
        status_->setText(*waits);
        palette.setColor(QPalette::WindowText, QColor(255, 159, 10));
    } else if (mappings_.sources().empty()) {
        status_->setText(tr("No MIDI controller is connected."));
        palette.setColor(QPalette::WindowText, Theme::secondaryText);
    } else {
        status_->clear();
    }
    status_->setPalette(palette);
    status_->setVisible(!status_->text().isEmpty());
    const bool forwarded = !mappings_.forwarding().empty();
    toleranceLabel_->setVisible(forwarded);
    tolerance_->setVisible(forwarded);
    // A stored share the picker does not offer chooses nothing.
    tolerance_->setCurrentIndex(-1);
    for (int index = 0; index < tolerance_->count(); ++index) {
        // The validity check matters for the separator: its empty data would convert to 0.0 and
        // match a tolerance of "Off". The comparison is exact, so a stored 0.3 leaves the picker
        // blank.
        const QVariant data = tolerance_->itemData(index);
        if (data.isValid() && data.toDouble() == mappings_.forwardingTolerance()) tolerance_->setCurrentIndex(index);
    }
}

void MIDISettings::setSelection(std::set<MIDIControl> selection) {
    selection_ = std::move(selection);
    for (MIDIDeviceTable* table : tables()) {
        // A `selectionEdited` emitted midway would replace `selection_` with only the rows marked
        // so far, so the table's signals are held back during the update.
        const QSignalBlocker blocker(table);
        QTableWidget* rows = table->table();
        rows->clearSelection();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (selection_.contains(table->bindings()[std::size_t(row)].control)) {
                // `Select` adds to what is already marked, so several rows of one table can be
                // selected; `Rows` widens the single index to the full row.
                rows->selectionModel()->select(rows->model()->index(row, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
    }
    remove_->setEnabled(!selection_.empty());
}

void MIDISettings::learn(bool active) {
    if (!active) {
        mappings_.setLearner(nullptr);
        return;
    }
    // The model keeps the learner, possibly beyond this widget's life, so it holds a guarded
    // pointer and does nothing once the widget is gone.
    QPointer<MIDISettings> self(this);
    mappings_.setLearner([self](const MIDIControl& control) {
        if (!self) return;
        self->setSelection({control});
        self->revealed_ = Reveal{control, QUuid::createUuid()};
        self->reveal();
    });
}

int MIDISettings::revealTarget(int tableTop, int tableHeight, int viewportHeight, std::size_t row, std::size_t rows) {
    // Uses the row's middle and treats rows as equal parts of the table's height; `rows` must not
    // be zero. Row 1 of 4 has share 0.375: with top 100, height 200 and viewport 320 the target is
    // 100 + 75 - 120 = 55. The result may lie outside the scroll range, so the caller clamps it.
    const double share = (double(row) + 0.5) / double(rows);
    return int(std::lround(tableTop + share * tableHeight - share * viewportHeight));
}

void MIDISettings::reveal() {
    if (!revealed_) return;
    const MIDIControl& control = revealed_->control;
    for (MIDIDeviceTable* table : tables()) {
        if (table->source() != control.source) continue;
        const std::vector<MIDIBinding>& rows = table->bindings();
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const MIDIBinding& b) { return b.control == control; });
        if (found == rows.end()) return;
        focusedTable_ = table->source();
        table->table()->setFocus();
        // A table learned just now has no place yet: lay the list out before measuring it.
        content_->layout()->activate();
        // Activating the layout can post further layout requests. Delivering them now brings the
        // scroll bar's range up to date before the target is clamped to it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* bar = list_->verticalScrollBar();
        const int target = revealTarget(table->y(), table->height(), list_->viewport()->height(),
                                        std::size_t(found - rows.begin()), rows.size());
        // A scroll still running would fight the new one over the bar's value. The new one starts
        // from wherever the bar stands, so quick successive reveals do not jump.
        if (scroll_) scroll_->stop();
        scroll_ = new QPropertyAnimation(bar, "value", this);
        scroll_->setDuration(250);
        scroll_->setEasingCurve(QEasingCurve::InOutQuad);
        scroll_->setStartValue(bar->value());
        scroll_->setEndValue(std::clamp(target, bar->minimum(), bar->maximum()));
        scroll_->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
}

void MIDISettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The widget may have been moved to another window since it was last shown, so the filter
    // follows it. Showing it again in the same window installs nothing twice.
    if (watchedWindow_ != window()) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    learn(window()->isActiveWindow());
}

void MIDISettings::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window's filter stays installed while the tab is hidden, so `eventFilter()` checks
    // visibility before it turns learning on again.
    mappings_.setLearner(nullptr);
}

bool MIDISettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::ActivationChange && isVisible())
        learn(watchedWindow_->isActiveWindow());
    // The event is only observed; the base class returns false, so the window still handles it.
    return QWidget::eventFilter(watched, event);
}
