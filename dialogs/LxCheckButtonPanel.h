#pragma once

// A panel with a strip along its bottom that holds a check-all and an uncheck-all
// button; what they check is the subclass's list. The strip can be hidden, and a click
// of either button ends in the panel's own click event.

#include "VclExtCtrls.h"

#include <QString>

#include <functional>

namespace vcl {
class TButton;
} // namespace vcl

class TLxCheckButtonPanel : public vcl::TPanel {
public:
    explicit TLxCheckButtonPanel(vcl::TComponent* AOwner);

    void SetCheckStripVisible(bool Visible);
    bool GetCheckStripVisible() const;
    void SetCheckButtonsEnabled(bool Enabled);
    void SetCheckButtonHints(const QString& CheckAll, const QString& UncheckAll);

    vcl::TPanel* pnlCHECK = nullptr;
    vcl::TButton* btnALLCHK = nullptr;
    vcl::TButton* btnALLUNCHK = nullptr;

    // After a strip button did its work; Sender is the button.
    std::function<void(vcl::TObject* Sender)> OnCheckButtonClick;

protected:
    // Sets every entry of the list checked or unchecked.
    virtual void CheckAllEntries(bool Checked) = 0;
};
