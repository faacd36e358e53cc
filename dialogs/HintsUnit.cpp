/*
 * Shows a picture that suits the selection's main language, with a check box against showing it
 * again and a close button. Prepare must run before the dialog is shown: it sets the captions,
 * then finds, loads and scales the picture that boxHINTPaint draws. Without a language file or a
 * loadable picture the dialog still works, and nothing is painted in the picture area. Coming to
 * the front takes two steps, both handled in ShowAfter.
 */
#include "HintsUnit.h"

#include "kesLxReadDlgUtl.h"

#include "kesLxEnabled.h"

#include "OstDrawUtl.h"
#include "OstIOUtl.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"

#include "VclExtCtrls.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include "WinDesktop.h"
#include "WinWindows.h"

using namespace vcl;

namespace {

const QString kDesktopViewClass = QStringLiteral("TDSDesktopView");

} // namespace

QString KesHintPictureName(win::DWORD LangId)
{
    // Ids from 0xF000 up share the picture of 0xF009, except 0xFFFF, which keeps its own name:
    // 0xF123 gives HF009.png, 0x0409 gives H0409.png and 0xFFFF gives HFFFF.png.
    const win::DWORD id = LangId >= 0xF000 && LangId != 0xFFFF ? 0xF009 : LangId;
    return QStringLiteral("H") + QStringLiteral("%1").arg(id & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper() +
           QStringLiteral(".png");
}

TKesLXReaderHint::TKesLXReaderHint(TComponent* AOwner) : TLxReadDialogForm(AOwner)
{
    BuildFrame(714, 640);
    boxHINT = new TPaintBox(this);
    boxHINT->SetName(QStringLiteral("boxHINT"));
    boxHINT->SetParent(pnlENABLED);
    boxHINT->SetBounds(0, 0, 714, 600);
    boxHINT->OnPaint = [this](TObject*) { boxHINTPaint(); };
    btnCLOSE = AddButton(pnlENABLED, QStringLiteral("btnCLOSE"), 560, 600, 120, 30);
    btnCLOSE->SetDefault(true);
    btnCLOSE->Cancel = true;
    btnCLOSE->OnClick = [this](TObject*) { Close(); };
    chkAGAIN = new TCheckBox(this);
    chkAGAIN->SetName(QStringLiteral("chkAGAIN"));
    chkAGAIN->SetParent(pnlENABLED);
    chkAGAIN->SetBounds(30, 605, 440, 25);
    Built();
}

TKesLXReaderHint::~TKesLXReaderHint() = default;

QString TKesLXReaderHint::ClassName() const
{
    return QStringLiteral("TKesLXReaderHint");
}

void TKesLXReaderHint::Prepare(win::HWND AOwner, TLxLanguageManager* ALanguage)
{
    TLxReadDialogForm::Prepare(AOwner, ALanguage);
    SetCaption(Text("READDLG.HINT.TITLE"));
    chkAGAIN->SetCaption(Text("READDLG.HINT.NORESHOW"));
    btnCLOSE->SetCaption(Text("READDLG.HINT.CLOSE"));
    // Cleared before the early returns below, so that a second Prepare without a language file
    // does not keep the picture of the first.
    FPicture.reset();
    FPictureFile.clear();
    if (!ALanguage)
        return;
    const QString languageFile = ALanguage->GetLanguageTextFile(ALanguage->GetCurrentIndex(), 1);
    if (languageFile.isEmpty())
        return;
    FPictureFile = OstIncludeTrailingBackslash(OstExtractFileDir(languageFile)) +
                   KesHintPictureName(KesSelectionMainLangId(ALanguage->GetSelection(), false));
    // Scaled to the size of the paint box here, because boxHINTPaint draws at 0,0 without
    // stretching.
    if (std::unique_ptr<TBitmap> picture = KesLoadPictureBitmap(FPictureFile, false))
        FPicture = OstResizeGraphicBicubic(picture.get(), boxHINT->GetWidth(), boxHINT->GetHeight());
}

bool TKesLXReaderHint::IsNoAgainChecked() const
{
    return chkAGAIN->GetChecked();
}

void TKesLXReaderHint::boxHINTPaint()
{
    if (FPicture)
        boxHINT->Canvas()->Draw(0, 0, FPicture.get());
}

void TKesLXReaderHint::PlaceDialog()
{
    KesPlaceDialog(this, GetOwnerWindow(), true);
}

void TKesLXReaderHint::FormShow()
{
    TLxReadDialogForm::FormShow();
    // The owner's taskbar entry asks for attention until the balloon is seen.
    if (TWinControl* owner = GetOwnerWindow() ? FindControl(GetOwnerWindow()) : nullptr)
        win::DesktopAlert(owner->Widget());
}

void TKesLXReaderHint::ShowAfter(win::WPARAM Kind)
{
    // The first step posts the same message again with kind 1, so the second step runs from the
    // message queue after this handler has returned. Other kinds are ignored.
    if (Kind == 0) {
        LatchF1();
        ToFront(false);
        win::PostMessage(WindowHandle(), KesMsgShowAfter(), 1, 0);
        return;
    }
    if (Kind != 1)
        return;
    win::SetWindowPos(WindowHandle(), 0, 0, 0, 0, 0,
                      win::SWP_FRAMECHANGED | win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOZORDER);
    // Not over the data-share service's desktop view.
    if (!win::FindWindow(kDesktopViewClass))
        ToFront(true);
}
