#include "tests/fuzz/FuzzInstrument.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/EngineParameterAccess.h"
#include "engine/model/PluginEvents.h"
#include "engine/project/FileSystem.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/JsonStateText.h"
#include "framework/core/KeyboardStateMidiProcessor.h"
#include "framework/core/PluginDescription.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::fuzz {

namespace {

class EngineParameters : public Dvk::EngineParameterAccess {
public:
    int32_t getNumEngineParameters() const override { return static_cast<int32_t>(values.size()); }
    float getEngineParameter(int32_t index) const override { return values[static_cast<size_t>(index)]; }
    void setEngineParameter(int32_t index, float value) override { values[static_cast<size_t>(index)] = value; }
    float getEngineParameterDefault(int32_t) const override { return 0.5f; }
    std::vector<float> values = std::vector<float>(16, 0.5f);
};

// The factory pack's "pluginDescription.json", as the build made it.
std::string factoryDescription() {
    std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(ZORV_DATA_PACK);
    return pack ? pack->readTextFile("pluginDescription.json", true) : std::string("{}");
}

} // namespace

struct FuzzInstrument::Parts {
    zorv::test::FakeInstance instance;
    Dvk::PluginEvents events{&instance};
    zorv::test::FakeProject project;
    Halvern::JsonPluginDescription description{factoryDescription()};
    EngineParameters parameters;
    Dvk::DvkInstrument* instrument = nullptr;
    std::string lastWritten; // the state text checked last
    bool readerSawDocument = true; // false after a text refused before the reader saw a value
    bool refused = false;          // the last text read was refused
};

FuzzInstrument::FuzzInstrument() : parts(std::make_unique<Parts>()) {
    initProcess();
    // One voice per module: a document's modules are built at every input, their voices with them.
    parts->project.maxPolyphony = 1;
    parts->project.maxLinuxPolyphony = 1;
    parts->project.polyphonyScaling = 1;
    parts->instrument = new Halvern::KeyboardStateMidiProcessor<Dvk::DvkInstrument>(
        &parts->project, &parts->events, &parts->description, "@DvInstrument");
    parts->instrument->setEngineParameters(&parts->parameters);
    parts->instrument->start();
}

FuzzInstrument::~FuzzInstrument() {
    parts->instrument->dispose();
}

FuzzInstrument& FuzzInstrument::shared() {
    static FuzzInstrument* made = new FuzzInstrument(); // kept to the end of the process
    return *made;
}

Dvk::DvkInstrument& FuzzInstrument::instrument() {
    return *parts->instrument;
}

bool FuzzInstrument::read(const std::string& text) {
    parts->refused = false;
    if (static_cast<Halvern::Serializable&>(*parts->instrument).setState(text)) {
        parts->readerSawDocument = true;
        return true;
    }
    parts->refused = true;
    // What the plug-in and the preset loader log for a refused text. Its last two reasons
    // mean the text parsed and the reader was handed the value; the others that it never was.
    const std::string problem = Halvern::stateTextProblem(text);
    parts->readerSawDocument = problem == "not a JSON object" || problem == "not a state this engine reads";
    return false;
}

void FuzzInstrument::exercise() {
    Dvk::DvkInstrument& patch = *parts->instrument;
    for (int i = 0; i < 3; ++i)
        patch.tick();
    if (!parts->readerSawDocument) {
        settle();
        return;
    }
    std::string plain = patch.getStateText(false);
    // A refused document leaves the patch as it was: the same state as the one written last.
    if (parts->refused && !parts->lastWritten.empty() && plain != parts->lastWritten)
        __builtin_trap();
    // What the instrument writes is a JSON object: checked without building the document (the
    // check takes the parser's path), and only when the text differs from the one checked last
    // (a refused input keeps the state, and many inputs write the same one; the check of a
    // whole state was the largest part of an input).
    if (plain != parts->lastWritten) {
        std::string error;
        bool isObject = false;
        if (!Halvern::checkJson(plain, error, &isObject) || !isObject)
            __builtin_trap();
        parts->lastWritten.swap(plain);
    }
    settle();
}

void FuzzInstrument::settle() {
    // Reading a document arms each module's display refresh on the main timer, and a module
    // destroyed by the read leaves its call in the timer's list until the timer's next pass.
    // The host fires the timer moments later; here it fires at once, a second on, so the
    // refreshes run and every call ends within the input. Otherwise the list grows by a few
    // calls per input and libFuzzer, seeing more allocations than frees, reruns the input for
    // its leak check (and scans the whole heap) every time.
    parts->instance.time += std::chrono::seconds(1);
    parts->instance.timer.fire();
    parts->instance.runner.runAllNow();
}

} // namespace zorv::fuzz
