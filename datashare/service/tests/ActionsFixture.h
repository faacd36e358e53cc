#pragma once

// The service's main window in the test's own process, created as the program creates it
// but not shown (no worker, no timer), so that a test calls its actions one by one. Message
// boxes are answered by the test; the main actions the window posts to itself are read
// from its queue.

#include "ServiceFixture.h"

#include "KesLXDataServer000.h"
#include "KesLXDSProgress000.h"

#include "kesLxCompanion.h"
#include "kesLxLanguageMgr.h"
#include "kesLxStartupCheck.h"

#include "WinMessageBox.h"
#include "WinMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

class ActionsTest : public ServiceTest {
protected:
    struct Box {
        QString text;
        win::UINT flags;
    };

    void SetUp() override
    {
        ServiceTest::SetUp();
        // The local index database, so that a start of the servers does not wait for it.
        const QString index = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
        QDir().mkpath(QFileInfo(index).absolutePath());
        QFile file(index);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        savedBox_ = win::SetMessageBoxHandler([this](win::HWND, const QString& Text, const QString&, win::UINT Flags) {
            // A file of the test's share that cannot be reached asks whether to try
            // again: not what these tests look at. The prompt is cancelled and the cancel
            // confirmed, which keeps further prompts quiet.
            if ((Flags & 0x0F) == win::MB_RETRYCANCEL) {
                confirmRetryCancel_ = true;
                return win::IDCANCEL;
            }
            if (confirmRetryCancel_.exchange(false))
                return win::IDYES;
            std::lock_guard<std::mutex> guard(boxLock_);
            boxes_.push_back({Text, Flags});
            return answer_;
        });
    }
    void TearDown() override
    {
        CloseProgressWindow();
        delete service;
        service = nullptr;
        StopSuiteServers();
        win::SetMessageBoxHandler(savedBox_);
        ServiceTest::TearDown();
    }

    // The window as the program makes it, not shown.
    void MakeService()
    {
        service = new TKesLXDataServer000(nullptr);
        service->Loaded();
        const char* texts[][2] = {
            {"READDLG.DATSHA.PRG.SYNC", "Synchronising"},
            {"READDLG.DATSHA.PRG.CGSHARE", "Changing the share"},
            {"READDLG.DATSHA.PRG.CHKSYNC", "Checking"},
            {"READDLG.DATSHA.PRG.INSTALL", "Including manuals"},
            {"READDLG.DATSHA.PRG.FINAL", "Finishing the installation"},
            {"READDLG.DATSHA.PRGPROCES", "Step %s"},
            {"READDLG.DATSHA.PRGINCDOC", "Folder %s"},
            {"READDLG.DATSHA.PRG.UPDATE", "Updating"},
            {"READDLG.DATSHA.PRG.VERUP", "New version"},
            {"READDLG.DATSHA.MSGBOX04", "Sync failed"},
            {"READDLG.DATSHA.MSGBOX05", "Synchronise now?"},
            {"READDLG.DATSHA.MSGBOX06", "All match"},
            {"READDLG.DATSHA.MSGBOX08", "Share change cancelled"},
            {"READDLG.DATSHA.MSGBOX09", "Share not usable"},
            {"READDLG.DATSHA.MSGBOX10", "Cannot reach %s"},
            {"READDLG.DATSHA.MSGBOX16", "Share changed"},
            {"READDLG.DATSHA.SYNC.CANCEL", "Sync cancelled"},
        };
        for (const auto& t : texts)
            service->LanguageManager->GetTexts().AddEntry(QLatin1String(t[0]), QLatin1String(t[1]), 0);
    }

    // The main actions posted to the window since the last call, taken from its queue.
    std::vector<std::pair<win::WPARAM, win::LPARAM>> PostedActions()
    {
        std::vector<std::pair<win::WPARAM, win::LPARAM>> actions;
        win::MSG msg;
        const win::UINT message = TKesLXDataServer000::MainActionMessage();
        while (win::PeekMessage(&msg, service->WindowHandle(), message, message, win::PM_REMOVE))
            actions.emplace_back(msg.wParam, msg.lParam);
        return actions;
    }

    std::vector<Box> Boxes()
    {
        std::lock_guard<std::mutex> guard(boxLock_);
        return std::exchange(boxes_, {});
    }
    void Answer(int Value)
    {
        std::lock_guard<std::mutex> guard(boxLock_);
        answer_ = Value;
    }

    bool LogHas(const QString& Text) { return ServiceLogTexts().contains(Text); }

    // Documents shared in a share at Path (which need not exist).
    static void ShareDocuments(const QString& Path)
    {
        TLxFolReferParam* param = KesGetIOManager()->GetParam(0);
        param->Share = true;
        param->SetPath(Path);
        param->Database = win::BYTE(1u << frdkDOCUMENT);
        ASSERT_TRUE(KesGetIOManager()->SaveReferFile(0));
    }

    TKesLXDataServer000* service = nullptr;

private:
    win::MessageBoxHandler savedBox_;
    std::mutex boxLock_;
    std::atomic<bool> confirmRetryCancel_{false};
    std::vector<Box> boxes_;
    int answer_ = win::IDNO;
};
