#pragma once

// For the tests of programs that link foundation: every test starts and ends with a
// fresh IO manager of its own bundle, so that no manager state (its roots, PC id or
// share settings) leaks from one test into the next.

#include "FolvaneTest.h"

#include "kesLxFovIOManager.h"

class FolvaneIOManagerTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        KesResetIOManager();
    }
    void TearDown() override
    {
        KesResetIOManager();
        FolvaneTest::TearDown();
    }
};
