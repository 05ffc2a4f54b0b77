#pragma once

#include "app/shell/StopConfirmation.h"

#include <QApplication>
#include <QTimer>

#include <functional>

// Answers the next stop confirmation panel as soon as it is up (the panel runs its own event
// loop, so the answer comes from a timer polling for it). A panel still up after 5 s is ended
// with no answer, so a test that never sees one fails instead of hanging.
class PanelAnswerer {
public:
    using Answer = std::function<void(StopConfirmation::Panel&)>;

    explicit PanelAnswerer(Answer answer) : answer_(std::move(answer)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            StopConfirmation::Panel* panel = visiblePanel();
            if (panel == nullptr) return;
            if (shown_ > 0 && panel == last_) {
                if (++waited_ > 500) panel->done(-1);
                return;
            }
            ++shown_;
            last_ = panel;
            waited_ = 0;
            answer_(*panel);
        });
        poll_.start(10);
    }

    // How many panels came up.
    int shown() const { return shown_; }
    const StopConfirmation::Panel* last() const { return last_; }

private:
    static StopConfirmation::Panel* visiblePanel() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<StopConfirmation::Panel*>(widget); panel && panel->isVisible()) return panel;
        return nullptr;
    }

    Answer answer_;
    QTimer poll_;
    int shown_ = 0;
    int waited_ = 0;
    const StopConfirmation::Panel* last_ = nullptr;
};
