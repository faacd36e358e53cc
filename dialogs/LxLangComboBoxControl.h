#pragma once

// The language entries of the two-language dialog's combo boxes: each language's caption
// and its row of the language picture strip, drawn tinted in the list's text colour.

#include "LxCustomLangControl.h"

#include "WinTypes.h"

#include <QList>
#include <QString>

#include <memory>

class TLxLangComboBoxControl;

// One language of the combo boxes: its caption and its row of the picture strip.
class TLxLangComboBoxItem {
public:
    TLxLangComboBoxItem(TLxLangComboBoxControl* Control, int PictureIndex, win::DWORD LangId, const QString& Caption);
    void UpdateImage();

    TLxLangComboBoxControl* Control;
    int PictureIndex;
    std::unique_ptr<vcl::TBitmap> Picture;
    win::DWORD LangId;
    QString Caption;
};

class TLxLangComboBoxControl : public TLxCustomLangControl {
public:
    explicit TLxLangComboBoxControl(vcl::TComponent* AOwner);
    ~TLxLangComboBoxControl() override;

    bool UpdateImages() override;
    TLxLangComboBoxItem* AddLanguage(const QString& Caption, int ImageIndex, win::DWORD LangId);
    // The first entry whose id is LangId's (custom ids all match each other); null for 0.
    TLxLangComboBoxItem* FindLanguage(win::DWORD LangId) const;
    // The entry of LangId on BackColor: its picture tinted with TextColor, else its caption,
    // 2 pixels from the left and centred vertically.
    void DrawLanguage(win::DWORD LangId, vcl::TCanvas* Canvas, vcl::TColor BackColor, vcl::TColor TextColor,
                      const vcl::TRect& Rect);
    void ClearItems();
    int Count() const { return int(items_.size()); }

private:
    QList<TLxLangComboBoxItem*> items_;
};
