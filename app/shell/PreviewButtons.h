#pragma once

#include "app/widgets/IconButton.h"
#include "config/Uuid.h"

#include <QPointer>

#include <functional>

class DeviceSettings;
class SetDocument;

// An icon button of 28 points in the monitor colour that previews part of one set entry on
// the monitor output. It is enabled exactly while the device settings have a monitor output,
// following every change of the outputs and the chosen monitor, and its tool tip says what it
// plays or, without a monitor output, where to choose one. Main thread only.
class PreviewButton : public IconButton {
    Q_OBJECT
public:
    // What a click does with the button's document and entry.
    using Preview = std::function<void(SetDocument&, const Uuid&)>;

    struct Texts {
        QString title;
        QString symbol;
        QString help;           // with a monitor output
        QString helpWithout;    // without one
    };

    PreviewButton(const Texts& texts, SetDocument& document, const Uuid& entry, Preview preview,
                  DeviceSettings& settings, QWidget* parent = nullptr);

    // The document, null once it is gone.
    SetDocument* document() const { return alive_ ? document_ : nullptr; }
    const Uuid& entry() const { return entry_; }

private:
    void refresh();

    Texts texts_;
    SetDocument* document_;
    QPointer<QObject> alive_;  // the document, to notice its end
    Uuid entry_;
    DeviceSettings& settings_;
};

// "Preview Track": plays the entry's track alone on the monitor.
class TrackPreviewButton final : public PreviewButton {
    Q_OBJECT
public:
    TrackPreviewButton(SetDocument& document, const Uuid& entry, Preview preview, DeviceSettings& settings,
                       QWidget* parent = nullptr);
};

// "Preview Transition": plays the transition into the entry on the monitor.
class MonitorButton final : public PreviewButton {
    Q_OBJECT
public:
    MonitorButton(SetDocument& document, const Uuid& entry, Preview preview, DeviceSettings& settings,
                  QWidget* parent = nullptr);
};
