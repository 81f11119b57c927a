#pragma once
// The program's one presence on screen: a titled status item and the menu under it.
#include "platform/MenuModel.h"

#include <memory>
#include <string>

namespace orvane {

class StatusItemButton {
public:
    virtual ~StatusItemButton() = default;
    virtual void setTitle(const std::string& title) = 0;
};

class StatusItem {
public:
    virtual ~StatusItem() = default;
    // The item's button, or none.
    virtual StatusItemButton* button() = 0;
    // Replaces the menu shown under the item.
    virtual void setMenu(MenuModel menu) = 0;
};

class StatusBar {
public:
    virtual ~StatusBar() = default;
    // A new item, as wide as its title.
    virtual std::shared_ptr<StatusItem> makeStatusItem() = 0;
};

// The running program: what the menu's quit entry ends.
class Application {
public:
    virtual ~Application() = default;
    virtual void terminate() = 0;
};

} // namespace orvane
