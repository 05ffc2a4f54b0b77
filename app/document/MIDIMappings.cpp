#include "app/document/MIDIMappings.h"

#include "config/AppConfig.h"

MIDIMappings& MIDIMappings::shared() {
    static auto* mappings = new MIDIMappings(EngineLink::shared());
    return *mappings;
}

MIDIMappings::MIDIMappings(std::shared_ptr<EngineLink> link) : link_(std::move(link)) {}

void MIDIMappings::applyForwarding() {
    try {
        const auto client = link_->connected();
        if (!client) return;
        client->request(EngineRequest{EngineRequest::Forward{routes(), AppConfig::current().sync.forwardTolerance}},
                        link_->config().replyTimeout);
    } catch (const std::exception&) {
    }
}
