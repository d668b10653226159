#include "engine/gui/widgets/EngineWidgetScriptClasses.h"
#include "engine/gui/widgets/CustomDvkItem.h" // IWYU pragma: keep (compiles the mix-ins)

namespace Dvk {

// Each widget family registers its prototypes in its own file; the order here is the order in
// which the prototypes appear in a context.
void registerEngineWidgetScriptClasses(duk_context* ctx) {
    registerMeterWidgetScriptClasses(ctx);
    registerKeyboardWidgetScriptClasses(ctx);
    registerWaveformWidgetScriptClasses(ctx);
    registerPadAndMidiWidgetScriptClasses(ctx);
}

} // namespace Dvk
