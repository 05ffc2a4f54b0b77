/*
 * Builds icon buttons that hand their document and entry to a preview callback when clicked. The
 * base class does the work; the two subclasses supply nothing but their texts and symbol. Whether
 * a button is enabled depends on the device settings alone, not on the document.
 */
#include "app/shell/PreviewButtons.h"

#include "app/document/DeviceSettings.h"
#include "app/document/SetDocument.h"
#include "app/widgets/Theme.h"

namespace {

constexpr qreal previewButtonSize = 28;

}  // namespace

PreviewButton::PreviewButton(const Texts& texts, SetDocument& document, const Uuid& entry, Preview preview,
                             DeviceSettings& settings, QWidget* parent)
    : IconButton(texts.title, texts.symbol, Theme::monitor, previewButtonSize,
                 [this, preview = std::move(preview)] {
                     // Runs at click time, long after construction, so it may use members that are
                     // not yet initialised where the lambda is made. A click after the document's
                     // end, or with an empty callback, does nothing.
                     if (SetDocument* target = this->document(); target && preview) preview(*target, entry_);
                 },
                 parent),
      texts_(texts),
      document_(&document),
      alive_(&document),
      entry_(entry),
      settings_(settings) {
    // The settings are held by reference and must outlive the button.
    for (const auto signal : {&DeviceSettings::outputsChanged, &DeviceSettings::monitorOutputChanged,
                              &DeviceSettings::monitorChannelChanged})
        connect(&settings_, signal, this, &PreviewButton::refresh);
    // The signals report later changes only, so the first state is set here.
    refresh();
}

// Reads the settings afresh instead of taking a value from the signal, which lets one slot serve
// all three signals.
void PreviewButton::refresh() {
    const bool available = settings_.hasMonitorOutput();
    setEnabled(available);
    setToolTip(available ? texts_.help : texts_.helpWithout);
}

TrackPreviewButton::TrackPreviewButton(SetDocument& document, const Uuid& entry, Preview preview,
                                       DeviceSettings& settings, QWidget* parent)
    : PreviewButton({tr("Preview Track"), QStringLiteral("play.fill"), tr("Play this track alone on the monitor"),
                     tr("Choose a monitor output in Settings to preview tracks")},
                    document, entry, std::move(preview), settings, parent) {}

MonitorButton::MonitorButton(SetDocument& document, const Uuid& entry, Preview preview, DeviceSettings& settings,
                             QWidget* parent)
    : PreviewButton({tr("Preview Transition"), QStringLiteral("headphones"), tr("Play this transition on the monitor"),
                     tr("Choose a monitor output in Settings to preview transitions")},
                    document, entry, std::move(preview), settings, parent) {}
