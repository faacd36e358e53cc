// What the viewer gives its dialog libraries: the string allocator, the tree callbacks,
// the print job in the order the print service reads it, and the wrappers' defaults
// when a library refuses the call or has no such export.

#include "IOManagerTest.h"

#include "LxReadDialogLibrary.h"

#include "OstStrUtl.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"

#include "VclComCtrls.h"
#include "VclForms.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace {

// Gives these tests a suite name of their own; the set-up is all inherited.
class DialogHostInterfaceTest : public FolvaneIOManagerTest {};

// One function both copies and frees, chosen by the low byte of its second argument: 0x101 copies
// because its low byte is 1, 0x100 frees because it is 0. The rest walks a small tree through the
// callbacks as a dialog library would.
TEST_F(DialogHostInterfaceTest, TheAllocatorCopiesAndFreesAndTheTreeCallbacksDescribeNodes)
{
    char16_t* copy = KesHostStringAlloc(u"Bookmark", 0x101);
    ASSERT_NE(copy, nullptr);
    // Has to be read before the next call, which frees the block.
    EXPECT_EQ(OstWideTextToStr(copy), QStringLiteral("Bookmark"));
    EXPECT_EQ(KesHostStringAlloc(copy, 0x100), nullptr) << "only the low byte of Duplicate counts: freed";
    // An empty text gives no block, just as a null one does, so a null result does not mean that
    // memory ran out.
    EXPECT_EQ(KesHostStringAlloc(u"", 1), nullptr);
    EXPECT_EQ(KesHostStringAlloc(nullptr, 1), nullptr);
    EXPECT_EQ(KesHostStringAlloc(nullptr, 0), nullptr);

    auto tree = std::make_unique<vcl::TTreeView>(nullptr);
    vcl::TTreeNode* top = tree->Items()->Add(nullptr, QStringLiteral("Pumps"));
    vcl::TTreeNode* child = tree->Items()->AddChild(top, QStringLiteral("P-100"));
    tree->Items()->Add(top, QStringLiteral("Valves"));
    const TLxDialogTreeAccess access = KesMakeTreeAccess(tree.get(), 42, 7);
    // The two numbers are handed through unchanged beside the callbacks.
    EXPECT_EQ(access.Current, 42);
    EXPECT_EQ(access.Extra, 7);
    const int count = tree->Items()->Count();
    ASSERT_EQ(count, 3);
    // The indexes just outside both ends, -1 and 3, give null instead of a node.
    for (const int index : {-1, count})
        EXPECT_EQ(access.GetNode(tree.get(), index), nullptr) << index;
    EXPECT_EQ(access.GetNode(nullptr, 0), nullptr);
    // The index runs over the whole tree in display order, children included: Pumps is 0, P-100 is
    // 1 and Valves is 2.
    EXPECT_EQ(access.GetNode(tree.get(), 1), child);

    TLxDialogNodeInfo info;
    // Without a node the call fails.
    EXPECT_FALSE(access.GetNodeInfo(nullptr, &info));
    ASSERT_TRUE(access.GetNodeInfo(child, &info));
    EXPECT_EQ(info.Node, child);
    EXPECT_EQ(info.ParentNode, top);
    EXPECT_EQ(info.Level, 1);
    EXPECT_EQ(info.Folder, 0);
    EXPECT_EQ(info.AbsoluteIndex, 1);
    EXPECT_EQ(OstWideTextToStr(info.NodeText), QStringLiteral("P-100"));
    // Asked again, the record takes the new node's text; its old block is the host's to
    // free (the sanitizer build sees a leak otherwise).
    ASSERT_TRUE(access.GetNodeInfo(top, &info));
    // A top node has no parent. The record still held Pumps as the parent of P-100, so the field
    // must be overwritten and not merely left alone.
    EXPECT_EQ(info.ParentNode, nullptr);
    EXPECT_EQ(info.Level, 0);
    EXPECT_EQ(OstWideTextToStr(info.NodeText), QStringLiteral("Pumps"));
    // Clearing also releases the text block. The level becomes -1 because 0 is a real level, that
    // of the top nodes.
    access.ClearNodeInfo(&info);
    EXPECT_EQ(info.Node, nullptr);
    EXPECT_EQ(info.Level, -1);
    EXPECT_EQ(info.NodeText, nullptr);
}

