#pragma once

// The small window (TKesLxReaderExpSize) that works out how large an export will be
// before the import/export dialog chooses its kind: the sizes are summed on a worker
// thread while a picture moves, and Cancel, after a question, stops the sum.

#include "LxReadDialogForm.h"

#include "WinTypes.h"

#include <cstdint>
#include <memory>

class TLxImportExportManager;
class TLxXpkFileCheckExportSize;

namespace vcl {
class TButton;
class TImage;
class TLabel;
class TPanel;
class TTimer;
} // namespace vcl

class TKesLxReaderExpSize : public TLxReadDialogForm {
public:
    explicit TKesLxReaderExpSize(vcl::TComponent* AOwner);
    ~TKesLxReaderExpSize() override;
    QString ClassName() const override;

    void Init(win::HWND AOwner, vcl::TCustomForm* ADialog, TLxLanguageManager* ALanguage,
              TLxImportExportManager* Manager, std::uint16_t Kinds, bool AllManuals);
    void chkTIMERTimer();
    void btnCANCELClick();
    // The Yes/No question of Cancel; a message box unless replaced.
    std::function<int(const QString& Text)> AskQuestion;

    bool UserCancelled = false;
    bool Finished = false;
    std::int64_t TotalSize = 0;
    std::int64_t ItemCount = 0;
    std::int64_t MissingCount = 0;

    vcl::TImage* imgCAPA = nullptr;
    vcl::TLabel* lblMSG = nullptr;
    vcl::TPanel* pnlBTM = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    vcl::TTimer* chkTIMER = nullptr;

protected:
    QString HelpTopic() const override;
    void PlaceDialog() override;
    void ShowAfter(win::WPARAM Kind) override;
    void CloseRequest() override;

private:
    void FormCloseQuery(bool& CanClose);
    void DrawPicture();

    vcl::TCustomForm* FDialog = nullptr;
    std::unique_ptr<TLxXpkFileCheckExportSize> FThread;
    bool FInTimer = false;
    int FFrame = 0;
};

// Runs the window modally over the dialog: True when it closed with OK and the user did
// not cancel; the three counts in every case.
bool KesShowExportSizeCheck(win::HWND OwnerWindow, vcl::TCustomForm* Dialog, TLxLanguageManager* LangManager,
                            std::int64_t& MissingCount, std::int64_t& TotalSize, std::int64_t& ItemCount,
                            bool AllManuals, std::uint16_t Kinds, TLxImportExportManager* Manager);
