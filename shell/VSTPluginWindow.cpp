#include "shell/VSTPluginWindow.h"

#include <cmath>

#include "framework/core/LogLines.h"
#include "framework/core/vst/Vst24.h"
#include "shell/DVKVSTPluginInstance.h"
#include "shell/DeferredAlerts.h"
#include "shell/HostText.h"

namespace zorv::juce_host {

namespace {

// Both message-thread only.
juce::Array<VSTPluginWindow*>& openWindows() {
    static juce::Array<VSTPluginWindow*> windows;
    return windows;
}
bool insideEditorIdle = false;

// The effect's editor rectangle; null when it gives none.
ERect* editorRect(DVKVSTPluginInstance& owner) {
    ERect* rect = nullptr;
    owner.dispatch(effEditGetRect, 0, 0, &rect);
    return rect;
}

} // namespace

VSTPluginWindow::VSTPluginWindow(DVKVSTPluginInstance& ownerToUse)
    : juce::AudioProcessorEditor(ownerToUse), owner(&ownerToUse) {
    // (A resize nudge for one outside maker's editors is not needed by any effect this host
    // loads: the native view is created without one.)
    child = std::make_unique<EmbeddedEditorView>();
    addAndMakeVisible(*child);
    openWindows().add(this);

    // An empty rectangle counts as none here as well: the window starts at 1 x 1.
    const ERect* rect = editorRect(*owner);
    if (rect != nullptr && rect->right - rect->left != 0 && rect->bottom - rect->top != 0)
        resizeToEffectSize(rect->right - rect->left, rect->bottom - rect->top);
    else
        resizeToEffectSize(1, 1);

    setOpaque(true);
    setVisible(true);
}

VSTPluginWindow::~VSTPluginWindow() {
    openWindows().removeFirstMatchingValue(this);
    closePluginWindow();
    child.reset();
    owner->editorBeingDeleted(this);
    stopTimer();
}

juce::Rectangle<int> VSTPluginWindow::windowSizeForEffectSize(int width, int height, float desktopScale) {
    const float scale = desktopScale > 0.0f && std::isfinite(desktopScale) ? desktopScale : 1.0f;
    const juce::Rectangle<float> scaled(0.0f, 0.0f, static_cast<float>(juce::jmax(0, width)) / scale,
                                        static_cast<float>(juce::jmax(0, height)) / scale);
    return scaled.getSmallestIntegerContainer();
}

bool VSTPluginWindow::resizeToEffectSize(int width, int height) {
    const auto bounds = windowSizeForEffectSize(width, height, juce::Desktop::getInstance().getGlobalScaleFactor());
    setSize(bounds.getWidth(), bounds.getHeight());
    if (child != nullptr)
        child->setSize(bounds.getWidth(), bounds.getHeight());
    placeEmbeddedView();
    return true;
}

void VSTPluginWindow::placeEmbeddedView() {
    if (child == nullptr)
        return;
    child->setTopLeftPosition(juce::jmax(0, (getWidth() - child->getWidth()) / 2),
                              juce::jmax(0, (getHeight() - child->getHeight()) / 2));
}

void VSTPluginWindow::resized() {
    placeEmbeddedView();
}

void* VSTPluginWindow::getNativeView() const {
    return child != nullptr ? child->getNativeView() : nullptr;
}

const juce::Array<VSTPluginWindow*>& VSTPluginWindow::getOpenWindows() {
    return openWindows();
}

void VSTPluginWindow::updateOpenState() {
    if (isShowing())
        openPluginWindow();
    else
        closePluginWindow();
}

void VSTPluginWindow::visibilityChanged() {
    updateOpenState();
}

void VSTPluginWindow::parentHierarchyChanged() {
    updateOpenState();
}

void VSTPluginWindow::openPluginWindow() {
    void* view = getNativeView();
    if (view == nullptr || isOpen)
        return;
    isOpen = true;

    editorRect(*owner);
    owner->dispatch(effEditOpen, 0, 0, view);
    if (child != nullptr)
        child->adoptOpenedEditorWindow();
    // The alerts kept while the plug-in was created (or scanned) are shown now that the user has
    // the editor in front of them: the open editor shows them on its panel.
    showDeferredAlerts();
    const ERect* rect = editorRect(*owner);
    owner->dispatch(effGetProgram);  // some editors read the program here; the answer is not used
    pluginWantsKeys = owner->dispatch(effKeysRequired) == 0;

    int width = kDefaultWidth;
    int height = kDefaultHeight;
    if (rect != nullptr && rect->right - rect->left != 0 && rect->bottom - rect->top != 0) {
        width = juce::jmax(kMinimumSide, rect->right - rect->left);
        height = juce::jmax(kMinimumSide, rect->bottom - rect->top);
    }
    resizeToEffectSize(width, height);

    startTimer(kIdleIntervalMs + juce::Random::getSystemRandom().nextInt(kIdleIntervalSpreadMs + 1));
    repaint();
}

void VSTPluginWindow::closePluginWindow() {
    if (!isOpen)
        return;
    char buffer[512] = {};
    const auto answered = owner->dispatch(effGetProductString, 0, 0, buffer);
    auto name = readBufferText(buffer, sizeof(buffer));
    if (answered == 0 || name.isEmpty())
        name = owner->getModuleName();
    // A routine line: the plug-in's log has it, a host's console does not.
    Halvern::logRoutineLine(("Closing VST UI: " + name).toStdString());

    isOpen = false;
    // The embedding lets go of the effect's window first: effEditClose destroys it.
    if (child != nullptr)
        child->releaseEditorWindow();
    owner->dispatch(effEditClose);
    // An editor window announced but not yet adopted is gone now: the embedding must not take it.
    if (child != nullptr)
        child->forgetClosedEditorWindows();
    stopTimer();
}

void VSTPluginWindow::broughtToFront() {
    openWindows().removeFirstMatchingValue(this);
    openWindows().add(this);
    owner->dispatch(effEditTop);
}

void VSTPluginWindow::childBoundsChanged(juce::Component* changed) {
    if (changed == nullptr || changed != child.get())
        return;
    // Only a new size of the embedded view is the effect's: the window then takes it. A move
    // (placeEmbeddedView) leaves the size the host gave the window.
    const auto size = child->getLocalBounds();
    if (size == followedChildSize)
        return;
    followedChildSize = size;
    if (child->getWidth() != getWidth() || child->getHeight() != getHeight())
        setSize(child->getWidth(), child->getHeight());
    placeEmbeddedView();
}

void VSTPluginWindow::paint(juce::Graphics& g) {
    // The embedded view's native window covers its own part; what shows is the margin.
    g.fillAll(juce::Colours::black);
}

bool VSTPluginWindow::keyPressed(const juce::KeyPress&) {
    return pluginWantsKeys;
}

bool VSTPluginWindow::keyStateChanged(bool) {
    return pluginWantsKeys;
}

void VSTPluginWindow::setScaleFactor(float newScale) {
    scaleFactor = newScale;
}

void VSTPluginWindow::timerCallback() {
    if (!isShowing() || insideEditorIdle)
        return;
    insideEditorIdle = true;
    owner->dispatch(effEditIdle);
    insideEditorIdle = false;
}

} // namespace zorv::juce_host
