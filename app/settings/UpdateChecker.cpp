/*
 * Checks a feed for a newer release, on request or by timer, with one worker thread at a time. The
 * worker fetches and reads the feed on copies of the setup, then queues the result to the
 * checker's own thread, where it is finished: the thread is joined, the time stored, the next
 * check planned and the outcome shown if it matters. Whether a user is waiting is a flag rather
 * than a property of the check, so a request can take over a scheduled check already under way.
 * Cancelling only asks the worker to stop; the check ends when its result arrives.
 */
#include "app/settings/UpdateChecker.h"

#include "app/document/Identity.h"
#include "app/document/UserDefaults.h"
#include "app/settings/UpdateDialog.h"
#include "app/settings/UpdateProgress.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

QString text(const char* source) { return QCoreApplication::translate("UpdateChecker", source); }

// Brings `window` to the front, also when the user has minimized it.
void bringBack(QWidget& window) {
    // Clears the minimized bit alone, so a window that was also maximized comes back maximized.
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

// `options` must be the ones the fetch ran with, since the time limits named in the texts are
// taken from them.
QString reasonOf(const UpdateFetch::Failure& failure, const UpdateFetch::Options& options) {
    using Case = UpdateFetch::Failure::Case;
    switch (failure.failureCase) {
    case Case::notSecure:
        return text("The update feed is not an https address.");
    case Case::tooSlow:
        return text("The update server did not send the feed within %1 seconds.").arg(options.totalSeconds);
    case Case::noAnswer:
        return text("The update server did not answer within %1 seconds.").arg(options.timeoutSeconds);
    case Case::stalled:
        return text("The update server stopped sending the feed: nothing came for %1 seconds.").arg(options.timeoutSeconds);
    case Case::cancelled:
        return text("The update check was cancelled.");
    case Case::status:
        return text("The update server answered with status %1.").arg(failure.httpStatus);
    case Case::tooLarge:
        return text("The update feed is larger than an update feed can be.");
    case Case::transport:
        // Falls through to the general text below the switch, which carries the failure's own
        // detail.
        break;
    }
    return text("The update server could not be reached: %1.").arg(QString::fromStdString(failure.detail));
}

}  // namespace

UpdateChecker::Setup UpdateChecker::Setup::standard(std::string feedUrl) {
    Setup setup;
    setup.feedUrl = std::move(feedUrl);
    setup.currentVersion = Identity::version();
    setup.defaults = &UserDefaults::standard();
    return setup;
}

UpdateChecker::UpdateChecker(Updater& updater, Setup setup) : updater_(updater), setup_(std::move(setup)) {
    // Wall-clock seconds since the epoch, because the time of the last check is stored and
    // compared again in a later run.
    if (!setup_.now)
        setup_.now = [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); };
    if (!setup_.present) setup_.present = [](const UpdateCheckOutcome& outcome) -> QWidget* { return UpdateDialog::show(outcome); };
    // Fires once; whoever handles the check plans the next one.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &UpdateChecker::runScheduledCheck);
    scheduleNext();
}

UpdateChecker::~UpdateChecker() {
    // The stop ends the transfer at once; the outcome it posts dies with this object.
    if (worker_.joinable()) {
        // The stop must come before the join, or the join would wait for the whole transfer.
        worker_.request_stop();
        worker_.join();
    }
    if (progress_) delete progress_.data();
}

void UpdateChecker::checkForUpdates() {
    if (QWidget* shown = outcomeWindow()) {
        bringBack(*shown);
        return;
    }
    updater_.mayPerform(Updater::CheckKind::userInitiated);  // never refused
    // Set even when a check is running: a scheduled one then shows its result, and a cancelled one
    // that has not ended yet is started anew by finish.
    userWaiting_ = true;
    showProgress();
    if (!isChecking()) begin(true);
}

void UpdateChecker::cancel() {
    userWaiting_ = false;
    closeProgress();
    // If the worker completes before it notices the stop, finish treats the result as that of an
    // unattended check and shows it only for a newer release.
    if (isChecking()) worker_.request_stop();
}

bool UpdateChecker::automaticallyChecksForUpdates() const {
    // Without a store, or with nothing stored, automatic checks are off.
    return setup_.defaults && setup_.defaults->boolean(automaticKey).value_or(false);
}

void UpdateChecker::setAutomaticallyChecksForUpdates(bool on) {
    if (setup_.defaults) setup_.defaults->set(automaticKey, on);
    // Takes effect at once: off stops the timer, on starts it, with no wait when a check is
    // overdue.
    scheduleNext();
}

void UpdateChecker::runScheduledCheck() {
    if (!automaticallyChecksForUpdates() || isChecking()) return;
    try {
        // A refusal is thrown, not returned; the check is then tried again after the retry
        // interval.
        updater_.mayPerform(Updater::CheckKind::scheduled);
    } catch (const Updater::Refusal&) {
        schedule(setup_.refusedRetrySeconds);
        return;
    }
    begin(false);
}

double UpdateChecker::secondsToNextCheck() const { return timer_.isActive() ? timer_.remainingTime() / 1000.0 : -1; }

