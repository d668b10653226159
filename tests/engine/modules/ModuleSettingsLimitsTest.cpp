// Every number in the settings of every real module (and of the layer) at the float limits:
// ±1e39 (beyond the float range), ±3.4e38 (at its edge) and the text "NaN", each read as a
// preset of the whole instrument. The output stays finite, the saved chunk is never empty,
// and the chunk restores the same sound in another instrument.
#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "framework/core/LogLines.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/RealModuleTypes.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr const char* kBaseDocument = R"({"path": "@DvkInstrument", "uid": "Instrument",
    "layers": [{"path": "@DvkLayer", "uid": "L1", "oscs": [{"path": "@SCycle", "uid": "O1"}]}]})";

// The object with the uid inside a state, or none.
picojson::value* findUid(picojson::value& value, const std::string& uid) {
    if (value.is<picojson::object>()) {
        picojson::object& members = value.get<picojson::object>();
        const auto own = members.find("uid");
        if (own != members.end() && own->second.is<std::string>() && own->second.get<std::string>() == uid)
            return &value;
        for (auto& [key, member] : members)
            if (picojson::value* found = findUid(member, uid))
                return found;
    } else if (value.is<picojson::array>()) {
        for (picojson::value& element : value.get<picojson::array>())
            if (picojson::value* found = findUid(element, uid))
                return found;
    }
    return nullptr;
}

// An instrument loaded from a document (a layer "L1" with a single-cycle oscillator), at unity
// output, rendering a short phrase.
struct LoadedInstrument {
    LayerAudioFixture audio;

    LoadedInstrument() { EXPECT_TRUE(load(parse(kBaseDocument))); }

    bool load(const picojson::value& document) {
        const bool loaded = audio.f.instrument->setState(document);
        audio.f.instrument->makePrimary(true);
        audio.f.instrument->setParameter(Dvk::DvkInstrument::kLevel, 1.0f);
        return loaded;
    }
    Dvk::DvkLayer* layer() { return audio.f.instrument->getLayers().findChild("L1"); }

    Dvk::DvkPlugin* add(const ModuleType& type) {
        Dvk::DvkLayer* l = layer();
        switch (type.kind) {
        case Dvk::ModuleKind::oscillator: return l->addOscillator(type.typeId, "M");
        case Dvk::ModuleKind::effect: return l->addEffect(type.typeId, "M");
        case Dvk::ModuleKind::modulator: return l->addModulator(type.typeId, "M");
        case Dvk::ModuleKind::midiPlayer: return l->addMidiPlayer(type.typeId, "M");
        case Dvk::ModuleKind::utility: return nullptr;
        }
        return nullptr;
    }

    picojson::value state() {
        picojson::value value{picojson::object()};
        audio.f.instrument->getState(value);
        return value;
    }

    // Two notes, one released; both channels, one after the other.
    std::vector<float> render() {
        audio.left.clear();
        audio.right.clear();
        using F = LayerAudioFixture;
        audio.render(4096, {F::midi(0x90, 60, 100, 0), F::midi(0x90, 67, 90, 1024), F::midi(0x80, 60, 0, 3000)});
        std::vector<float> out = audio.left;
        out.insert(out.end(), audio.right.begin(), audio.right.end());
        return out;
    }
};

// The numeric keys of the settings, as a new module of the type writes them.
std::vector<std::string> numericKeys(Dvk::DvkPlugin& module) {
    std::vector<std::string> keys;
    if (module.getSettings() == nullptr)
        return keys;
    picojson::value defaults{picojson::object()};
    module.getSettings()->getState(defaults);
    for (const auto& [key, member] : defaults.get<picojson::object>())
        if (member.is<double>())
            keys.push_back(key);
    return keys;
}

std::vector<picojson::value> hostileValues() {
    return {picojson::value(1e39), picojson::value(-1e39), picojson::value(3.4e38), picojson::value(-3.4e38),
            picojson::value(std::string("NaN"))};
}

