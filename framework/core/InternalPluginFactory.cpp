/*
 * Composes the text createPlugin keeps as its last diagnostic when it answers none.
 */
#include "framework/core/InternalPluginFactory.h"

namespace Halvern {

std::string pluginNotRegisteredText(std::string_view typeId) {
    std::string text = "InternalPluginFactory::createPlugin - plugin not registered: ";
    text.append(typeId);
    return text;
}

} // namespace Halvern
