#pragma once
// The software-update framework: a controller made at start-up whose check action the menu names.
#include "platform/MenuModel.h"

#include <memory>

namespace orvane {

// Answers MenuCommand::checkForUpdates.
class UpdaterController : public MenuActionTarget {
public:
    virtual void checkForUpdates() = 0;
};

class UpdaterFactory {
public:
    virtual ~UpdaterFactory() = default;
    virtual std::shared_ptr<UpdaterController> makeUpdaterController(bool startingUpdater) = 0;
};

} // namespace orvane
