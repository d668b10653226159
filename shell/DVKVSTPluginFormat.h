#pragma once
// DVKVSTPluginFormat: creation of the in-process host from a VST 2.4 entry function.
//
// Only `createFromMainCall` is offered: on this platform no VST 2.4 bundle is scanned or
// loaded, so the format's scanning side does not exist.
//
// Creation runs on JUCE's message thread (the engine's main thread): called from another thread
// it is handed to the message thread, and the caller waits for it to start at most
// `DVKVSTPluginInstance::getMessageThreadWaitLimit()` (none is returned when it did not start).
// No alert raised during creation is modal: creation runs inside `ScopedDeferredAlerts`.
//
// Kept in namespace zorv::juce_host rather than `juce` (see ModuleHandle.h).

#include <memory>

#include "shell/DVKVSTPluginInstance.h"

namespace zorv::juce_host {

class DVKVSTPluginFormat {
public:
    // Module handle for the entry function, effect handshake, adapter, `resvd2`, `initialise`.
    // None when the entry function yields no effect.
    static std::unique_ptr<DVKVSTPluginInstance> createFromMainCall(VstPluginMainProc mainFunction, int blockSize,
                                                                    const juce::Array<int32_t>& metaParameterIndices,
                                                                    const juce::String& productCode,
                                                                    double sampleRate);
};

} // namespace zorv::juce_host
