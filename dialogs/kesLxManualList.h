#pragma once

// The list of stored manuals with check boxes that the manual selection dialog shows,
// one per language in two-language mode: a title panel with the language, a report view
// of number and title, and its own collection of the listed manuals. A list without
// manuals shows one text row instead (the message state) and takes no input.

#include "LxCheckButtonPanel.h"

#include "kesLxBase.h"
#include "kesLxDialogTypes.h"

#include "WinTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TLxDBIndexDatabseSelecter;
class TLxLanguageManager;
class TLxSelManualCollection;
class TLxSelManualItem;

namespace vcl {
class TImageList;
class TListView;
class TPopupMenu;
} // namespace vcl

using TLxManualListSelectedEvent =
    std::function<void(vcl::TObject* Sender, TLxSelManualItem* Item, int ImageIndex)>;

class TLxManualList : public TLxCheckButtonPanel {
public:
    explicit TLxManualList(vcl::TComponent* AOwner);
    ~TLxManualList() override;

    // Fills and shows the list: from the request's ids (read through Selecter) or else
    // from the caller's collection, of LangId (0: any language) and the classes of
    // ClassMask (0: all). StoredCount is what the viewer lists in that language.
    void Load(TLxLanguageManager* Language, win::DWORD LangId, TLxDBIndexDatabseSelecter* Selecter, int Mode,
              const TLxSelManualRequest* Request, const TLxSelManualCollection* Collection, std::uint16_t ClassMask,
              int StoredCount);
    // False in the message state; else whether a row is checked. With Store every row's
    // check goes to the Selected flag of the item at its position.
    bool StoreChecked(bool Store);
    // All rows, or the selected ones.
    void SetChecked(bool All, bool Checked);
    void DoSelected();
    void ClearView();

    bool IsMessageState() const { return FMessageRow; }
    // The rows that count as listed manuals: none in the message state or when disabled.
    int GetManualCount() const;
    bool IsViewEnabled() const;
    vcl::TListView* GetView() const { return lvwMAN; }
    TLxSelManualCollection* GetManuals() const { return FManuals.get(); }
    win::DWORD GetLangId() const { return FLangId; }

    void SetLangTitleCaption(const QString& Text);
    QString GetLangTitleCaption() const;
    void SetColNumberCaption(const QString& Text);
    void SetColManualCaption(const QString& Text);
    void SetManualImages(vcl::TImageList* Images);
    void SetManualPopupMenu(vcl::TPopupMenu* Menu);

    TLxManualListSelectedEvent OnSelected;
    vcl::TNotifyEvent OnUpdateChecked;

    vcl::TPanel* pnlTITLE = nullptr;
    vcl::TListView* lvwMAN = nullptr;

protected:
    void CheckAllEntries(bool Checked) override;

private:
    void LoadItems(const TLxSelManualRequest* Request, const TLxSelManualCollection* Collection,
                   std::uint16_t ClassMask, bool Checked);
    void FillView();
    void UpdateEnabled();

    std::unique_ptr<TLxSelManualCollection> FManuals;
    win::DWORD FLangId = 0;
    TLxDBIndexDatabseSelecter* FSelecter = nullptr;
    vcl::TImageList* FImages = nullptr;
    bool FFilling = false;
    bool FMessageRow = false;
};
