#pragma once
// One engine on the built factory pack, installed as "data.dvkz" in a data folder of the test's
// own, opened (and usually resumed) like a host does. What the factory content tests share:
// installing the pack (a copy that `damage` may change first), the description and host
// parameters read from it, dispatching, presets, chunks, MIDI and rendering.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/project/DravikPluginDescription.h"
#include "engine/project/DvkExpansion.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"
#include "tests/engine/content/FactoryPackEngine.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/engine/KeptWavetableSets.h"

namespace zorv::test {

// The product's description, with its parse errors recorded as well as logged.
class RecordingDescription : public Dvk::DravikPluginDescription {
public:
    void jonParseError(const std::string& message) override {
        Dvk::DravikPluginDescription::jonParseError(message);
        parseErrors.push_back(message);
    }
    std::vector<std::string> parseErrors;
};

struct FactoryRigOptions {
    // Told to the engine and the host when above 0; otherwise the engine keeps its defaults.
    double sampleRate = 0.0;
    VstInt32 blockSize = 0;
    // Whether the engine is resumed (effMainsChanged 1) after effOpen.
    bool resume = true;
    // Changes the installed copy of the pack before anything reads it.
    std::function<void(const std::string& packPath)> damage;
    // Runs on the new engine before effOpen.
    std::function<void(FactoryPackEngine&)> beforeOpen;
    // Keeps the wavetable sets of the opened state and of every preset or chunk loaded through
    // the rig until the test process ends (KeptWavetableSets), so that a test switching through
    // presets and states, and the later tests of its suite, build each set once.
    bool keepWavetableSets = false;
    // Whether the host tells the engine, when it starts, that it sends its time info (tempo,
    // transport). The engine reads the time info the host gives either way (the fake host's:
    // 120 BPM, no transport); this only changes the host's answer to the engine's question.
    bool hostSendsTimeInfo = false;

    // Told this rate and block size.
    static FactoryRigOptions at(double rate, VstInt32 block, bool resumed = true) {
        FactoryRigOptions o;
        o.sampleRate = rate;
        o.blockSize = block;
        o.resume = resumed;
        return o;
    }
};

// A MIDI message at a frame of the next block.
struct RigMidi {
    uint8_t status = 0, data1 = 0, data2 = 0;
    int32_t frame = 0;
};

class FactoryRig {
public:
    explicit FactoryRig(const FactoryRigOptions& options = {});
    virtual ~FactoryRig();
    FactoryRig(const FactoryRig&) = delete;
    FactoryRig& operator=(const FactoryRig&) = delete;

    std::string packPath() const { return dataFolder + "data.dvkz"; }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, float opt = 0.0f);
    Dvk::DvkExpansion& pack() const;
    // Loads a preset of the pack as the instrument's preset browser does.
    void loadPreset(const std::string& file);
    std::string chunk();
    VstInt32 setChunk(std::string bytes);

    // Hands the engine one event block. As a VST 2.4 host does, the list and its events stay
    // valid until the next send (the engine reads them while rendering the next block).
    void send(std::initializer_list<RigMidi> messages);
    void send(const std::vector<RigMidi>& messages);
    void send(uint8_t status, uint8_t data1, uint8_t data2) { send({RigMidi{status, data1, data2}}); }
    // The same message for each key.
    void sendKeys(uint8_t status, const std::vector<uint8_t>& keys, uint8_t velocity);

    // Renders one block of `frames` frames into `left` and `right` (resized to it).
    void renderBlock(VstInt32 frames);
    std::vector<float> left, right;

    TempFolder home{"zorv-factory-rig-xdg"};
    ScopedEnv xdg{"XDG_DATA_HOME", home.path()};
    const std::string dataFolder = Halvern::productDataFolder("Brannoway", "Zorv Synth") + "/";
    FakeVstHost host;
    RecordingDescription description;
    Halvern::JsonParametersDescription parameters;
    FactoryPackEngine::Clock::time_point now{};
    FactoryPackEngine* engine = nullptr;

    // Lets the sets that rigs kept for the process go (a test that counts the cache's sets starts
    // with this, whatever ran before it in the same process).
    static void releaseKeptWavetableSets();

private:
    void sendHeld();

    bool keepingSets = false;

    std::vector<VstMidiEvent> midi;
    VstEvents* events = nullptr;
};

} // namespace zorv::test
