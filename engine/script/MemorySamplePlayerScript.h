#pragma once
// The script interface of the memory sample player: the property "sample" (read: the loaded
// sample's qualified path; write: loads a path, a content sample or a file on disk), the
// read-only property "expectedSample" (the path last asked for) and the method
// "detectSamplePitch". A non-string value written to "sample" raises the binding layer's
// argument error before the module is touched.
//
// Threading: main thread only (the thread of the script context).

#include "duktape.h"

namespace Dvk::Osc {

void registerMemorySamplePlayerScriptApi(duk_context* ctx);

} // namespace Dvk::Osc
