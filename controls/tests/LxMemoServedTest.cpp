// Memos on a page of the sample library as the real content server serves it: makefol
// writes the sample packages, lxdbconv converts them into the test's bundle, and lxserver
// of the bundle answers the page view over HTTP.

#include "MemoSyncFixture.h"

#include "InstalledSuite.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "OstRegUtl.h"

#include "WebLoader.h"
#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <memory>

namespace {

// Runs the whole chain of programs for a test: build sample packages, convert them, start the
// server, then load a page from it. The steps in SetUp depend on one another, so each is waited
// for and checked before the next begins.
class ServedMemoTest : public MemoSyncTest {
protected:
    void SetUp() override
    {
        MemoSyncTest::SetUp();
        const QString prog = Root() + u"/prog/"_qs;
        ASSERT_TRUE(QDir().mkpath(prog));
        for (const QString& name : {u"lxserver"_qs, u"ostsqldb.so"_qs, u"lxserver.dat"_qs, u"lxprint.dat"_qs}) {
            ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(name), prog + name)) << name.toStdString();
            // The execute right for the owner is added to whatever rights the copy has, because
            // lxserver is started from this folder.
            QFile::setPermissions(prog + name, QFile::permissions(prog + name) | QFileDevice::ExeOwner);
        }
        MarkSuiteInstalled();
        // Written before the converter and the server are started. Only the path is set; lxreader
        // itself is not among the files copied into prog.
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, u"AppMain"_qs, prog + u"lxreader"_qs);

        const QString samples = Root() + u"/samples"_qs;
        TestProcess makefol;
        ASSERT_TRUE(makefol.Start(TestProcess::ProgramPath(u"makefol"_qs), {u"--samples"_qs, samples}));
        ASSERT_TRUE(makefol.WaitForExit(60000));
        ASSERT_EQ(makefol.ExitCode(), 0);
        TestProcess dataShare;
        ASSERT_TRUE(dataShare.Start(TestProcess::ProgramPath(u"datsrvstandin"_qs)));
        // The converter is started only after this helper has reported that it is ready, and the
        // helper is ended once the conversion is done.
        ASSERT_FALSE(dataShare.WaitForLine(u"ready"_qs).isEmpty());
        TestProcess conv;
        ASSERT_TRUE(conv.Start(TestProcess::ProgramPath(u"lxdbconv"_qs), {u"-m:regsubp"_qs, u"-e:"_qs + samples}));
        ASSERT_TRUE(conv.WaitForExit(90000));
        ASSERT_EQ(conv.ExitCode(), 0);
        dataShare.Kill();

        // The server gets a range of ports, so the test cannot know in advance which one it will
        // use and has to ask for it below.
        ASSERT_TRUE(server.Start(prog + u"lxserver"_qs, {}, {u"FOLVANE_LXSERVER_PORTS=47460-47490"_qs}));
        int port = 0;
        // The server's window may not exist yet, and until it does the port counts as 0. Asking
        // again until a positive number comes back covers both the start of the process and the
        // choice of a port.
        WaitUntil([&] {
            const win::HWND window = win::FindWindow(KesLXServerClassName);
            port = window ? int(win::SendMessage(window, KesMsgLxServerMessage(), 2, 0)) : 0;
            return port > 0;
        });
        ASSERT_GT(port, 0);
        QString uri;
        KesReadServerURI(uri);
        // The address read from the settings must name the port just reported, or the page might
        // be requested from a different server than the one started here.
        ASSERT_TRUE(uri.contains(u':' + QString::number(port))) << uri.toStdString();
        TestProcess firstPage;
        ASSERT_TRUE(firstPage.Start(TestProcess::ProgramPath(u"makefol"_qs), {u"--first-page"_qs}));
        ASSERT_TRUE(firstPage.WaitForExit());
        ASSERT_FALSE(firstPage.Lines().isEmpty());
        // The helper prints the path of the first sample page, which is joined to the server's
        // address.
        pageUrl = uri + firstPage.Lines().first().trimmed();
        // From here on the view fetches pages over the network.
        view->Browser().SetLoader(std::make_shared<web::NetworkLoader>());
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that failed halfway; without a server window there is
        // nothing to close. Posting the message does not wait, so the process's exit is awaited
        // before the base class clears up.
        if (const win::HWND window = win::FindWindow(KesLXServerClassName)) {
            win::PostMessage(window, win::WM_CLOSE);
            EXPECT_TRUE(server.WaitForExit(kWaitMs));
        }
        MemoSyncTest::TearDown();
    }
    // The page anew from the server, with the navigation id the manual tab gives it
    // (the first id of the page, the address having no anchor).
    void Reload()
    {
        ASSERT_TRUE(Load(pageUrl)) << pageUrl.toStdString();
        QStringList ids;
        ASSERT_GT(viewer->GetPageIds(&ids), 0);
        pageNaviId = ids.first();
        ASSERT_NE(viewer->FindMemoContainer(), nullptr) << "the server adds the memo container";
    }
    // The tree as the viewer finds it in its file when it starts again.
    void ReadTreeBack()
    {
        // Dropping the tree in memory first means that whatever is found afterwards came from the
        // file. A change has to be saved before this call or it is lost.
        ResetComments();
        ASSERT_TRUE(Comments().LoadFromFile(KesGetIOManager()->GetMemoFileName(false), u"memo"_qs, true));
    }

    // A member, unlike the helper processes, because the server must go on running after SetUp
    // returns.
    TestProcess server;
    QString pageUrl;
    QString pageNaviId;
};

