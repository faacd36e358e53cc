#pragma once

// Controls of the search page.
//
// The link drawn on a host control's canvas: three prepared
// pictures (normal, hover, disabled), a hit rectangle set where it was last drawn, and a
// click once the left button is pressed and released over it.

#include "OstDrawListBox.h"
#include "kesLxBase.h"

#include "VclControls.h"
#include "VclExtCtrls.h"
#include "VclForms.h"
#include "VclGraphics.h"

#include "WinTime.h"

#include <QString>

#include <functional>
#include <memory>

class TLxPanelDrawLinkButton : public vcl::TObject {
public:
    explicit TLxPanelDrawLinkButton(vcl::TControl* AHost);
    ~TLxPanelDrawLinkButton() override;

    // An empty text clears the link; with AMinSize the pictures are at least 410 x 20
    // (scaled) and the text right-aligned in them.
    void SetText(const QString& Text, vcl::TFont* Font, bool AMinSize);
    QString GetText() const { return text_; }
    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool Value);
    // Whether it was pressed or drawn; with AClearRect the hit rectangle is emptied.
    bool Reset(bool AClearRect);
    // True when the state changed.
    bool MouseEvent(bool ADown, bool AUp, bool ALeftButton, bool AActive, int X, int Y);
    void Draw(vcl::TCanvas* Canvas, int X, int Y);

    // 0 normal, 1 hover, 2 disabled.
    int GetState() const { return state_; }
    vcl::TRect GetHitRect() const { return hitRect_; }
    vcl::TBitmap* StateBitmap(int State) const { return bitmaps_[State].get(); }
    vcl::TNotifyEvent OnClick;

private:
    void SetState(int Value, bool& Changed);

    vcl::TControl* host_;
    bool enabled_ = true;
    QString text_;
    int state_ = 0;
    std::unique_ptr<vcl::TBitmap> bitmaps_[3];
    int textOffset_ = 0;
    vcl::TRect hitRect_ = vcl::Rect(0, 0, -1, -1);
    bool pressed_ = false;
};

// The white panel behind the whole search page: before the first search it shows the
// welcome picture with the new-download link, in the start view the pictures above and
// below the centred search box. The pictures are PNG files of the language folder, one
// set per main language, scaled to the screen.
class TLxSearchPanel : public vcl::TCustomPanel {
public:
    explicit TLxSearchPanel(vcl::TComponent* AOwner);
    ~TLxSearchPanel() override;

    QString GetWelcomeText() const { return welcomeText_; }
    void SetWelcomeText(const QString& Value);
    bool GetShowWelcome() const { return showWelcome_; }
    void SetShowWelcome(bool Value);
    bool GetShowStartMessage() const { return showStartMessage_; }
    void SetShowStartMessage(bool Value);
    vcl::TFrame* GetFindBoxFrame() const { return findBox_; }
    void SetFindBoxFrame(vcl::TFrame* Value);
    void SetLanguage(const TLxLanguageSelection& Selection);
    void SetLinkText(const QString& Text, vcl::TFont* Font, bool AMinSize);
    bool GetNewDownloadLinkEnabled() const { return link_->GetEnabled(); }
    void SetNewDownloadLinkEnabled(bool Value) { link_->SetEnabled(Value); }
    // At most once a second while the welcome view shows: asks the owner whether new
    // downloads exist.
    void CheckUpdateEnabled();

    // Where the pictures are read; the language folder beside the program unless set.
    QString PictureFolder;
    // The time of the update checks; win::Now when unset.
    std::function<win::TDateTime()> Clock;

    vcl::TBitmap* GetWelcomeImage() const { return welcome_.get(); }
    vcl::TBitmap* GetStartTopImage() const { return startTop_.get(); }
    vcl::TBitmap* GetStartBottomImage() const { return startBottom_.get(); }
    TLxPanelDrawLinkButton* GetLink() const { return link_.get(); }

    vcl::TNotifyEvent OnSetFocus;
    vcl::TNotifyEvent OnNewDownloadLick;
    vcl::TNotifyEvent OnUpdateEnabled;

protected:
    void Paint() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void CMMouseLeave(vcl::TMessage& Message) override;
    void WMSetFocus(vcl::TMessage& Message) override;

private:
    void LoadImages();
    win::TDateTime Now() const;

    TLxLanguageSelection selection_;
    bool haveSelection_ = false;
    QString welcomeText_;
    bool showWelcome_ = false;
    bool showStartMessage_ = false;
    vcl::TFrame* findBox_ = nullptr;
    std::unique_ptr<vcl::TBitmap> welcome_;
    std::unique_ptr<vcl::TBitmap> startTop_;
    std::unique_ptr<vcl::TBitmap> startBottom_;
    std::unique_ptr<TLxPanelDrawLinkButton> link_;
    win::TDateTime nextUpdate_ = 0;
};

// The owner-drawn result list: a paging timer that feeds further hits in while it is
// armed, and its own new-download link for empty results.
class TLxSearchListView : public TOstDrawListBox {
public:
    explicit TLxSearchListView(vcl::TComponent* AOwner);
    ~TLxSearchListView() override;

    void ClearItems();
    // False without timer or OnUpdateCount.
    bool StartPaging(unsigned Interval);
    void StopPaging();
    unsigned GetPagingInterval() const;
    bool IsPaging() const { return armed_ && timer_ && timer_->GetEnabled(); }
    // Focuses the list when it shows, can take the focus and has items.
    bool FocusList();
    void SetShowLink(bool Value);
    bool GetShowLink() const { return linkShown_; }
    void DrawLinkAt(vcl::TCanvas* Canvas, int X, int Y);
    void SetLinkText(const QString& Text, vcl::TFont* Font, bool AMinSize);
    bool GetNewDownloadLinkEnabled() const { return link_->GetEnabled(); }
    void SetNewDownloadLinkEnabled(bool Value) { link_->SetEnabled(Value); }
    TLxPanelDrawLinkButton* GetLink() const { return link_.get(); }
    vcl::TTimer* GetPagingTimer() const { return timer_; }

    vcl::TNotifyEvent OnSetFocus;
    vcl::TNotifyEvent OnUpdateCount;
    vcl::TNotifyEvent OnNewDownloadLick;

protected:
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void CMMouseLeave(vcl::TMessage& Message) override;
    void WMSetFocus(vcl::TMessage& Message) override;
    void WMKillFocus(vcl::TMessage& Message) override;

private:
    void PagingTimer(vcl::TObject* Sender);

    vcl::TTimer* timer_ = nullptr;
    bool armed_ = false;
    bool inTimer_ = false;
    std::unique_ptr<TLxPanelDrawLinkButton> link_;
    bool linkShown_ = false;
};
