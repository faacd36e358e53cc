#pragma once

// The two kinds of document event panel of the product pane: by document class (four
// product trees: standard and user documents, each in the first and second language)
// and by model type (two type trees: standard and user types). Which sub-panels show
// follows the author and language modes; each panel writes its bar and height state as
// one line ("DC1=", "MT1=") and reads it back, the heights scaled to the container.

#include "kesLxOpenClosePanelsEx.h"

#include "LxCategoryTypeInfo.h"
#include "LxReadAllManualCollection.h"
#include "kesLxBase.h"

#include "WinTypes.h"

#include <QString>

#include <array>

class TLxDocumentClassPanel : public TLxDocumentViewCustomEventPanel {
public:
    explicit TLxDocumentClassPanel(vcl::TComponent* AOwner);

    // Bit i set for every sub-panel i the new mode shows; 0 when nothing changed.
    win::BYTE SetDocuments(const TLxLanguageSelection& Selection, TLxDocumentViewAutherMode AutherMode, bool Force,
                           const QString& StateText);
    void GetStateText(QString& Text);
    bool ApplyStateText(const QString& Text);
    void SetCaption(int Index, const QString& Text);
    TLxProductTreeView* GetTreeView(int Index) const;
    TLxProductTreeView* GetActiveTreeView() const;
    bool HasDocuments(bool StandardOnly) const;
    void CollectCheckedTypes(TLxReadRefManualCollection* Manuals, TLxCheckedModelTypes* Types);

    TLxDocumentViewLangMode GetLangMode() const { return FLangMode; }
    void SetLangMode(TLxDocumentViewLangMode Value);
    bool StateApplied = false;

protected:
    void ArrangeSubPanels() override;

private:
    TLxDocumentViewLangMode FLangMode = mdvlmNONE;
    std::array<QString, 4> FCaptions;
};

class TLxModelTitlePanel : public TLxDocumentViewCustomEventPanel {
public:
    explicit TLxModelTitlePanel(vcl::TComponent* AOwner);

    // 1, 4 or 5 (sub-panels 0 and 2 of the class panel's numbering); 0 when unchanged.
    win::BYTE SetTypes(const TLxLanguageSelection& Selection, TLxDocumentViewAutherMode AutherMode, bool Force,
                       const QString& StateText);
    void GetStateText(QString& Text);
    bool ApplyStateText(const QString& Text);
    void SetCaption(int Index, const QString& Text);
    TLxTypesTreeView* GetTreeView(int Index) const;
    TLxTypesTreeView* GetActiveTreeView() const;
    void CollectCheckedTypes(TLxReadRefManualCollection* Manuals, TLxCheckedModelTypes* Types);

    bool StateApplied = false;

protected:
    void ArrangeSubPanels() override;
    bool IsModelTitlePanel() const override { return true; }

private:
    std::array<QString, 2> FCaptions;
};
