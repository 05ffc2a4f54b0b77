#pragma once

#include "app/midi/MIDIDeviceTable.h"
#include "engine/MIDIControl.h"
#include "engine/MIDIDestination.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class MIDIMappingsModel;
class QComboBox;
class QLabel;

class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The settings window's MIDI tab: one device table per MIDI source that has a binding, newest
// first (and one per forwarded source without any, so every route can be seen and switched off), "Remove" for the selected bindings, a status line and, while any source is forwarded,
// the forwarding tolerance. Bindings are learned, never typed: while the tab is shown in the
// active window the mappings learn every control event, and the tab selects the learned row,
// focuses its table and scrolls it into view. Main thread.
class MIDISettings : public QWidget {
    Q_OBJECT
public:
    static constexpr int listHeight = 320;

    // `destinations`: the present MIDI destinations; call `refresh()` when they change.
    MIDISettings(MIDIMappingsModel& mappings, std::function<std::vector<MIDIDestination>()> destinations,
                 QWidget* parent = nullptr);
    ~MIDISettings() override;

    // One learned control to show; a new id each time, so learning a control twice reveals it twice.
    struct Reveal {
        MIDIControl control;
        QUuid id;
        bool operator==(const Reveal&) const = default;
    };

    // The device entries: the bindings grouped by source in the order each source first
    // occurs among the bindings (newest first), then one entry without bindings for each
    // forwarded source that has none, in the order of the forwarding table.
    std::vector<MIDIDeviceTable::Device> devices() const;
    // Learning on (the learner selects and reveals what it learns) or off.
    void learn(bool active);
    // Builds the tables and the status line anew from the model.
    void refresh();

    const std::set<MIDIControl>& selection() const { return selection_; }
    const std::optional<Reveal>& revealed() const { return revealed_; }
    std::optional<std::int32_t> focusedTable() const { return focusedTable_; }
    // The tables, in list order.
    std::vector<MIDIDeviceTable*> tables() const;

    QScrollArea* list() const { return list_; }
    QWidget* placeholder() const { return placeholder_; }
    QPushButton* removeButton() const { return remove_; }
    QLabel* status() const { return status_; }
    // Says how many stored bindings and routes could not be read; hidden when none.
    QLabel* leftOutNote() const { return leftOut_; }
    // Hidden while no source is forwarded.
    QComboBox* tolerance() const { return tolerance_; }
    // The running reveal scroll, or null.
    QPropertyAnimation* scrollAnimation() const { return scroll_; }
    // Where a reveal scrolls the list to: the row's share of its table brought to the same
    // share of the visible area.
    static int revealTarget(int tableTop, int tableHeight, int viewportHeight, std::size_t row, std::size_t rows);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void refreshStatus();
    void reveal();
    void setSelection(std::set<MIDIControl> selection);

    MIDIMappingsModel& mappings_;
    std::function<std::vector<MIDIDestination>()> destinations_;
    std::set<MIDIControl> selection_;
    std::optional<Reveal> revealed_;
    std::optional<std::int32_t> focusedTable_;
    QPointer<QWidget> watchedWindow_;
    QScrollArea* list_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* tablesLayout_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* leftOut_ = nullptr;
    QLabel* toleranceLabel_ = nullptr;
    QComboBox* tolerance_ = nullptr;
    QPointer<QPropertyAnimation> scroll_;
};
