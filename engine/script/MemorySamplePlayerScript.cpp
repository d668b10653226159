/*
 * Binds member functions of the sample player directly to script names: the sample path with
 * getter and setter, the expected path with a getter alone, and pitch detection as a callable
 * method.
 */
#include "engine/script/MemorySamplePlayerScript.h"

#include "engine/modules/oscillators/MemorySamplePlayerOsc.h"
#include "engine/script/ScriptNative.h"

namespace Dvk::Osc {

void registerMemorySamplePlayerScriptApi(duk_context* ctx) {
    registerScriptProperty(ctx, &MemorySamplePlayerOsc::getSamplePath, &MemorySamplePlayerOsc::setSamplePath, "sample");
    registerScriptProperty(ctx, &MemorySamplePlayerOsc::getExpectedSample, nullptr, "expectedSample");
    registerScriptMethod(ctx, &MemorySamplePlayerOsc::detectSamplePitch, "detectSamplePitch");
}

} // namespace Dvk::Osc
