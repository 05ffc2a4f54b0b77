#pragma once

#include "app/settings/UpdateFeed.h"
#include "app/settings/UpdateFetch.h"
#include "app/settings/UpdateProgress.h"
#include "app/settings/Updater.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <thread>
#include <variant>

class UserDefaults;

// What one update check found.
struct UpdateCheckOutcome {
    struct Newer {
        UpdateFeed::Item item;  // the newest release of the feed
    };
    struct UpToDate {};
    struct Failed {
        QString reason;  // a sentence for the user
    };
    std::variant<Newer, UpToDate, Failed> value;
};
Q_DECLARE_METATYPE(UpdateCheckOutcome)

// The updater's controller: checks the installation's update feed and tells the user what it
// found. It never downloads or installs a release: the dialog opens the release's download
// page in the browser, and the package manager or the user installs it.
//
// A check the user asks for shows that it runs (`UpdateProgress`, which can cancel it) and
// always ends in a dialog (a newer version, "Ravelmint is up to date.", or why the check
// failed); asked for again while a check runs, it shows that window again, and while the
// dialog of an outcome is open, it raises that dialog instead of checking again. One
// outcome's dialog is open at a time: a later outcome takes the place of an earlier one. A
// check ends within the fetch's total time limit (`UpdateFetch::Options::totalSeconds`),
// however slowly the server sends. While the automatic switch is on, a check runs once a
// day (counted from the last check that ended, also across launches; a cancelled check does
// not count, and the next scheduled one then waits at least an hour), each one asking the
// updater first (`Updater::mayPerform`, which holds it back while the set plays; it is then
// tried again an hour later), and shows a dialog only for a newer version. The network part and
// the reading of the feed run on a worker thread; everything else on the main thread.
class UpdateChecker final : public QObject, public UpdaterController {
    Q_OBJECT
public:
    struct Setup {
        std::string feedUrl;
        std::string currentVersion;
        UserDefaults* defaults = nullptr;  // the switch and the time of the last check
        UpdateFetch::Options fetch;
        double intervalSeconds = 24 * 60 * 60;
        double refusedRetrySeconds = 60 * 60;  // after a refused or a cancelled check
        // Seconds since the epoch; the system clock unless a test sets it.
        std::function<double()> now;
        // Shows an outcome and returns the window that shows it (null for none); unset: the
        // update dialog (`UpdateDialog`).
        std::function<QWidget*(const UpdateCheckOutcome&)> present;

        // The application's: the version of this build and its user defaults.
        static Setup standard(std::string feedUrl);
    };

    // The user-defaults keys of the switch (off until the user turns it on) and of the last
    // check's time.
    static constexpr const char* automaticKey = "automaticallyChecksForUpdates";
    static constexpr const char* lastCheckKey = "lastUpdateCheck";

    UpdateChecker(Updater& updater, Setup setup);
    // Stops a running check and waits for its thread.
    ~UpdateChecker() override;

    void checkForUpdates() override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;

    // What the daily timer runs: a scheduled check, unless the updater refuses it.
    void runScheduledCheck();
    bool isChecking() const { return worker_.joinable(); }
    // Stops the running check; it ends without showing an outcome.
    void cancel();
    // The window of a running check the user asked for; null when none is shown.
    UpdateProgress* progress() const { return progress_; }
    // The window of the outcome last shown, while it is open; else null.
    QWidget* outcomeWindow() const { return outcome_ && outcome_->isVisible() ? outcome_.data() : nullptr; }
    // When the next scheduled check is due, in seconds from now; negative when none is.
    double secondsToNextCheck() const;

signals:
    // A check has ended (after its outcome was shown, when it is shown).
    void checkFinished(const UpdateCheckOutcome& outcome);

private:
    void begin(bool userInitiated);
    void finish(UpdateCheckOutcome outcome, bool cancelled);
    void showProgress();
    void closeProgress();
    void schedule(double seconds);
    // Schedules the next check a day after the last one, and not sooner than `atLeastSeconds`.
    void scheduleNext(double atLeastSeconds = 0);
    // What a fetched feed says to a build of `currentVersion`. Any thread.
    static UpdateCheckOutcome outcomeOf(std::string_view body, const std::string& currentVersion);

    Updater& updater_;
    Setup setup_;
    QTimer timer_;
    std::jthread worker_;
    bool userWaiting_ = false;
    QPointer<UpdateProgress> progress_;
    QPointer<QWidget> outcome_;  // the window of the outcome last shown
};
