/*
 * Keeps one foot notice in step with the import reports of the watched sets: a change signal leads
 * to follow, which puts the report up or takes it down, and shown_ records whose report that is,
 * so that another set losing its report leaves it alone.
 */
#include "app/shell/ImportNotice.h"

#include "app/document/SetDocument.h"
#include "app/shell/FootNotice.h"

#include <utility>

ImportNotice::ImportNotice(QWidget* window)
    : QObject(window), notice_(new FootNotice(QStringLiteral("importNotice"), window)) {
    connect(notice_, &FootNotice::closed, this, [this] {
        // shown_ is emptied first, so a change signal from clearing the report finds nothing of
        // this set up and follow leaves the notice alone.
        if (const QPointer<SetDocument> document = std::exchange(shown_, nullptr)) document->setImportReport(std::nullopt);
    });
}

void ImportNotice::setDocuments(SetDocument* loaded, SetDocument* browsed) {
    for (const auto& connection : std::exchange(connections_, {})) disconnect(connection);
    for (SetDocument* document : {loaded, browsed == loaded ? nullptr : browsed}) {
        if (document != nullptr)
            connections_.push_back(connect(document, &SetDocument::importReportChanged, this, [this, document] { follow(document); }));
    }
    // A report of a set that left the window goes with it.
    if (shown_ && shown_ != loaded && shown_ != browsed) {
        shown_ = nullptr;
        notice_->takeDown();
    }
}

void ImportNotice::say(const QString& title, const QString& message) {
    shown_ = nullptr;
    notice_->say(title, message);
}

void ImportNotice::follow(SetDocument* document) {
    if (const std::optional<ImportReport>& report = document->importReport()) {
        shown_ = document;
        notice_->say(report->title(), report->message());
    } else if (shown_ == document) {
        shown_ = nullptr;
        notice_->takeDown();
    }
}
