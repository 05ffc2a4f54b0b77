/*
 * Derives a window title from a set's file name and keeps a window's title current. `bind` sets it
 * once at the start and again on each `loadedChanged`, and in between follows `fileURLChanged` of
 * the loaded document.
 */
#include "app/shell/WindowTitle.h"

#include "app/document/SetDocument.h"
#include "app/shell/SetLibraryInterface.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>

namespace WindowTitle {

// `stem` drops the last extension only: "Warmup.v2.rvm" gives "Warmup.v2".
QString of(const FileUrl& set) { return QString::fromStdString(std::filesystem::path(set.path()).stem().string()); }

QString of(const SetDocument* loaded) {
    return loaded ? of(loaded->fileURL()) : QStringLiteral("Ravelmint");
}

void bind(QWidget& window, SetLibraryInterface& library) {
    // The connection to the loaded document's renames, replaced with the document.
    auto renames = std::make_shared<QMetaObject::Connection>();
    QPointer<QWidget> target = &window;
    const auto follow = [target, &library, renames] {
        // Dropped first, or a document that is no longer loaded could still set the title when
        // renamed. On the first run the connection is empty and this does nothing.
        QObject::disconnect(*renames);
        if (!target) return;
        SetDocument* loaded = library.loaded();
        target->setWindowTitle(of(loaded));
        if (loaded)
            *renames = QObject::connect(loaded, &SetDocument::fileURLChanged, target,
                                        [target, loaded] { target->setWindowTitle(of(loaded)); });
    };
    QObject::connect(&library, &SetLibraryInterface::loadedChanged, &window, follow);
    follow();
}

}  // namespace WindowTitle
