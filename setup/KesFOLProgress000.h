#pragma once

// The progress window of the silent setup: a borderless window on top of the others,
// centred on the screen, with a status line, a detail line, a bar and, while the setup
// waits for the data-share service, a moving picture. Until the database converter
// reports, the bar creeps on by itself; from its first report the converter moves it,
// and its finished report closes the window.
//
// Kinds: 0 the setup runs, 1 the manuals are taken in, 2 waiting for the data-share
// service. The converter's "WM_LXDBCONV_RESMESSAGE" codes: 2 progress (low word the
// count, high word the position), 6 the file now converted (in its "RP<window>.eres"
// file), 10 and 20 finished.

#include "VclForms.h"

#include <QString>

class QFont;
class TLxSetupManager;

namespace vcl {
class TImage;
class TLabel;
class TProgressBar;
class TTimer;
} // namespace vcl

class TKesFOLProgress000 : public vcl::TForm {
public:
    // Selects the language of "LANG:" (else the default choice) and takes its texts;
    // the manager's progress calls come here while the window lives.
    TKesFOLProgress000(vcl::TComponent* AOwner, TLxSetupManager& Manager);
    ~TKesFOLProgress000() override;

    QString ClassName() const override;

    // The labels of Kind; the first call shows the window. Whether it is on the screen.
    bool ShowProgressDialog(int Kind);
    // Fills the bar and closes the window, when it is shown.
    void HideProgressDialog();

    int Kind() const { return FKind; }
    // The bar's position when the converter first reported.
    int ConverterOffset() const { return FOffset; }
    bool Finished() const { return FFinished; }

    vcl::TLabel* lblSTATUS = nullptr;
    vcl::TLabel* lblPROGRESS = nullptr;
    vcl::TImage* imgCAPA = nullptr;
    vcl::TProgressBar* barPROGRESS = nullptr;
    vcl::TTimer* timPROG = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;
    void Paint() override;

private:
    void Relabel();
    void SetLabels(const QString& Status, const QString& Detail);
    void Animate(bool On);
    void timPROGTimer();
    void ConverterMessage(vcl::TMessage& Message);
    void ShowConvertedFile();
    void Wait(int Milliseconds);

    TLxSetupManager& FManager;
    int FKind = -1;
    bool FConverting = false;
    bool FFinished = false;
    int FOffset = 0;
};

// Path shortened for a line narrower than Width pixels of Font's metrics: the leading
// folders after the root give way to ".../", one by one, until it fits or only the
// last folder and the file remain.
QString KesShortenProgressPath(const QString& Path, int Width, const QFont& Font);
