#pragma once

// The manual area of the download dialog: a page control of languages, each holding a
// page control of document classes, each page holding one view. A view shows the tree
// of its page's manuals with a line of information above and the check-all strip below,
// or a status text alone; it keeps the user's expansion, checks, selection and top row
// across refreshes.

#include "LxCheckButtonPanel.h"

#include "VclComCtrls.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class TLxDocListDownloadManager;
class TLxDocListDownloadPageItem;
class TLxGraphicLabel;
class TLxLanguageManager;
class TLxReadDownloadListTreeView;

namespace vcl {
class TBitmap;
class TLabel;
class TPopupMenu;
} // namespace vcl

enum TLxManualListDownloadStatus { mmldNONE, mmldERROR, mmldNULL, mmldEXIST };

// Stands in the status texts where the reload button's picture goes.
extern const char* const KesReloadPlaceholder;
// The reload button's picture at the screen's size, which the status texts show in the
// placeholder's place.
void KesMakeReloadGlyph(vcl::TBitmap& Glyph);

class TLxDownloadLangView : public TLxCheckButtonPanel {
public:
    explicit TLxDownloadLangView(vcl::TComponent* AOwner);

    void Bind(TLxLanguageManager* LanguageManager, TLxDocListDownloadPageItem* Page, bool NewDownload,
              bool AllManuals);
    void ApplyTexts();
    void UpdateStatusText();
    void Layout();
    void UpdateButtons();
    void ResizeColumns(int Width);
    void SaveState();
    void ClearState();
    bool Refresh();
    void SetChecks(bool All, bool Check);
    virtual void DoChangeChecked();

    TLxManualListDownloadStatus GetManualListStatus() const { return FStatus; }
    void SetManualListStatus(TLxManualListDownloadStatus Value);
    TLxDocListDownloadPageItem* GetPage() const { return FPage; }
    TLxReadDownloadListTreeView* GetList() const { return lstTREE; }
    // The text shown alone (empty while the list is shown) and the information line.
    QString StatusText() const;
    QString InformationText() const;
    bool IsBusy() const { return FBusy; }
    void SetBusy(bool Value) { FBusy = Value; }

    vcl::TPopupMenu* TreeViewPopupMenu = nullptr;
    vcl::TNotifyEvent OnChangeChecked;

    vcl::TLabel* lblINFO = nullptr;
    TLxGraphicLabel* lblSTATUS = nullptr;
    TLxReadDownloadListTreeView* lstTREE = nullptr;

protected:
    void CheckAllEntries(bool Checked) override;
    void Resize() override;

private:
    QString Text(const char* Key) const;

    TLxLanguageManager* FLanguage = nullptr;
    TLxDocListDownloadPageItem* FPage = nullptr;
    TLxManualListDownloadStatus FStatus = mmldNONE;
    bool FBusy = false;
    bool FNewDownload = false;
    bool FAllManuals = false;
    QString FSelectedPath;
    QString FTopPath;
    QStringList FExpanded;
    QList<QPair<QString, int>> FChecked;
};

class TLxDownloadPageControl : public vcl::TPageControl {
public:
    explicit TLxDownloadPageControl(vcl::TComponent* AOwner);
    ~TLxDownloadPageControl() override;

    bool Build(TLxLanguageManager* LanguageManager, TLxDocListDownloadManager* Manager);
    virtual void DoChangeChecked(vcl::TObject* Sender);

    TLxDocListDownloadManager* GetManager() const { return FManager; }
    // The picture that the views' status texts show for the reload button (a copy is
    // kept; the views built afterwards take it).
    vcl::TBitmap* GetReloadBtnGlyph() const { return FReloadBtnGlyph.get(); }
    void SetReloadBtnGlyph(vcl::TBitmap* Value);

    // Only handed to the views; the page control itself shows none.
    vcl::TPopupMenu* ViewPopupMenu = nullptr;
    vcl::TNotifyEvent OnChangeChecked;

private:
    TLxLanguageManager* FLanguage = nullptr;
    TLxDocListDownloadManager* FManager = nullptr;
    std::unique_ptr<vcl::TBitmap> FReloadBtnGlyph;
};

// Whether a language tab is shown: queued, with at least one page tab shown.
void KesShowPageTabs(TLxDocListDownloadManager* Manager);
