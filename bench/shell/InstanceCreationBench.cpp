// What a host pays to create an instance of the product, at three depths, each on the built
// factory pack installed in a temporary data folder:
//
// - bundle:  the installable (stripped) bundle through the test host's VST3 hosting code (JUCE's
//            VST3 format, as zorv-testhost creates a plug-in once it knows its description):
//            loading the module when it is the process's first, the VST3 component and
//            controller with their host parameters, the in-process VST 2.4 host inside, the
//            engine, and the hosting side's own parameter list.
// - adapter: the same shell compiled into this program (createEngineProcessor): the engine, the
//            in-process VST 2.4 handshake and the shell's host parameters; no module, no VST3.
// - engine:  the product's engine alone, from its entry function: created, then identify,
//            sample rate, block size and open sent straight to it, as the in-process host does
//            before its adapter exists (description, parameter list, data pack, project,
//            scripts, instrument, initial preset).
//
// BM_Instance<Layer>/first: the first instance of a fresh process. BM_Instance<Layer>/tenth: the
// tenth while the nine made before it live. Every iteration runs in a fresh child process (this
// program again, running only BM_InstanceChild), so "first" really is the process's first and
// nothing a previous iteration left behind (loaded module, shared data, threads) is reused.
// The time shown is the wall-clock time of that one creation (manual time); counters:
// - "cpuMs": processor time of the whole child process (every thread: the plug-in's own message
//   thread and the helpers that build wavetable rows included) during that creation;
// - "moduleMs" (bundle, first): of the wall-clock time, loading the bundle's shared object (its
//   relocations and static initialisers), timed as a separate dlopen just before the creation.
//
// The factory benchmarks of the engine (zorv_bench, InstantiationBench.cpp) time the engine's
// class on its own; these time what a host gets.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench/shell/PackedDataHome.h"
#include "shell/HostCallback.h"
#include "shell/engineface/EngineEntry.h"
#include "shell/product/ProcessorFactory.h"

