#include "bench/PeerVstSynth.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "framework/core/MidiEventRecords.h"

namespace zorv::bench {

namespace {

// Where Debian and a local install put VST 2 modules.
constexpr const char* kModulePaths[] = {
    "/usr/lib/vst/amsynth_vst.so",
    "/usr/lib/x86_64-linux-gnu/vst/amsynth_vst.so",
    "/usr/local/lib/vst/amsynth_vst.so",
};

constexpr int32_t kMaxEvents = 64;
constexpr int32_t kMaxChannels = 16;

// What the host callback answers while an effect is created and used: one peer at a time on
// the benchmark's thread, so the values of the instance being opened.
double hostRate = 44100.0;
int32_t hostBlock = 64;

VstIntPtr hostCallback(AEffect* /*effect*/, VstInt32 opcode, VstInt32 /*index*/, VstIntPtr /*value*/, void* /*ptr*/,
                       float /*opt*/) {
    switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(hostRate);
    case audioMasterGetBlockSize: return hostBlock;
    default: return 0;  // no time info, automation, editor or capabilities
    }
}

// Standard output and error go to /dev/null while it lives (the peer's messages would land in
// the benchmark's table); both are put back after.
class QuietOutput {
public:
    QuietOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        savedOut = ::dup(STDOUT_FILENO);
        savedErr = ::dup(STDERR_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        if (savedOut >= 0) {
            ::dup2(savedOut, STDOUT_FILENO);
            ::close(savedOut);
        }
        if (savedErr >= 0) {
            ::dup2(savedErr, STDERR_FILENO);
            ::close(savedErr);
        }
    }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    int savedOut = -1;
    int savedErr = -1;
};

// HOME and the XDG configuration and data folders point at the benchmark's own folder while it
// lives; the previous values (or their absence) are put back after.
class PrivateHome {
public:
    PrivateHome() {
        const char* tmp = std::getenv("TMPDIR");
        const std::string home = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zorv-peer-synth";
        std::error_code error;
        std::filesystem::create_directories(home + "/.config", error);
        std::filesystem::create_directories(home + "/.local/share", error);
        set("HOME", home);
        set("XDG_CONFIG_HOME", home + "/.config");
        set("XDG_DATA_HOME", home + "/.local/share");
    }
    ~PrivateHome() {
        for (auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

private:
    void set(const std::string& name, const std::string& value) {
        const char* previous = std::getenv(name.c_str());
        saved.emplace_back(name, previous != nullptr ? std::optional<std::string>(previous) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace

std::string PeerVstSynth::findModule() {
    std::error_code error;
    for (const char* path : kModulePaths)
        if (std::filesystem::is_regular_file(path, error))
            return path;
    return {};
}

PeerVstSynth::~PeerVstSynth() {
    if (effect != nullptr) {
        const QuietOutput quiet;
        if (opened) {
            effect->dispatcher(effect, effStopProcess, 0, 0, nullptr, 0.0f);
            effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
        }
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    Halvern::freeVstEvents(events);
    // The module stays loaded for the life of the process: a plug-in linked with a GUI toolkit
    // does not always survive being unloaded, and the next instance loads it again at no cost.
}

bool PeerVstSynth::open(double sampleRate, int32_t blockSize) {
    const std::string path = findModule();
    if (path.empty()) {
        error = "the peer plug-in is not installed";
        return false;
    }
    blockSize = std::clamp(blockSize, 1, 8192);
    events = Halvern::allocateVstEvents(kMaxEvents);
    if (events == nullptr) {
        error = "no memory for the peer's events";
        return false;
    }
    hostRate = sampleRate;
    hostBlock = blockSize;
    const PrivateHome home;
    const QuietOutput quiet;
    module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = ::dlerror();
        error = "the peer plug-in did not load: " + std::string(reason != nullptr ? reason : path);
        return false;
    }
    auto entry = reinterpret_cast<VstPluginMainProc>(::dlsym(module, "VSTPluginMain"));
    if (entry == nullptr)
        entry = reinterpret_cast<VstPluginMainProc>(::dlsym(module, "main"));
    if (entry == nullptr) {
        error = "the peer plug-in has no VST 2.4 entry";
        return false;
    }
    effect = entry(&hostCallback);
    if (effect == nullptr || effect->magic != kEffectMagic) {
        effect = nullptr;
        error = "the peer plug-in made no effect";
        return false;
    }
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    if (effect->processReplacing == nullptr || effect->numOutputs < 2 || effect->numOutputs > kMaxChannels ||
        effect->numInputs < 0 || effect->numInputs > kMaxChannels) {
        error = "the peer plug-in does not render two channels in place";
        return false;
    }
    effect->dispatcher(effect, effBeginSetProgram, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetProgram, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effEndSetProgram, 0, 0, nullptr, 0.0f);
    // Room for a name longer than the format's 24 characters.
    char name[256] = {};
    effect->dispatcher(effect, effGetProgramName, 0, 0, name, 0.0f);
    name[sizeof name - 1] = '\0';
    programName = name;
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    effect->dispatcher(effect, effSetBlockSize, 0, blockSize, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->dispatcher(effect, effStartProcess, 0, 0, nullptr, 0.0f);
    blockFrames = blockSize;
    const auto channels = static_cast<size_t>(effect->numInputs + effect->numOutputs);
    spare.assign(channels * static_cast<size_t>(blockSize), 0.0f);
    for (size_t c = 0; c < channels; ++c)
        (c < static_cast<size_t>(effect->numInputs) ? inputs : outputs)
            .push_back(spare.data() + c * static_cast<size_t>(blockSize));
    opened = true;
    return true;
}

int32_t PeerVstSynth::findParameter(const std::string& name) const {
    if (effect == nullptr)
        return -1;
    for (int32_t i = 0; i < effect->numParams; ++i) {
        // Plug-ins write names longer than the format's 8 bytes: room for any of them.
        char text[256] = {};
        effect->dispatcher(effect, effGetParamName, i, 0, text, 0.0f);
        text[sizeof text - 1] = '\0';
        if (name == text)
            return i;
    }
    return -1;
}

float PeerVstSynth::getParameter(int32_t index) const {
    return effect != nullptr && index >= 0 && index < effect->numParams ? effect->getParameter(effect, index) : 0.0f;
}

void PeerVstSynth::setParameter(int32_t index, float value) {
    if (effect != nullptr && index >= 0 && index < effect->numParams)
        effect->setParameter(effect, index, value);
}

void PeerVstSynth::noteOn(int32_t key, int32_t velocity) {
    if (static_cast<int32_t>(pending.size()) < kMaxEvents)
        pending.push_back(
            Halvern::makeVstMidiEvent(0x90, static_cast<uint8_t>(key & 0x7F), static_cast<uint8_t>(velocity & 0x7F), 0));
}

void PeerVstSynth::render(float* left, float* right, int32_t frames) {
    if (!opened || frames <= 0 || frames > blockFrames)
        return;
    if (!pending.empty()) {
        events->numEvents = static_cast<VstInt32>(pending.size());
        for (size_t i = 0; i < pending.size(); ++i)
            vstEventSlots(events)[i] = reinterpret_cast<VstEvent*>(&pending[i]);
        effect->dispatcher(effect, effProcessEvents, 0, 0, events, 0.0f);
    }
    outputs[0] = left;
    outputs[1] = right;
    effect->processReplacing(effect, inputs.data(), outputs.data(), frames);
    // The events belong to the block that was just rendered.
    pending.clear();
}

} // namespace zorv::bench