void UpdateChecker::begin(bool userInitiated) {
    timer_.stop();
    // A check begun by the timer must not clear the flag of a user who is already waiting.
    userWaiting_ = userInitiated || userWaiting_;
    worker_ = std::jthread([this, url = setup_.feedUrl, options = setup_.fetch, current = setup_.currentVersion](std::stop_token stop) {
        // The feed is read here as well: it may be as large as a feed can be.
        std::optional<UpdateCheckOutcome> read;
        // Either the outcome or the failure is filled in; the posted call reads the failure
        // whenever there is no outcome.
        std::optional<UpdateFetch::Failure> failure;
        try {
            read = outcomeOf(UpdateFetch::fetch(url, options, stop), current);
        } catch (const UpdateFetch::Failure& error) {
            failure = error;
        }
        // The result goes to the main thread; the checker waits for this thread before it
        // goes, so it is still there when this is posted.
        QMetaObject::invokeMethod(
            this,
            [this, read = std::move(read), failure = std::move(failure)]() mutable {
                // A cancel also becomes a Failed outcome, so it is passed on separately to keep
                // finish from showing it or storing it as a completed check.
                const bool cancelled = failure && failure->failureCase == UpdateFetch::Failure::Case::cancelled;
                finish(read ? std::move(*read) : UpdateCheckOutcome{UpdateCheckOutcome::Failed{reasonOf(*failure, setup_.fetch)}}, cancelled);
            },
            Qt::QueuedConnection);
    });
}

UpdateCheckOutcome UpdateChecker::outcomeOf(std::string_view body, const std::string& currentVersion) {
    const std::optional<std::vector<UpdateFeed::Item>> items = UpdateFeed::parse(body);
    if (!items) return {UpdateCheckOutcome::Failed{text("The update feed is not a valid feed.")}};
    std::optional<UpdateFeed::Item> newest = UpdateFeed::newest(*items);
    if (!newest) return {UpdateCheckOutcome::Failed{text("The update feed names no release.")}};
    // Only a strictly higher version counts: a feed whose newest release equals the running
    // version, or is older, gives UpToDate.
    if (UpdateFeed::compareVersions(newest->version, currentVersion) > 0) return {UpdateCheckOutcome::Newer{std::move(*newest)}};
    return {UpdateCheckOutcome::UpToDate{}};
}

void UpdateChecker::finish(UpdateCheckOutcome outcome, bool cancelled) {
    // The worker's last act was to post this call, so the join is short. It comes first because a
    // new check or the next timer can only be set up once this one is over.
    if (worker_.joinable()) worker_.join();
    // Asked for again after a cancel, before the cancelled check had ended: check anew.
    if (cancelled && userWaiting_) return begin(true);
    closeProgress();
    // A scheduled check speaks up only for a newer release; its failures and "up to date" stay
    // silent. The flag is read before it is reset below.
    const bool shown = !cancelled && (userWaiting_ || std::holds_alternative<UpdateCheckOutcome::Newer>(outcome.value));
    userWaiting_ = false;
    // A cancelled check found nothing, so the day goes on from the last check that ended; the
    // next scheduled one still waits the retry interval rather than going out again at once.
    if (!cancelled && setup_.defaults) setup_.defaults->set(lastCheckKey, setup_.now());
    scheduleNext(cancelled ? setup_.refusedRetrySeconds : 0);
    if (shown) {
        if (outcome_) outcome_->close();
        outcome_ = setup_.present(outcome);
    }
    // Sent last, when the next check is planned and the outcome window is up; cancelled checks are
    // reported too, unless they were restarted above.
    emit checkFinished(outcome);
}

void UpdateChecker::showProgress() {
    if (!progress_) {
        progress_ = new UpdateProgress;
        progress_->setAttribute(Qt::WA_DeleteOnClose);
        // The user closing the dialog rejects it, which cancels the check.
        connect(progress_, &QDialog::rejected, this, &UpdateChecker::cancel);
    }
    bringBack(*progress_);
}

void UpdateChecker::closeProgress() {
    if (!progress_) return;
    UpdateProgress* window = progress_;
    // Forgotten and disconnected before it closes, since closing emits `rejected`: that would call
    // cancel, which clears userWaiting_ before finish has decided whether to show the outcome.
    progress_ = nullptr;
    window->disconnect(this);
    window->close();
}

void UpdateChecker::schedule(double seconds) {
    // A longer wait is cut to the check interval. The timer counts in int milliseconds, so the
    // interval must stay below about 24.8 days. Rounding up keeps it from firing early: 0.0004 s
    // becomes 1 ms.
    const double milliseconds = std::clamp(seconds, 0.0, setup_.intervalSeconds) * 1000;
    timer_.start(static_cast<int>(std::ceil(milliseconds)));
}

void UpdateChecker::scheduleNext(double atLeastSeconds) {
    if (!automaticallyChecksForUpdates()) {
        timer_.stop();
        return;
    }
    if (isChecking()) return;  // the running check schedules the next when it ends
    const std::optional<double> last = setup_.defaults ? setup_.defaults->number(lastCheckKey) : std::nullopt;
    // A last check in the future (a clock set back) counts as now.
    const double due = last ? std::min(*last, setup_.now()) + setup_.intervalSeconds - setup_.now() : 0;
    // An overdue check gives a negative value, which the minimum lifts to 0, or to the retry
    // interval after a cancel.
    schedule(std::max(due, atLeastSeconds));
}
