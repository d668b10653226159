#pragma once
// A small data pack for the product (folder form), written into the product's data folder under
// a temporary XDG_DATA_HOME of its own: a plug-in description with a name, a parameter list of
// three entries (layer level, layer pan as a switch at the product's switch index 1, where the
// product shows its own "ON" and "OFF", and one that may not be automated), and two presets
// (named relative to "presets/") of one layer with one additive oscillator: "Init" (the initial
// preset) plays the fundamental only, "Octave" the second harmonic only.
//
// `ProductDataHome` alone gives the empty data folder (no pack), `ProductTestPack` adds the pack,
// `FactoryPackHome` installs the built factory pack instead.

#include <picojson.h>

#include <filesystem>
#include <string>

#include "framework/core/Platform.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ExecutablePath.h"

namespace zorv::test {

#ifdef ZORV_SYNTH_BUNDLE
// Folder of the product's bundle ("Zorv Synth.vst3"), set by the build (not in a build without
// the plug-in).
inline const std::string synthBundle = ZORV_SYNTH_BUNDLE;
#endif

inline const char* kProductTestParameters = R"({"p": [
    {"id": "level", "n": "Level", "sn": "Lvl", "m": {"t": "layer1", "p": 3}},
    {"id": "pan", "n": "Pan Switch", "fl": 1, "m": {"t": "layer1", "p": 4}},
    {"id": "locked", "n": "Locked", "cba": false, "m": {"t": "layer1", "p": 3}}
]})";

// A preset of one layer whose additive oscillator holds a single harmonic at full level.
inline std::string singleHarmonicPreset(int harmonic) {
    picojson::array levels(128, picojson::value(0.0));
    levels[static_cast<size_t>(harmonic)] = picojson::value(1.0);
    picojson::object osc;
    osc["path"] = picojson::value("@SCycle");
    osc["uid"] = picojson::value("osc1");
    osc["levels"] = picojson::value(levels);
    picojson::object layer;
    layer["path"] = picojson::value("@DvkLayer");
    layer["uid"] = picojson::value("layer1");
    layer["oscs"] = picojson::value(picojson::array{picojson::value(osc)});
    picojson::object instrument;
    instrument["path"] = picojson::value("@DvkInstrument");
    instrument["uid"] = picojson::value("Instrument");
    instrument["layers"] = picojson::value(picojson::array{picojson::value(layer)});
    return picojson::value(instrument).serialize();
}

class ProductDataHome {
public:
    ProductDataHome() : home("zorv-product"), scope("XDG_DATA_HOME", home.path()) {}
    // "$XDG_DATA_HOME/Brannoway/Zorv Synth"
    std::string dataFolder() const { return productDataFolder(); }
    static std::string productDataFolder() { return Halvern::productDataFolder("Brannoway", "Zorv Synth"); }
    std::string packFolder() const { return dataFolder() + "/data.dvkz"; }
    void write(const std::string& relative, const std::string& text) const {
        home.write(packFolder().substr(home.path().size() + 1) + "/" + relative, text);
    }

private:
    TempFolder home;
    ScopedEnv scope;
};

class ProductTestPack : public ProductDataHome {
public:
    ProductTestPack() {
        write("pluginDescription.json",
              R"({"name": "Zorv Synth", "productName": "Zorv Synth", "vendorName": "Brannoway", "vendorVersion": 1205,
                  "vstid": "ZrvS", "isSynth": true, "numInputs": 0, "numOutputs": 2, "numPrograms": 1,
                  "controlRate": 64, "patchFormatVersion": 1, "useCompression": false,
                  "maxPolyphony": 16, "maxLinuxPolyphony": 16, "voiceManagerPolyphonyScaling": 2,
                  "initialPreset": "Init.dvkp"})");
        write("contentDescription.json",
              R"({"name": "Zorv Test", "vendor": "Brannoway", "vstid": "ZrvS", "expansionID": "ZRVT"})");
        write("parameters.json", kProductTestParameters);
        write("presets/Init.dvkp", singleHarmonicPreset(1));
        write("presets/Octave.dvkp", singleHarmonicPreset(2));
    }

    // A preset loaded inside the plug-in: "presets/Quiet.dvkp" (Init with the layer's level at
    // 0.2) and a script of the pack that loads it, once, when the host switches Pan Switch on
    // (while the engine is active: it runs its main-thread work only then).
    void writeQuietPresetLoadedByAScript() const {
        picojson::value quiet;
        picojson::parse(quiet, singleHarmonicPreset(1));
        picojson::array layerParameters(16, picojson::value(0.0));
        layerParameters[0] = picojson::value(1.0);
        layerParameters[3] = picojson::value(0.2);
        quiet.get<picojson::object>()["layers"].get<picojson::array>()[0].get<picojson::object>()["parameters"] =
            picojson::value(layerParameters);
        write("presets/Quiet.dvkp", quiet.serialize());
        write("scripts/loadQuiet.js", R"(
            var quietLoaded = false;
            plugin.wantParametersNotifications = true;
            plugin.whenParameterChanged = function (index, value) {
                if (quietLoaded || index !== 1 || value < 0.5)
                    return;
                quietLoaded = true;
                var presets = plugin.getExpansion(0);
                for (var i = 0; i < presets.numPresets; i++)
                    if (String(presets.getPreset(i)).indexOf('Quiet') >= 0)
                        presets.loadPreset(i);
            };)");
    }
};

// The built factory pack (content/) installed as "data.dvkz" in a temporary data folder.
class FactoryPackHome : public ProductDataHome {
public:
    FactoryPackHome() {
        std::filesystem::create_directories(dataFolder());
        std::filesystem::copy_file(ZORV_DATA_PACK, dataFolder() + "/data.dvkz",
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

} // namespace zorv::test
