#pragma once

// The folder list of the tree dialogs: an owner-drawn combo box whose entries are either a
// plain text (the root entry) or an indent, a TAB and a name. A named entry is drawn after
// its indent (one row height per indent character), with the picture before the name;
// the closed box shows the chosen name without the indent.

#include "VclMenus.h"
#include "VclStdCtrls.h"

#include <memory>

namespace vcl {
class TCanvas;
class TPicture;
} // namespace vcl

class TLxImageComboBox : public vcl::TComboBox {
public:
    explicit TLxImageComboBox(vcl::TComponent* AOwner);
    ~TLxImageComboBox() override;
    QString ClassName() const override;

    // The picture before the names (owned; a change repaints the box).
    vcl::TPicture* Picture() const { return FPicture.get(); }
    void SetPicture(vcl::TPicture* Value);
    // The row height: the set one, raised to the picture's height + 4.
    int GetItemHeight() const;
    void SetItemHeight(int Value);

    // Draws entry Index into Rect; odComboBoxEdit in State for the closed box's face.
    void DrawItem(vcl::TCanvas* Canvas, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State);

protected:
    void CreateHostedWidget() override;

private:
    std::unique_ptr<vcl::TPicture> FPicture;
    int FItemHeight = 17;
};
