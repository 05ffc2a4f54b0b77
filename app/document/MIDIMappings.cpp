/*
 * Holds the process-wide MIDI mappings and sends their forwarding routes to the engine over the
 * link. sendForwarding() uses the connection the link gives it and reports how far it got;
 * sendForwardingStarting() first has the link connect, then goes through the same call.
 */
#include "app/document/MIDIMappings.h"

#include "config/AppConfig.h"

#include <cstdio>

namespace {

// Held for the whole run: never destroyed at exit, when the engine link may be gone.
std::shared_ptr<MIDIMappings>& installedMappings() {
    static auto* mappings = new std::shared_ptr<MIDIMappings>();
    return *mappings;
}

}  // namespace

MIDIMappings& MIDIMappings::shared() {
    std::shared_ptr<MIDIMappings>& installed = installedMappings();
    // Made on first use only, so installing other mappings before that keeps the default from
    // being built. The reference returned owns nothing: install() releases the previous object.
    if (!installed) installed = std::make_shared<MIDIMappings>(EngineLink::shared());
    return *installed;
}

void MIDIMappings::install(std::shared_ptr<MIDIMappings> mappings) { installedMappings() = std::move(mappings); }

MIDIMappings::MIDIMappings(std::shared_ptr<EngineLink> link) : link_(std::move(link)) {}

MIDIMappings::~MIDIMappings() = default;

double MIDIMappings::forwardingTolerance() const { return AppConfig::current().sync.forwardTolerance; }

MIDIMappings::Sending MIDIMappings::sendForwarding() {
    Sending sending;
    EngineReply reply;
    try {
        const auto client = link_ ? link_->connected() : nullptr;
        // No link or no connection is an ordinary outcome: not reached, and no failure text.
        if (!client) return sending;
        // Set before the request, so that the catch below can tell a failed request from a failed
        // connection, whose text is not passed on.
        sending.reached = true;
        reply = client->request(EngineRequest{EngineRequest::Forward{routes(), forwardingTolerance()}},
                                link_->config().replyTimeout);
    } catch (const std::exception& failure) {
        // Once an engine was reached its failure counts too: the routes do not forward.
        if (sending.reached) sending.failure = failure.what();
        sending.reached = false;
        return sending;
    }
    // A refusal is still an answer: it is only logged, and the engine counts as reached.
    if (const auto* failed = std::get_if<EngineReply::Outcome::Failed>(&reply.outcome.value))
        std::fprintf(stderr, "Ravelmint: the engine refused the MIDI forwarding routes: %s\n", failed->failure.what());
    return sending;
}

void MIDIMappings::sendForwardingStarting(std::function<bool()> alive, std::function<void(const Sending&)> done) {
    if (!link_) {
        // Without a link, done runs at once, before this call returns.
        done(Sending{});
        return;
    }
    link_->connectedStarting([this, alive = std::move(alive), done = std::move(done)](std::shared_ptr<EngineClient> client,
                                                                                         std::optional<std::string> failure) {
        // Asked before anything else, because the callback holds a bare this that may be gone by
        // the time the link answers.
        if (!alive()) return;
        // Started (or already there): the routes go over the connection now held.
        done(client ? sendForwarding() : Sending{false, std::move(failure)});
    });
}
