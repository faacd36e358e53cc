#pragma once

// An import or export job of the dialog library: what can be exported, or what an export
// data file holds, the job description in a fresh work folder, lxiefile started on it
// and its messages turned into progress, cancelling through the owner's markers, and one
// final message. The progress window and the questions come from the dialog through
// the callbacks below, so the job itself needs no window of its own.

#include "LxImportExportCollection.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TLxLanguageManager;

// What a job reports to its progress window (-1 leaves a number as it is); with Ask the
// text is a Yes/No question whose Yes sets CancelledByUser. The window also sets
// CancelledByUser when its Cancel button was pressed.
using TLxImportExportProgress = std::function<void(bool Ask, int CancelEnable, int Position, int Target, int Max,
                                                   const QString& Text, bool& CancelledByUser)>;

// Kinds set bits.
constexpr std::uint16_t KesKindBit(int Kind)
{
    return std::uint16_t(1u << Kind);
}

class TLxImportExportManager : public TLxImportExportCollection {
public:
    // Opens the progress window over the dialog, which installs Progress and calls
    // JobStep once it is shown; True when the window ended normally.
    using TRunWithProgress = std::function<bool(TLxImportExportManager* Manager, const QString& Caption,
                                                const QString& LogFile, const QString& FirstMessage)>;
    // The older packages of an import (one line each): True to install them all the same.
    using TAskOldVersions = std::function<bool(const QString& List)>;

    TLxImportExportManager(win::HWND OwnerWindow, TLxLanguageManager* LangManager, win::HWND ViewerWindow);
    // The work folder and both markers go.
    ~TLxImportExportManager() override;

    void Clear() override;

    // ".xpk" after the selection's language code(s): ".en.xpk", ".en_ja.xpk".
    QString ExportExtension() const;
    bool LoadExportData(win::HWND MessageOwner);
    bool Export(win::HWND MessageOwner, const QString& FileName, int ExportType, bool AllManuals, std::uint16_t Kinds);
    bool LoadImportFile(win::HWND MessageOwner, const QString& FileName);
    bool Import(win::HWND MessageOwner, std::uint16_t Kinds, bool AllManuals, bool OptionA);

    // "WM_LXIEFILE_MESSAGE": the answer, 1 while the job goes on, 0 once cancelled.
    win::LRESULT HandleIEFileMessage(win::WPARAM WParam, win::LPARAM LParam);
    // "WM_LXDBCONV_RESMESSAGE" 108 of an import's conversion: the older packages of the
    // result file asked about; 1 for Yes.
    win::LRESULT HandleOldVersionQuestion();
    // Run by the progress window once it is up; ProgressWindow 0 for none.
    void JobStep(win::HWND ProgressWindow);

    std::int32_t GetCount(int Kind) const;

    win::HWND OwnerWindow;
    win::HWND ViewerWindow;
    TLxLanguageManager* LangManager;
    win::HWND MessageOwner = 0;
    win::HWND ProgressWindow = 0;
    QString Title;
    QString LogFile;
    QString WorkFolder;
    QString FileName;
    std::uint16_t Kinds = 0;
    std::int32_t Counts[ieikCount] = {};
    bool AllManuals = false;
    bool OptionA = false;
    int ExportType = 0;
    bool Cancelled = false;
    bool JobDone = false;
    std::uint32_t EndState = 0;
    int JobKind = 0;
    bool JobResult = false;
    int FinalKind = 0;
    QString FinalText;
    QString FinalTitle;
    win::UINT FinalFlags = 0;
    bool CancelAsked = false;
    int QuestionDepth = 0;
    TRunWithProgress OnRunWithProgress;
    TAskOldVersions OnAskOldVersions;
    // Installed by the progress window while it is up.
    TLxImportExportProgress Progress;

private:
    QString Text(const QString& Key) const;
    QString NewWorkFolder() const;
    void DeleteWorkFolder();
    bool RunJob(int Kind, const QString& Caption, const QString& Log, const QString& FirstMessage);
    void PrepareDescription();
    bool ProgramJob(bool Import);
    bool ImportCheckJob();
    bool CheckLanguage();
    bool ReportProgress(int CancelEnable, int Position, const QString& Message, int Max, int Target);
    bool AskCancel();
    void SetCancelled(bool Value);
    void SetFinal(const QString& Message, int Kind, win::UINT Flags);
    void ShowFinalMessage();
};
