/*
 * Hands a chosen entry's action to its target, kept alive during the call, or ends the application
 * when quit has no living target.
 */
#include "tray/MenuActivation.h"

namespace orvane::os {

void performMenuEntry(const MenuEntry& entry, Application& application)
{
    if (entry.isSeparator || std::holds_alternative<std::monostate>(entry.action))
        return;
    if (const std::shared_ptr<MenuActionTarget> target = entry.target.lock()) {
        target->performMenuAction(entry.action);
        return;
    }
    if (isCommand(entry.action, MenuCommand::quit))
        application.terminate();
}

} // namespace orvane::os
