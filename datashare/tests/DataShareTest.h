#pragma once

// The tests of the task engine: a fresh IO manager per test, and the helper
// window of the synchronised calls (made by the first thread object) removed
// with the test's bundle, so that the next test's calls do not go to a window
// of an old bundle.

#include "IOManagerTest.h"

#include "OstThrdSrc.h"
#include "OstWinUtl.h"

class DataShareTest : public FolvaneIOManagerTest {
protected:
    void TearDown() override
    {
        OstProcessMessages(100);
        delete TOstSyncHelper::Instance();
        FolvaneIOManagerTest::TearDown();
    }
};
