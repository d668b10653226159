#include "engine/instrument/EngineModules.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/instrument/CreatorsTable.h"
#include "engine/model/PluginFactory.h"
#include "engine/modules/sampledata/SampleLoaderThread.h"
#include "engine/project/DvkProject.h"

namespace Dvk {

namespace {

// What projects reach of the module side: the process-wide registry's panel-version check and
// the shared sample loader, started with the queue size the project's settings name.
class RegistryModuleServices final : public ProjectModuleServices {
public:
    bool areModulesAvailable(const picojson::object& required) const override {
        return PluginFactory::get()->areModulesAvailable(required);
    }
    void startSharedSampleLoader(int64_t queueSize) override {
        const int64_t size =
            std::clamp<int64_t>(queueSize, SampleLoaderThread::kMinimumQueueSize, std::numeric_limits<uint32_t>::max());
        SampleLoaderThread::startShared(static_cast<uint32_t>(size));
    }
};

} // namespace

void installEngineModules() {
    static RegistryModuleServices moduleServices;
    installModuleCreatorTable(ModuleCreators::table());
    installProjectModuleServices(moduleServices);
}

} // namespace Dvk
