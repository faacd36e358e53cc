#pragma once

// Storing manual packages: the converter's register request (a ".ereg" file of the
// regepub folder), the search of a folder for packages, and the store progress window
// "TKesLxReaderStore" that searches the sub-folders of a chosen folder while the user
// may cancel.

#include "VclForms.h"
#include "VclGraphics.h"
#include "VclStdCtrls.h"

#include "WinFiles.h"
#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

class TLxEnabledCtrlPanel;
class TLxReadManager;

// A register request of the converter. It is written under its ".$$$" name as a new file
// that only this user can open (a file or link standing under that name is never written
// through), line 1 the requesting window, then one package a line, and moved to its
// ".ereg" name by Commit. What is not committed is deleted when the request goes.
class TKesRegisterRequest {
public:
    // The names: "REG" + local time + "-" + process id in the regepub folder.
    explicit TKesRegisterRequest(win::HWND Window);
    ~TKesRegisterRequest();
    TKesRegisterRequest(const TKesRegisterRequest&) = delete;
    TKesRegisterRequest& operator=(const TKesRegisterRequest&) = delete;

    // Creates the ".$$$" file and writes line 1; False (nothing left) when it cannot.
    bool Create();
    bool WriteLine(const QString& Line);
    // The package lines written so far.
    int GetCount() const { return FCount; }
    // Closes the file and moves it to the ".ereg" name; False (nothing left) on failure.
    bool Commit();
    // Closes the file and deletes both names.
    void Discard();
    const QString& GetTemporaryName() const { return FTemporary; }
    const QString& GetFinalName() const { return FFinal; }

private:
    bool Close();
    win::HWND FWindow = 0;
    QString FTemporary;
    QString FFinal;
    win::HFILE FFile = win::INVALID_HFILE;
    bool FOpen = false;
    bool FFailed = false;
    bool FCommitted = false;
    int FCount = 0;
};

// Writes every package file directly in Folder (hidden and system entries and links to
// folders skipped) to Request, as full paths; HasSubFolders tells whether Folder holds a
// folder. False when the folder does not exist or no package was written. It does not
// descend.
bool KesListPackageFiles(TKesRegisterRequest& Request, const QString& Folder, bool& HasSubFolders);

// Path without its trailing separator, shortened for Width on Canvas: the leading names
// that fit, "..." and the last name, or "..." and the last name alone.
void KesShortenPathForWidth(const QString& Path, int Width, vcl::TCanvas* Canvas, QString& Text);

class TKesLxReaderStore : public vcl::TForm {
public:
    explicit TKesLxReaderStore(vcl::TComponent* AOwner);
    ~TKesLxReaderStore() override;
    QString ClassName() const override;
    void WndProc(vcl::TMessage& Message) override;

    void Prepare(win::HWND Owner, TLxReadManager* Manager, TKesRegisterRequest* Request, const QString& Folder);

    void btnCANCELClick(vcl::TObject* Sender);
    // Searches Folder and its sub-folders, a folder's own packages first.
    void ScanFolder(const QString& Folder);

    bool GetFound() const { return FFound; }
    bool GetScanning() const { return FScanning; }
    bool GetCancelled() const { return FCancelled; }
    bool GetClosed() const { return FClosed; }
    const QString& GetRootFolder() const { return FRootFolder; }

    // The question of Cancel (Yes stops the search) and the help topic of F1, through
    // the read manager's message box and the help file unless set.
    std::function<int(const QString& Text, const QString& Caption)> AskQuestion;
    std::function<void(const QString& Key)> ShowHelpTopic;
    // Called at every folder the search enters, before it looks inside.
    std::function<void(const QString& Folder)> OnFolder;

    TLxEnabledCtrlPanel* pnlENABLED = nullptr;
    vcl::TLabel* lblDIR = nullptr;
    vcl::TButton* btnCANCEL = nullptr;

private:
    void FormShow();
    void FormCloseQuery(bool& CanClose);
    void FormClose();
    void FormKeyUp(win::WORD& Key);
    void ShowAfter();
    void PlaceOverOwner();
    void ShowFolder(const QString& Folder);

    win::HWND FOwner = 0;
    TLxReadManager* FManager = nullptr;
    TKesRegisterRequest* FRequest = nullptr;
    QString FRootFolder;
    bool FFound = false;
    bool FScanning = false;
    bool FCancelled = false;
    bool FClosed = false;
    bool FF1Latched = false;
    int FEntryCount = 0;
    int FLabelCount = 0;
};

// Searches the sub-folders of Folder in a store progress window over Owner, appending
// every package to Request. True when the window ended with OK (packages were found and
// the user did not cancel); Cancelled tells whether the user or the viewer cancelled.
// Prepared, when set, is called with the window before it is shown.
bool KesShowStoreProgress(win::HWND Owner, TLxReadManager* Manager, TKesRegisterRequest* Request, bool& Cancelled,
                          const QString& Folder,
                          const std::function<void(TKesLxReaderStore* Window)>& Prepared = nullptr);
