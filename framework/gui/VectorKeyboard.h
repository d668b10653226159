#pragma once
// A keyboard layout in which every semitone gets the same width: note n occupies n × keyWidth to
// (n + 1) × keyWidth counted from note 0 at x = 0; white keys reach under the black keys beside
// them. Resizing does not fit the number of keys.
//
// Threading: main (editor) thread only.
#include "framework/gui/MidiKeyboardBase.h"

namespace Halvern {

class VectorKeyboard : public MidiKeyboardBase {
public:
    using MidiKeyboardBase::MidiKeyboardBase;

    zorv::gui::CRect createKeys(int32_t count, int32_t first) override;
    void setViewSize(const zorv::gui::CRect& rect, bool invalidate = true) override;
    void setKeyWidth(double width);
    double getKeyWidth() const { return keyWidth; }
    // Places every key in its semitone slot; the last white key's rectangle.
    zorv::gui::CRect layoutKeys();

private:
    double keyWidth = 0.0;
};

} // namespace Halvern
