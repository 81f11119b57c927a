/*
 * The factory notes each startingUpdater argument and keeps the controller it hands out, so a test
 * can read how many checks the program asked for, directly or through a menu action.
 */
#pragma once
// An update controller that counts checks, and the factory that makes it.
#include "platform/UpdateController.h"

#include <memory>
#include <vector>

namespace orvane::test {

class FakeUpdaterController : public UpdaterController {
public:
    void checkForUpdates() override { ++checks; }

    void performMenuAction(const MenuAction& action) override
    {
        // Other menu actions are ignored and leave the count unchanged.
        if (isCommand(action, MenuCommand::checkForUpdates)) {
            checkForUpdates();
        }
    }

    int checks = 0;
};

class FakeUpdaterFactory : public UpdaterFactory {
public:
    std::shared_ptr<UpdaterController> makeUpdaterController(bool startingUpdater) override
    {
        startingArguments.push_back(startingUpdater);
        // Each call replaces lastController, so it shows the newest one only.
        lastController = std::make_shared<FakeUpdaterController>();
        return lastController;
    }

    std::vector<bool> startingArguments;
    std::shared_ptr<FakeUpdaterController> lastController;
};

} // namespace orvane::test
