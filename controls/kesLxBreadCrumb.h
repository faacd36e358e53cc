#pragma once

// The path bar of the reading toolbar: the levels of where the current page sits in its
// manual, each a link button, separated by " > ", laid out from the left. Captions are
// shortened evenly when the row is too wide, what still does not fit is hidden, and a
// click reports the level's item with its link.

#include "OstBtnCtl.h"
#include "OstListUtl.h"

#include "VclExtCtrls.h"
#include "VclStdCtrls.h"

#include <QString>

#include <functional>
#include <memory>

class TLxBreadCrumb;

class TLxBreadCrumbItem : public TObject {
public:
    TLxBreadCrumbItem(TLxBreadCrumb* Owner, int Index, const QString& Caption, const QString& Link);
    ~TLxBreadCrumbItem() override;

    TLxBreadCrumb* Owner() const { return owner_; }
    // The " > " label before the level; null for the first one.
    vcl::TLabel* Separator() const { return separator_; }
    TOstLinkButton* Button() const { return button_; }
    QString Caption;
    QString DisplayText;
    QString Link;
    int Index = 0;
    int SeparatorWidth = 0;
    int ButtonWidth = 0;
    TOstNotifyEvent OnClick;

private:
    TLxBreadCrumb* owner_;
    vcl::TLabel* separator_ = nullptr;
    TOstLinkButton* button_ = nullptr;
};

class TLxBreadCrumbCollection : public TOstObjectCollection {
public:
    explicit TLxBreadCrumbCollection(TLxBreadCrumb* Bar) : bar_(Bar) {}
    ~TLxBreadCrumbCollection() override;
    TLxBreadCrumbItem* Add(const QString& Caption, const QString& Link);
    TLxBreadCrumbItem* Items(int Index) const { return ItemAs<TLxBreadCrumbItem>(Index); }

private:
    TLxBreadCrumb* bar_;
};

using TLxBreadCrumbClickEvent = std::function<void(TObject* Sender, TLxBreadCrumbItem* AItem)>;

class TLxBreadCrumb : public vcl::TCustomPanel {
public:
    explicit TLxBreadCrumb(vcl::TComponent* AOwner);
    ~TLxBreadCrumb() override;

    // Entries of a caption, a tab, the link and a CR (the last CR may be missing); an
    // entry with an empty caption is skipped. An unchanged text does nothing.
    void SetCrumbs(const QString& Text);
    QString GetCrumbs() const { return crumbs_; }
    void BeginUpdate();
    void EndUpdate();
    TLxBreadCrumbCollection* Items() const { return items_.get(); }

    // The width of a text in the bar's font; a caption's gets 4 more.
    int MeasureText(const QString& Text, bool IsCaption);

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

    TLxBreadCrumbClickEvent OnClickItem;

protected:
    void CMFontChanged(vcl::TMessage& Message) override;
    void CMColorChanged(vcl::TMessage& Message) override;

private:
    friend class TLxBreadCrumbItem;
    friend class TLxBreadCrumbCollection;
    void ItemClick(TLxBreadCrumbItem* Item);
    void UpdateLayout();

    std::unique_ptr<TLxBreadCrumbCollection> items_;
    QString crumbs_;
    int updateCount_ = 0;
};
