/*
 * Starts a test with a shown form that holds a client frame, wired to a read manager whose texts
 * are put in by hand. SetUp builds on the IO manager fixture, then installs a message box handler
 * before creating the form, the manager and the frame. From then on a box raised by the code under
 * test doesn't block: it is recorded in one list and answered from a queue that the test fills
 * beforehand. The helpers set up shared user data, put files on disk and turn a tree into strings
 * that can be compared.
 */
#pragma once

// A navigation pane on a form with a read manager of English texts, message boxes
// answered from a queue and recorded, and helpers for the user-data trees.

#include "LxReadManager.h"
#include "kesLxReadClientFrame.h"

#include "FixtureIndex.h"

#include "IOManagerTest.h"
#include "WaitUntil.h"

#include "OstSQLite.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "VclForms.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

struct ShownBox {
    QString Text;
    win::UINT Flags = 0;
};

class NavPaneTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        io = KesGetIOManager();
        ASSERT_NE(io, nullptr);
        ASSERT_TRUE(KesWriteLanguageSetting(KesSingleLanguageSelection(fixture::LangEnglish)));
        previousBox = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString& caption,
                                                       win::UINT flags) {
            boxes.push_back({text, flags});
            EXPECT_EQ(caption, QStringLiteral("Folvane Viewer"));
            // With no answer queued, a yes/no box gets No and other boxes get OK, so a test must
            // queue a Yes to let a confirmed action run. The mask keeps the button set and drops
            // icon and default-button bits: with the Win32 values, 0x24 (yes/no with a question
            // icon) becomes 4, which is MB_YESNO.
            if (answers.empty())
                return (flags & 0xF) == win::MB_YESNO ? win::IDNO : win::IDOK;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        form = std::make_unique<vcl::TForm>(nullptr);
        form->SetBounds(0, 0, 700, 520);
        manager = std::make_unique<TLxReadManager>(nullptr);
        // A key has to be in this list to get a text in the manager; adding a case to Texts()
        // alone registers nothing.
        for (const char* key : {"READER.TREE.EXISTS", "READER.TREE.DROPERR", "READER.TREE.DROPOWT",
                                "READER.MAIN.DELBMA", "READER.MAIN.DELCHK", "READER.MAIN.QUERY.ALLDEL",
                                "READER.TREE.NEWDIR", "READER.FRAME.PRDCT", "READER.FRAME.TYPES",
                                "READER.FRAME.DOCNO", "READER.FRAME.BMRK", "READER.FRAME.CMTS",
                                "READER.FRAME.TOCS", "READER.FRAME.CLST", "READER.FRAME.INDEX.0",
                                "READER.FRAME.INDEX.1", "READER.FRAME.INDEX.2", "READER.FRAME.INDEX.3",
                                "READER.FRAME.DRAG"})
            manager->GetTexts().AddEntry(QLatin1String(key), Texts(key), 0);
        // The form is passed as owner, so the frame is held by a plain pointer and never deleted
        // here.
        frame = new TLxReadClientFrame(form.get());
        frame->SetParent(form.get());
        frame->SetAlign(vcl::alClient);
        form->Show();
        frame->pnlCLIENT->Loaded();
        manager->SetMainWindow(form->Handle());
        frame->SetReadManager(manager.get());
    }

    void TearDown() override
    {
        // The form goes before the manager because its frame was handed a plain pointer to that
        // manager. The box handler is restored after both, so a box raised during their
        // destruction is still recorded.
        form.reset();
        manager.reset();
        win::SetMessageBoxHandler(previousBox);
        FolvaneIOManagerTest::TearDown();
    }

    // The English text of a key as the tests give it.
    static QString Texts(const char* key)
    {
        const QString k = QLatin1String(key);
        if (k == QLatin1String("READER.TREE.EXISTS"))
            return QStringLiteral("\"%S\" exists already.");
        if (k == QLatin1String("READER.TREE.DROPERR"))
            return QStringLiteral("\"%s\" cannot be moved there.");
        if (k == QLatin1String("READER.TREE.DROPOWT"))
            return QStringLiteral("Replace \"%s\"?");
        if (k == QLatin1String("READER.TREE.NEWDIR"))
            return QStringLiteral("New folder");
        // Other keys show themselves in angle brackets, as in "<READER.FRAME.TOCS>", so an
        // expected caption names its key.
        return QStringLiteral("<") + k + u'>';
    }

    // Switches the first folder entry to a share below the scratch folder; the default 0x1F sets
    // the five lowest bits of its Database mask.
    void ShareUserData(int bits = 0x1F)
    {
        TLxFolReferParam* p = io->GetParam(0);
        p->Share = true;
        p->SetPath(ScratchFolder() + QStringLiteral("/share"));
        p->Database = bits;
    }

    static TOstTreeNode* NodeOf(TOstTreeItem* item) { return item ? dynamic_cast<TOstTreeNode*>(item->Node) : nullptr; }

    // Items of a user-data tree in pre-order as "text" (folders as "text/").
    static QStringList Outline(TOstTreeItems* tree)
    {
        // Indents by one space per level below the first: a folder "A" at level 1 holding "b" at
        // level 2 gives "A/" and " b". Items that aren't a TOstTreeItem are skipped.
        QStringList out;
        for (TOstCustomTreeItem* it = tree->GetFirstItem(); it; it = it->GetNext())
            if (auto* item = dynamic_cast<TOstTreeItem*>(it))
                out << QString(QString(item->GetLevel() - 1, u' ') + item->Text + (item->Folder ? QStringLiteral("/") : QString()));
        return out;
    }

    // Creates missing parent folders and replaces an existing file. A failed ASSERT leaves only
    // this helper, so the calling test runs on.
    void WriteFile(const QString& path, const QByteArray& bytes = "x")
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QString BookmarkFolder() const { return io->GetBookmarkFolder(false, true, false, 0); }
    QString MemoFolder() const { return io->GetMemoFolder(false, true, false, 0); }
    QString CheckListFolder() const { return io->GetChecklistFolder(false, true, false, 0); }

    TLxFovIOManager* io = nullptr;
    std::unique_ptr<vcl::TForm> form;
    std::unique_ptr<TLxReadManager> manager;
    TLxReadClientFrame* frame = nullptr;
    std::vector<ShownBox> boxes;
    // Taken from the front, one per box, in the order the boxes appear.
    std::deque<int> answers;
    win::MessageBoxHandler previousBox;
};
