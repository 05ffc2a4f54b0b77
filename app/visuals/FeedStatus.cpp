/*
 * Supplies a live text view with one line about the feed, which its content callback composes anew
 * at each call. An unsupported version comes first, then the bar and title while connected and
 * playing; everything else reads as nothing playing.
 */
#include "app/visuals/FeedStatus.h"

#include "app/widgets/Theme.h"

#include <QCoreApplication>

#include <limits>
#include <variant>

namespace {

QString translated(const char* text) { return QCoreApplication::translate("FeedStatus", text); }

}  // namespace

FeedStatus::FeedStatus(VisualsController& controller, QWidget* parent) : LiveTextView(parent), controller_(&controller) {
    setObjectName(QStringLiteral("feedStatus"));
    content = [this] {
        if (!controller_) return Content{QString(), Theme::secondaryText};
        return Content{text(controller_->feed().status(), controller_->nowPlaying()), Theme::secondaryText};
    };
}

QString FeedStatus::text(const FeedLink::Status& status, const std::optional<VisualsController::NowPlaying>& playing) {
    if (const auto* other = std::get_if<FeedLink::Status::UnsupportedVersion>(&status.value))
        return translated("The engine speaks feed version %1; restart Ravelmint to follow it.").arg(qlonglong(other->version));
    if (std::holds_alternative<FeedLink::Status::Connected>(status.value) && playing) {
        // Bars count from 0 inside and from 1 on screen, so bar 0 shows as 1. The largest value is
        // shown unchanged, since adding one would overflow.
        const std::int64_t bar = playing->bar < std::numeric_limits<std::int64_t>::max() ? playing->bar + 1 : playing->bar;
        const QString title = playing->track ? QString::fromStdString(playing->track->title) : QStringLiteral("—");
        return translated("Bar %1 · %2").arg(QString::number(bar), title);
    }
    return translated("Nothing playing.");
}
