/*
 * Passes on the notices of up to two documents to the window's notice, each one once. Switching
 * documents renews the signal connections but keeps the counts, so coming back to a document that
 * is still alive says only what was added since.
 */
#include "app/shell/SetFileAlert.h"

#include "app/document/SetDocument.h"
#include "app/shell/WindowNotice.h"

SetFileAlert::SetFileAlert(QWidget* window) : QObject(window), notice_(WindowNotice::of(window)) {}

void SetFileAlert::setDocuments(SetDocument* loaded, SetDocument* browsed) {
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    for (SetDocument* document : {loaded, browsed}) {
        if (document == nullptr || (document == browsed && browsed == loaded)) continue;
        // Counted until the document goes (its address may then become a new one's).
        if (said_.emplace(document, 0).second)
            connect(document, &QObject::destroyed, this, [this, document] { said_.erase(document); });
        connections_.push_back(connect(document, &SetDocument::noticed, this, [this, document] { update(document); }));
        update(document);
    }
}

void SetFileAlert::update(SetDocument* document) {
    const std::vector<SetDocument::Notice>& notices = document->notices();
    // The count is a reference into the map, so each notice said advances the stored number: with
    // 2 said and 3 listed, only index 2 is said.
    for (std::size_t& said = said_[document]; said < notices.size(); ++said) notice_.say(notices[said].title, notices[said].message);
}
