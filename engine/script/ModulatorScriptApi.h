#pragma once
// The script face of a modulator (`Dvk::DvkModulator`), on top of the module face
// (ModuleScriptApi.h): its prototype's own prototype is the module prototype.
//
// Members (index: a link index, output: a modulation output, parameter: a target parameter):
//   getModulatorOutput(output)                  the output's current value (first active voice,
//                                               else the idle value)
//   numLinks (r)
//   enableLink(index, bool), isLinkEnabled(index)
//   getLinkAmount(index), setLinkAmount(index, amount)
//   getLinkSource(index)                        the link's source output
//   getLinkTarget(index)                        the link's target module uid
//   getLinkTargetParameter(index)
//   getLinkMin(index), getLinkMax(index), setLinkMin(index, value), setLinkMax(index, value)
//   setLinkRange(index, min, max)               min, then max (no ordering check), then the
//                                               hub's link-range event
//   createLink(output, targetUid, parameter)    asks the instrument for the link; the link count
//                                               afterwards, or -1 when the uid names no module
//   removeLink(index)                           asks for the removal when the link's "x" flag is
//                                               set; nothing otherwise
//   getOutputName(output)                       the custom name when the kind uses them and it
//                                               is not empty, else the built-in name
// An index outside 0 .. numLinks - 1 raises RangeError "Link index out of range" (the link
// model would otherwise answer made-up values). The link setters write the link model directly
// and post nothing, except setLinkRange's event.
//
// Threading: main thread only (with the scripts); getModulatorOutput reads the first active
// voice while the audio thread renders, as the editor does.

#include "duktape.h"

namespace Dvk {

// Binds the modulator face and links its prototype to the module prototype. Once per context,
// after (or before) registerModuleScriptApi.
void registerModulatorScriptApi(duk_context* ctx);

} // namespace Dvk
