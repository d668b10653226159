// The values a host sets come back from the state it saves bit for bit, through the engine on
// the built factory pack: every parameter, over a table of values (tiny ones, values just below
// 0.1, both ends), on presets with different filters and without the modules some parameters
// drive; the derived Resonance (a filter value x 0.8) stays put over many round trips; a write
// to the parameter a host may not automate ("Wavetable") acts and is saved.
#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/ParameterApplier.h"
#include "engine/modules/oscillators/WavetableOsc.h"
#include "engine/project/DvkProject.h"
#include "engine/project/ParametersDefinition.h"
#include "engine/script/EngineVst.h"
#include "framework/core/JsonHelpers.h"
#include "engine/project/JsonText.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/HostValueTable.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

const std::vector<float>& kValues = hostValueTable();

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class ValuesRig : public FactoryRig {
public:
    ValuesRig() : FactoryRig(options()) {}

    int32_t count() const { return engine->getNumEngineParameters(); }
    int32_t index(const char* id) const {
        return engine->getProject()->getParametersDefinition().getParameterIndex(id);
    }
    std::string name(int32_t i) const { return engine->getProject()->getParametersDefinition().getParameterName(i); }

    // A state read into an instance that plays something else first, as a host reopening a
    // project does.
    void restore(const std::string& state, const std::string& otherPreset = "Init.dvkp") {
        loadPreset(otherPreset);
        setChunk(state);
    }

private:
    static FactoryRigOptions options() {
        FactoryRigOptions o = FactoryRigOptions::at(44100.0, 256);
        o.keepWavetableSets = true;
        return o;
    }
};

TEST(FactoryHostValues, EveryValueOfEveryParameterRoundTripsBitExact) {
    ValuesRig rig;
    // Filters of four kinds; Nylon Pluck and Glass Keys lack the wavetable and additive
    // oscillators that six parameters drive.
    for (const char* preset : {"Init.dvkp", "Nylon Pluck.dvkp", "Acid Bass.dvkp", "Airy Pad.dvkp", "Glass Keys.dvkp"}) {
        rig.loadPreset(preset);
        for (size_t round = 0; round < kValues.size(); ++round) {
            std::vector<float> set(static_cast<size_t>(rig.count()));
            for (int32_t i = 0; i < rig.count(); ++i) {
                set[static_cast<size_t>(i)] = kValues[(round + static_cast<size_t>(i)) % kValues.size()];
                rig.engine->setParameter(i, set[static_cast<size_t>(i)]);
            }
            rig.renderBlock(256);
            const std::string state = rig.chunk();
            rig.restore(state, std::string(preset) == "Init.dvkp" ? "Acid Bass.dvkp" : "Init.dvkp");
            for (int32_t i = 0; i < rig.count(); ++i) {
                const float back = rig.engine->getParameter(i);
                EXPECT_TRUE(sameBits(back, set[static_cast<size_t>(i)]))
                    << preset << ", " << rig.name(i) << ": set " << std::hexfloat << set[static_cast<size_t>(i)]
                    << ", restored " << back;
            }
        }
    }
}

TEST(FactoryHostValues, DerivedResonanceStaysPutOverTenRoundTrips) {
    ValuesRig rig;
    const int32_t resonance = rig.index("resonance");
    ASSERT_GE(resonance, 0);
    for (const char* preset : {"Init.dvkp", "Acid Bass.dvkp", "Airy Pad.dvkp"}) {
        rig.loadPreset(preset);
        rig.engine->setParameter(resonance, 0.3333333f);
        // A state of an older version holds no host values: its first read takes the module's
        // value back (x 1 / 0.8); from then on the value stays what it is.
        picojson::value document{picojson::object()};
        rig.engine->getInstrument()->getState(document);
        ASSERT_EQ(document.get<picojson::object>().erase("hostValues"), 1u);
        std::string state;
        Dvk::writeJsonValue(document, state);
        rig.restore(state);
        const float settled = rig.engine->getParameter(resonance);
        EXPECT_NEAR(settled, 0.3333333f, 1e-6f) << preset;
        for (int trip = 0; trip < 10; ++trip) {
            rig.restore(rig.chunk());
            ASSERT_TRUE(sameBits(rig.engine->getParameter(resonance), settled)) << preset << ", trip " << trip;
        }
    }
}

