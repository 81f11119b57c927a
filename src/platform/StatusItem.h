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
    static constexpr double kVariableLength = -1.0;

    virtual ~StatusBar() = default;
    virtual std::shared_ptr<StatusItem> statusItemWithLength(double length) = 0;
};

// The application object: what the menu's quit entry reaches.
class Application {
public:
    virtual ~Application() = default;
    virtual void terminate() = 0;
};

} // namespace orvane
