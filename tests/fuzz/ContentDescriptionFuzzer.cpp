// Content descriptions as a content pack's loader reads them, without an engine: the input as
// "contentDescription.json" (plain or compressed), then as "panelVersions.json" against the
// module registry's panel versions; what the description writes back is read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/model/PluginFactory.h"
#include "engine/project/ContentDescription.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

// The module registry, as a pack's loader asks it.
class Registry : public Dvk::ModuleAvailability {
public:
    bool areModulesAvailable(const picojson::object& required) const override {
        return Dvk::PluginFactory::get()->areModulesAvailable(required);
    }
};

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    Dvk::PluginFactory::get();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    static const Registry registry;
    const std::string text = zorv::fuzz::inputText(data, size);
    Dvk::ContentDescription description(&registry);
    if (!description.setState(text))
        return 0;
    description.setState(text);  // the same text once more as the pack's panel versions
    const std::string written = description.getStateText(false);
    Dvk::ContentDescription again(&registry);
    if (!again.setState(written) || again.id != description.id || again.name != description.name ||
        again.masterKey != description.masterKey || again.isHidden != description.isHidden)
        __builtin_trap();  // what a description writes, it reads back the same
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"content-description", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
