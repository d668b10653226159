#pragma once
// The whole engine as a host holds it, over the factory data pack the build made: its face
// opened and switched on, its main timer on a clock of its own and its script deadline on a
// clock that moves one second at every reading (a script that never returns is stopped after a
// few checks instead of after seconds). The state-chunk and preset fuzzers keep one for the
// whole run; the description and parameters fuzzers make one per input from a fuzzed
// pluginDescription.json or parameters.json in place of the pack's own.
//
// Threading: everything runs on the fuzzer's thread, which is the framework's main thread.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/project/DravikPluginDescription.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/vst/Vst24.h"
#include "tests/support/FakeVstHost.h"

namespace Dvk {
class EngineVst;
}

namespace zorv::fuzz {

class FuzzEngine {
public:
    // Texts that replace the pack's pluginDescription.json or parameters.json.
    struct Replacements {
        std::optional<std::string> description;
        std::optional<std::string> parameters;
    };

    explicit FuzzEngine(const Replacements& replacements = {});
    ~FuzzEngine();
    FuzzEngine(const FuzzEngine&) = delete;
    FuzzEngine& operator=(const FuzzEngine&) = delete;

    // One engine for the whole process, made at the first call.
    static FuzzEngine& shared();

    Dvk::EngineVst& engine() { return *effect; }
    // Hands the bytes over as a host restores a state chunk (on the main thread).
    void setChunk(const std::string& bytes);
    // Saves the text as the user preset "presets/<name>" of the data folder and loads it as
    // the preset browser does.
    void loadUserPreset(const std::string& name, const std::string& text);
    // Plays a chord and renders `blocks` blocks of 256 frames; the chord is released at the end.
    void render(int blocks);
    // Reads the state back the way a host saves it.
    void saveChunk();

private:
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0);

    zorv::test::FakeVstHost host;
    Dvk::DravikPluginDescription description;
    Halvern::JsonParametersDescription parameters;
    std::chrono::steady_clock::time_point now{};
    int64_t scriptClockMs = 0;
    Dvk::EngineVst* effect = nullptr;
};

} // namespace zorv::fuzz
