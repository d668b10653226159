/*
 * Checks the requested dialog style, runs the dialog through the toolkit driver and keeps the
 * chosen paths for later reading.
 */
#include "framework/gui/toolkit/CNewFileSelector.h"

#include "framework/gui/toolkit/ToolkitDriver.h"

namespace zorv::gui {

CNewFileSelector* CNewFileSelector::create(CFrame* frame, int32_t style) {
    if (style < kSelectFile || style > kSelectDirectory)
        return nullptr;
    return new CNewFileSelector(frame, static_cast<Style>(style));
}

void CNewFileSelector::setDefaultExtension(const CFileExtension& extension) {
    defaultExtension = std::make_unique<CFileExtension>(extension);
}

bool CNewFileSelector::runModal() {
    // Keeps this object alive during the driver call, as the result is written to it afterwards.
    SharedPointer<CNewFileSelector> hold(this);
    countNestedSession();
    selected = toolkitDriver().runFileSelector(*this);
    if (!multiple && selected.size() > 1)
        selected.resize(1);
    return !selected.empty();
}

const char* CNewFileSelector::getSelectedFile(uint32_t index) const {
    // The pointer refers to the stored string, so another `runModal` can invalidate it.
    return index < selected.size() ? selected[index].c_str() : nullptr;
}

} // namespace zorv::gui
