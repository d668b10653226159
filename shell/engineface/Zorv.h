#pragma once
// Dvk::Zorv: the product class of Zorv Synth. It fixes the data folder (the per-user product
// data folder "$XDG_DATA_HOME/Brannoway/Zorv Synth"), the data pack name "data.dvkz" and the
// engine version text, and shows eight of the product's parameters with texts of its own where
// the data pack's parameter at that index has the shape the text is for (see below).
// Without a usable data pack it stays inert behind its built-in face (identity, channels,
// version and parameter list of the factory pack), so a host sees the same plug-in.
//
// It creates the engine's editor (Dvk::EngineEditor), which the engine then owns: the data
// pack's scripted front panel, and for an inert engine an empty editor with the notice and
// alerts that said why it is inert. A pack whose "parameters.json" is missing or damaged (the
// host then sees fewer parameters than the pack's presets use) has that said in the editor's
// notice, over the front panel.
//
// Threading: constructed and destroyed on the host's main thread; the display texts may be asked
// for, and typed texts read back, on any thread the host uses for parameter texts, under the
// in-process host's effect lock.

#include <string>

#include "shell/engineface/EngineVstWrapper.h"

namespace Dvk {

class Zorv : public EngineVstWrapper {
public:
    static constexpr const char* kVendor = "Brannoway";
    static constexpr const char* kProduct = "Zorv Synth";
    static constexpr const char* kDataPackName = "data.dvkz";
    static constexpr const char* kEngineVersion = "1.2.5.bc040bf";

    explicit Zorv(audioMasterCallback host);
    ~Zorv() override;

    // The product's own texts for parameters 1, 17, 19, 20, 22, 24, 26 and 28 when the data
    // pack declares that parameter with as many states as the text table has (a switch for the
    // two-state tables, "st": 4 for parameter 28); the engine's text for every other one. A
    // pack whose parameter at such an index is continuous (the factory pack's "Pan" at 1)
    // shows its module's own text: "ON" for a pan position would be wrong.
    std::string getParameterDisplayText(VstInt32 index, const float* value) override;
    // Reads the product's own texts back where it shows them (letter case aside: "on" is "ON",
    // "mic 2" is "Mic 2"): the value of that entry (k / (states - 1)); every other text and
    // parameter as the engine reads it.
    bool parseParameterText(VstInt32 index, const std::string& text, float& value) override;

    // The number of states the product's text table of a parameter has; 0 for a parameter the
    // product does not show itself.
    static int32_t productTextStates(int32_t index);

    // The product's text for a parameter at a normalised value; empty for a parameter the
    // product does not show itself. Values outside 0..1 are clamped first.
    static std::string productDisplayText(int32_t index, float value);

    // "$XDG_DATA_HOME/Brannoway/Zorv Synth" (read when called).
    static std::string dataFolder();

    // The factory description and parameter list as built in: what the engine shows its host
    // while the data pack is missing or has no readable description.
    static const ProductFace& builtInFace();

private:
    // Whether the parameter shows the product's own text: the pack declares it with as many
    // states as the product's text table has.
    bool showsProductText(VstInt32 index);
};

} // namespace Dvk
