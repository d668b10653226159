// Block processing overhead of the plug-in object around an engine that renders nothing: the
// ring drain, mutex, floating-point mode, input copies, MIDI list switches, gains, meters and,
// with oversampling, the upsamplers and the half-band decimator cascade.
// Arguments: frames per block, oversampling exponent.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/core/PluginDescription.h"
#include "framework/core/InternalPlugin.h"
#include "framework/core/Alerts.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"
#include "framework/core/VstPlugin.h"

namespace {

// Its process call writes no samples and only adds up frames, so the time measured belongs to the
// plug-in around it.
class EmptyEngine : public Halvern::InternalPlugin {
public:
    EmptyEngine() : InternalPlugin(nullptr, nullptr, "bench") {}
    std::string getTypeId() const override { return "@Bench"; }
    int32_t getNumInputs() const override { return 2; }
    int32_t getNumOutputs() const override { return 2; }
    std::string getDisplayName() const override { return "Bench"; }
    int32_t getNumParameters() const override { return 0; }
    std::string getParameterName(int32_t) const override { return "P"; }
    void onParameterChanged(int32_t, float) noexcept override {}
    bool processVoices(float**, float**, int32_t, int32_t) noexcept override { return true; }
    bool processVoicesAccumulating(float**, float**, int32_t, int32_t) noexcept override { return true; }
    void process(Halvern::IMidiEventsSource*, float**, float**, int32_t frames) noexcept override {
        rendered += frames;
    }
    int64_t rendered = 0;
};

// Shared between the benchmark, which fills in tempo and flags before it creates the plug-in, and
// benchHost, which hands out its address. Static storage keeps that address valid for the whole
// process.
VstTimeInfo timeInfo{};

// Answers the time, capability and event requests; other opcodes get 0.
VstIntPtr benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
    switch (opcode) {
    case audioMasterGetTime:
        return reinterpret_cast<VstIntPtr>(&timeInfo);
    case audioMasterCanDo:
        // Building a std::string compares the characters, not the pointers; ptr must therefore be
        // a terminated string here.
        return std::string(static_cast<const char*>(ptr)) == "sendVstTimeInfo" ? 1 : 0;
    case audioMasterProcessEvents:
        return 1;
    default:
        return 0;
    }
}

// The plug-in writes its configuration into the data folder: keep it in a temporary one.
void useTemporaryDataFolder() {
    // The static initialiser runs the lambda once per process, so later benchmark runs reuse the
    // same folder.
    static const bool done = [] {
        char pattern[] = "/tmp/zorv-bench-XXXXXX";
        // mkdtemp overwrites the X characters in place, which is why the pattern is a writable
        // array. On failure it returns null and the environment stays unchanged.
        if (const char* folder = mkdtemp(pattern))
            setenv("XDG_DATA_HOME", folder, 1);
        // With an error code passed in, a file system failure does not throw.
        std::error_code error;
        std::filesystem::create_directories(Halvern::productDataFolder("Brannoway", "Zorv Bench"), error);
        Halvern::setDefaultAlertEcho(false);
        return true;
    }();
    (void)done;
}

void BM_VstPluginBlock(benchmark::State& state) {
    useTemporaryDataFolder();
    const auto frames = static_cast<int32_t>(state.range(0));
    const auto exponent = static_cast<int32_t>(state.range(1));
    timeInfo.tempo = 120.0;
    timeInfo.flags = kVstTempoValid;

    // Two inputs and two outputs, matching EmptyEngine and the two-pointer arrays given to
    // processReplacing.
    Halvern::JsonPluginDescription description(
        R"({"name":"Zorv Bench","vendorName":"Brannoway","vstid":"ZBen","numInputs":2,"numOutputs":2,"hasMidiOut":true})");
    Halvern::JsonParametersDescription parameters;
    EmptyEngine engine;
    auto plugin = std::make_unique<Halvern::VstPlugin>(&benchHost, nullptr, &description, &parameters, &engine);
    plugin->setBlockSize(frames);
    plugin->setOversampling(exponent);
    plugin->resume();
    plugin->getOutputMeterProvider()->addClient();

    std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<size_t>(frames), 0.25f));
    std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<size_t>(frames)));
    float* inputs[] = {in[0].data(), in[1].data()};
    float* outputs[] = {out[0].data(), out[1].data()};

    for (auto _ : state) {
        plugin->processReplacing(inputs, outputs, frames);
        // Using the last output sample keeps the compiler from dropping the work; the index needs
        // at least one frame.
        benchmark::DoNotOptimize(outputs[0][frames - 1]);
    }
    // Counts host frames, whatever the exponent: 1000 iterations of 64 frames give 64000 items.
    state.SetItemsProcessed(state.iterations() * frames);
    // Destroys the plug-in while the engine, parameters and description it points to still exist.
    plugin.reset();
}

// Two block sizes times three exponents give six runs.
BENCHMARK(BM_VstPluginBlock)->ArgNames({"frames", "exponent"})->ArgsProduct({{64, 512}, {0, 1, 2}});

} // namespace