TEST(FactoryHostValues, AWavetableAHostWritesIsPlayedAndSaved) {
    ValuesRig rig;
    const int32_t wavetable = rig.index("wavetable");
    ASSERT_GE(wavetable, 0);
    ASSERT_FALSE(rig.engine->canParameterBeAutomated(wavetable)); // "cba": false
    auto* osc = dynamic_cast<Dvk::Osc::WavetableOsc*>(rig.engine->findPluginByName("osc1"));
    ASSERT_NE(osc, nullptr);
    const std::string before = osc->getWavetableName();
    // Through the effect's own entry, as a host writes it (on its parameter thread).
    AEffect* effect = rig.engine->getAeffect();
    effect->setParameter(effect, wavetable, 0.7f);
    EXPECT_TRUE(sameBits(effect->getParameter(effect, wavetable), 0.7f));
    // Saved at once, before the oscillator loaded the choice: the state holds the choice.
    const std::string early = rig.chunk();
    for (int tick = 0; tick < 10; ++tick) {
        rig.renderBlock(256);
        rig.now += std::chrono::milliseconds(50);
        rig.engine->getMainTimer()->fire();
    }
    const std::string chosen = osc->getWavetableName();
    EXPECT_NE(chosen, before);
    const std::string state = rig.chunk();
    // (The state text writes "/" as "\\/".)
    EXPECT_NE(rig.engine->getInstrument()->getStateText(false).find(chosen.substr(chosen.rfind('/') + 1)),
              std::string::npos)
        << chosen;
    rig.restore(state);
    osc = dynamic_cast<Dvk::Osc::WavetableOsc*>(rig.engine->findPluginByName("osc1"));
    ASSERT_NE(osc, nullptr);
    EXPECT_EQ(osc->getWavetableName(), chosen);
    EXPECT_TRUE(sameBits(effect->getParameter(effect, wavetable), 0.7f));
    rig.restore(early);
    osc = dynamic_cast<Dvk::Osc::WavetableOsc*>(rig.engine->findPluginByName("osc1"));
    ASSERT_NE(osc, nullptr);
    EXPECT_EQ(osc->getWavetableName(), chosen);
    EXPECT_TRUE(sameBits(effect->getParameter(effect, wavetable), 0.7f));
}

// "Filter Type" drives whichever filter a preset has, each over its own range of its own type
// list: the texts a host shows at each of its steps are that filter's own names of the type the
// step plays, and they change with the preset.
TEST(FactoryHostValues, FilterTypeTextsComeFromThePresetsFilter) {
    ValuesRig rig;
    const int32_t filterType = rig.index("filterType");
    ASSERT_GE(filterType, 0);
    Dvk::ParametersDefinition::Parameter* record =
        rig.engine->getProject()->getParametersDefinition().getParameter(filterType);
    ASSERT_NE(record, nullptr);
    const struct {
        const char* preset;
        const char* filter;
    } cases[] = {{"Init.dvkp", "filter1"},  {"Acid Bass.dvkp", "diode1"},  {"Ladder Bass.dvkp", "ladder1"},
                 {"Edge Lead.dvkp", "sk1"}, {"Velvet Pluck.dvkp", "svf1"}, {"Airy Pad.dvkp", "va1"}};
    std::vector<std::vector<std::string>> seen;
    for (const auto& c : cases) {
        rig.loadPreset(c.preset);
        auto* filter = dynamic_cast<Dvk::DvkPlugin*>(rig.engine->findPluginByName(c.filter));
        ASSERT_NE(filter, nullptr) << c.preset;
        const Dvk::ParametersDefinition::Target* target = nullptr;
        for (const auto& t : record->targets)
            if (t.uid == c.filter)
                target = &t;
        ASSERT_NE(target, nullptr) << c.filter;
        const int32_t steps = rig.engine->getParameterStepCount(filterType);
        ASSERT_EQ(steps, 3) << c.preset;
        std::vector<std::string> texts;
        for (int32_t k = 0; k < steps; ++k) {
            const float step = static_cast<float>(k) / static_cast<float>(steps - 1);
            const std::string own =
                filter->getParameterDisplay(target->parameter, Dvk::ParameterApplier::mapToModule(*target, step)) +
                record->unit;
            EXPECT_EQ(rig.engine->getParameterDisplayText(filterType, &step), own) << c.preset << ", step " << k;
            texts.push_back(own);
            // The value a host sets shows the type the filter then plays.
            rig.engine->setParameter(filterType, step * 0.9f + 0.05f);
            EXPECT_EQ(rig.engine->getParameterDisplayText(filterType, nullptr),
                      filter->getParameterDisplay(target->parameter, filter->getParameter(target->parameter)) +
                          record->unit)
                << c.preset << ", step " << k;
        }
        // The editor's scripts see the same texts.
        EXPECT_EQ(rig.engine->evaluateForInstances("plugin.getParameterDisplay(" + std::to_string(filterType) + ", 1)"),
                  texts[2])
            << c.preset;
        EXPECT_NE(texts[0], texts[1]) << c.preset;
        EXPECT_NE(texts[1], texts[2]) << c.preset;
        EXPECT_EQ(texts[0].find('%'), std::string::npos) << c.preset << ": " << texts[0];
        seen.push_back(texts);
    }
    EXPECT_NE(seen[0], seen[1]); // the diode's names are not the first filter's
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
