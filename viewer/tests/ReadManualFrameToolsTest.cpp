// A manual frame on a page of the real content server as the toolbar, the page snapshots
// and the in-page find use it.

#include "ServedFrameFixture.h"

#include "LxReadManualFramePage.h"
#include "LxReadToolbar.h"
#include "OstGraphicButton.h"

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace {

class ManualFrameToolsTest : public ServedFrameFixture {};

} // namespace

// The toolbar as the user reads it over the three chapters of the frame manual, told by the
// frame itself, as the main window has it told, each time its page has turned: the next
// topic is offered until the last chapter, the previous one once a chapter lies behind,
// both again on the way back, and the breadcrumb names the chapter shown.
TEST_F(ManualFrameToolsTest, TheToolbarFollowsThePageThroughTheChapters)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    auto* bar = new TLxReadToolbar(form.get());
    bar->SetParent(form.get());
    bar->SetAlign(vcl::alTop);
    bar->SetManager(manager.get());
    bar->ReadingActive = true;
    bar->SetDisplayMode(1);
    bar->SetFrame(frame);
    frame->OnUpdateToolbar = [bar](vcl::TObject* Sender) {
        bar->UpdateFor(dynamic_cast<TLxReadManualFrame*>(Sender));
    };
    EXPECT_TRUE(bar->btnPBMA->GetEnabled());
    EXPECT_TRUE(bar->btnPFND->GetEnabled());
    const auto expectChapter = [&](int chapter) {
        SCOPED_TRACE(chapter);
        if (chapter > 1) {
            EXPECT_TRUE(bar->btnPPRV->GetEnabled());
        }
        EXPECT_EQ(bar->btnPNXT->GetEnabled(), chapter < 3);
        EXPECT_TRUE(bar->GetBreadcrumbText().endsWith(QStringLiteral("\\FVT100ENG-PG%1").arg(chapter)))
            << bar->GetBreadcrumbText().toStdString();
    };
    const auto step = [&](bool back) {
        const int before = pages;
        return frame->StepPage(false, !back, true) && WaitForPage(before);
    };
    expectChapter(1);
    for (int chapter = 2; chapter <= 3; ++chapter) {
        ASSERT_TRUE(step(false));
        expectChapter(chapter);
    }
    ASSERT_TRUE(step(true));
    expectChapter(2);
}

TEST_F(ManualFrameToolsTest, TheVisiblePageBecomesAThumbnailAndAPrintPicture)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    QString name, path;
    ASSERT_TRUE(frame->MakeBookmarkImage(name, path));
    EXPECT_TRUE(name.startsWith(KesFileNamePart(frame->GetManual()->CurrentPage.left(20)) + u'-'))
        << name.toStdString();
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("bmp"));
    const QImage thumb = reader.read();
    ASSERT_EQ(thumb.size(), QSize(400, 300));
    int inked = 0;
    for (int y = 0; y < thumb.height(); y += 2)
        for (int x = 0; x < thumb.width(); x += 2)
            inked += QColor(thumb.pixel(x, y)).lightness() < 160;
    EXPECT_GT(inked, 20); // the page's text is in the picture

    QString file;
    ASSERT_TRUE(frame->MakePageMetafile(file));
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(frame->GetManual()->Key + u'_')) << file.toStdString();
    EXPECT_GT(QFileInfo(file).size(), 0);
}

TEST_F(ManualFrameToolsTest, TheFindBarFindsTheHitsOfThePageOneAfterAnother)
{
    ASSERT_TRUE(Show(TestPageUrl(0)));
    frame->ShowFindBox(true);
    EXPECT_TRUE(frame->boxFIND->GetVisible());
    EXPECT_TRUE(frame->GetFindBoxShown());
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.last().Mode, mmamPAGEFIND); // the toolbar's find button follows

    frame->boxFIND->edtFIND->SetText(QStringLiteral("unit works"));
    for (int hit = 1; hit <= 3; ++hit) {
        frame->FindKeyword(true, false);
        EXPECT_EQ(frame->boxFIND->edtFIND->GetHitIndex(), hit);
        EXPECT_EQ(frame->boxFIND->edtFIND->GetHitCount(), 30);
    }
    // The page view passes the bar's keys on: Ctrl+Down is the next hit, Ctrl+Up the one
    // before, Enter the next; other keys stay the page's.
    TLxManualContentView* view = frame->GetContentView();
    const struct {
        vcl::WORD Key;
        vcl::TShiftState Shift;
        int Hit;
    } keys[] = {{vcl::VK_DOWN, vcl::ssCtrl, 4}, {vcl::VK_UP, vcl::ssCtrl, 3}, {vcl::VK_RETURN, 0, 4},
                {vcl::VK_DOWN, 0, 4}};
    for (const auto& k : keys) {
        vcl::WORD key = k.Key;
        frame->vewCONTENTKeyDown(view, key, k.Shift);
        key = k.Key;
        frame->vewCONTENTKeyUp(view, key, k.Shift);
        EXPECT_EQ(frame->boxFIND->edtFIND->GetHitIndex(), k.Hit) << k.Key;
    }
    // Back to where the calls below expect it.
    frame->FindKeyword(false, false);
    frame->FindKeyword(false, false);
    frame->FindKeyword(true, false);
    ASSERT_EQ(frame->boxFIND->edtFIND->GetHitIndex(), 3);

    // The other way round goes back from the last hit, in a pass of its own.
    frame->FindKeyword(false, false);
    EXPECT_EQ(frame->boxFIND->edtFIND->GetHitIndex(), 2);
    EXPECT_EQ(frame->boxFIND->FindMoveState, -1);
    EXPECT_TRUE(frame->boxFIND->FindEnabled);
    EXPECT_TRUE(frame->GetLoadedUrl().startsWith(frame->boxFIND->FindStartURL));
    EXPECT_FALSE(frame->boxFIND->FindStartURL.isEmpty());

    frame->ShowFindBox(false);
    EXPECT_FALSE(frame->boxFIND->GetVisible());
    EXPECT_EQ(frame->boxFIND->edtFIND->GetHitCount(), -1);
    EXPECT_TRUE(frame->boxFIND->FindStartURL.isEmpty());
}
