/*
 * Runs a loop between the controls and the shared device settings. The constructor builds the
 * widgets, connects the settings' signals and fills in the values, in that order, because
 * refresh() uses the widgets build() makes. A user's choice is written to the settings, whose
 * change signals lead back to refresh(), which rereads the values and rebuilds the pickers' lists.
 * Refilling must not count as a choice, so pickers answer only to user activation and the checkbox
 * is guarded by refreshing_. Failures take a separate path through showError(), tried when the
 * error changes and again when the tab is shown.
 */
#include "app/settings/DevicesTab.h"

#include "app/document/DeviceSettings.h"
#include "app/settings/SettingsForm.h"
#include "app/settings/WheelSlider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A row's controls side by side.
QWidget* row(std::initializer_list<QWidget*> widgets, bool stretch = false) {
    // Made without a parent: adding the widgets to the layout reparents them to the container, and
    // the container gets its own parent when the form takes it. With the stretch the controls stay
    // together at one side; without it they share the full width.
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    if (stretch) layout->addStretch();
    return container;
}

QLabel* secondary(const QString& text) {
    auto* label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The channel pair picker beside a device picker, named by its own label, which it does not
// show.
QComboBox* channelPicker() {
    auto* picker = new QComboBox;
    picker->setAccessibleName(QCoreApplication::translate("DevicesTab", "Channels"));
    return picker;
}

// An absent uid becomes an invalid QVariant, the same as an item added with no data; uidOf in
// build() turns it back into an absent uid.
QVariant uidData(const std::optional<std::string>& uid) {
    return uid ? QVariant(QString::fromStdString(*uid)) : QVariant();
}

// Enables a form row: its label and its field.
void enableRow(QFormLayout* rows, QWidget* field, bool enabled) {
    field->setEnabled(enabled);
    if (QWidget* label = rows->labelForField(field)) label->setEnabled(enabled);
}

}  // namespace

DevicesTab::DevicesTab(DeviceSettings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    build();
    // Each of these signals triggers a full refresh, so a value newly shown in the tab needs its
    // change signal here, or the tab would go on showing the old one. The braced list works only
    // while its signals share one pointer type.
    for (auto signal : {&DeviceSettings::outputsChanged, &DeviceSettings::midiDestinationsChanged,
                        &DeviceSettings::mainOutputChanged, &DeviceSettings::mainChannelChanged,
                        &DeviceSettings::mainLevelChanged, &DeviceSettings::monitorOutputChanged,
                        &DeviceSettings::monitorChannelChanged, &DeviceSettings::monitorLevelChanged,
                        &DeviceSettings::levelsSetDeviceVolumeChanged, &DeviceSettings::compressorAmountChanged,
                        &DeviceSettings::cueMixChanged, &DeviceSettings::clockDestinationChanged,
                        &DeviceSettings::clockOffsetChanged, &DeviceSettings::pulseOutputChanged,
                        &DeviceSettings::pulseChannelChanged})
        connect(&settings_, signal, this, [this] { refresh(); });
    connect(&settings_, &DeviceSettings::errorChanged, this, [this] { showError(); });
    connect(&settings_, &DeviceSettings::midiUnavailableChanged, this, [this] { refresh(); });
    refresh();
}

