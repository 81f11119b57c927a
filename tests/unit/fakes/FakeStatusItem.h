/*
 * The bar makes an item, hands it to the program and keeps it as lastItem, so a test reads the
 * titles and menu from the same object the program writes to.
 */
#pragma once
// A status item that keeps its last title and menu, and a status bar that makes such items.
#include "platform/MenuModel.h"
#include "platform/StatusItem.h"

#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

class FakeStatusButton : public StatusItemButton {
public:
    void setTitle(const std::string& newTitle) override
    {
        title = newTitle;
        // Keeps the whole history, so setting the same title twice leaves two entries.
        titles.push_back(newTitle);
    }

    std::string title;
    std::vector<std::string> titles;
};

class FakeStatusItem : public StatusItem {
public:
    explicit FakeStatusItem(bool withButton = true)
        : hasButton(withButton)
    {
    }

    // The pointer leads into this item, so it is valid only while the item lives.
    StatusItemButton* button() override { return hasButton ? &statusButton : nullptr; }

    void setMenu(MenuModel newMenu) override
    {
        menu = std::move(newMenu);
        ++menuSets;
    }

    const std::string& title() const { return statusButton.title; }

    bool hasButton;
    FakeStatusButton statusButton;
    MenuModel menu;
    int menuSets = 0;
};

class FakeStatusBar : public StatusBar {
public:
    std::shared_ptr<StatusItem> makeStatusItem() override
    {
        ++itemsMade;
        // The button setting is read at creation; changing it later does not affect an item
        // already made.
        lastItem = std::make_shared<FakeStatusItem>(itemsHaveButton);
        return lastItem;
    }

    bool itemsHaveButton = true;
    int itemsMade = 0;
    std::shared_ptr<FakeStatusItem> lastItem;
};

} // namespace orvane::test
