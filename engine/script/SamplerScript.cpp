/*
 * Binds native members of the sampler's engine and region classes to script names, one
 * registration per name, so that a script call or property access ends in the given member
 * function.
 */
#include "engine/script/SamplerScript.h"

#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/script/ScriptNative.h"

namespace Dvk::Sampler {

void registerSamplerScriptApi(duk_context* ctx) {
    registerScriptProperty(ctx, &Engine::getScriptMultisample, &Engine::setScriptMultisample, "multisample");
    // The null setter makes this read only: a script that assigns to it gets the missing-accessor
    // error.
    registerScriptProperty(ctx, &Engine::getNumRegions, nullptr, "numRegions");
    registerScriptProperty(ctx, &Engine::getPlayAtBaseKey, &Engine::setPlayAtBaseKey, "baseKeyMode");
    registerScriptMethod(ctx, &Engine::getSampleStart, "getSampleStart");
    registerScriptMethod(ctx, &Engine::setSampleStart, "setSampleStart");
    registerScriptMethod(ctx, &Engine::getSampleEnd, "getSampleEnd");
    registerScriptMethod(ctx, &Engine::setSampleEnd, "setSampleEnd");
    registerScriptMethod(ctx, &Engine::getScriptRegion, "getRegion");
    registerScriptMethod(ctx, &Engine::addScriptRegion, "addRegion");
    registerScriptMethod(ctx, &Engine::audition, "audition");
    // The member pointer selects the class, so these last two go on Region's prototype rather than
    // Engine's.
    registerScriptProperty(ctx, &Region::scriptGetSample, nullptr, "sample");
    registerScriptProperty(ctx, &Region::scriptGetReverse, &Region::scriptSetReverse, "reverse");
}

} // namespace Dvk::Sampler
