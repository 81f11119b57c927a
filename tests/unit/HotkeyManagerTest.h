#pragma once
// Base of the tests that make HotkeyManagers. The process-wide instance outlives any one test, so
// each test starts and ends without one, as a fresh process would.
#include "hotkeys/HotkeyManager.h"

#include <gtest/gtest.h>

namespace orvane::test {

class HotkeyManagerTest : public ::testing::Test {
protected:
    HotkeyManagerTest() { resetHotkeyManagerInstance(); }
    ~HotkeyManagerTest() override { resetHotkeyManagerInstance(); }

    // Drops the process-wide manager mid-test, as the end of a run would.
    static void resetHotkeyManagerInstance() { hotkeyManagerInstance.reset(); }
};

} // namespace orvane::test
