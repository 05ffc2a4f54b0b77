/*
 * Decides from the deployment whether updating is offered and hands requests on to a controller.
 * The constructor fixes availability, and start() then builds the controller through the setup's
 * factory; before that, the forwarding calls do nothing and the switch reads false. The controller
 * is given this updater, so it can ask mayPerform() and read feedUrl().
 */
#include "app/settings/Updater.h"

#include "app/document/EngineLink.h"
#include "app/settings/UpdateChecker.h"

Updater::Refusal::Refusal() : std::runtime_error("The set is playing; the update check waits.") {}

Updater::Setup Updater::Setup::standard() {
    Setup setup;
    setup.deployment = Deployment::installed();
    try {
        setup.link = EngineLink::shared();
    } catch (const std::exception&) {
        // Without a usable runtime folder there is no engine that could be playing.
    }
    setup.makeController = [](Updater& updater) -> std::unique_ptr<UpdaterController> {
        return std::make_unique<UpdateChecker>(updater, UpdateChecker::Setup::standard(updater.feedUrl()));
    };
    return setup;
}

Updater& Updater::shared() {
    // Never deleted, so its destructor does not run during static teardown at exit.
    static Updater* updater = new Updater(Setup::standard());
    return *updater;
}

// Reads setup_, not the moved-from parameter; this works because setup_ is declared before
// available_.
Updater::Updater(Setup setup) : setup_(std::move(setup)), available_(isAvailable(setup_.deployment)) {}

Updater::~Updater() = default;

bool Updater::isAvailable() {
    static const bool available = isAvailable(Deployment::installed());
    return available;
}

bool Updater::isAvailable(const Deployment& deployment) { return deployment.string(feedKey).has_value(); }

std::string Updater::feedUrl() const { return setup_.deployment.string(feedKey).value_or(std::string()); }

void Updater::start() {
    if (!available_ || controller_ || !setup_.makeController) return;
    controller_ = setup_.makeController(*this);
}

void Updater::mayPerform(CheckKind kind) const {
    // An informationOnly check passes here too, like one the user asked for.
    if (kind != CheckKind::scheduled) return;
    if (mainPlayerPlays(setup_.link.get())) throw Refusal();
}

void Updater::checkForUpdates() {
    if (controller_) controller_->checkForUpdates();
}

bool Updater::automaticallyChecksForUpdates() const {
    return controller_ && controller_->automaticallyChecksForUpdates();
}

void Updater::setAutomaticallyChecksForUpdates(bool on) {
    if (controller_) controller_->setAutomaticallyChecksForUpdates(on);
}
