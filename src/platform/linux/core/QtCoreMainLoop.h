#pragma once
#include "core/MainLoop.h"

#include <QCoreApplication>

namespace orvane::os {

// QCoreApplication::exec(), for as long as services of the process are Qt objects: Qt's event
// dispatcher iterates GLib's default main context, so the GLib sources are served as well.
class QtCoreMainLoop final : public MainLoop {
public:
    QtCoreMainLoop(int& argc, char** argv);

    int run() override;
    void terminate() override;

private:
    QCoreApplication application_;
    bool terminated_ = false;
};

} // namespace orvane::os
