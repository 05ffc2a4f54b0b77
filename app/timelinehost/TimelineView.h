#pragma once

#include "app/timeline/TimelineCanvas.h"
#include "app/timeline/TimelineClip.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class SetDocument;
class TimelineFocus;

// The timeline pane of the main window: owns the timeline canvas and keeps it in step with
// the loaded set. On every `update` it hands the canvas the clips, the selection, the follow
// setting, a restored position and a fit request, and installs the canvas's callbacks so that
// each gesture becomes a call on the set document or a change of the window's timeline focus.
// It keeps no state of its own beyond what it was last handed: zoom, scroll and gestures
// live in the canvas, which is made once and never replaced. Main thread only.
class TimelineView : public QWidget {
public:
    // What the window hands over on each update.
    struct Inputs {
        SetDocument* document = nullptr;  // the loaded set; none: an empty timeline that edits nothing
        // The loaded set's clips, in entry order, shared with the decks; none: no clips.
        std::shared_ptr<const std::vector<TimelineClip>> clips;
        int fitRequest = 0;               // every new value fits the whole set once
        bool followsPlayhead = true;      // the window's stored setting
        // Writes the setting back when the canvas changes its own following.
        std::function<void(bool)> setFollowsPlayhead = [](bool) {};
    };

    // Makes the canvas and hands it and `focus` to the MIDI mappings (both held weakly).
    explicit TimelineView(TimelineFocus& focus, QWidget* parent = nullptr);
    ~TimelineView() override;

    TimelineCanvas* canvas() const { return canvas_; }
    TimelineFocus& focus() const { return focus_; }
    SetDocument* document() const { return document_; }

    // One update pass: callbacks, follow setting, restored position, clips, selection, fit, in
    // that order. The document's later selection changes reach the canvas by themselves.
    void update(Inputs inputs);
    using QWidget::update;  // the repaint requests

    // Whether a monitor output is chosen (the menu's "Preview Track" needs one); unset, the
    // application's device settings answer.
    std::function<bool()> hasMonitorOutput;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void installDocumentCallbacks();
    void installFocusCallbacks();

    TimelineFocus& focus_;
    TimelineCanvas* canvas_;
    QPointer<SetDocument> document_;
    QMetaObject::Connection selectionConnection_;
};
