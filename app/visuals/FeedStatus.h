#pragma once

#include "app/live/LiveText.h"
#include "app/visuals/VisualsController.h"

#include <QPointer>

#include <optional>

// The visuals form's line about the engine's feed: the bar playing and its track while the
// feed is connected, "Nothing playing." otherwise, or the request to restart when the engine
// speaks another feed version. It is a live text without moment producer, so the shared live
// tick recomputes it while it is shown (the play position is not observed). Main thread.
class FeedStatus : public LiveTextView {
public:
    explicit FeedStatus(VisualsController& controller, QWidget* parent = nullptr);

    // The line for a feed status and what plays: with another version, "The engine speaks feed
    // version n; restart Ravelmint to follow it."; connected with a bar b (from 0), "Bar b+1 ·"
    // and the track's title, or "—" without a track; otherwise "Nothing playing.".
    static QString text(const FeedLink::Status& status, const std::optional<VisualsController::NowPlaying>& playing);

private:
    QPointer<VisualsController> controller_;
};
