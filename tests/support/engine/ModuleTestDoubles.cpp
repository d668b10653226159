/*
 * Backs the module doubles with shared tables and the behaviour too long for the header. A module
 * type passes from its record in testInfo through a createTest instance into testFactory, which
 * makes the modules; TestModule then builds TestVoice voices whose output and counters a test can
 * check. The tables and factories are function-local statics, set up on first use and shared by
 * the whole process, while each FakeProject and FakeInstrument has its own state.
 */
#include "tests/support/engine/ModuleTestDoubles.h"

#include <algorithm>

#include "engine/instrument/EngineModules.h"
#include "framework/core/JsonHelpers.h"

namespace zorv::test {

namespace {

// The built-in divisions table, read once a process: parsing its text anew for every fixture
// took about a fourteenth of the whole-instrument settings sweep under AddressSanitizer, where
// each case builds two instruments.
const Dvk::ProjectTempoSyncDivisionsManagers& builtInDivisions() {
    static const Dvk::ProjectTempoSyncDivisionsManagers divisions = [] {
        Dvk::ProjectTempoSyncDivisionsManagers read;
        read.setStateOrBuiltIn(std::string());
        return read;
    }();
    return divisions;
}

} // namespace

// Copies the shared table, so a test may change its own project's divisions without touching those
// of other fixtures.
FakeProject::FakeProject() : divisions(builtInDivisions()) {}

// The result points into `overrides`, so it holds until that entry is erased or the project goes;
// null means the type has no override.
const picojson::value* FakeProject::getOverrideSettings(const std::string& typeId) const {
    const auto found = overrides.find(typeId);
    return found == overrides.end() ? nullptr : &found->second;
}

// The hub takes the instance's plain pointer, null without an instance, so `instance` has to be
// built first. The registry's callback answers a taken uid "a" with "a+", which keeps clash
// results predictable.
FakeInstrument::FakeInstrument(bool withInstance)
    : instance(withInstance ? std::make_unique<FakeInstance>() : nullptr),
      events(std::make_unique<Halvern::LocalEvents>(instance.get())),
      registry([](const std::string& taken, const std::map<std::string, Halvern::InternalPlugin*>&) {
          return taken + "+";
      }) {
    // Stands in for the instrument: the registry creates the modules of its racks with the
    // product's creators table, which a real instrument installs in its constructor.
    Dvk::installEngineModules();
}

FakeInstrument::~FakeInstrument() = default;

// Drops each entry equal to `module` and keeps the order of the rest; a module that is not listed
// changes nothing.
void FakeInstrument::unregisterModule(Dvk::DvkPlugin* module) {
    registered.erase(std::remove(registered.begin(), registered.end(), module), registered.end());
}

// The records are static because each TestModule keeps a reference to its record instead of a
// copy.
const Dvk::DvkPluginInfo& testInfo(const std::string& typeId) {
    using namespace Dvk::DvkPluginFlags;
    static const Dvk::DvkPluginInfo records[] = {
        {"@Test", "Test Module", "Tests",
         kVoiceLevel | kSharedLevel | kReceivesMidi | kAcceptsFeedbackPlugin | kReloadsData | kReceivesTransportChanges,
         2, 0.1f},
        {"@TestShared", "Shared Test", "Tests", 0x1016, 0, 0.1f},
        {"@TestPlain", "Plain Test", "Tests", 0, 0, 0.1f},
        {"@TestFx", "Test Effect", "Tests", kVoiceLevel | kSharedLevel, 0, 0.05f},
    };
    for (const auto& record : records)
        if (record.typeId == typeId)
            return record;
    // An unknown type id gets the "@Test" record, so a misspelt id shows up as wrong flags and not
    // as a failure here.
    return records[0];
}

TestModule::TestModule(Dvk::InstrumentServices* instrument, const std::string& uid,
                       const Dvk::DvkPluginInfo& info, int32_t ownParameters)
    : DvkPlugin(instrument, uid), info(info), ownParameters(ownParameters) {}

// Own parameters are numbered from 0 after the shared ones: index kFirstKindParameter + 1 is "Own
// 1".
std::string TestModule::getParameterName(int32_t index) const {
    if (index >= kFirstKindParameter)
        return "Own " + std::to_string(index - kFirstKindParameter);
    return DvkPlugin::getParameterName(index);
}

float TestModule::getParameterDefault(int32_t index) const {
    if (index >= kFirstKindParameter)
        return 0.25f;
    return DvkPlugin::getParameterDefault(index);
}

std::unique_ptr<Halvern::IVoiceManager> TestModule::createVoiceManager() {
    // Only processing level 0 gets a voice per note; any other level runs on a single voice.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<TestVoice>>(this, getNumOutputs(), voices);
}

// Counts before the base class detaches, through a counter outside the module, so a test can still
// read it once the module is gone.
void TestModule::detach() {
    if (disposedCounter != nullptr)
        disposedCounter->fetch_add(1);
    DvkPlugin::detach();
}

// Adds 1 to each sample instead of overwriting it, so two voices rendering the same block leave
// 2.0 and the sum tells how many played. The call is counted even when there is no output buffer.
bool TestModule::TestVoice::render(float**, float** outputs, int32_t offset, int32_t count) noexcept {
    if (outputs != nullptr && outputs[0] != nullptr)
        for (int32_t i = 0; i < count; ++i)
            outputs[0][offset + i] += 1.0f;
    module->renders.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// The caller has to pass a value that already holds an object; members other than these two stay
// as they are.
void TestSettings::getState(picojson::value& value) {
    picojson::object& members = value.get<picojson::object>();
    members["mode"] = picojson::value(mode);
    members["name"] = picojson::value(name);
}

bool TestSettings::setState(const picojson::value& value) {
    if (!value.is<picojson::object>())
        return false;
    // Defaults come first so that a missing member does not keep its earlier value: after {"mode":
    // 3} the mode is 3 and the name is empty. A value that is no object was refused above with
    // both fields untouched.
    mode = 0;
    name.clear();
    if (const picojson::value* m = Halvern::jsonMember(value, "mode"))
        mode = Halvern::jsonToInt64(*m, 0);
    if (Halvern::jsonHasString(value, "name"))
        name = Halvern::jsonMember(value, "name")->get<std::string>();
    return true;
}

namespace {
template <const char* Id>
TestModule* createTest(Dvk::InstrumentServices* instrument, const std::string& uid) {
    // An empty uid gets one here: the clock-made uids of the framework wait between equal texts.
    static int counter = 0;
    return new TestModule(instrument, uid.empty() ? "gen" + std::to_string(++counter) : uid, testInfo(Id));
}
// Template arguments cannot be string literals, so the ids are named arrays with static storage.
constexpr char kTest[] = "@Test";
constexpr char kShared[] = "@TestShared";
constexpr char kFx[] = "@TestFx";
} // namespace

TestPluginFactory& testFactory() {
    // Declared before `factory`, which is given its address: statics go in reverse order, so this
    // one outlives it.
    static TestGlobalFactory globals;
    static TestPluginFactory factory = [] {
        globals.add(kTest, &createTest<kTest>, &testInfo(kTest));
        globals.add(kShared, &createTest<kShared>, &testInfo(kShared));
        globals.add(kFx, &createTest<kFx>, &testInfo(kFx));
        return TestPluginFactory(&globals);
    }();
    return factory;
}

} // namespace zorv::test
