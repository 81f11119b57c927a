#include "tray/MenuActivation.h"

namespace orvane::os {

void performMenuEntry(const MenuEntry& entry, Application& application)
{
    if (entry.isSeparator || entry.action == MenuAction::none)
        return;
    if (const std::shared_ptr<MenuActionTarget> target = entry.target.lock()) {
        target->performMenuAction(entry.action, entry);
        return;
    }
    if (entry.action == MenuAction::terminate)
        application.terminate();
}

} // namespace orvane::os
