#include "shell/engineface/EngineEntry.h"

#include <juce_events/juce_events.h>

#include "shell/MainTimerPump.h"
#include "shell/engineface/Zorv.h"

namespace Dvk {

namespace {

class WrappedPlugin final : public Zorv {
public:
    explicit WrappedPlugin(audioMasterCallback host) : Zorv(host) {}

private:
    juce::ScopedJuceInitialiser_GUI guiInitialiser;
    // Beside the initialiser, a share of the pump that fires the framework's main-thread timers:
    // on Linux they have no system run-loop timer of their own, so a JUCE timer on the message
    // thread drives them while any effect lives. It goes first at destruction, before the GUI.
    juce::SharedResourcePointer<zorv::juce_host::MainTimerPump> mainTimerPump;
};

} // namespace

AEffect* entryPoint_detailsFromJsonFiles(audioMasterCallback host) {
    auto* plugin = new WrappedPlugin(host);
    return plugin->getAeffect();
}

} // namespace Dvk
