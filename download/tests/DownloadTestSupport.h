#pragma once

// What the download tests share: every test runs without the desktop's secret service
// (no session bus), unless it asks for the private session bus with an unlocked keyring
// daemon of the test program; and an owner window that records the
// download module's reports and answers them as the test says.

#include "IOManagerTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "WinTypes.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class DownloadTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A session bus with a keyring daemon of the test program's own, emptied of the suite's
    // entries; false when they did not come.
    bool StartKeyring();
    // The files of the test's bundle that hold Text (the password must be in none).
    QStringList FilesHolding(const QByteArray& Text) const;
    QString DownloadFolder() const;

    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

struct ModuleReport {
    win::WORD ident;
    win::WORD event;
    win::LPARAM value;
};

// A window of the test's thread that the download module reports to. Answer gives the
// reply to each report (by default 1 to start and progress, 0 otherwise).
class ReportWindow {
public:
    ReportWindow();
    ~ReportWindow();
    win::HWND Handle() const { return hwnd_; }
    QList<ModuleReport> Reports;
    std::function<win::LRESULT(const ModuleReport&)> Answer;
    int Count(win::WORD Event) const;

private:
    win::HWND hwnd_ = 0;
};
