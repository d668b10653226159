/*
 * Fills a script context with the engine's classes in two passes. The first binds the general
 * classes, and the second takes the concrete module classes in pairs of calls: a prototype link to
 * the kind's class, then the class's own members. The context is the only thing the passes share,
 * and the host pointer goes no further than the module base's registration. The parallel effect
 * chain's binding is defined here, while the others come from their own registration functions.
 */
#include "engine/script/EngineScriptApis.h"

#include <string>

#include "engine/model/DvkEffect.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/EffectChain.h"
#include "engine/model/DvkMidiPlayer.h"
#include "engine/modules/midiplayers/MidiPadPlayer.h"
#include "engine/modules/modulators/MacroControl.h"
#include "engine/modules/oscillators/MemorySamplePlayerOsc.h"
#include "engine/modules/oscillators/SingleCycleOsc.h"
#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/script/MemorySamplePlayerScript.h"
#include "engine/script/SingleCycleOscScript.h"
#include "engine/script/DvkProjectScript.h"
#include "engine/script/FileSystemScriptApi.h"
#include "engine/script/InstrumentScriptApi.h"
#include "engine/script/MacroControlScript.h"
#include "engine/script/MidiPadPlayerScript.h"
#include "engine/script/SamplerScript.h"
#include "engine/script/LayerScriptApi.h"
#include "engine/script/ModulatorScriptApi.h"
#include "engine/script/ModuleScriptApi.h"
#include "engine/script/ScriptContextMembers.h"
#include "engine/script/ScriptPrototypeRegistry.h"

namespace Dvk {

namespace {

// The chain's direct child of that instance name, as its kind.
ScriptPushedValue getChainModuleByName(duk_context* ctx, ParallelEffectChain& chain, std::string name) {
    // The result goes on untested, so pushModuleScriptObject decides what a script gets for a name
    // the chain does not hold.
    pushModuleScriptObject(ctx, chain.getModuleByName(name));
    // Empty on purpose: the script's result is the object just pushed on the context's value
    // stack, so nothing may be pushed or popped after it.
    return {};
}

void registerParallelEffectChainScriptApi(duk_context* ctx) {
    // The context and the chain are supplied by the binding; a script passes the name alone, as in
    // chain.getModuleByName("x").
    registerScriptContextMethod<ParallelEffectChain>(ctx, &getChainModuleByName, "getModuleByName");
}

} // namespace

void registerEngineClassScriptApis(duk_context* ctx, ModuleScriptHost* host) {
    registerProjectScriptApi(ctx);
    registerInstrumentScriptApi(ctx);
    registerModuleScriptApi(ctx, host);
    registerFileSystemScriptApi(ctx);
    registerModulatorScriptApi(ctx);
    registerLayerScriptApi(ctx);
}

void registerModuleScriptBindings(duk_context* ctx) {
    ScriptPrototypeRegistry::setBaseClass<DvkOsc, Osc::SingleCycleOsc>(ctx);
    Osc::registerSingleCycleOscScriptApi(ctx);
    ScriptPrototypeRegistry::setBaseClass<DvkOsc, Osc::MemorySamplePlayerOsc>(ctx);
    Osc::registerMemorySamplePlayerScriptApi(ctx);
    // The sampler engine is linked as an oscillator, like the two classes before it, so scripts
    // find DvkOsc members on all three.
    ScriptPrototypeRegistry::setBaseClass<DvkOsc, Sampler::Engine>(ctx);
    Sampler::registerSamplerScriptApi(ctx);
    // The chain is itself an effect to scripts: a lookup that misses its own getModuleByName goes
    // on to the DvkEffect members.
    ScriptPrototypeRegistry::setBaseClass<DvkEffect, ParallelEffectChain>(ctx);
    registerParallelEffectChainScriptApi(ctx);
    ScriptPrototypeRegistry::setBaseClass<DvkModulator, Mod::DvkMacroControl>(ctx);
    Mod::registerMacroControlScriptApi(ctx);
    ScriptPrototypeRegistry::setBaseClass<DvkMidiPlayer, Midi::MidiPadPlayer>(ctx);
    Midi::registerMidiPadPlayerScriptApi(ctx);
}

void registerEngineModuleScriptApis(duk_context* ctx, ModuleScriptHost* host) {
    registerEngineClassScriptApis(ctx, host);
    registerModuleScriptBindings(ctx);
}

} // namespace Dvk