TEST_F(ServedMemoTest, AMemoAddedIsStillThereAtItsTextWhenThePageIsLoadedAgain)
{
    Reload();
    // The first paragraph of the page's text and two of its words.
    web::Element* para = nullptr;
    // Takes the first paragraph that has an id, because the test looks it up by that id at the
    // end.
    for (web::Element* e : view->HTMLDocument()->GetBodyAll())
        if (!para && e->tagName().compare(u"p"_qs, Qt::CaseInsensitive) == 0 && !e->id().isEmpty())
            para = e;
    ASSERT_NE(para, nullptr);
    const QStringList words = para->innerText().split(u' ', Qt::SkipEmptyParts);
    // With at least four words, the second and third are a true part of the paragraph, with text
    // on both sides.
    ASSERT_GE(words.size(), 4);
    const QString marked = words[1] + u' ' + words[2];
    const QString paraId = para->id();
    const QString paraText = para->innerText();
    Select(para, marked);

    // Added as the main window adds it.
    TLxCommentManualParam param;
    QString id, file;
    TLxCommentElementRec rec;
    viewer->CreateMemo(pageNaviId, param, id, file, rec);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(viewer->ShowNewMemo(id, param.Mark, rec, u"Check this\r\nfirst."_qs));
    // The tree item is what outlives the page. It needs the text, the element's id and the manual
    // parameters, since the later sync has the saved tree to work from and no markup in the served
    // page.
    TLxCommentTreeItem* item = Comments().AddCommentItem(nullptr, 0x409, false, id, param.Mark);
    item->Comment = u"Check this\r\nfirst."_qs;
    item->NaviId = param.DocId;
    item->ManualParam = param;
    ASSERT_TRUE(Comments().SaveToFile());
    const QString pageFile = QFileInfo(QUrl(pageUrl).path()).fileName().toLower();
    EXPECT_EQ(param.Html, u'/' + pageFile);

    Reload();
    EXPECT_TRUE(MemoIds().isEmpty()) << "the page comes back without memo markup";
    ReadTreeBack();
    QString placed;
    // Starts as true, so the sync has to clear it.
    bool missing = true;
    viewer->SyncPageMemos(pageNaviId, id, placed, missing);
    EXPECT_FALSE(missing);
    EXPECT_EQ(placed, param.DocId);
    EXPECT_EQ(AnchorText(id), marked);
    EXPECT_EQ(FrameText(id), u"Check this\r\nfirst."_qs);
    web::Element* frame = viewer->FindMemoFrame(id);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->className(), u"mmfrmnml"_qs);
    TLxFramePlacement expected;
    viewer->ComputeFramePlacement(viewer->FindMemoAnchor(id), LxDefaultMemoPlacement, expected);
    EXPECT_EQ(frame->style().pixelLeft(), expected.Left);
    EXPECT_EQ(frame->style().pixelTop(), expected.Top);
    // The two are the anchor and the frame found above; a larger number would mean the sync had
    // inserted something twice.
    EXPECT_EQ(MarkupCount(id), 2);
    EXPECT_EQ(Comments().FindById(id)->ManualParam.Html, u'/' + pageFile);

    // Edited and saved, then loaded again: the new text; deleted: the page comes back clean.
    Comments().FindById(id)->Comment = u"Done."_qs;
    ASSERT_TRUE(Comments().SaveToFile());
    Reload();
    ReadTreeBack();
    viewer->SyncPageMemos(pageNaviId, QString(), placed, missing);
    EXPECT_EQ(FrameText(id), u"Done."_qs);
    EXPECT_EQ(AnchorText(id), marked);
    // The page is not loaded again before the next sync, so the sync itself must take away the
    // markup of a memo no longer in the tree. The paragraph must then read as it did before the
    // memo was added.
    delete Comments().FindById(id);
    viewer->SyncPageMemos(pageNaviId, QString(), placed, missing);
    EXPECT_TRUE(MemoIds().isEmpty());
    EXPECT_EQ(ById(paraId)->innerText(), paraText);
}

} // namespace
