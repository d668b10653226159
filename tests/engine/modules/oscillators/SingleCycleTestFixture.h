#pragma once
// A single-cycle oscillator inside the module test doubles (48 kHz instance with a hand-driven
// main timer), with a stand-in for what the layer voice does before each render (the pitch
// hook) and helpers to load spectra and render notes.

#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/modules/oscillators/SingleCycleOsc.h"
#include "engine/modules/oscillators/SingleCycleVoice.h"
#include "tests/engine/modules/oscillators/OscillatorModuleFixture.h"

namespace zorv::test {

using Dvk::Osc::SingleCycleOsc;
using ScVoice = Dvk::Osc::SingleCycleOsc::Voice;

// A module state with the given bins (bin -> level; phases 0.5, cosine) and plug-in settings.
inline picojson::value spectrumState(const std::map<int, float>& bins, const std::string& settingsJson = "{}") {
    picojson::array levels(SingleCycleOsc::kNumBins, picojson::value(0.0));
    picojson::array phases(SingleCycleOsc::kNumBins, picojson::value(0.5));
    for (const auto& [bin, level] : bins)
        levels[static_cast<size_t>(bin)] = picojson::value(static_cast<double>(level));
    picojson::value settings;
    picojson::parse(settings, settingsJson);
    picojson::object state;
    state["levels"] = picojson::value(levels);
    state["phases"] = picojson::value(phases);
    state["pluginSettings"] = settings;
    return picojson::value(state);
}

struct SingleCycleFixture : OscillatorModuleFixture<SingleCycleOsc> {
    SingleCycleFixture() : OscillatorModuleFixture("SC") {}

    // Loads a cosine (bin 1 only) with the given settings.
    void loadCosine(const std::string& settingsJson = "{}") {
        ASSERT_TRUE(osc.setProgramState(spectrumState({{1, 1.0f}}, settingsJson), true));
    }

    static float peak(const std::vector<float>& x) {
        float p = 0.0f;
        for (float v : x)
            p = std::max(p, std::fabs(v));
        return p;
    }
};

} // namespace zorv::test