// A small shell script stands in for the print service and copies the job file away, so the test
// can compare what was written line by line.
TEST_F(DialogHostInterfaceTest, ThePrintJobNamesTheManualByItsTitleAndTheTabByItsCaption)
{
    // A print service that keeps a copy of its job.
    const QString program = ScratchFolder() + QStringLiteral("/prog/");
    QDir().mkpath(program);
    const QString kept = ScratchFolder() + QStringLiteral("/job.txt");
    // The job's path arrives as the first argument behind -i: and the script strips that prefix
    // before it copies the file.
    WriteFile(program + QStringLiteral("lxprtsrv"),
              QByteArray("#!/bin/sh\ncp \"${1#-i:}\" \"") + QFile::encodeName(kept) + "\"\n");
    // The program is started as a file of its own, so its owner needs the right to execute it.
    QFile::setPermissions(program + QStringLiteral("lxprtsrv"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The settings are shared by the whole process, so the old folder is kept for the tests that
    // follow.
    const QString saved = KesCompanionSettings().OnDemandFolder;
    KesCompanionSettings().OnDemandFolder = program;
    ASSERT_TRUE(KesGetIOManager()->CreateLocalFolders(true, 0));
    auto owner = std::make_unique<vcl::TForm>(nullptr);
    const bool started = KesStartPrintJob(owner->WindowHandle(), nullptr, QStringLiteral("FVA100ENG_B"), 0x0009,
                                          QStringLiteral("/t/view.emf"), QStringLiteral("/t/pages.txt"),
                                          QStringLiteral("Top > Pump"), QStringLiteral("http://127.0.0.1:8123/p1"),
                                          QStringLiteral("Pump - Operation"), QStringLiteral("FV-A100 Operation Manual"));
    // Put back before the result is asserted, since a failed ASSERT leaves the test at once.
    KesCompanionSettings().OnDemandFolder = saved;
    ASSERT_TRUE(started);
    QFile job(kept);
    // Opened without any waiting: the copy has to be complete by the time KesStartPrintJob
    // returns.
    ASSERT_TRUE(job.open(QIODevice::ReadOnly));
    // The byte order mark is removed first; otherwise it would stick to the first line and the
    // comparison would fail.
    const QStringList lines = QString::fromUtf8(job.readAll()).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n"),
                                                                                           Qt::SkipEmptyParts);
    // The window handle is written as eight upper-case hexadecimal digits, padded with zeros:
    // 0x1a2b becomes 00001A2B.
    const QString hex8 = QStringLiteral("%1").arg(owner->WindowHandle(), 8, 16, QLatin1Char('0')).toUpper();
    // The lists are compared as a whole, so a changed order fails just like a changed value. The
    // order is not that of the call's arguments.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("CurLangID=0009"), QStringLiteral("CurModel=FVA100ENG_B"),
                                  QStringLiteral("CurManual=FV-A100 Operation Manual"),
                                  QStringLiteral("CurTitle=Pump - Operation"),
                                  QStringLiteral("CurUrl=http://127.0.0.1:8123/p1"),
                                  QStringLiteral("Breadcrumb=Top > Pump"), QStringLiteral("PageFile=/t/pages.txt"),
                                  QStringLiteral("MetaFile=/t/view.emf"),
                                  QStringLiteral("LangID=") + KesLanguageSelectionToText(TLxLanguageSelection{}),
                                  QStringLiteral("OwnerWnd=") + hex8}));
}

// Several outputs start with a value other than the expected one, so the checks can tell an output
// that was reset from one that was left alone.
TEST_F(DialogHostInterfaceTest, AWrapperWhoseLibraryRefusesOrLacksTheExportAnswersItsDefault)
{
    // This program is not the viewer: lxreadlg shows nothing and answers 0.
    EXPECT_EQ(KesShowMessageListDialog(0, nullptr, QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("l"), 0), 0);
    // Starts as true, so the false seen below was written by the wrapper.
    bool noAgain = true;
    EXPECT_EQ(KesShowMessagePDFDialog(0, nullptr, QStringLiteral("c"), noAgain, true, 0x40, QStringLiteral("t")), 0);
    EXPECT_FALSE(noAgain);
    // The font dialog refused: the text and the value stay as they were.
    QString font = QStringLiteral("DejaVu Sans,9");
    std::int32_t value = 3;
    EXPECT_FALSE(KesShowFontDialog(0, nullptr, font, value));
    EXPECT_EQ(font, QStringLiteral("DejaVu Sans,9"));
    EXPECT_EQ(value, 3);
    // The fuzzy-word dialog's mode is 0 while it runs, and a refused dialog changes nothing.
    std::int32_t aimai = 5;
    EXPECT_EQ(KesShowAimaiDialog(0, nullptr, aimai), 0);
    EXPECT_EQ(aimai, 0);
    // Unlike the font's text above, this one is an output and comes back empty after a refusal.
    QString page = QStringLiteral("x");
    win::BYTE flag = 1;
    EXPECT_FALSE(KesShowIllustFullView(0, nullptr, QStringLiteral("FVA100ENG_B"), flag, page, QStringLiteral("1")));
    EXPECT_TRUE(page.isEmpty());
    // A refused call must not leave the library marked as in use, so this is asked after all the
    // wrappers have run.
    EXPECT_FALSE(KesIsDialogLibraryInUse());
}

} // namespace
