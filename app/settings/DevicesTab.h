#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DeviceSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class WheelSlider;

// The settings window's Devices tab: a view over the shared device settings, which store and
// apply every value. Audio: the main and monitor outputs with their channel pairs, the levels,
// the main compressor, the cue mix and whether levels move the device volume. Sync: the MIDI
// clock destination, the sync-pulse output and the timing offset. A device failure the
// settings report shows as the alert "Device Problem"; dismissing it clears the failure. The
// tab keeps no state of its own and follows every change of the settings. Main thread.
class DevicesTab : public QWidget {
    Q_OBJECT
public:
    explicit DevicesTab(DeviceSettings& settings, QWidget* parent = nullptr);

    // One item of a device picker: its text and the uid it stands for (none: the default
    // output or no output).
    struct Item {
        QString title;
        std::optional<std::string> uid;
        bool operator==(const Item&) const = default;
    };
    // The present outputs, then "Disconnected Device" for a chosen uid no present device has.
    std::vector<Item> outputs(const std::optional<std::string>& keeping) const;
    // The channel pairs of a device ("1–2", "3–4" …, each with its first channel), then
    // "Unavailable" for a bound first channel the device does not offer; none for a missing
    // device or one with fewer than two pairs.
    struct Channel {
        QString title;
        std::int64_t first = 0;
        bool operator==(const Channel&) const = default;
    };
    std::vector<Channel> channels(const std::optional<std::string>& uid, std::int64_t selection) const;
    // "%1 ms", the offset in whole milliseconds, halves away from zero.
    static QString offsetText(double seconds);

    QComboBox* mainOutput() const { return mainOutput_; }
    QComboBox* mainChannel() const { return mainChannel_; }
    QComboBox* monitorOutput() const { return monitorOutput_; }
    QComboBox* monitorChannel() const { return monitorChannel_; }
    QComboBox* clockDestination() const { return clock_; }
    QComboBox* pulseOutput() const { return pulseOutput_; }
    QComboBox* pulseChannel() const { return pulseChannel_; }
    WheelSlider* mainLevel() const { return mainLevel_; }
    WheelSlider* compressor() const { return compressor_; }
    WheelSlider* monitorLevel() const { return monitorLevel_; }
    WheelSlider* cueMix() const { return cueMix_; }
    WheelSlider* offset() const { return offset_; }
    QLabel* offsetLabel() const { return offsetLabel_; }
    QCheckBox* deviceVolume() const { return deviceVolume_; }
    QLabel* monitorWarning() const { return monitorWarning_; }
    QLabel* pulseWarning() const { return pulseWarning_; }
    // The shown "Device Problem" alert, or null.
    QMessageBox* alert() const { return alert_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();
    void showError();
    void fillOutputs(QComboBox* picker, const QString& none, const std::optional<std::string>& chosen);
    void fillChannels(QComboBox* picker, const std::optional<std::string>& uid, std::int64_t first);

    DeviceSettings& settings_;
    QComboBox* mainOutput_ = nullptr;
    QComboBox* mainChannel_ = nullptr;
    WheelSlider* mainLevel_ = nullptr;
    WheelSlider* compressor_ = nullptr;
    QComboBox* monitorOutput_ = nullptr;
    QComboBox* monitorChannel_ = nullptr;
    WheelSlider* monitorLevel_ = nullptr;
    WheelSlider* cueMix_ = nullptr;
    QWidget* monitorLevelRow_ = nullptr;
    QWidget* cueMixRow_ = nullptr;
    QCheckBox* deviceVolume_ = nullptr;
    QLabel* monitorWarning_ = nullptr;
    QComboBox* clock_ = nullptr;
    QComboBox* pulseOutput_ = nullptr;
    QComboBox* pulseChannel_ = nullptr;
    QWidget* offsetRow_ = nullptr;
    WheelSlider* offset_ = nullptr;
    QLabel* offsetLabel_ = nullptr;
    QLabel* pulseWarning_ = nullptr;
    QPointer<QMessageBox> alert_;
    bool refreshing_ = false;
};
