#pragma once

#include "config/FileUrl.h"

#include <functional>
#include <vector>

class QMimeData;
class QObject;

// What a drop onto the main window imports: local files and folders (`text/uri-list`) and a
// collection dragged out of Mixed In Key, whose tracks come from its library database.
// Main thread.
namespace FileDrop {

// Whether `data` carries local file URLs or a collection drag.
bool accepts(const QMimeData& data);

// Hands `completion` the dropped files in drop order, on the main thread and only while
// `context` lives: file URLs at once, a collection's tracks after its library has been read
// on the background pool (nothing when there is no library).
void loadURLs(const QMimeData& data, QObject* context, std::function<void(std::vector<FileUrl>)> completion);

}  // namespace FileDrop
