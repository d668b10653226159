/*
 * Turns a VST 2.4 entry function into a JUCE processor and substitutes a silent instrument when
 * that yields nothing. Both factory functions go through one helper, which prepares the window and
 * the analytics before the entry function is used. The plug-in hook takes the route with the
 * fallback, while createEngineProcessor passes an empty result on to its caller.
 */
#include "shell/product/ProcessorFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/core/Alerts.h"
#include "shell/DVKVSTPluginFormat.h"
#include "shell/DeferredAlerts.h"
#include "shell/engineface/EngineEntry.h"
#include "shell/product/ProductAnalytics.h"
#include "shell/product/SilentInstrument.h"
#include "shell/engineface/Zorv.h"

namespace zorv::juce_host {

namespace {

// In a stand-alone JUCE application with exactly one top-level window, that window gets the
// native title bar; inside a plug-in host nothing happens.
void useNativeTitleBarWhenStandalone() {
    if (!juce::JUCEApplicationBase::isStandaloneApp() || juce::TopLevelWindow::getNumTopLevelWindows() != 1)
        return;
    // The cast gives null for a top-level window that is not a DocumentWindow, which is then left
    // as it is.
    if (auto* window = dynamic_cast<juce::DocumentWindow*>(juce::TopLevelWindow::getTopLevelWindow(0)))
        window->setUsingNativeTitleBar(true);
}

std::unique_ptr<DVKVSTPluginInstance> createFromEntry(VstPluginMainProc entry, int blockSize, float sampleRate) {
    useNativeTitleBarWhenStandalone();
    // Has to precede the creation below, because the analytics session factory is consulted as
    // each instance is created. Repeating it for every instance just sets the same function again.
    installProductAnalytics();
    const juce::Array<int32_t> metaParameterIndices;
    return DVKVSTPluginFormat::createFromMainCall(entry, blockSize, metaParameterIndices, kProductCode,
                                                  static_cast<double>(sampleRate));
}

} // namespace

std::unique_ptr<DVKVSTPluginInstance> createEngineProcessor(int blockSize, float sampleRate) {
    return createFromEntry(&Dvk::entryPoint_detailsFromJsonFiles, blockSize, sampleRate);
}

std::unique_ptr<juce::AudioProcessor> createProductProcessor(VstPluginMainProc entry, int blockSize,
                                                             float sampleRate) {
    // An empty pointer means that creation failed, and control falls through to the silent
    // instrument.
    if (auto adapter = createFromEntry(entry, blockSize, sampleRate))
        return adapter;
    // One text serves both the alert and the instrument, so the editor names the same data pack
    // path as the alert.
    const juce::String reason = "The Zorv Synth engine could not be started, so the instrument stays silent. "
                                "Check the data pack \"" +
                                juce::String(Dvk::Zorv::dataFolder()) + "/" + Dvk::Zorv::kDataPackName +
                                "\" and reinstall it if it is damaged.";
    {
        // Kept for the editor like every alert of creation, never shown here.
        ScopedDeferredAlerts deferAlerts;
        Halvern::messageBox("Dravik Engine", reason.toStdString(), 0, false);
    }
    return std::make_unique<SilentInstrument>(reason);
}

} // namespace zorv::juce_host

// JUCE takes a raw pointer and deletes the processor itself, hence the release of ownership.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    return zorv::juce_host::createProductProcessor(&Dvk::entryPoint_detailsFromJsonFiles,
                                                   zorv::juce_host::kFactoryBlockSize,
                                                   zorv::juce_host::kFactorySampleRate)
        .release();
}