// The first sample that is not finite, or -1.
int64_t firstNonFinite(const std::vector<float>& samples) {
    const auto bad = std::find_if(samples.begin(), samples.end(), [](float x) { return !std::isfinite(x); });
    return bad == samples.end() ? -1 : bad - samples.begin();
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return INFINITY;
    float largest = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

// One module type (or the layer: uid "L1") with one value in one key of its settings, read as
// a preset; what it renders, the chunk it saves, and that chunk restored elsewhere.
void checkSetting(const ModuleType* type, const std::string& uid, const std::string& key,
                  const picojson::value& value) {
    SCOPED_TRACE(key + " = " + value.serialize());
    LoadedInstrument first;
    if (type != nullptr) {
        ASSERT_NE(first.add(*type), nullptr);
    }
    picojson::value document = first.state();
    picojson::value* module = findUid(document, uid);
    ASSERT_NE(module, nullptr);
    picojson::object& members = module->get<picojson::object>();
    if (!members["pluginSettings"].is<picojson::object>())
        members["pluginSettings"] = picojson::value(picojson::object());
    members["pluginSettings"].get<picojson::object>()[key] = value;

    Halvern::ScopedLogCapture log;
    ASSERT_TRUE(first.load(document));
    // A value that is not a usable number is named in the log (a huge one that the key's
    // window takes is not a fault).
    if (!value.is<double>() || std::fabs(value.get<double>()) > 3.5e38) {
        EXPECT_TRUE(log.hasLineWith({"\"" + key + "\""})) << log.text();
    }

    const std::string chunk = first.audio.f.instrument->getStateText(false);
    ASSERT_GT(chunk.size(), 2u);
    picojson::value saved;
    ASSERT_TRUE(picojson::parse(saved, chunk).empty());
    ASSERT_NE(findUid(saved, uid), nullptr) << "the module is saved";

    const std::vector<float> sound = first.render();
    EXPECT_EQ(firstNonFinite(sound), -1);

    LoadedInstrument second;
    ASSERT_TRUE(second.load(saved));
    const std::vector<float> restored = second.render();
    // 2e-4: the analog filter model adds input noise from the engine's shared random state
    // (up to 0.001 x "Rez"), so two renders of one state differ by that much; a lost setting
    // changes the sound by far more.
    EXPECT_LE(largestDifference(sound, restored), 2e-4f) << "the chunk restores the same sound";
}

class ModuleConformanceSettings : public ::testing::TestWithParam<ModuleType> {};

TEST_P(ModuleConformanceSettings, EveryNumberAtTheFloatLimitsKeepsOutputFiniteAndStateWhole) {
    if (GetParam().kind == Dvk::ModuleKind::utility)
        GTEST_SKIP() << "utilities are not placed in a layer";
    std::vector<std::string> keys;
    {
        LoadedInstrument probe;
        Dvk::DvkPlugin* module = probe.add(GetParam());
        ASSERT_NE(module, nullptr);
        keys = numericKeys(*module);
    }
    for (const std::string& key : keys)
        for (const picojson::value& value : hostileValues())
            checkSetting(&GetParam(), "M", key, value);
}

INSTANTIATE_TEST_SUITE_P(RealModules, ModuleConformanceSettings, ::testing::ValuesIn(realModuleTypes()),
                         moduleTestName);

TEST(ModuleConformanceSettingsLayer, EveryNumberAtTheFloatLimitsKeepsOutputFiniteAndStateWhole) {
    std::vector<std::string> keys;
    {
        LoadedInstrument probe;
        ASSERT_NE(probe.layer(), nullptr);
        keys = numericKeys(*probe.layer());
    }
    ASSERT_FALSE(keys.empty());
    for (const std::string& key : keys)
        for (const picojson::value& value : hostileValues())
            checkSetting(nullptr, "L1", key, value);
}

} // namespace
} // namespace zorv::test
