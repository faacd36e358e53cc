#pragma once

// The data-share settings (TKesLXReaderDataShare): the drive of this PC's local copy of
// the shared data, whether and through which network folder data is shared, which kinds
// and how often the data-share service synchronises. The dialog moves no data: it checks
// the choice, asks the user, and writes the request into the data-location file as its
// new environment (the current one kept as the old). On OK the viewer asks the service
// to carry it out.

#include "LxReadDialogForm.h"

#include "kesLxFolReferFile.h"

#include "WinTypes.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class TLxDatabaseSizeChecker;
class TLxFovIOManager;
class TOstLinkButton;

namespace vcl {
class TButton;
class TCheckBox;
class TCheckListBox;
class TComboBox;
class TEdit;
class TImage;
class TLabel;
class TPaintBox;
class TPanel;
class TTimer;
class TWinControl;
} // namespace vcl

class TKesLXReaderDataShare : public TLxReadDialogForm {
public:
    explicit TKesLXReaderDataShare(vcl::TComponent* AOwner);
    ~TKesLXReaderDataShare() override;
    QString ClassName() const override;

    void Init(win::HWND AOwner, TLxLanguageManager* ALanguage);
    void LoadSettings();
    void FillDriveList(bool Measuring);
    void UpdateControls(bool Force);
    // The change from the current environment to the one the controls describe (written
    // into newenv): 0 none, 1 drive, 2 on, 3 off, 4 share or kinds, 5 interval, 6..8 = 2..4
    // with a drive change.
    int BuildNewEnvironment();
    // The PDF windows the viewers still show (asked to close them first with Close), plus
    // 1 for a PDF folder of the local copy that is in use when CheckPdfFolder.
    int CloseAcrobatWindows(bool CheckPdfFolder, bool Close);
    static bool IsNetworkFolder(const QString& Path);
    bool IsLocalShareFolder(const QString& Path);
    static bool FolderHasEntries(const QString& Folder);
    // The folder picker's choice as the dialog takes it: a chosen "Folvane Database" of a
    // share, or a folder that repeats the name of its parent and does not exist, gives
    // the parent. Without a trailing delimiter.
    static QString AdoptChosenFolder(const QString& Chosen);

    // The handlers.
    void btnOKClick();
    void btnSHAREClick();
    void btnALLCHKUNCHKClick(bool Check);
    void grpSHAREClick();
    void UpdateEnableCtrls();
    void lstDRIVEChange();
    void timCHKDATSRVTimer();
    void timWAITCHANGETimer();

    // What the dialog measured and decided (for its host's checks).
    std::int64_t GetNeededSize() const { return FNeededSize; }
    std::int64_t GetRequiredFreeSpace() const { return FRequiredFree; }
    bool IsSizeKnown() const { return FSizeKnown; }
    bool IsServiceAllowing() const { return FServiceAllows; }
    bool IsDocumentsLocked() const { return FDocumentsLock; }
    // The drive entries: root, text, whether it can be chosen.
    struct TDriveEntry {
        QString Root;
        QString Text;
        bool Selectable = false;
    };
    const QList<TDriveEntry>& GetDrives() const { return FDrives; }
    TLxFovIOManager* GetPrivateManager() const { return FIO.get(); }

    vcl::TLabel* grpDRIVE = nullptr;
    vcl::TPanel* pnlDRIVE = nullptr;
    vcl::TLabel* lblDRIVE = nullptr;
    TOstLinkButton* btnHLPDRV = nullptr;
    vcl::TImage* imgCAPA = nullptr;
    vcl::TLabel* lblCAPA = nullptr;
    vcl::TLabel* lblCPMSG = nullptr;
    vcl::TComboBox* lstDRIVE = nullptr;
    vcl::TCheckBox* grpSHARE = nullptr;
    vcl::TPanel* pnlSHARE = nullptr;
    vcl::TLabel* lblSHARE = nullptr;
    TOstLinkButton* btnHLPSHA = nullptr;
    vcl::TLabel* lblSHAREPATH = nullptr;
    vcl::TEdit* edtSHARE = nullptr;
    vcl::TButton* btnSHARE = nullptr;
    vcl::TLabel* lblLSTSHARE = nullptr;
    vcl::TCheckListBox* lstSHARE = nullptr;
    vcl::TButton* btnALLCHK = nullptr;
    vcl::TButton* btnALLUNCHK = nullptr;
    vcl::TLabel* lblSYNC = nullptr;
    vcl::TComboBox* lstSYNC = nullptr;
    vcl::TPaintBox* imgICON = nullptr;
    vcl::TLabel* lblHINT = nullptr;
    vcl::TButton* btnOK = nullptr;
    vcl::TButton* btnCANCEL = nullptr;
    vcl::TTimer* timCHKDATSRV = nullptr;
    vcl::TTimer* timWAITCHANGE = nullptr;

    // The pause between reads of a share's owner file that is not there yet.
    int OwnerReadPauseMs = 1000;

protected:
    QString HelpTopic() const override;
    void FormShow() override;
    void PlaceDialog() override;
    void ShowAfter(win::WPARAM Kind) override;
    void FormClose() override;
    void WndProc(vcl::TMessage& Message) override;

private:
    TOstLinkButton* AddHelpLink(vcl::TWinControl* Parent, const QString& Name, const QString& Topic);
    TLxFolReferParam* Current() const;
    TLxFolReferParam* NewEnv() const;
    void SizeReport(bool Final);
    void ShowCapacity();
    void StepCapacityPicture();
    void ColourDrives();
    void Inform(const QString& Text);
    // The first rule a share path fails, as its message (empty when it passes); NewShare
    // tells that no database exists there yet, ThisPCShare that this PC uses it now.
    QString CheckSharePath(const QString& Path, int Change, bool& NewShare, bool& ThisPCShare);
    bool IsDriveChange(int Change) const { return Change == 1 || Change >= 6; }

    std::unique_ptr<TLxFovIOManager> FIO;
    std::unique_ptr<TLxDatabaseSizeChecker> FChecker;
    QList<TDriveEntry> FDrives;
    std::int64_t FNeededSize = 0;
    std::int64_t FRequiredFree = 0;
    QString FDots;
    int FCapaFrame = 0;
    bool FSizeKnown = false;
    bool FServiceAllows = false;
    int FServiceState = -1;
    int FStartDrive = -1;
    int FAcceptedDrive = -1;
    bool FExamined = false;
    QString FExaminedPath;
    bool FDocumentsLock = false;
    int FChange = 0;
    int FChangeCount = 0;
    int FChangeSeen = 0;
    vcl::TTimer* FCapaTimer = nullptr;
    win::UINT FMsgSizeReport = 0;
};

// Shows the dialog over the viewer window Owner; True when it closed with OK (the new
// environment written).
bool KesRunDataShareDialog(win::HWND Owner, TLxLanguageManager* Language);
