#pragma once

#include "ScriptedEngine.h"
#include "app/document/EngineLink.h"
#include "app/support/AppTestSupport.h"
#include "fixtures/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// A private home (so private socket paths) and links made on them. The stub engine program
// writes its argument vector to `record()`.
struct LinkFixture : ::testing::Test {
    Fixtures::TempHome home;
    const std::string stub = RAVELMINT_ENGINE_STUB_PATH;

    LinkFixture() { ::setenv("RAVELMINT_STUB_RECORD", record().c_str(), 1); }
    ~LinkFixture() override {
        ::unsetenv("RAVELMINT_STUB_RECORD");
        ::unsetenv("RAVELMINT_STUB_WATCH");
    }

    std::filesystem::path record() const { return home.path() / "stub-argv.txt"; }

    // A start gives up on a launched program that runs and does not answer after 5 s here,
    // not the application's 30 s: these cases are about what the link does then.
    std::shared_ptr<EngineLink> makeLink(const std::string& executable) const {
        EngineLink::Setup setup = EngineLink::Setup::standard();
        setup.executable = executable;
        setup.config.launchTimeout = 5;
        return EngineLink::make(setup);
    }

    // The lines the stub wrote once it has written them (within `seconds`), else none.
    std::vector<std::string> recorded(double seconds = 5) const {
        if (!Fixtures::waitFor([&] { return std::filesystem::exists(record()); }, seconds)) return {};
        std::ifstream in(record());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};
