// Shows the data-share service's progress window while a share action copies files on a
// worker thread, for looking at it on a display:
//
//   dsprogshot [steps] [files] [file ms]
//
// Answers "READY hwnd=<hex>" when the window is up, "FILES <n>" on PING, and ends at the
// end of standard input.

#include "HelperLines.h"
#include "../ProgressAction.h"

#include "KesLXDSProgress000.h"
#include "LxDSProgressModel.h"

#include "kesLxLanguageMgr.h"

#include "VclForms.h"

#include <QApplication>

#include <thread>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int steps = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2;
    const int files = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 400;
    const int fileMs = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 50;

    TLxLanguageManager language;
    auto& texts = language.GetTexts();
    texts.AddEntry(QStringLiteral("READDLG.DATSHA.PRGCOUNT"), QStringLiteral("%s2 / %s1 files"), 0);
    texts.AddEntry(QStringLiteral("READDLG.DATSHA.PRGPROCES"), QStringLiteral("Step %s"), 0);
    texts.AddEntry(QStringLiteral("READDLG.DATSHA.PRG.CANCEL"), QStringLiteral("Cancel"), 0);

    TLxDSProgressArgs args;
    args.Language = &language;
    args.Message = QStringLiteral("The manuals are being copied to the shared folder.\r\nPlease wait a moment.");
    args.Flags = TLxDSProgressModel::FlagFileLine | TLxDSProgressModel::FlagCountLine | TLxDSProgressModel::FlagCancel;
    args.CancelEnabled = true;
    args.Command = 11;
    args.Step = 1;
    args.StepCount = steps;
    args.WaitForShow = true;
    const win::HWND wnd = ShowProgress(args);

    ProgressAction action(steps, files, fileMs);
    action.SetProgressWindow(wnd);
    std::thread worker([&] { action.Execute(); });
    HelperSay(QStringLiteral("READY hwnd=") + QString::number(wnd, 16));
    HelperServeLines([&](const QString&) { 
        TKesLXDSProgress000* form = GetProgressForm();
        HelperSay(QStringLiteral("FILES ") + QString::number(action.Files) +
                  (form ? QStringLiteral(" at=%1,%2 visible=%3").arg(form->GetLeft()).arg(form->GetTop()).arg(form->GetVisible())
                        : QString()));
    });
    const int code = app.exec();
    CloseProgressWindow();
    worker.join();
    return code;
}
