/*
 * Fills the view's rectangle with one style colour, held in a record that all instances share, so
 * later draws need no style look-up.
 */
#include "framework/gui/ModalObscurer.h"

#include <cstring>

#include "framework/core/Cleanup.h"
#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/toolkit/CDrawContext.h"

namespace Halvern {

using namespace zorv::gui;

ModalObscurer::Properties::Properties()
    : color(getTemplatedProperty<CColor>(className(), "color", GuiProperties::defaultColor())) {}

bool ModalObscurer::isTypeOf(const char* name) const {
    return std::strcmp(name, "ModalObscurer") == 0 || CControl::isTypeOf(name);
}

void ModalObscurer::draw(CDrawContext* context) {
    context->setFillColor(singleton<Properties>()->color);
    context->drawRect(getViewSize(), kDrawFilled);
    // CControl's own draw is not called, so the flag is cleared here.
    setDirty(false);
}

} // namespace Halvern
