#pragma once
// Dvk::Mod::DvkMacroControlSettings: the macro control's options ("pluginSettings"), four
// entries per field, one per control n = 1 .. 4 (keys end in n):
//   "k"n   control type (integer; 1 and 2 are switches, 3 and 5 bipolar, others unipolar)
//   "d"n   display values, a JSON array as text (an entry is shown by its index)
//   "s"n   script text run on the main thread each time the control goes above one half
//   "t"n   smoothing time in milliseconds (0: none; below 0 is taken as 0)
//   "dt"n  show the text of the target of the first enabled link of the control's output
//   "dtu"n / "dtp"n  show the text of that parameter of the module with that uid
// and "linkedMode" (control 1 couples control 3 to control 2) with
// "disconnectKnob2InLinkedMode" (control 3 ignores its own changes meanwhile; "Knob2" counts
// controls from 0).
//
// A key that is missing or of another JSON type keeps its default.
//
// Threading: states, texts and lists on the main thread. The control types, smoothing times,
// the linked-mode flags and the has-script flags are relaxed atomics the audio thread reads
// (parameter filtering, voices).

#include <picojson.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/model/DvkPlugin.h"
#include "framework/core/RelaxedAtomic.h"

namespace Dvk::Mod {

class DvkMacroControlSettings : public DvkPlugin::Settings {
public:
    static constexpr int32_t kControls = 4;

    DvkMacroControlSettings() { reset(); }

    void reset() override;
    using DvkPlugin::Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    // Parses control k's display values from its "d" text (k counts from 0).
    void parseDisplayValues(int32_t k);
    // Stores control k's script and its has-script flag.
    void setScript(int32_t k, const std::string& text);

    // The number of display values of control k minus 1, or 100 without any.
    int32_t getControlSteps(int32_t k) const;
    bool isSwitch(int32_t k) const noexcept;
    bool isBipolar(int32_t k) const noexcept;

    std::array<Halvern::RelaxedAtomic<int64_t>, kControls> controlType;
    std::array<std::string, kControls> displayText;
    std::array<std::vector<picojson::value>, kControls> displayValues;
    std::array<std::string, kControls> script;
    std::array<Halvern::RelaxedAtomic<bool>, kControls> hasScript;
    std::array<Halvern::RelaxedAtomic<float>, kControls> smoothingMs;
    std::array<bool, kControls> displayFromTarget{};
    std::array<std::string, kControls> displayTargetUid;
    std::array<int64_t, kControls> displayTargetParameter{};
    Halvern::RelaxedAtomic<bool> linkedMode{false};
    Halvern::RelaxedAtomic<bool> disconnectKnob2InLinkedMode{true};
};

} // namespace Dvk::Mod
