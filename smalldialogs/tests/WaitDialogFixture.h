#pragma once

// The parties a wait dialog talks to, inside the test's own process: a stand-in for the
// data-share service (its mutex and a window of its class) whose answers the test
// scripts, and a stand-in for the viewer's main window that answers the readiness
// question of the viewer checks.

#include "IOManagerTest.h"
#include "WaitUntil.h"

#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinMutex.h"
#include "WinWindows.h"

#include <QList>

#include <functional>
#include <utility>

struct Request {
    int Command = 0; // the high word, not shifted
    int Method = 0;
    win::LPARAM LParam = 0;
};

class FakeService {
public:
    FakeService()
    {
        FMutex = win::CreateMutex(true, KesLXDataServerClassName);
        win::WindowParams params;
        params.className = KesLXDataServerClassName;
        params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg == KesMsgLxDatSrvQueryCutHosts()) {
                ++CutHostQuestions;
                return m.wParam == 0 ? SilentHosts : 0;
            }
            if (m.msg == KesMsgLxDatSrvExecute())
                return win::LOWORD(m.wParam) == KesDatSrvExecProgressWindow ? win::LRESULT(ProgressWindow) : 0;
            if (m.msg != KesMsgLxDatSrvRequest())
                return win::DefWindowProc(m);
            Request r;
            KesDecodeDatShareRequest(m.wParam, r.Command, r.Method);
            r.LParam = m.lParam;
            Requests << r;
            if (r.Command == 0x0010)
                return Status;
            if (r.Command == 0x0020)
                return OnWaitLock ? OnWaitLock(r) : WaitLockAnswer;
            return 1;
        };
        Window = win::CreateWindow(params);
    }
    ~FakeService()
    {
        if (win::IsWindow(Window))
            win::DestroyWindow(Window);
        if (FMutex)
            win::CloseHandle(FMutex);
    }
    int Count(int Command) const
    {
        int n = 0;
        for (const Request& r : Requests)
            n += r.Command == Command ? 1 : 0;
        return n;
    }

    win::HWND Window = 0;
    // What QUERYSTATUS answers (the service's 10, 20, 30, 40).
    win::LRESULT Status = 30;
    win::LRESULT WaitLockAnswer = 1;
    std::function<win::LRESULT(const Request&)> OnWaitLock;
    // Whether PCs that hold markers without a heartbeat exist ("WM_LXDATSRV_QUERYCUTHOSTS").
    win::LRESULT SilentHosts = 0;
    int CutHostQuestions = 0;
    // What the progress-window query answers.
    win::HWND ProgressWindow = 0;
    QList<Request> Requests;

private:
    win::HMUTEX FMutex = nullptr;
};

class FakeViewer {
public:
    FakeViewer()
    {
        win::WindowParams params;
        params.className = KesLXReaderClassName;
        params.visible = true;
        params.proc = [this](const win::WindowMessage& m) -> win::LRESULT {
            if (m.msg != KesMsgQueryWaitCheckStatus())
                return win::DefWindowProc(m);
            Asked << std::make_pair(m.wParam, m.lParam);
            return m.wParam ? Answer : 0;
        };
        Window = win::CreateWindow(params);
    }
    ~FakeViewer()
    {
        if (win::IsWindow(Window))
            win::DestroyWindow(Window);
    }
    int StoppedNotices() const
    {
        int n = 0;
        for (const auto& a : Asked)
            n += a.first == 0 ? 1 : 0;
        return n;
    }

    win::HWND Window = 0;
    win::LRESULT Answer = 0;
    QList<std::pair<win::WPARAM, win::LPARAM>> Asked;
};
