#pragma once

#include "set/SwapBand.h"

#include <QObject>
#include <QPointer>

#include <vector>

class SetDocument;
class UserDefaults;

// The user's band-swap preferences: which bands a transition swaps between the outgoing and
// the incoming track. The lows always swap; the mids ("swapsMids") and highs ("swapsHighs")
// only when turned on, both stored in the user defaults. Every open set plans with them, so
// every assignment re-plans the started documents and sends their new layouts to their
// players at once (never starting the engine). Main thread.
class MixSettings : public QObject {
    Q_OBJECT
public:
    // The application's preferences on the standard user defaults, made on first use.
    static MixSettings& shared();
    // Preferences on `defaults`, whose registration domain gets both keys as false.
    explicit MixSettings(UserDefaults& defaults);

    bool swapsMids() const { return swapsMids_; }
    bool swapsHighs() const { return swapsHighs_; }
    // Store the value (also an unchanged one), write it to the defaults and re-plan every
    // followed document; the change signal only for a new value.
    void setSwapsMids(bool on);
    void setSwapsHighs(bool on);

    // low, plus mid and high as turned on.
    SwapBands swapBands() const;

    // Documents add themselves when they start; a freed document drops out by itself.
    void follow(SetDocument* document);

signals:
    void swapsMidsChanged(bool on);
    void swapsHighsChanged(bool on);

private:
    void relayout();

    UserDefaults& defaults_;
    bool swapsMids_ = false;
    bool swapsHighs_ = false;
    std::vector<QPointer<SetDocument>> documents_;
};
