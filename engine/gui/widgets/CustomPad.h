#pragma once
// The script item "Pad": a container item that stands for one note of a pad instrument.
//
// - It lights while the engine holds its note (`keyboardStateChanged`): the "activeBackground"
//   bitmap is drawn over the default background with the note's velocity / 127 as opacity
//   ("useAlphaVelocity", else opaque), and the item hears "whenTriggered"; when the note ends it
//   goes dark and hears "whenReleased". A state that leaves the note as it was calls nothing. A
//   pad without a note in 0..127 ("note" -1 at first) ignores the states.
// - A left press lights it fully and calls "whenSet", the release darkens it and calls
//   "whenUnset"; the pad plays nothing itself (scripts do). Other buttons are not handled.
// - "note" keeps the low 8 bits as a signed byte (200 reads -56). "internalPad" names the pad
//   module it stands for: when the engine reports that a pad learned a note (`padLearned`) with
//   exactly that name, the item hears "whenPadLearned".
// - Lit, it uses its class's "selected" container style (variant "selected"): its background
//   colour shows at once, under the bitmaps.
// - In a panel without an engine or hub the pad subscribes to nothing: presses still work.
//
// Threading: main (editor) thread only; the keyboard state arrives through the editor idle.

#include <cstdint>
#include <string>

#include "engine/gui/panels/CustomContainer.h"
#include "engine/gui/widgets/CustomDvkItem.h"
#include "framework/core/Event.h"

namespace Halvern {
class MidiKeyboardState;
} // namespace Halvern

namespace Dvk {

class CustomPad : public CustomDvkItem<Halvern::CustomContainer>, public Halvern::ScopedCallbacksHolder {
public:
    explicit CustomPad(const char* className);

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           Halvern::CustomPluginUI* ui) override;
    std::string getVariantName() const override;
    zorv::gui::CBitmap* getBackgroundBitmap() const override;
    void drawBackgroundBitmap(zorv::gui::CDrawContext* context, const zorv::gui::CRect& rect) override;

    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;

    // The `keyboardStateChanged` and `padLearned` listeners.
    void showState(const Halvern::MidiKeyboardState& state);
    void padLearned(const std::string& name);

    bool isTriggered() const { return triggered; }
    float getLevel() const { return level; }

    // ---- script members -------------------------------------------------------------------------
    int32_t getNote() const { return note; }
    void setNote(int32_t value) { note = static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF)); }
    std::string getInternalPad() const { return internalPad; }
    void setInternalPad(const std::string& name) { internalPad = name; }
    std::string getActiveBackground() const { return activeBackground; }
    void setActiveBackground(const std::string& key);
    // The script's "internalPad" and "activeBackground" are text pointers ("expected string").
    const char* getInternalPadText() const { return internalPad.c_str(); }
    void setInternalPadText(const char* name) { internalPad = name; }
    const char* getActiveBackgroundText() const { return activeBackground.c_str(); }
    void setActiveBackgroundText(const char* key) { setActiveBackground(key); }
    bool getUseAlphaVelocity() const { return useAlphaVelocity; }
    void setUseAlphaVelocity(bool state);

private:
    // Lights or darkens the pad, redraws it and calls `name`.
    void show(bool on, float newLevel, const char* name);

    int8_t note = -1;
    bool triggered = false;
    bool useAlphaVelocity = true;
    std::string internalPad;
    float level = 0.0f;
    zorv::gui::CBitmap* activeBackgroundBitmap = nullptr;
    std::string activeBackground;
};

} // namespace Dvk
