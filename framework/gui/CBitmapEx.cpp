/*
 * Decodes through the toolkit's bitmap, then wraps the decoded image in a new object of this
 * class; a failed decode gives null.
 */
#include "framework/gui/CBitmapEx.h"

namespace Halvern {

CBitmapEx* CBitmapEx::fromFile(const std::string& path) {
    auto decoded = zorv::gui::CBitmap::fromFile(path);
    return decoded ? new CBitmapEx(decoded->getImage()) : nullptr;
}

CBitmapEx* CBitmapEx::fromBytes(const void* data, size_t size) {
    auto decoded = zorv::gui::CBitmap::fromBytes(data, size);
    return decoded ? new CBitmapEx(decoded->getImage()) : nullptr;
}

} // namespace Halvern
