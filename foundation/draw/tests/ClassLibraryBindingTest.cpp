// The system's own classes and the class library in one program: one object root, the
// help viewer behind the class library's help requests, and one screen resolution.
#include "FolvaneTest.h"

#include "OstHelpUtl.h"
#include "OstListUtl.h"
#include "OstWinUtl.h"
#include "kesLxLanguageMgr.h"

#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclGraphics.h"
#include "VclHelpIntfs.h"
#include "VclStdCtrls.h"
#include "WinScreen.h"
#include "WinShell.h"

#include <gtest/gtest.h>

namespace {

class Counted : public vcl::TComponent {
public:
    Counted(int& freed) : TComponent(nullptr), freed_(freed) {}
    ~Counted() override { ++freed_; }

private:
    int& freed_;
};

} // namespace

TEST_F(FolvaneTest, ObjectsOfBothSidesShareOneRoot)
{
    // The system's owning list frees a component of the class library.
    int freed = 0;
    {
        TOstObjectCollection list;
        list.Add(new Counted(freed));
        list.Add(new vcl::TStringList);
        EXPECT_NE(dynamic_cast<vcl::TComponent*>(list.GetItem(0)), nullptr);
    }
    EXPECT_EQ(freed, 1);

    // One event type: a handler written for either side takes senders of both.
    TObject* sender = nullptr;
    const TOstNotifyEvent handler = [&](TObject* Sender) { sender = Sender; };
    vcl::TStringList strings;
    strings.OnChange = handler;
    strings.Add(QStringLiteral("x"));
    EXPECT_EQ(sender, static_cast<vcl::TObject*>(&strings));
    TOstObjectCollection collection;
    collection.OnChange = vcl::TNotifyEvent(handler);
    collection.Add(nullptr);
    EXPECT_EQ(sender, &collection);
}

namespace {

class HelpBindingTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        previous_ = win::SetDocumentOpener([this](const QString& path) {
            opened_.append(path.mid(book_.size()));
            return true;
        });
        help_ = Root() + QStringLiteral("/prog/help/0409.chm");
        book_ = Root() + QStringLiteral("/prog/help/0409/");
        for (const char* page : {"index.htm", "html/start.htm", "html/print.htm", "other.htm"})
            WriteFile(book_ + QString::fromLatin1(page), "<html></html>");
        WriteFile(book_ + QStringLiteral("context.map"), "100=html/print.htm\r\n200=other.htm\r\n");
        vcl::Application->HelpFile = help_;
    }
    void TearDown() override
    {
        vcl::Application->HelpFile.clear();
        OstGetHelpViewer()->DefaultContextID = 0;
        win::SetDocumentOpener(previous_);
        FolvaneTest::TearDown();
    }

    QStringList opened_;
    QString help_;
    QString book_;
    win::DocumentOpener previous_;
};

} // namespace

TEST_F(HelpBindingTest, TheViewerIsRegisteredWhenTheProgramStarts)
{
    // Nothing in this program registers it but the two libraries' start.
    TOstHelpViewer* viewer = OstGetHelpViewer();
    EXPECT_EQ(viewer->GetHelpManager(), static_cast<IHelpManager*>(vcl::HelpManager()));
    EXPECT_GT(viewer->GetViewerID(), 0);
    EXPECT_EQ(vcl::HelpManager()->ViewerCount(), 1);
    EXPECT_EQ(viewer->GetHelpManager()->GetHelpFile(), help_);
    EXPECT_TRUE(viewer->CanShowTableOfContents());
}

TEST_F(HelpBindingTest, AFormsHelpRequestsReachTheViewer)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* panel = new vcl::TPanel(&form);
    panel->SetParent(&form);
    panel->HelpContext = 100;
    auto* inPanel = new vcl::TEdit(&form);
    inPanel->SetParent(panel);
    auto* plain = new vcl::TEdit(&form);
    plain->SetParent(&form);
    form.Show();

    // F1 in a control without a context asks with its parent's.
    inPanel->Perform(vcl::WM_KEYDOWN, vcl::VK_F1, 0);
    EXPECT_EQ(opened_, QStringList{QStringLiteral("html/print.htm")});
    // Nothing on the way up has a context: no help.
    plain->Perform(vcl::WM_KEYDOWN, vcl::VK_F1, 0);
    EXPECT_EQ(opened_.size(), 1);
    // A form's own help file stands before the application's.
    form.HelpFile = Root() + QStringLiteral("/prog/help/0411.chm");
    inPanel->Perform(vcl::WM_KEYDOWN, vcl::VK_F1, 0);
    EXPECT_EQ(opened_.size(), 1);
    form.HelpFile.clear();

    // The application's requests: context 0 is the language's default topic.
    OstGetHelpViewer()->DefaultContextID = 200;
    EXPECT_TRUE(vcl::Application->HelpContext(0));
    EXPECT_TRUE(vcl::Application->HelpJump(QStringLiteral("start")));
    EXPECT_EQ(opened_, (QStringList{QStringLiteral("html/print.htm"), QStringLiteral("other.htm"),
                                    QStringLiteral("html/start.htm")}));
}

// What the system scales by itself (OstScaleForDpi) and what the class library scales
// (fonts in points) grow together, and the language manager's font conversion keeps an
// unscaled form's text at its pixel size.
TEST_F(FolvaneTest, SizesAndFontsFollowOneResolution)
{
    const int before = win::SetScreenDpi(0);
    struct Row {
        int dpi;
        int scaled100;
        int uiFontPixels; // the language's 9 points, converted for an unscaled form
    };
    TLxLanguageManager manager;
    for (const Row& row : {Row{96, 100, 12}, Row{120, 125, 13}, Row{144, 150, 12}}) {
        vcl::SetScreenPixelsPerInch(row.dpi);
        EXPECT_EQ(OstGetScreenDpi(), vcl::Screen->PixelsPerInch());
        EXPECT_EQ(OstScaleForDpi(100, true), row.scaled100) << row.dpi;
        vcl::TForm form(nullptr);
        form.Font()->SetSize(manager.ScaleFontSize(9));
        EXPECT_EQ(-form.Font()->GetHeight(), row.uiFontPixels) << row.dpi;
        EXPECT_EQ(vcl::MulDiv(100, form.Font()->PixelsPerInch, 96), row.scaled100);
    }
    win::SetScreenDpi(before);
    OstScaleForDpi(1, true);
}
