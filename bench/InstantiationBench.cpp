// What a host pays to create an instance of the instrument: a real Dvk::EngineVst on the built
// factory pack, created, opened and resumed at 44.1 kHz / 512 frames the way the in-process host
// does it, until its initial preset is loaded and ready to play; for a preset other than the
// initial one, that preset is then loaded as a host restoring a project would; then one pass of
// the main timer, as the host's first idle gives (the initial preset leaves nothing to it: its
// wavetable set is built while it loads, and that is part of the instance's cost).
//
// - BM_InstantiateFirst/<preset>: one instance while no other lives in the process, each
//   iteration after the previous one is gone (the cost of the first instance of a process,
//   minus process start and the one-time set-up of process-wide singletons).
// - BM_InstantiateTenth/<preset>: the tenth instance, while nine others of the same preset live.
// - counter "allThreadsCpuMs": processor time of the whole process (every thread, the helpers
//   that build wavetable rows included) per instantiation, which a busy machine does not inflate
//   the way it inflates the wall-clock time.
// - counters "rssFirstMB" (resident memory the first instance adds) and "rssPerFurtherMB"
//   (the mean of what each of the nine further instances adds), read from /proc/self/statm
//   after malloc_trim, so freed memory is not counted, once the instances have settled: 1 s
//   after the last one was created, their main timers fired every 10 ms meanwhile as a host's
//   idle does (work a module defers to the timer is counted; right after creation it is not).
//
// Presets: every preset for the first instance; the initial preset ("Init") and the heaviest
// (see heaviestPreset) for the tenth.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/FactoryBenchEngine.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/model/PluginEvents.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "engine/script/EngineVst.h"
#include "framework/core/Alerts.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"

namespace zorv::bench::instantiation {
namespace {

using zorv::bench::BenchEngine;
using zorv::bench::builtPackPath;
using zorv::bench::installedDataFolder;
constexpr double kRate = zorv::bench::kBenchRate;
constexpr VstInt32 kBlock = zorv::bench::kBenchBlock;
constexpr int kInstances = 10;

// One instance: created, opened and resumed in the constructor; `preset` (a pack file name,
// empty for the initial preset) loaded after that.
class Instance {
public:
    explicit Instance(const std::string& preset) : folder(installedDataFolder()) {
        description.loadFromPath(folder + "data.dvkz");
        if (std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(folder + "data.dvkz"))
            parameters.setState(pack->readTextFile("parameters.json", false));
        plugin = new BenchEngine(folder, &description, &parameters);
        dispatch(effSetSampleRate, 0, 0, static_cast<float>(kRate));
        dispatch(effSetBlockSize, 0, kBlock);
        dispatch(effOpen);
        dispatch(effMainsChanged, 0, 1);
        if (!preset.empty() && plugin->getInstrument() != nullptr)
            plugin->getPluginEvents()->loadExpansionPreset.raise(plugin->getProject()->getExpansion(0), preset);
        // One main-timer pass, as the host's first idle gives: whatever a module hands to it is
        // counted too.
        plugin->getMainTimer()->fire();
    }
    ~Instance() { dispatch(effClose); }
    Instance(const Instance&) = delete;
    // One main-timer pass.
    void idle() { plugin->getMainTimer()->fire(); }
    Instance& operator=(const Instance&) = delete;

    bool ready() const { return plugin->getInstrument() != nullptr; }

private:
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, float opt = 0.0f) {
        AEffect* effect = plugin->getAeffect();
        return effect->dispatcher(effect, opcode, index, value, nullptr, opt);
    }

