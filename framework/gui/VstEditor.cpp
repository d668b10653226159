/*
 * Runs the editor window between host and plug-in: opening, closing, resizing, parameter changes
 * and saved state. The rectangle is what these steps share: a size request writes it at once,
 * `idle` carries it to the frame and the host window, and `writeState` stores it. A restored size
 * takes the same way, through the frame's limits and back to `requestSize`. `idle` also polls the
 * plug-in for keyboard and wheel changes and raises them as events.
 */
#include "framework/gui/VstEditor.h"

#include <algorithm>
#include <filesystem>

#include "framework/core/EventHub.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/KeyboardStateMidiProcessor.h"
#include "framework/core/PluginDescription.h"
#include "framework/core/VstPlugin.h"
#include "framework/gui/GuiProperties.h"

namespace Halvern {

using zorv::gui::CRect;

namespace {

// A described or requested side, truncated and bounded by the frame's largest side.
VstInt16 side(double pixels) {
    return static_cast<VstInt16>(std::clamp(pixels, 0.0, VstEditorFrame::kMaximumSide));
}

} // namespace

VstEditor::VstEditor(VstPlugin* plugin) : AEffGUIEditor(plugin), plugin(plugin) {
    if (plugin != nullptr && plugin->getEvents() != nullptr)
        busySubscription = plugin->getEvents()->stateBusy.subscribe([this](bool busy) { onBusy(busy); });
    zorv::gui::CView::setInvalidateOnDirty(true);
    if (plugin != nullptr) {
        std::string folder = plugin->getDataPath("");
        if (folder.empty() || folder.back() != '/')
            folder += '/';
        folder += "skin";
        std::error_code error;
        // This overload reports errors through the code instead of throwing: a failed lookup
        // counts as no skin, and the folder set earlier stays.
        if (std::filesystem::exists(folder, error))
            GuiProperties::setSkinFolder(folder);
    }
    resetRectFromDescription();
}

VstEditor::~VstEditor() {
    inactive = true;
    if (isOpen())
        VstEditor::close();
    busySubscription.reset();
}

void VstEditor::resetRectFromDescription() {
    const PluginDescription* description = plugin != nullptr ? plugin->getPluginDescription() : nullptr;
    const float scale = GuiProperties::getScale();
    const int32_t width = description != nullptr ? description->getEditorWidth() : 100;
    const int32_t height = description != nullptr ? description->getEditorHeight() : 100;
    rect.top = 0;
    rect.left = 0;
    // The products are computed in float and truncated, as the described size always was.
    rect.right = side(static_cast<double>(static_cast<int32_t>(static_cast<float>(width) * scale)));
    // A height of 333 at a scale of 1.5 is 499.5 and becomes 499.
    rect.bottom = side(static_cast<double>(static_cast<int32_t>(static_cast<float>(height) * scale)));
    minimumWidth = description != nullptr ? description->getEditorMinWidth() : width;
    minimumHeight = description != nullptr ? description->getEditorMinHeight() : height;
}

bool VstEditor::open(void* window) {
    AEffGUIEditor::open(window);
    const CRect frameRect(0, 0, rect.right - rect.left, rect.bottom - rect.top);
    zorv::gui::CFrame* made = createFrame(frameRect, plugin);
    if (made == nullptr) {
        close();
        return false;
    }
    // The frame needs its editor before it opens: `VstEditorFrame::setViewSize` takes the minimum
    // size from it and hands size requests to it.
    made->setEditor(this);
    made->open(window);  // without a display the frame works headless; the result is not needed
    frame = made;
    inactive = false;
    return true;
}

void VstEditor::close() {
    if (isOpen()) {
        systemWindow = nullptr;
        if (frame != nullptr) {
            // The running animations end first (the animator is released), before any modal
            // view closes.
            frame->endAnimations();
            // Each call closes the top modal view (a false answer only means the view below
            // could not be shown again); the stack is finite, the bound only guards the loop.
            for (int guard = 0; frame->getModalView() != nullptr && guard < 1024; ++guard)
                frame->setModalView(nullptr);
        }
        AEffGUIEditor::close();
        // The chosen size is lost here, so the state must be written before closing; `writeState`
        // afterwards would store the described size.
        resetRectFromDescription();
    }
    inactive = true;
}

bool VstEditor::getRect(ERect** out) {
    return AEffGUIEditor::getRect(out);
}

zorv::gui::CFrame* VstEditor::createFrame(const CRect& frameRect, VstPlugin* forPlugin) {
    return new VstEditorFrame(frameRect, forPlugin);
}

void VstEditor::requestSize(int32_t width, int32_t height) {
    rect.top = 0;
    rect.left = 0;
    rect.right = side(width);
    rect.bottom = side(height);
    // Several requests before one idle collapse into the last, because only the rectangle keeps
    // the size.
    resizePending = true;
}

void VstEditor::idle() {
    AEffGUIEditor::idle();
    if (plugin == nullptr)
        return;
    if (resizePending && frame != nullptr) {
        // Cleared before resizing, so a request made during `setSize` or `sizeWindow` stays for
        // the next idle instead of being wiped. Without a frame the request remains pending.
        resizePending = false;
        const int32_t width = rect.right - rect.left;
        const int32_t height = rect.bottom - rect.top;
        frame->setSize(width, height);
        frame->invalid();
        plugin->sizeWindow(width, height);
    }
    LocalEvents* events = plugin->getEvents();
    if (events == nullptr)
        return;
    if (MidiKeyboardState* keyboard = plugin->getKeyboardState()) {
        // `exchange` reads and clears the flag in one step, so a change arriving in between is not
        // lost; several changes since the last idle give one event.
        if (keyboard->keyboardChanged.exchange(false))
            events->keyboardStateChanged.raise(*keyboard);
    }
    const float modWheel = plugin->getModWheelValue();
    // The last value starts as NaN, which equals nothing, so the first comparison raises the
    // event. It is stored before raising, so a handler that leads back into `idle` does not repeat
    // it.
    if (!(modWheel == lastModWheelValue)) {
        lastModWheelValue = modWheel;
        events->modWheelChanged.raise(modWheel);
    }
    const float pitchBend = plugin->getPitchBendValue();
    if (!(pitchBend == lastPitchBendValue)) {
        lastPitchBendValue = pitchBend;
        events->pitchBendChanged.raise(pitchBend);
    }
}

void VstEditor::valueChanged(zorv::gui::CControl* control) {
    if (plugin != nullptr && control != nullptr)
        plugin->setParameterAutomated(control->getTag(), control->getValue());
}

bool VstEditor::beforeSizeChange(const CRect& newSize, const CRect& oldSize) {
    AEffGUIEditor::beforeSizeChange(newSize, oldSize);
    return true;
}

void VstEditor::writeState(picojson::value& state) {
    if (plugin != nullptr && plugin->getEvents() != nullptr)
        plugin->getEvents()->editorStateSaving.raise(state);
    // A handler may have replaced the state, so its type is tested after the event. The size is
    // written last and overrides entries of the same name.
    if (!state.is<picojson::object>())
        return;
    auto& object = state.get<picojson::object>();
    object["editorWidth"] = picojson::value(static_cast<int64_t>(rect.right));
    object["editorHeight"] = picojson::value(static_cast<int64_t>(rect.bottom));
}

void VstEditor::readState(const picojson::value& state) {
    if (plugin != nullptr && plugin->getEvents() != nullptr)
        plugin->getEvents()->editorStateLoading.raise(state);
    if (!jsonHasInteger(state, "editorWidth") || frame == nullptr)
        return;
    const auto readSide = [&state](const char* key) -> double {
        // A missing height reads as 0, which `VstEditorFrame::setViewSize` raises to the minimum;
        // a missing width has already ended the call.
        if (!jsonHasInteger(state, key))
            return 0.0;
        // Any 64-bit value may come back from a host project; the frame bounds it.
        return static_cast<double>(jsonMember(state, key)->get<int64_t>());
    };
    frame->setViewSize(CRect(0, 0, readSide("editorWidth"), readSide("editorHeight")), false);
}

void VstEditor::onBusy(bool busy) {
    // Busy events are dropped while the editor is closed, so a load already running when it opens
    // shows no wait cursor.
    if (frame == nullptr || !isOpen())
        return;
    frame->setCursor(zorv::gui::kCursorDefault);
    if (busy)
        frame->setCursor(zorv::gui::kCursorWait);
}

} // namespace Halvern
