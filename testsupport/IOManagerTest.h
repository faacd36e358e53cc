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

// The same over a shared folder of the test's own, its folders made: the exclusion
// control of this PC works on it as on a share of other PCs.
class FolvaneSharedFolderTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        M()->CreateLocalFolders(true, 0);
        TLxFolReferParam* p = M()->GetParam(0);
        p->Share = true;
        p->SetPath(ScratchFolder() + QStringLiteral("/share"));
        p->Database = 0x1F;
        ASSERT_TRUE(M()->CreateSharedFolders(QString(), 0));
    }
    static TLxFovIOManager* M() { return KesGetIOManager(); }
    static TLxFovExclusionControl* C() { return M()->GetExclusionControl(); }
    static QString ExCtrl() { return M()->GetSharedExCtrlFolder(QString(), 0); }
};
