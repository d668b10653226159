// The module side reaches the layers below it only through its install point
// (engine/instrument/EngineModules.h): the registry's creators table and the projects' module
// services.
#include <gtest/gtest.h>

#include <picojson.h>

#include <string>
#include <string_view>

#include "engine/instrument/EngineModules.h"
#include "engine/instrument/CreatorsTable.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleCreators.h"
#include "engine/model/PluginFactory.h"
#include "engine/project/DvkProject.h"
#include "tests/engine/instrument/InstrumentFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

// A creators table without lines: what the registry has until the module side installs its own.
class EmptyCreatorTable final : public Dvk::ModuleCreatorTable {
public:
    Dvk::OscCreator oscillator(std::string_view) const noexcept override { return nullptr; }
    Dvk::EffectCreator effect(std::string_view) const noexcept override { return nullptr; }
    Dvk::ModulatorCreator modulator(std::string_view) const noexcept override { return nullptr; }
    Dvk::MidiPlayerCreator midiPlayer(std::string_view) const noexcept override { return nullptr; }
    Dvk::UtilityCreator utility(std::string_view) const noexcept override { return nullptr; }
};

// The empty table for the guard's lifetime, the product's afterwards (tests of this process
// that follow find the registry as the engine leaves it).
struct ScopedEmptyCreators {
    ScopedEmptyCreators() { Dvk::installModuleCreatorTable(empty()); }
    ~ScopedEmptyCreators() { Dvk::installEngineModules(); }
    static const EmptyCreatorTable& empty() {
        static const EmptyCreatorTable table;
        return table;
    }
};

// A project environment that keeps every default of Dvk::ProjectEnvironment.
class DefaultEnvironment : public Dvk::ProjectEnvironment {
public:
    const Halvern::PluginDescription* getPluginDescription() const override { return nullptr; }
    Halvern::Configuration* getConfiguration() const override { return nullptr; }
};

picojson::object requirement(const std::string& typeId) {
    picojson::object required;
    required[typeId] = picojson::value(int64_t{0});
    return required;
}

} // namespace

TEST(EngineModules, AnInstrumentGivesTheFilledRegistryItsCreators) {
    ScopedEmptyCreators guard;
    // Filled without the product's table: the type is known, but nothing is created.
    Dvk::EffectFactory* effects = Dvk::getEffectFactory();
    ASSERT_TRUE(effects->isRegistered("@Gain"));
    EXPECT_EQ(effects->createPlugin("@Gain", nullptr, "early"), nullptr);

    // The instrument installs the table in its constructor; the factories filled before it
    // create the modules of its racks.
    zorv::test::InstrumentFixture f;
    EXPECT_EQ(Dvk::installedModuleCreatorTable(), &Dvk::ModuleCreators::table());
    EXPECT_EQ(Dvk::getEffectFactory(), effects);
    Dvk::DvkEffect* gain = f.instrument->addEffect("@Gain", "Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->getTypeId(), "@Gain");

    // Projects reach the same registry: the environment's default and a project without an
    // environment.
    DefaultEnvironment environment;
    Dvk::DvkProject withoutEnvironment(nullptr);
    EXPECT_TRUE(environment.areModulesAvailable(requirement("@Gain")));
    EXPECT_FALSE(environment.areModulesAvailable(requirement("@NoSuchModule")));
    EXPECT_TRUE(withoutEnvironment.areModulesAvailable(requirement("@Gain")));
    EXPECT_FALSE(withoutEnvironment.areModulesAvailable(requirement("@NoSuchModule")));
}

} // namespace ZORV_TEST_FILE
