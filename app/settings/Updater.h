#pragma once

#include "app/document/Identity.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

class EngineLink;

// What the application asks of a software-update controller: a check the user asked for,
// and the switch for automatic background checks.
class UpdaterController {
public:
    virtual ~UpdaterController() = default;
    virtual void checkForUpdates() = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
};

// The application's side of self-updating: whether updating is offered at all, the one
// controller made at launch, and the rule that holds scheduled background checks back while
// the set plays, so no update prompt interrupts a performance. Main thread.
//
// Updating is offered only when the deployment file names an update feed ("UpdateFeedURL").
// The standard controller is `UpdateChecker`, which reads the feed and tells the user about
// a newer version; it never installs one. A controller asks `mayPerform` before each check it
// performs.
class Updater : public QObject {
    Q_OBJECT
public:
    enum class CheckKind { userInitiated, scheduled, informationOnly };

    // A refused check: domain "app.ravelmint.updater", code 1.
    class Refusal : public std::runtime_error {
    public:
        Refusal();
        static constexpr const char* domain = "app.ravelmint.updater";
        static constexpr int code = 1;
    };

    struct Setup {
        Deployment deployment;
        // The engine whose main player holds checks back; null: none ever plays.
        std::shared_ptr<EngineLink> link;
        // Makes the controller over this updater; unset: none is made.
        std::function<std::unique_ptr<UpdaterController>(Updater&)> makeController;

        // The installed deployment file, the shared engine link and an `UpdateChecker` over
        // the deployment's feed.
        static Setup standard();
    };

    // The deployment key naming the update feed.
    static constexpr const char* feedKey = "UpdateFeedURL";

    static Updater& shared();
    explicit Updater(Setup setup);
    ~Updater() override;

    // Whether the installed deployment file names a feed; computed once.
    static bool isAvailable();
    static bool isAvailable(const Deployment& deployment);
    // Whether this updater's deployment names a feed.
    bool available() const { return available_; }
    // The feed's address; empty when none is named.
    std::string feedUrl() const;

    // Makes the controller when updating is available and none exists yet.
    void start();
    UpdaterController* controller() const { return controller_.get(); }

    // The controller's question before a check: returns to allow it, throws `Refusal` for a
    // scheduled check while the engine's main player plays. A check the user asked for is
    // never refused; the engine is never started or connected for the question.
    void mayPerform(CheckKind kind) const;

    // A check the user asked for; nothing without a controller.
    void checkForUpdates();
    // The automatic-check switch: false without a controller, whose absence also ignores
    // writes.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);

private:
    Setup setup_;
    bool available_ = false;
    std::unique_ptr<UpdaterController> controller_;
};