    std::string folder;
    Dvk::DravikPluginDescription description;
    Halvern::JsonParametersDescription parameters;
    BenchEngine* plugin = nullptr;
};

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Adds the process time of one timed instantiation to `total`.
class CpuSpan {
public:
    explicit CpuSpan(double& total) : total(total), start(processCpuMs()) {}
    ~CpuSpan() { total += processCpuMs() - start; }
    CpuSpan(const CpuSpan&) = delete;
    CpuSpan& operator=(const CpuSpan&) = delete;

private:
    double& total;
    const double start;
};

// Lets the instances settle for a second, as a host's idle passes every 10 ms do.
void settle(std::vector<std::unique_ptr<Instance>>& instances) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        for (auto& instance : instances)
            instance->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

double residentMB() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void instantiateFirst(benchmark::State& state, const std::string& preset) {
    if (installedDataFolder().empty() || !Instance(preset).ready()) {
        state.SkipWithError("the engine did not open on the built pack");
        return;
    }
    double cpu = 0.0;
    for (auto _ : state) {
        std::unique_ptr<Instance> instance;
        {
            const CpuSpan span(cpu);
            instance = std::make_unique<Instance>(preset);
        }
        benchmark::DoNotOptimize(instance.get());
        state.PauseTiming();
        instance.reset();
        state.ResumeTiming();
    }
    state.counters["allThreadsCpuMs"] = cpu / static_cast<double>(state.iterations());
}

void instantiateTenth(benchmark::State& state, const std::string& preset) {
    if (installedDataFolder().empty() || !Instance(preset).ready()) {
        state.SkipWithError("the engine did not open on the built pack");
        return;
    }
    const double before = residentMB();
    std::vector<std::unique_ptr<Instance>> others;
    others.push_back(std::make_unique<Instance>(preset));
    settle(others);
    const double afterFirst = residentMB();
    while (others.size() < kInstances - 1)
        others.push_back(std::make_unique<Instance>(preset));
    double cpu = 0.0;
    for (auto _ : state) {
        std::unique_ptr<Instance> instance;
        {
            const CpuSpan span(cpu);
            instance = std::make_unique<Instance>(preset);
        }
        benchmark::DoNotOptimize(instance.get());
        state.PauseTiming();
        if (state.iterations() == 0) {
            others.push_back(std::move(instance));
            settle(others);
            instance = std::move(others.back());
            others.pop_back();
            const double all = residentMB();
            state.counters["rssFirstMB"] = afterFirst - before;
            state.counters["rssPerFurtherMB"] = (all - afterFirst) / (kInstances - 1);
        }
        instance.reset();
        state.ResumeTiming();
    }
    state.counters["allThreadsCpuMs"] = cpu / static_cast<double>(state.iterations());
}

// The heaviest factory preset to instantiate: the one BM_InstantiateFirst times longest (a
// preset on another wavetable set than the initial preset's builds a second set).
// ZORV_BENCH_HEAVIEST_PRESET names another pack file.
std::string heaviestPreset() {
    const char* chosen = std::getenv("ZORV_BENCH_HEAVIEST_PRESET");
    return chosen != nullptr ? chosen : "PWM Pad.dvkp";
}

const bool instantiationBenchmarksRegistered = [] {
    // The first instance for every preset of the pack ("Init" is the initial preset, loaded by
    // opening alone); the tenth for the initial and the heaviest preset.
    std::vector<std::pair<std::string, std::string>> first{{"Init", ""}};
    if (std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(builtPackPath()))
        for (const std::string& file : pack->collectFilesOfType("dvkp", "presets", -1))
            if (file != "Init.dvkp")
                first.emplace_back(std::filesystem::path(file).stem().string(), file);
    for (const auto& [name, file] : first)
        benchmark::RegisterBenchmark(("BM_InstantiateFirst/" + name).c_str(),
                                     [file = file](benchmark::State& state) { instantiateFirst(state, file); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    const std::string heavy = heaviestPreset();
    for (const auto& [name, file] : {std::pair<std::string, std::string>{"Init", ""},
                                     {std::filesystem::path(heavy).stem().string(), heavy}})
        benchmark::RegisterBenchmark(("BM_InstantiateTenth/" + name).c_str(),
                                     [file = file](benchmark::State& state) { instantiateTenth(state, file); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    return true;
}();

} // namespace
} // namespace zorv::bench::instantiation