void DevicesTab::build() {
    QVBoxLayout* page = SettingsForm::pageLayout(this);

    QFormLayout* audio = SettingsForm::section(page, tr("Audio"));
    mainOutput_ = new QComboBox;
    mainChannel_ = channelPicker();
    SettingsForm::row(audio, tr("Main Output"), row({mainOutput_, mainChannel_}, true));
    mainLevel_ = new WheelSlider(0, 1);
    SettingsForm::row(audio, tr("Main Level"), mainLevel_);
    compressor_ = new WheelSlider(0, DeviceSettings::maxCompressorAmount);
    compressor_->setToolTip(tr("Makes the main output louder without clipping, before the main level. At 0 it only keeps "
                               "peaks from clipping."));
    SettingsForm::row(audio, tr("Main Compressor"), compressor_);
    monitorOutput_ = new QComboBox;
    monitorChannel_ = channelPicker();
    SettingsForm::row(audio, tr("Monitor Output"), row({monitorOutput_, monitorChannel_}, true));
    monitorLevel_ = new WheelSlider(0, 1);
    // The slider itself is the form's field, so both pointers name one widget. The cue mix below
    // has a container as its field, and enableRow() needs the field to find the label.
    monitorLevelRow_ = monitorLevel_;
    SettingsForm::row(audio, tr("Monitor Level"), monitorLevel_);
    cueMix_ = new WheelSlider(0, 1);
    cueMixRow_ = row({secondary(tr("Monitor")), cueMix_, secondary(tr("Main"))});
    cueMixRow_->setToolTip(tr("What the headphones hear in monitor mode: the monitor alone, the main output alone, or both"));
    SettingsForm::row(audio, tr("Cue Mix"), cueMixRow_);
    deviceVolume_ = new QCheckBox(tr("Levels Move the Device Volume"));
    deviceVolume_->setToolTip(tr("Main Level and Monitor Level move the volume of their output's device, which the system "
                                 "and other apps change too, instead of a gain in the app. The monitor never moves a "
                                 "volume the main output plays at."));
    audio->addRow(deviceVolume_);
    monitorWarning_ = SettingsForm::warning(page, tr("The monitor plays through the main output: everyone hears the previews."));

    QFormLayout* sync = SettingsForm::section(page, tr("Sync"));
    clock_ = new QComboBox;
    SettingsForm::row(sync, tr("MIDI Clock Out"), row({clock_}, true));
    midiWarning_ = SettingsForm::warningLabel();
    sync->addRow(midiWarning_);
    pulseOutput_ = new QComboBox;
    pulseChannel_ = channelPicker();
    QWidget* pulseRow = row({pulseOutput_, pulseChannel_}, true);
    pulseRow->setToolTip(tr("A pulse every eighth note on the left channel, the right one silent, for Pocket Operators, "
                            "Volcas and other gear in a sync-in mode"));
    SettingsForm::row(sync, tr("Sync Pulse Out"), pulseRow);
    offset_ = new WheelSlider(-settings_.maxClockOffset(), settings_.maxClockOffset());
    offsetLabel_ = new QLabel;
    offsetLabel_->setFixedWidth(56);
    offsetLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    offsetRow_ = row({offset_, offsetLabel_});
    SettingsForm::row(sync, tr("Offset"), offsetRow_);
    pulseWarning_ = SettingsForm::warning(
        page, tr("Sync pulses don't go out on the channels of the main or the monitor output. Choose others."));
    page->addStretch();

    for (QComboBox* picker : {mainOutput_, mainChannel_, monitorOutput_, monitorChannel_, clock_, pulseOutput_, pulseChannel_})
        picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    // Choices go straight into the settings, which store and apply them.
    const auto uidOf = [](QComboBox* picker) -> std::optional<std::string> {
        const QVariant data = picker->currentData();
        if (!data.isValid()) return std::nullopt;
        return data.toString().toStdString();
    };
    // activated is sent when the user picks an item, not when refresh() sets the index, so filling
    // a picker does not write to the settings.
    connect(mainOutput_, &QComboBox::activated, this, [=, this] { settings_.setMainOutput(uidOf(mainOutput_)); });
    connect(monitorOutput_, &QComboBox::activated, this, [=, this] { settings_.setMonitorOutput(uidOf(monitorOutput_)); });
    connect(pulseOutput_, &QComboBox::activated, this, [=, this] { settings_.setPulseOutput(uidOf(pulseOutput_)); });
    connect(mainChannel_, &QComboBox::activated, this, [this] { settings_.setMainChannel(mainChannel_->currentData().toLongLong()); });
    connect(monitorChannel_, &QComboBox::activated, this,
            [this] { settings_.setMonitorChannel(monitorChannel_->currentData().toLongLong()); });
    connect(pulseChannel_, &QComboBox::activated, this, [this] { settings_.setPulseChannel(pulseChannel_->currentData().toLongLong()); });
    connect(clock_, &QComboBox::activated, this, [this] {
        const QVariant data = clock_->currentData();
        settings_.setClockDestination(data.isValid() ? std::optional<std::int32_t>(data.toInt()) : std::nullopt);
    });
    connect(mainLevel_, &WheelSlider::moved, &settings_, &DeviceSettings::setMainLevel);
    connect(compressor_, &WheelSlider::moved, &settings_, &DeviceSettings::setCompressorAmount);
    connect(monitorLevel_, &WheelSlider::moved, &settings_, &DeviceSettings::setMonitorLevel);
    connect(cueMix_, &WheelSlider::moved, &settings_, &DeviceSettings::setCueMix);
    connect(offset_, &WheelSlider::moved, &settings_, &DeviceSettings::setClockOffset);
    // Unlike activated, toggled is also sent when setChecked() changes the state in code. Without
    // the flag, refresh() would write the value it has just read back into the settings.
    connect(deviceVolume_, &QCheckBox::toggled, &settings_, [this](bool on) {
        if (!refreshing_) settings_.setLevelsSetDeviceVolume(on);
    });
}

