#include "config/AppConfig.h"

namespace {
// Built by a function-local static: C++ guarantees one initialisation even when several
// threads reach it first at the same moment.
const AppConfig& builtConfig() {
    static const AppConfig config{};
    return config;
}
}  // namespace

AppConfig AppConfig::current() { return builtConfig(); }
