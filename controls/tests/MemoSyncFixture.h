#pragma once

// A memo viewer over a shown page with a comment tree of its own: memos are made as the
// user makes them (their element files written from the page, their comments added to
// the tree), and the page's memo markup is read back by memo id.

#include "MemoFixture.h"

#include "LxUserDataTreeCollection.h"

#include "WebDocument.h"
#include "WebTextRange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <memory>

class MemoSyncTest : public MemoFixture {
protected:
    void SetUp() override
    {
        MemoFixture::SetUp();
        ResetComments();
        viewer->OnHookElementEvents = [this] { ++hooks; };
    }
    void TearDown() override
    {
        viewer->Comments = nullptr;
        comments.reset();
        MemoFixture::TearDown();
    }
    TLxCommentTreeCollection& Comments() { return *comments; }
    void ResetComments()
    {
        viewer->Comments = nullptr;
        comments = std::make_unique<TLxCommentTreeCollection>();
        viewer->Comments = comments.get();
    }
    // A memo on Words of the element NaviId as it is in the page now: its element file
    // written, its comment added to the tree. Null when the words are not there.
    TLxCommentTreeItem* AddMemo(const QString& id, const QString& manual, const QString& naviId, const QString& words,
                                const QString& text)
    {
        TLxCommentElementRec rec;
        if (!Capture(ById(naviId), words, rec))
            return nullptr;
        rec.Placement = LxDefaultMemoPlacement;
        QString file;
        TLxMemoFunctionViewer::GetMemoFileName(id, true, file);
        if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).path()) || !KesWriteMemoElement(file, rec))
            return nullptr;
        TLxCommentTreeItem* item = comments->AddCommentItem(nullptr, 0x409, false, id, words);
        item->Comment = text;
        item->NaviId = naviId;
        item->ManualParam.Manual = manual;
        item->ManualParam.DocId = naviId;
        item->ManualParam.Mark = words;
        return item;
    }
    static void WriteBytes(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Selects the first occurrence of the words inside the element's text.
    void Select(web::Element* e, const QString& words)
    {
        ASSERT_NE(e, nullptr);
        web::Document* doc = view->HTMLDocument()->GetDocument();
        auto range = doc->createTextRange();
        ASSERT_TRUE(range->moveToElementText(e));
        const int at = int(range->text().indexOf(words));
        ASSERT_GE(at, 0) << words.toStdString();
        doc->selection().set(range->start() + at, range->start() + at + int(words.size()));
    }
    // Memo ids of the page, anchors first.
    QStringList MemoIds()
    {
        QStringList ids;
        viewer->GetPageMemoIds(&ids, true, true);
        return ids;
    }
    // Anchors and frames of the memo in the page, each counted.
    int MarkupCount(const QString& id)
    {
        int n = 0;
        for (web::Element* e : view->HTMLDocument()->GetDocument()->getElementsByTagName(u"span"_qs))
            if ((TLxMemoFunctionViewer::IsMemoAnchor(e) && e->getAttribute(u"mmid"_qs) == id)
                || (TLxMemoFunctionViewer::IsMemoFrame(e) && e->getAttribute(u"mmref"_qs) == id))
                ++n;
        return n;
    }
    QString AnchorText(const QString& id)
    {
        web::Element* anchor = viewer->FindMemoAnchor(id);
        return anchor ? anchor->innerText() : QString();
    }
    // The text paragraph of the memo's frame.
    QString FrameText(const QString& id)
    {
        web::Element* frame = viewer->FindMemoFrame(id);
        if (!frame)
            return QString();
        for (web::Element* c : frame->children())
            if (c->tagName().compare(u"p"_qs, Qt::CaseInsensitive) == 0)
                return c->innerText();
        return QString();
    }

    std::unique_ptr<TLxCommentTreeCollection> comments;
    int hooks = 0;
};
