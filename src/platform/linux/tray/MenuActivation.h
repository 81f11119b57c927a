#pragma once
#include "platform/MenuModel.h"
#include "platform/StatusItem.h"

namespace orvane::os {

// Carries out a chosen entry the way the menu model says: its action goes to its target, held
// weakly and skipped once gone; quitting with no target goes to the application.
void performMenuEntry(const MenuEntry& entry, Application& application);

} // namespace orvane::os
