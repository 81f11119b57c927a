// One application object for every component test: Qt D-Bus, networking and the GStreamer bus
// watch need a running event loop on the main thread, which tests spin as they need.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