namespace zorv::bench::instances {
namespace {

constexpr int kTenth = 10;
// The child's order, in the environment: "<layer> <instances> <result file> <description file>".
constexpr const char* kChildOrder = "ZORV_BENCH_INSTANCE_CHILD";

enum class Layer { Bundle, Adapter, Engine };

const char* layerName(Layer layer) {
    switch (layer) {
    case Layer::Bundle: return "bundle";
    case Layer::Adapter: return "adapter";
    case Layer::Engine: return "engine";
    }
    return "";
}

double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string bundleObject() {
    const std::filesystem::path bundle(ZORV_SYNTH_BUNDLE);
    return (bundle / "Contents" / "x86_64-linux" / bundle.stem().concat(".so")).string();
}

// ---- The child: creates instances and writes what each cost ------------------------------------

struct Measured {
    double wall = 0.0, cpu = 0.0, module = 0.0;
};

// One live instance of any layer.
class Instance {
public:
    virtual ~Instance() = default;
};

class BundleInstance final : public Instance {
public:
    explicit BundleInstance(std::unique_ptr<juce::AudioPluginInstance> made) : plugin(std::move(made)) {}

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

class AdapterInstance final : public Instance {
public:
    explicit AdapterInstance(std::unique_ptr<juce_host::DVKVSTPluginInstance> made) : adapter(std::move(made)) {}

private:
    std::unique_ptr<juce_host::DVKVSTPluginInstance> adapter;
};

class EngineInstance final : public Instance {
public:
    explicit EngineInstance(AEffect* made) : effect(made) {}
    ~EngineInstance() override {
        if (effect != nullptr)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }

private:
    AEffect* effect;
};

std::unique_ptr<Instance> createEngine() {
    AEffect* effect = Dvk::entryPoint_detailsFromJsonFiles(&juce_host::hostCallback);
    if (effect == nullptr)
        return nullptr;
    auto send = [effect](VstInt32 opcode, VstIntPtr value = 0, float opt = 0.0f) {
        effect->dispatcher(effect, opcode, 0, value, nullptr, opt);
    };
    send(effIdentify);
    send(effSetSampleRate, 0, juce_host::kFactorySampleRate);
    send(effSetBlockSize, juce_host::kFactoryBlockSize);
    send(effOpen);
    return std::make_unique<EngineInstance>(effect);
}

// The child's failure: on its error output, which the parent echoes, and as the benchmark's.
void childFails(benchmark::State& state, const char* why) {
    std::cerr << why << '\n';
    state.SkipWithError(why);
}

void runChild(benchmark::State& state, const std::string& order) {
    std::istringstream words(order);
    std::string layer, resultPath, descriptionPath;
    int count = 0;
    words >> layer >> count >> resultPath >> descriptionPath;

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const PackedDataHome home;
    juce::AudioPluginFormatManager formats;
    formats.addFormat(new juce::VST3PluginFormat());
    juce::PluginDescription description;
    if (layer == "bundle") {
        const auto xml = juce::parseXML(juce::File(descriptionPath));
        if (xml == nullptr || !description.loadFromXml(*xml)) {
            childFails(state, "no plug-in description");
            return;
        }
    }

    std::vector<Measured> measured;
    std::vector<std::unique_ptr<Instance>> live;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            Measured m;
            const double wallStart = wallMs(), cpuStart = processCpuMs();
            std::unique_ptr<Instance> made;
            if (layer == "bundle") {
                if (i == 0) {
                    // dlopen keeps the object loaded, so the host's own dlopen below finds it.
                    if (dlopen(bundleObject().c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
                        childFails(state, "the bundle's shared object does not load");
                        return;
                    }
                    m.module = wallMs() - wallStart;
                }
                juce::String error;
                if (auto plugin = formats.createPluginInstance(description, juce_host::kFactorySampleRate,
                                                               juce_host::kFactoryBlockSize, error))
                    made = std::make_unique<BundleInstance>(std::move(plugin));
            } else if (layer == "adapter") {
                if (auto adapter =
                        juce_host::createEngineProcessor(juce_host::kFactoryBlockSize, juce_host::kFactorySampleRate))
                    made = std::make_unique<AdapterInstance>(std::move(adapter));
            } else {
                made = createEngine();
            }
            m.wall = wallMs() - wallStart;
            m.cpu = processCpuMs() - cpuStart;
            if (made == nullptr) {
                childFails(state, "no instance was created");
                return;
            }
            live.push_back(std::move(made));
            measured.push_back(m);
        }
    }
    std::ofstream out(resultPath);
    for (const Measured& m : measured)
        out << m.wall << ' ' << m.cpu << ' ' << m.module << '\n';
    live.clear();
}

// ---- The parent: one child per iteration -------------------------------------------------------

// A file of this process's own in the temporary folder, removed when the program ends.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name)
        : path((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string()) {}
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string path;
};

// The bundle's description, as a host keeps it from its scan (the scan creates an instance too,
// so it is done once, here in the parent, and handed to the children in a file). Empty when
// the bundle gave none.
const std::string& bundleDescriptionFile() {
    static const ScratchFile file("zorv-bench-description.xml");
    static const std::string path = [] {
        const juce::ScopedJuceInitialiser_GUI juceRuntime;
        const PackedDataHome home;
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile(found, ZORV_SYNTH_BUNDLE);
        if (found.isEmpty())
            return std::string();
        return found.getFirst()->createXml()->writeTo(juce::File(file.path)) ? file.path : std::string();
    }();
    return path;
}

// Runs this program as a child that creates `count` instances of `layer`; false when it failed
// (what the child printed on its error output is then echoed).
bool runChildProcess(Layer layer, int count, std::vector<Measured>& measured) {
    static const ScratchFile resultFile("zorv-bench-instances.txt");
    static const ScratchFile logFile("zorv-bench-instances.log");
    const std::string& result = resultFile.path;
    std::error_code ignored;
    std::filesystem::remove(result, ignored);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string order = std::string(kChildOrder) + "=" + layerName(layer) + " " + std::to_string(count) + " " + result +
                        " " + (layer == Layer::Bundle ? bundleDescriptionFile() : "-");
    std::string filter = "--benchmark_filter=^BM_InstanceChild/";
    std::vector<char*> argv{program.data(), filter.data(), nullptr};
    std::vector<std::string> environment{order};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind(std::string(kChildOrder) + "=", 0) != 0)
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    const bool exited = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    measured.clear();
    std::ifstream in(result);
    Measured m;
    while (exited && in >> m.wall >> m.cpu >> m.module)
        measured.push_back(m);
    if (static_cast<int>(measured.size()) == count)
        return true;
    std::ifstream log(logFile.path);
    std::cerr << "The " << layerName(layer) << " child failed:\n" << log.rdbuf() << '\n';
    return false;
}

void instance(benchmark::State& state, Layer layer, int which) {
    if (layer == Layer::Bundle && bundleDescriptionFile().empty()) {
        state.SkipWithError("the bundle gave no plug-in description");
        return;
    }
    double cpu = 0.0, module = 0.0;
    for (auto _ : state) {
        std::vector<Measured> measured;
        if (!runChildProcess(layer, which, measured)) {
            state.SkipWithError("the child process failed");
            return;
        }
        const Measured& m = measured.back();
        state.SetIterationTime(m.wall / 1e3);
        cpu += m.cpu;
        module += measured.front().module;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["cpuMs"] = cpu / n;
    if (layer == Layer::Bundle && which == 1)
        state.counters["moduleMs"] = module / n;
}

const bool instanceBenchmarksRegistered = [] {
    if (const char* order = std::getenv(kChildOrder)) {
        benchmark::RegisterBenchmark("BM_InstanceChild", [text = std::string(order)](benchmark::State& state) {
            runChild(state, text);
        })->Iterations(1);
        return true;
    }
    for (const Layer layer : {Layer::Bundle, Layer::Adapter, Layer::Engine}) {
        std::string name = layerName(layer);
        name[0] = static_cast<char>(std::toupper(name[0]));
        for (const auto& [which, label, iterations] : {std::tuple{1, "first", 5}, std::tuple{kTenth, "tenth", 3}})
            benchmark::RegisterBenchmark(
                ("BM_Instance" + name + "/" + label).c_str(),
                [layer = layer, which = which](benchmark::State& state) { instance(state, layer, which); })
                ->Iterations(iterations)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
} // namespace zorv::bench::instances
