// The main window in this process: a start without the installed program files leaves
// it unusable, and an exception that reaches the application is logged.

#include "MainUnit.h"

#include "IOManagerTest.h"

#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"

#include "VclControls.h"

#include "WinMessageBox.h"

#include <gtest/gtest.h>

#include <QFile>

#include <stdexcept>

namespace {

class MainWindowTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        KesSetMessageRegistrar(nullptr);
        previous_ = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString&, win::UINT) {
            boxes_ << text;
            return win::IDOK;
        });
    }
    void TearDown() override
    {
        win::SetMessageBoxHandler(previous_);
        vcl::Application->OnException = nullptr;
        KesSetMessageRegistrar(nullptr);
        FolvaneIOManagerTest::TearDown();
    }
    win::MessageBoxHandler previous_;
    QStringList boxes_;
};

} // namespace

TEST_F(MainWindowTest, AnExceptionReachingTheApplicationIsLogged)
{
    TKesLXReader000 form(nullptr);
    form.Loaded();
    // The test program's folder holds no language files: the start check failed.
    EXPECT_FALSE(form.GetStartChecked());
    EXPECT_FALSE(form.GetVisible());
    EXPECT_EQ(boxes_.size(), 1);
    EXPECT_EQ(form.ClassName(), KesLXReaderClassName);

    vcl::RunGuarded(&form, [] { throw std::out_of_range("index 7"); });
    vcl::RunGuarded(&form, [] { throw 42; });
    const QByteArray log = ReadFile(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxreader.log"));
    EXPECT_TRUE(log.contains("ApplicationOnException: std::out_of_range E=index 7")) << log.toStdString();
    EXPECT_TRUE(log.contains("ApplicationOnException: unknown E=")) << log.toStdString();
    // Nothing was shown.
    EXPECT_EQ(boxes_.size(), 1);
}
