#include "DownloadTestSupport.h"

#include "KesLXAuthDialog000.h"

#include "VclStdCtrls.h"

#include <gtest/gtest.h>

namespace {

class AuthDialogTest : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        dialog_ = std::make_unique<TKesLXAuthDialog000>(nullptr);
    }
    void TearDown() override
    {
        dialog_.reset();
        DownloadTest::TearDown();
    }
    void Type(vcl::TEdit* Edit, const QString& Text) { Edit->SetText(Text); }
    std::unique_ptr<TKesLXAuthDialog000> dialog_;
};

TEST_F(AuthDialogTest, OkNeedsBothValuesAndTheTickNeedsOne)
{
    dialog_->Initialize(0, 9, QStringLiteral("Office Proxy"), true, QString(), QStringLiteral("pat"));
    EXPECT_FALSE(dialog_->btnOK->GetEnabled());
    EXPECT_TRUE(dialog_->chkSAVE->GetEnabled());
    EXPECT_TRUE(dialog_->chkSAVE->GetChecked());
    Type(dialog_->edtPASS, QStringLiteral("secret"));
    EXPECT_TRUE(dialog_->btnOK->GetEnabled());
    Type(dialog_->edtUSER, QString());
    Type(dialog_->edtPASS, QString());
    EXPECT_FALSE(dialog_->chkSAVE->GetEnabled());
    EXPECT_FALSE(dialog_->chkSAVE->GetChecked()); // a disabled tick is cleared
    // OK closes only while both are given.
    dialog_->btnOKClick(dialog_->btnOK);
    EXPECT_EQ(dialog_->GetModalResult(), vcl::mrNone);
    Type(dialog_->edtUSER, QStringLiteral("pat"));
    Type(dialog_->edtPASS, QStringLiteral("secret"));
    dialog_->btnOKClick(dialog_->btnOK);
    EXPECT_EQ(dialog_->GetModalResult(), vcl::mrOk);
    EXPECT_EQ(dialog_->edtPASS->GetPasswordChar(), QLatin1Char('*'));
    EXPECT_EQ(dialog_->edtUSER->GetMaxLength(), 200);
}

TEST_F(AuthDialogTest, EnterMovesOnOnlyPastFilledFields)
{
    dialog_->Initialize(0, 9, QStringLiteral("Manuals"), false, QString(), QString());
    dialog_->Show();
    dialog_->ShowAfter();
    EXPECT_TRUE(dialog_->edtUSER->Focused());
    QChar enter = QLatin1Char('\r');
    dialog_->EditKeyPress(dialog_->edtUSER, enter);
    EXPECT_TRUE(enter.isNull()); // eaten
    EXPECT_TRUE(dialog_->edtUSER->Focused()); // no user yet: stays
    Type(dialog_->edtUSER, QStringLiteral("ann"));
    enter = QLatin1Char('\r');
    dialog_->EditKeyPress(dialog_->edtUSER, enter);
    EXPECT_TRUE(dialog_->edtPASS->Focused());
    enter = QLatin1Char('\r');
    dialog_->EditKeyPress(dialog_->edtPASS, enter);
    EXPECT_TRUE(dialog_->edtPASS->Focused()); // no password yet: stays
    Type(dialog_->edtPASS, QStringLiteral("pw"));
    enter = QLatin1Char('\r');
    dialog_->EditKeyPress(dialog_->edtPASS, enter);
    EXPECT_TRUE(dialog_->btnOK->Focused());
    Type(dialog_->edtUSER, QString());
    enter = QLatin1Char('\r');
    dialog_->EditKeyPress(dialog_->edtPASS, enter);
    EXPECT_TRUE(dialog_->edtUSER->Focused());
}

} // namespace
