#pragma once
// Dvk::Zorv: the product class of Zorv Synth. It fixes the data folder (the per-user product
// data folder "$XDG_DATA_HOME/Brannoway/Zorv Synth"), the data pack name "data.dvkz" and the
// engine version text, and shows eight of the product's parameters with texts of its own.
//
// The engine's editor is not installed: the engine has no editor object yet, so the effect
// answers "no editor" (the state the product is in when creating the editor fails).
//
// Threading: constructed and destroyed on the host's main thread; `getParameterDisplay` may be
// called on any thread the host uses for parameter texts (it only reads the current values).

#include <string>

#include "shell/product/EngineVstWrapper.h"

namespace Dvk {

class Zorv : public EngineVstWrapper {
public:
    static constexpr const char* kVendor = "Brannoway";
    static constexpr const char* kProduct = "Zorv Synth";
    static constexpr const char* kDataPackName = "data.dvkz";
    static constexpr const char* kEngineVersion = "1.2.5.bc040bf";

    explicit Zorv(audioMasterCallback host);
    ~Zorv() override;

    // The product's own texts for parameters 1, 17, 19, 20, 22, 24, 26 and 28; the engine's
    // text for every other one. Cut to the engine's display buffer size.
    void getParameterDisplay(VstInt32 index, char* text) override;

    // The product's text for a parameter at a normalised value; empty for a parameter the
    // product does not show itself. Values outside 0..1 are clamped first.
    static std::string productDisplayText(int32_t index, float value);

    // "$XDG_DATA_HOME/Brannoway/Zorv Synth" (read when called).
    static std::string dataFolder();
};

} // namespace Dvk
