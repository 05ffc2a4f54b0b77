/*
 * Keeps the one process-wide recorder, a silent one at first, so `current` has an object to return
 * before any install.
 */
#include "app/document/UsageRecorder.h"

namespace {

class Silent final : public UsageRecorder {
public:
    void use(std::string_view) override {}
    void analyzed(const std::exception_ptr&) override {}
    void reach(std::string_view) override {}
};

std::shared_ptr<UsageRecorder>& installedRecorder() {
    // Allocated once and not deleted, so code running at exit still finds it.
    static auto* recorder = new std::shared_ptr<UsageRecorder>(std::make_shared<Silent>());
    return *recorder;
}

}  // namespace

UsageRecorder& UsageRecorder::current() { return *installedRecorder(); }

void UsageRecorder::install(std::shared_ptr<UsageRecorder> recorder) {
    installedRecorder() = recorder ? std::move(recorder) : std::make_shared<Silent>();
}
