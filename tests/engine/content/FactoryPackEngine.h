#pragma once
// The product's least form over a pack installed as "data.dvkz" in a data folder of the test's
// own, with the main timer on an injected clock. The factory content tests open it on the
// built pack (or a damaged copy of it).
#include <chrono>
#include <string>
#include <utility>

#include "engine/script/EngineVst.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/PluginDescription.h"
#include "tests/support/FakeVstHost.h"

namespace zorv::test {

class FactoryPackEngine : public Dvk::EngineVst {
public:
    using Clock = std::chrono::steady_clock;

    // `folder` ends in "/".
    FactoryPackEngine(std::string folder, Halvern::PluginDescription* description,
                      Halvern::ParametersDescription* parameters, Clock::time_point* clock)
        : Dvk::EngineVst(FakeVstHost::callback(), description, parameters, [clock] { return *clock; }),
          folder(std::move(folder)) {}

    std::string getDataFolder() override { return folder; }
    std::string getDataFilePath() override { return folder + "data.dvkz"; }

private:
    std::string folder;
};

} // namespace zorv::test
