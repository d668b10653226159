#pragma once
// HostStateAnswer: what the plug-in's VST3 component answers a host that sets a saved state.
//
// JUCE's processor interface reads a state without a result (setStateInformation returns
// nothing), so JUCE's VST3 wrapper answers kResultTrue to IComponent::setState whenever the
// stream held any bytes, also for a state the processor refused (a damaged or foreign state: the
// processor keeps the one it had and tells the user why). A host then takes the refused state for
// loaded. A processor that derives from HostStateAnswer says whether it took the last state the
// host set, and the wrapper (cmake/ZorvJuceVst3HostCalls.cmake) answers kResultFalse when it did
// not.
//
// Threading: `lastHostStateTaken` is read on the thread that set the state, right after the
// processor's setStateInformation returned there; implementations keep the answer in an atomic.

namespace zorv::juce_host {

class HostStateAnswer {
public:
    virtual ~HostStateAnswer() = default;

    // True when the processor took the last state a host set (true before any).
    virtual bool lastHostStateTaken() const noexcept = 0;
};

} // namespace zorv::juce_host