std::vector<DevicesTab::Item> DevicesTab::outputs(const std::optional<std::string>& keeping) const {
    std::vector<Item> items;
    for (const AudioOutputDevice& device : settings_.outputs()) items.push_back({QString::fromStdString(device.name), device.uid});
    // The chosen device stays in the list while it is absent, so fillOutputs() has an item to
    // select and the stored choice stays visible. With devices A and B present and another uid
    // chosen, the list is A, B, "Disconnected Device".
    if (keeping && !settings_.output(keeping)) items.push_back({tr("Disconnected Device"), keeping});
    return items;
}

std::vector<DevicesTab::Channel> DevicesTab::channels(const std::optional<std::string>& uid, std::int64_t selection) const {
    const std::optional<AudioOutputDevice> device = settings_.output(uid);
    if (!device) return {};
    const std::vector<std::int64_t> firsts = device->firstChannels();
    // A single pair leaves nothing to choose, and an empty list makes fillChannels() hide the
    // picker.
    if (firsts.size() < 2) return {};
    std::vector<Channel> items;
    // First channels count from 0 and labels from 1: the first channel 2 gives "3–4".
    for (const std::int64_t first : firsts)
        items.push_back({QStringLiteral("%1–%2").arg(first + 1).arg(first + 2), first});
    // The bound channel is kept as an item even when the device lacks it, so the picker can show
    // what is stored instead of going blank.
    if (std::find(firsts.begin(), firsts.end(), selection) == firsts.end()) items.push_back({tr("Unavailable"), selection});
    return items;
}

QString DevicesTab::offsetText(double seconds) {
    // The setting is in seconds: 0.0124 becomes "12 ms" and -0.02 becomes "-20 ms".
    return tr("%1 ms").arg(std::llround(seconds * 1000));
}

void DevicesTab::fillOutputs(QComboBox* picker, const QString& none, const std::optional<std::string>& chosen) {
    // Clearing and adding items moves the current index, which would otherwise send signals in the
    // middle of the refill.
    const QSignalBlocker blocker(picker);
    picker->clear();
    picker->addItem(none);
    picker->insertSeparator(1);
    for (const Item& item : outputs(chosen)) picker->addItem(item.title, uidData(item.uid));
    // The item for no choice is at 0 and the separator at 1, so devices start at 2: with two
    // devices, choosing the second gives index 3. An absent device is found too, because outputs()
    // adds an item for it.
    picker->setCurrentIndex(chosen ? picker->findData(uidData(chosen)) : 0);
}

void DevicesTab::fillChannels(QComboBox* picker, const std::optional<std::string>& uid, std::int64_t first) {
    const QSignalBlocker blocker(picker);
    picker->clear();
    for (const Channel& channel : channels(uid, first)) picker->addItem(channel.title, QVariant::fromValue<qlonglong>(channel.first));
    // The data is stored and searched as the same type, qlonglong. With an empty list the search
    // gives -1, which leaves no current item.
    picker->setCurrentIndex(picker->findData(QVariant::fromValue<qlonglong>(first)));
    picker->setVisible(picker->count() > 0);
}

