#pragma once
// VSTPluginWindow: the editor of the in-process host. It embeds a native view
// (EmbeddedEditorView) into which the hosted effect opens its own VST 2.4 editor with
// effEditOpen, follows the effect's editor size, gives the effect's editor its idle time on a
// timer of 18 to 22 ms, and closes the effect's editor when it is hidden or destroyed.
//
// A host may give the window another size than the effect's editor (a VST3 host forcing its own
// size on the view): the effect's editor keeps its size (VST 2.4 has no request for a host to
// resize an effect's editor) and lies centred in the window (a window smaller than the editor
// shows its top left part); the window paints the margin around it opaque black.
//
// Closed (constructed, or hidden) -> open (showing: effEditOpen, timer running) -> closed
// (hidden: effEditClose, timer stopped) -> ... -> destroyed. The window exists only while the
// host shows the editor; the adapter may create another later.
//
// Threading: message thread only. Requests to the effect go through the adapter's `dispatch`
// (under its `effectLock`). A size request of the effect from another thread is handed to
// `resizeToEffectSize` under the message manager lock (see DVKVSTPluginInstance).

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "shell/EmbeddedEditorView.h"

namespace zorv::juce_host {

class DVKVSTPluginInstance;

class VSTPluginWindow final : public juce::AudioProcessorEditor, public juce::Timer {
public:
    // Idle timer: this base interval plus a random 0 to kIdleIntervalSpreadMs ms, so that the
    // ticks of several windows do not coincide.
    static constexpr int kIdleIntervalMs = 18;
    static constexpr int kIdleIntervalSpreadMs = 4;
    // Smallest side of an opened editor; the size of one whose rectangle is empty.
    static constexpr int kMinimumSide = 32;
    static constexpr int kDefaultWidth = 250;
    static constexpr int kDefaultHeight = 150;

    explicit VSTPluginWindow(DVKVSTPluginInstance& owner);
    ~VSTPluginWindow() override;

    // The window size for an effect size (w, h): the rectangle 0, 0, w, h divided by the
    // desktop's scale factor (1 when not above 0), widened to whole pixels (left and top down,
    // right and bottom up). Negative sizes count as 0.
    static juce::Rectangle<int> windowSizeForEffectSize(int width, int height, float desktopScale);
    // Gives the window and its native view the size for an effect size; true.
    bool resizeToEffectSize(int width, int height);

    // Sends effEditIdle when showing, unless an editor idle of any window is in progress.
    // (Public so that the idle can be driven by hand.)
    void timerCallback() override;

    bool isEditorOpen() const noexcept { return isOpen; }
    bool effectWantsKeys() const noexcept { return pluginWantsKeys; }
    float getLastScaleFactor() const noexcept { return scaleFactor; }
    // The native view handed to effEditOpen (null without a display).
    void* getNativeView() const;
    // Every window from construction to destruction, the one most recently brought to front last.
    static const juce::Array<VSTPluginWindow*>& getOpenWindows();

    // juce::Component / juce::AudioProcessorEditor
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void broughtToFront() override;
    void childBoundsChanged(juce::Component* child) override;
    void resized() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void setScaleFactor(float newScale) override;

private:
    void updateOpenState();
    void openPluginWindow();
    void closePluginWindow();
    // Places the embedded view centred in the window (at 0, 0 on a side where it is larger).
    void placeEmbeddedView();

    std::unique_ptr<EmbeddedEditorView> child;
    // The embedded view's size the window last followed (its moves inside the window are not
    // size changes of the effect's editor).
    juce::Rectangle<int> followedChildSize;
    DVKVSTPluginInstance* owner;
    float scaleFactor = 1.0f;
    bool isOpen = false;
    bool pluginWantsKeys = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VSTPluginWindow)
};

} // namespace zorv::juce_host
