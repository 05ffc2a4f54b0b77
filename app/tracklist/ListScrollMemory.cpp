/*
 * Keeps one map of scroll offsets for the whole process, which `install` reads once to restore a
 * table and its scroll connection then writes to.
 */
#include "app/tracklist/ListScrollMemory.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>

ListScrollMemory::ListScrollMemory(QAbstractScrollArea& area, FileUrl key)
    : QObject(&area), area_(&area), key_(std::move(key)) {}

std::map<FileUrl, int>& ListScrollMemory::offsets() {
    static std::map<FileUrl, int> remembered;
    return remembered;
}

std::optional<int> ListScrollMemory::offset(const FileUrl& key) {
    const auto found = offsets().find(key);
    if (found == offsets().end()) return std::nullopt;
    return found->second;
}

void ListScrollMemory::forgetAll() { offsets().clear(); }

void ListScrollMemory::install() {
    if (installed_ || !area_) return;
    installed_ = true;
    QScrollBar* bar = area_->verticalScrollBar();
    // The connection is made after this, so a clamped restore leaves the memory alone: 900
    // remembered with a maximum of 600 scrolls to 600 and keeps 900.
    if (const std::optional<int> remembered = offset(key_)) bar->setValue(std::clamp(*remembered, 0, bar->maximum()));
    connect(bar, &QScrollBar::valueChanged, this, [key = key_](int value) { offsets()[key] = value; });
}