void DevicesTab::refresh() {
    refreshing_ = true;
    fillOutputs(mainOutput_, tr("System Default"), settings_.mainOutput());
    fillChannels(mainChannel_, settings_.mainOutput(), settings_.mainChannel());
    fillOutputs(monitorOutput_, tr("None"), settings_.monitorOutput());
    fillChannels(monitorChannel_, settings_.monitorOutput(), settings_.monitorChannel());
    fillOutputs(pulseOutput_, tr("None"), settings_.pulseOutput());
    fillChannels(pulseChannel_, settings_.pulseOutput(), settings_.pulseChannel());
    {
        const QSignalBlocker blocker(clock_);
        clock_->clear();
        clock_->addItem(tr("None"));
        clock_->insertSeparator(1);
        const std::optional<std::int32_t> chosen = settings_.clockDestination();
        bool present = false;
        for (const MIDIDestination& destination : settings_.midiDestinations()) {
            clock_->addItem(QString::fromStdString(destination.name), destination.id);
            // The comparison is with an optional, and false when nothing is chosen. A destination
            // that is chosen but missing gets its own item below, so that findData() has something
            // to find.
            present = present || destination.id == chosen;
        }
        if (chosen && !present) clock_->addItem(tr("Disconnected Device"), *chosen);
        clock_->setCurrentIndex(chosen ? clock_->findData(*chosen) : 0);
    }

    mainLevel_->setValue(settings_.mainLevel());
    compressor_->setValue(settings_.compressorAmount());
    monitorLevel_->setValue(settings_.monitorLevel());
    cueMix_->setValue(settings_.cueMix());
    offset_->setValue(settings_.clockOffset());
    offsetLabel_->setText(offsetText(settings_.clockOffset()));
    deviceVolume_->setChecked(settings_.levelsSetDeviceVolume());
    midiWarning_->setText(settings_.midiUnavailable().value_or(QString()));
    midiWarning_->setVisible(settings_.midiUnavailable().has_value());

    // The cast is unchecked and relies on SettingsForm::row() making the field a direct child of
    // the widget whose layout is the form. Wrapping the field in another container would make this
    // point at a different layout.
    auto* audio = static_cast<QFormLayout*>(monitorLevelRow_->parentWidget()->layout());
    const bool hasMonitor = settings_.hasMonitorOutput();
    enableRow(audio, monitorLevelRow_, hasMonitor);
    enableRow(audio, cueMixRow_, hasMonitor);
    auto* sync = static_cast<QFormLayout*>(offsetRow_->parentWidget()->layout());
    // One offset serves both the clock and the pulses, so either choice enables it. Only the
    // stored choice is looked at: a disconnected destination or output still counts.
    enableRow(sync, offsetRow_, settings_.clockDestination().has_value() || settings_.pulseOutput().has_value());
    monitorWarning_->setVisible(settings_.monitorIsMainOutput());
    pulseWarning_->setVisible(settings_.pulsesShareAnOutput());
    refreshing_ = false;
}

void DevicesTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt marks a widget visible before it sends the show event, so isVisible() in showError() is
    // already true here and a waiting failure appears now.
    showError();
}

void DevicesTab::showError() {
    // The alert belongs to the tab: a failure reported while another tab shows waits for it.
    const std::optional<QString>& error = settings_.error();
    if (!error || !isVisible()) return;
    // One alert at a time: a further failure replaces the text of the open one.
    if (alert_) {
        alert_->setInformativeText(*error);
        return;
    }
    alert_ = new QMessageBox(QMessageBox::Warning, tr("Device Problem"), tr("Device Problem"), QMessageBox::Ok, this);
    alert_->setInformativeText(*error);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    // Dismissed in any way (OK, Escape, closing): the failure is cleared.
    connect(alert_, &QMessageBox::finished, this, [this] {
        // Reset before clearError(): should that lead straight back into showError() with an
        // error, a new alert opens instead of the text going into the one being closed.
        alert_ = nullptr;
        settings_.clearError();
    });
    alert_->open();
}
