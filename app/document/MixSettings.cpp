/*
 * Keeps two switches in memory, loaded once from the defaults, and pushes each assignment outward:
 * member, defaults, followed documents, then the signal. A document planning its layout reads the
 * bands back through `swapBands`, so the member must hold the new value before `relayout` runs.
 */
#include "app/document/MixSettings.h"

#include "app/document/SetDocument.h"
#include "app/document/UserDefaults.h"

#include <algorithm>

namespace {
const QString swapsMidsKey = QStringLiteral("swapsMids");
const QString swapsHighsKey = QStringLiteral("swapsHighs");
}  // namespace

MixSettings& MixSettings::shared() {
    static auto* settings = new MixSettings(UserDefaults::standard());
    return *settings;
}

MixSettings::MixSettings(UserDefaults& defaults) : defaults_(defaults) {
    defaults_.registerDefaults({{swapsMidsKey, false}, {swapsHighsKey, false}});
    swapsMids_ = defaults_.boolean(swapsMidsKey).value_or(false);
    swapsHighs_ = defaults_.boolean(swapsHighsKey).value_or(false);
}

void MixSettings::setSwapsMids(bool on) {
    const bool changed = on != swapsMids_;
    swapsMids_ = on;
    defaults_.set(swapsMidsKey, on);
    relayout();
    if (changed) emit swapsMidsChanged(on);
}

void MixSettings::setSwapsHighs(bool on) {
    const bool changed = on != swapsHighs_;
    swapsHighs_ = on;
    defaults_.set(swapsHighsKey, on);
    relayout();
    if (changed) emit swapsHighsChanged(on);
}

// The switches are independent: mids off and highs on gives low and high.
SwapBands MixSettings::swapBands() const {
    SwapBands bands{SwapBand::low};
    if (swapsMids_) bands.insert(SwapBand::mid);
    if (swapsHighs_) bands.insert(SwapBand::high);
    return bands;
}

void MixSettings::follow(SetDocument* document) {
    // A destroyed document leaves a null pointer behind, swept out here; the search below keeps a
    // document that follows twice from being synced twice.
    documents_.erase(std::remove(documents_.begin(), documents_.end(), nullptr), documents_.end());
    if (std::find(documents_.begin(), documents_.end(), document) == documents_.end()) documents_.emplace_back(document);
}

void MixSettings::relayout() {
    for (const QPointer<SetDocument>& document : documents_)
        if (document) document->syncPlayer();
}
