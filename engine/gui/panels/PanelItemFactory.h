#pragma once
// The process-wide panel-item factory: a map from the "type" text of a panel description's
// item to a creator of panel items. The engine's panels make their items from scripts, so no
// creator is ever registered: every item that names a "type" finds none and is skipped.
// Created on first use, deleted by the cleanup list (Cleanup.h).
//
// Threading: main (editor) thread only.

#include <string>

#include "framework/core/GlobalFactory.h"

namespace Halvern {

class CustomPanelItem;

// Creators take no argument; the key kept with a registration is an information text.
using PanelItemFactory = GlobalFactory<CustomPanelItem, std::string, std::string>;

PanelItemFactory& getPanelItemFactory();

// A new item for `type`, or none (always none: the factory has no creators).
CustomPanelItem* createPanelItem(const std::string& type);

} // namespace Halvern
