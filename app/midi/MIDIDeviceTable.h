#pragma once

#include "app/midi/MIDIBinding.h"
#include "app/midi/MIDIForwarding.h"
#include "engine/MIDIControlMode.h"
#include "engine/MIDIDestination.h"
#include "engine/MIDIQuantize.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class MIDIMappingsModel;
class QComboBox;
class QLabel;
class QTableWidget;

// The block of one MIDI source in the MIDI settings tab: a header with the device's name, where
// its MIDI is forwarded ("Forward to") and, while forwarded, the route's grid; below it a table
// with one row per binding. Without a route a device's controls run actions ("Control", "Type",
// "Action"); with one the engine forwards them and the table shapes that ("Control", "Type",
// "Quantize", "Transpose"). Every edit goes through the mappings model; the block keeps no
// state and is made anew by the tab on every change of the model. Main thread.
class MIDIDeviceTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 32;
    static constexpr int routedRowHeight = 34;
    // Below the rows: the table's header and frame.
    static constexpr int tableChrome = 34;

    struct Device {
        std::int32_t source = 0;
        QString name;  // the present source's name, else the one stored with its first binding
        std::vector<MIDIBinding> bindings;
    };

    // `destinations`: the present MIDI destinations. `selection` is the rows to show selected.
    MIDIDeviceTable(MIDIMappingsModel& mappings, Device device, const std::vector<MIDIDestination>& destinations,
                    const std::set<MIDIControl>& selection, QWidget* parent = nullptr);

    std::int32_t source() const { return device_.source; }
    const std::vector<MIDIBinding>& bindings() const { return device_.bindings; }
    // The selected rows' controls.
    std::set<MIDIControl> selectedControls() const;

    QLabel* nameLabel() const { return name_; }
    QComboBox* forwardTo() const { return forwardTo_; }
    // Null without a route.
    QComboBox* routeQuantize() const { return routeQuantize_; }
    QTableWidget* table() const { return table_; }

    // "Ch 10 · Note C2": the channel counted from 1 and the control's name.
    static QString controlText(const MIDIControl& control);
    static QString modeTitle(MIDIControlMode mode);
    static QString quantizeTitle(MIDIQuantize quantize);
    // "+12", "0", "-5".
    static QString transposeText(std::int64_t semitones);
    // "Disconnected Device": the name of a device, or a destination, that is not present.
    static QString disconnectedDevice();
    // Shows `widget`'s text in the theme's secondary colour, as for what is absent or aside.
    static void setSecondary(QWidget* widget);

signals:
    // The user changed the selected rows.
    void selectionEdited();

private:
    void buildHeader(const std::vector<MIDIDestination>& destinations);
    void buildTable(const std::set<MIDIControl>& selection);
    QWidget* typeCell(int row);
    QWidget* actionCell(const MIDIBinding& binding);
    QWidget* quantizeCell(const MIDIBinding& binding);
    QWidget* transposeCell(const MIDIBinding& binding);

    MIDIMappingsModel& mappings_;
    Device device_;
    std::optional<MIDIForwarding> route_;
    QLabel* name_ = nullptr;
    QComboBox* forwardTo_ = nullptr;
    QComboBox* routeQuantize_ = nullptr;
    QTableWidget* table_ = nullptr;
};
