#pragma once
// A notice the engine editor shows: a dark panel with a few centred lines of text, what the
// user must know of a data pack that failed to load. Over the empty editor of an engine without
// its project it fills the frame and says why an inert engine makes no sound; as a strip of
// `stripHeight` the editor lays it over the bottom of the front panel when the engine runs but
// its data pack had a problem (a missing or damaged parameter list). Lines are separated by
// "\n"; long lines are not wrapped. The alert raised at load time shows once, when the editor's
// window first opens (the shell keeps it until then); the notice keeps its text on screen for as
// long as the editor shows the engine that way.
//
// Threading: main (editor) thread only.

#include <string>
#include <vector>

#include "framework/gui/toolkit/CBaseObject.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CFontDesc.h"
#include "framework/gui/toolkit/CView.h"

namespace Dvk {

class EngineNoticeView : public zorv::gui::CView {
public:
    static constexpr zorv::gui::CColor kBackground{28, 30, 36};
    static constexpr zorv::gui::CColor kNoticeColor{240, 190, 90};
    static constexpr double kNoticeSize = 14.0;

    EngineNoticeView(const zorv::gui::CRect& size, std::string notice);

    // The height of the strip of `notice` (its lines and a margin above and below).
    static double stripHeight(const std::string& notice);

    const std::string& getNotice() const { return notice; }

    void draw(zorv::gui::CDrawContext* context) override;

private:
    std::string notice;
    std::vector<std::string> noticeLines;
    zorv::gui::SharedPointer<zorv::gui::CFontDesc> noticeFont;
};

} // namespace Dvk
