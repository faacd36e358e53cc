#pragma once

// lxiefile as the dialog library runs it: in a data bundle of its own (a PC) with the
// real data-share service and database server running, beside an owner window that
// answers "WM_LXIEFILE_MESSAGE" and holds the run marker. The user data of a bundle are
// made, and read back, through the suite's own trees.

#include "IETestSupport.h"
#include "LxImportExportXML.h"
#include "LxXpkFile.h"

#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "FolPackage.h"

#include "LxAimaiCompletCollection.h"
#include "LxUserDataTreeCollection.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"

#include "WinWindows.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The language of every job of these tests.
inline const TLxLanguageSelection kIELanguage = {0x0009, 0, 0};

struct IEBundle {
    QString Root;
    QStringList Env;
    TestProcess Service;
    TestProcess DBServer;
    TestProcess Owner;
    win::HWND OwnerWindow = 0;
    qsizetype Seen = 0;
};

class IEFileFixture : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        a_ = Bundle(Root());
    }

    void TearDown() override
    {
        for (auto& b : bundles_) {
            b->Owner.Kill();
            b->Service.Kill();
            b->DBServer.Kill();
        }
        bundles_.clear();
        UseRoot(Root());
        FolvaneIOManagerTest::TearDown();
    }

    // A bundle prepared as an installed PC, its processes started. The test's own
    // process is left in the bundle.
    IEBundle* Bundle(const QString& Root, const std::function<void()>& Prepare = {})
    {
        bundles_.push_back(std::make_unique<IEBundle>());
        IEBundle* b = bundles_.back().get();
        b->Root = Root;
        b->Env = {QStringLiteral("FOLVANE_ROOT=") + Root, QStringLiteral("FOLVANE_LXDATSRV_EXIT_DELAY_S=600"),
                  QStringLiteral("FOLVANE_LXDATSRV_FIRST_TICK_MS=100")};
        Enter(*b);
        MarkSuiteInstalled();
        EXPECT_TRUE(KesGetIOManager()->CreateLocalFolders(true, 0));
        if (Prepare)
            Prepare();
        EXPECT_TRUE(b->Service.Start(TestProcess::ProgramPath(QStringLiteral("lxdatsrv")), {}, b->Env));
        EXPECT_TRUE(b->DBServer.Start(TestProcess::ProgramPath(QStringLiteral("lxdbsrv")), {}, b->Env));
        EXPECT_TRUE(b->Owner.Start(TestProcess::ProgramPath(QStringLiteral("ieowner")), {QStringLiteral("owner")}, b->Env));
        const QString ready = b->Owner.WaitForLine(QStringLiteral("ready"));
        b->OwnerWindow = win::HWND(ready.section(u' ', 1).toUInt(nullptr, 16));
        EXPECT_NE(b->OwnerWindow, 0u);
        EXPECT_TRUE(WaitUntil([] { return KesGetDatShareSrvWindowHandle(false) != 0 && KesFindDBServerWindow() != 0; },
                              kWaitMs, WaitPump::Messages));
        return b;
    }

    // The test's process in the bundle's data (its IO manager made afresh).
    void Enter(const IEBundle& B)
    {
        UseRoot(B.Root);
        KesResetIOManager();
    }

    static QString Ask(IEBundle& B, const QString& Line, const QString& Answer)
    {
        B.Owner.SendLine(Line);
        return B.Owner.WaitForLine(Answer);
    }

    // A fresh work folder of a job with its description, and the owner's run marker.
    QString NewJob(IEBundle& B, TLxImportExportXML& Xml)
    {
        Enter(B);
        const QString work = KesGetIOManager()->GetImpExpTempFolder() + QStringLiteral("IEP-%1/").arg(++jobs_);
        QDir().mkpath(work);
        EXPECT_TRUE(Xml.SaveToFile(work + QStringLiteral("xpkdata.xml"), kIELanguage, false));
        EXPECT_EQ(Ask(B, QStringLiteral("MARK"), QStringLiteral("MARKED")), QStringLiteral("MARKED 1"));
        return work;
    }

    // Runs lxiefile with Options in the bundle to its end; its exit code.
    int Run(IEBundle& B, const QStringList& Options)
    {
        TestProcess program;
        EXPECT_TRUE(program.Start(TestProcess::ProgramPath(QStringLiteral("lxiefile")), Options, B.Env));
        EXPECT_TRUE(program.WaitForExit(180000));
        return program.ExitCode();
    }

    QString Handle(const IEBundle& B) const { return QString::number(B.OwnerWindow, 16).toUpper() + u'H'; }

    int Export(IEBundle& B, const QString& Work, int Kind)
    {
        return Run(B, {QStringLiteral("-h:") + Handle(B), QStringLiteral("-m:export"),
                       QStringLiteral("-t:%1").arg(Kind), QStringLiteral("-p:") + Work});
    }

    int Import(IEBundle& B, const QString& Work, bool Append)
    {
        QStringList options = {QStringLiteral("-h:") + Handle(B), QStringLiteral("-m:import")};
        if (Append)
            options << QStringLiteral("-o:A");
        return Run(B, options << QStringLiteral("-p:") + Work);
    }

    // The messages the owner has had since the last call, "<wParam hex> <lParam>".
    static QStringList Messages(IEBundle& B)
    {
        B.Owner.SendLine(QStringLiteral("PING"));
        EXPECT_FALSE(B.Owner.WaitForLine(QStringLiteral("PONG")).isEmpty());
        QStringList found;
        const QStringList& lines = B.Owner.Lines();
        for (qsizetype i = B.Seen; i < lines.size(); ++i)
            if (lines.at(i).startsWith(QLatin1String("IEMSG ")))
                found << lines.at(i).mid(6);
        B.Seen = lines.size();
        return found;
    }

    static QStringList Tail(const QStringList& List, qsizetype Count)
    {
        return List.mid(std::max<qsizetype>(0, List.size() - Count));
    }

    // The import job the dialog makes of an export data file: its description with the
    // file's own name.
    QString NewImportJob(IEBundle& B, const QString& XpkFile)
    {
        int type = 0;
        EXPECT_TRUE(TLxXpkFile::GetFileType(XpkFile, type));
        QByteArray bytes;
        win::DWORD error = 0;
        EXPECT_TRUE(TLxXpkFile::ExtractMem(XpkFile, type, QStringLiteral("xpkdata.xml"), error, bytes));
        TLxImportExportXML xml;
        EXPECT_TRUE(xml.LoadFromString(QString::fromUtf8(bytes)));
        xml.FileName = XpkFile;
        return NewJob(B, xml);
    }

    // A manual installed in the bundle by the converter, from a package of one chapter.
    void InstallManual(IEBundle& B, const QString& Model, const QString& Version)
    {
        Enter(B);
        folpack::Package p = folpack::GeneratedManual(0, 1, Model, Version);
        p.Display = Model;
        p.LangId = kIELanguage.Main;
        const QString package = ScratchFolder() + u'/' + Model + u'_' + Version + QStringLiteral(".fol");
        QString error;
        ASSERT_TRUE(folpack::WritePackage(p, package, &error)) << error.toStdString();
        TestProcess conv;
        ASSERT_TRUE(conv.Start(TestProcess::ProgramPath(QStringLiteral("lxdbconv")),
                               {QStringLiteral("-m:regfile"), QStringLiteral("-e:") + package}, B.Env));
        ASSERT_TRUE(conv.WaitForExit(120000));
        ASSERT_EQ(conv.ExitCode(), 0);
        ASSERT_TRUE(QFile::exists(ManualFile(Model, Version, QStringLiteral("-T.osql"))))
            << ietest::Read(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbconv.log")).toStdString()
            << qPrintable(ManualFile(Model, Version, QStringLiteral("-T.osql")));
    }

    // The test's manual in a description: its package "iemodela.fol".
    static void AddManual(TLxImportExportXML& Xml)
    {
        Xml.SetItemCount(ieikMANUAL, 1);
        Xml.Manuals->Add(1, kIELanguage.Main, QStringLiteral("IEMODEL"), QStringLiteral("A"), QStringLiteral("IEMODEL"),
                         QStringLiteral("Generated manual"), QStringLiteral("iemodela.fol"), 0, 0, 0);
    }

    // A file of an installed manual in the database folder of the bundle the test is in.
    static QString ManualFile(const QString& Model, const QString& Version, const QString& Extension)
    {
        const QString name = KesBuildManualKey(Model, Version) + Extension;
        return KesGetIOManager()->GetDatabaseFolder(false, 1, true, 0) + TLxFovIOManager::GetManualSubPath(name);
    }

    // ---- User data of the bundle the test is in ----

    struct UserData {
        QStringList Checks;     // captions of the check lists (items with a data file)
        QStringList Bookmarks;
        QStringList Comments;
    };

    // Check lists, bookmarks and comments named after Tag, each with its data file, and
    // a fuzzy-word list.
    static void MakeUserData(const QString& Tag, const QString& Manual = QStringLiteral("SAMPLE_A"))
    {
        TLxFovIOManager* io = KesGetIOManager();
        TLxCheckListTreeCollection checks;
        TLxCustomTreeItem* folder = checks.AddCheckListItem(nullptr, kIELanguage.Main, true, QString(), Tag + QStringLiteral(" lists"));
        for (int i = 1; i <= 2; ++i) {
            const QString file = QStringLiteral("CLP-%1%2.xml").arg(Tag).arg(i);
            checks.AddCheckListItem(folder, kIELanguage.Main, false, file, QStringLiteral("%1 list %2").arg(Tag).arg(i));
            ietest::Write(io->GetChecklistFolder(false, false, false, 0) + file, "<chkdata>" + Tag.toUtf8() + "</chkdata>");
        }
        ASSERT_TRUE(checks.SaveToFile());
        TLxBookmarkTreeCollection bookmarks;
        const QString preview = QStringLiteral("BM-%1.bmp").arg(Tag);
        bookmarks.AddBookmarkItem(nullptr, kIELanguage.Main, false, preview, QStringLiteral("page-") + Tag,
                                  Tag + QStringLiteral(" bookmark"));
        ietest::Write(io->GetBookmarkFolder(false, false, false, 0) + preview, "BM" + Tag.toUtf8());
        ASSERT_TRUE(bookmarks.SaveToFile());
        TLxCommentTreeCollection comments;
        const QString id = QStringLiteral("ME-%1").arg(Tag);
        TLxCommentTreeItem* comment = comments.AddCommentItem(nullptr, kIELanguage.Main, false, id, Tag + QStringLiteral(" comment"));
        comment->ManualParam.Manual = Manual;
        comment->NaviId = QStringLiteral("nav-") + Tag;
        ASSERT_TRUE(comments.SaveToFile());
        WriteMemo(io->GetMemoFolder(false, false, false, 0) + id + QStringLiteral(".memo"), QStringLiteral("nav-") + Tag,
                  0, Tag + QStringLiteral(" marked text"));
        TLxAimaiCompletCollection fuzzy;
        fuzzy.AddWord(0, 0, Tag + QStringLiteral("word"), false, 0);
        fuzzy.AddWord(1, 0, Tag + QStringLiteral("synonym"), false, 0);
        ASSERT_TRUE(fuzzy.SaveToFile(io->GetFuzzyFileName(kIELanguage, false, 0)));
    }

    static void WriteMemo(const QString& File, const QString& Navi, int Offset, const QString& Marked)
    {
        TLxCommentElementRec rec;
        KesMakeMemoPlacement(200, 10, 20, rec.Placement);
        rec.MarkupOffset = Offset;
        rec.MarkupText = Marked;
        rec.NaviName = QStringLiteral("a");
        rec.NaviClass = QStringLiteral("topic");
        rec.NaviIdAttr = Navi;
        rec.NaviText = QStringLiteral("Chapter");
        ASSERT_TRUE(KesWriteMemoElement(File, rec));
    }

    // The captions of the bundle's trees (pre-order) and, per caption, whether the item's
    // data file is there.
    static QStringList Captions(TLxCustomTreeCollection& Tree, const QString& File, const QString& Root)
    {
        QStringList captions;
        if (!Tree.LoadFromFile(File, Root, true))
            return captions;
        for (int i = 0; i < Tree.GetTotalCount(); ++i)
            if (auto* item = dynamic_cast<TOstTreeItem*>(Tree.GetAbsoluteItem(i)))
                captions << item->Text;
        return captions;
    }

    std::vector<std::unique_ptr<IEBundle>> bundles_;
    IEBundle* a_ = nullptr;
    int jobs_ = 0;
};
