#pragma once

// A memo viewer over a shown page view, with the page's elements found by their text.

#include "BrowserFixture.h"

#include "LxDisplayScaleView.h"
#include "LxMemoViewer.h"
#include "kesLxFovIOManager.h"

#include <memory>

class MemoFixture : public BrowserFixture {
protected:
    TOstWebBrowser* MakeBrowser() override
    {
        view = new TLxDisplayScaleView(form.get());
        Place(view);
        viewer = std::make_unique<TLxMemoViewer>(view);
        return view;
    }
    void SetUp() override
    {
        BrowserFixture::SetUp();
        KesResetIOManager();
    }
    void TearDown() override
    {
        viewer.reset();
        KesResetIOManager();
        BrowserFixture::TearDown();
    }
    web::Element* Body() { return view->HTMLDocument()->GetBody(); }
    // The first element of the tag whose text begins with the words.
    web::Element* ByText(const QString& tag, const QString& words)
    {
        for (web::Element* e : view->HTMLDocument()->GetBodyAll())
            if (e->tagName().compare(tag, Qt::CaseInsensitive) == 0 && e->innerText().startsWith(words))
                return e;
        return nullptr;
    }
    web::Element* ById(const QString& id) { return view->HTMLDocument()->FindElementById(id); }
    // What a new memo stores of its place, as the memo capture fills the record.
    bool Capture(web::Element* marked, const QString& words, TLxCommentElementRec& rec)
    {
        KesInitCommentElementRec(rec);
        web::Element* navi = nullptr;
        TLxEnumNaviIDRec ids;
        QString naviId, path, id;
        int kind = -1;
        web::Element* naviElement = nullptr;
        if (!marked || !viewer->CollectNaviIds(marked, navi, ids, naviId)
            || !viewer->GetNaviRelation(marked, navi, path, id, kind, naviElement, naviId))
            return false;
        rec.MarkName = marked->tagName();
        rec.MarkClass = marked->className();
        rec.MarkId = marked->id();
        rec.MarkText = marked->innerText();
        rec.NaviName = naviElement->tagName();
        rec.NaviClass = naviElement->className();
        rec.NaviIdAttr = naviElement->id();
        rec.NaviText = naviElement->innerText();
        rec.EnumType = kind;
        rec.EnumText = path;
        rec.ParentId = ids.ParentIds;
        rec.HeadId = ids.HeadIds;
        rec.PrevId = ids.PrevIds;
        rec.NextId = ids.NextIds;
        rec.MarkupText = words;
        rec.MarkupOffset = int(marked->innerText().indexOf(words));
        return true;
    }
    // The marked element found again from the record, as a shown page does it.
    web::Element* Relocate(const TLxCommentElementRec& rec)
    {
        return viewer->LocateMarkedElement(viewer->FindElement(rec.NaviIdAttr), rec);
    }

    TLxDisplayScaleView* view = nullptr;
    std::unique_ptr<TLxMemoViewer> viewer;
};
