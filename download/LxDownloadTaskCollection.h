#pragma once

// The task list of the download service, read from "<data root>download/lxdltask.xml"
// that the viewer's download dialog writes:
//   <dltask owner="<decimal window>" langid="<decimal>">
//     <item type="MANUAL" model=".." version=".." display=".." title=".." url1=".." url2=".." file=".." />
//     <item type="VIEWER" version=".." display=".." url1=".." file=".." arcroot=".." instlid=".." actvlid=".." />
//   </dltask>

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>

// Task states.
constexpr win::BYTE mdtsCVERROR = 1;
constexpr win::BYTE mdtsUZERROR = 2;
constexpr win::BYTE mdtsDLERROR = 3;
constexpr win::BYTE mdtsCONVERTED = 4;
constexpr win::BYTE mdtsUNZIPPED = 5;
constexpr win::BYTE mdtsCONVERT = 6;
constexpr win::BYTE mdtsUNZIP = 7;
constexpr win::BYTE mdtsSTOPPED = 8;
constexpr win::BYTE mdtsWAIT = 9;
constexpr win::BYTE mdtsDOWNLOAD = 10;

// Task kinds.
constexpr win::BYTE mdtkMANUAL = 1;
constexpr win::BYTE mdtkVIEWER = 2;

class TLxDownloadTaskItem : public TObject {
public:
    int Position = 0;
    win::BYTE Kind = mdtkMANUAL;
    win::BYTE State = mdtsWAIT;
    win::WORD Ident = 0;
    win::DWORD LangId = 0;
    QString Model;
    QString Version;
    QString Display;
    QString Title;
    QString Url1;
    QString Url2;
    QString File;
    QString ArcRoot;
    QString InstLid;
    QString ActvLid;
};

class TLxDownloadTaskCollection : public TOstObjectCollection {
public:
    // The number of tasks, or -1 when the file is missing, not a regular file of this
    // user, cannot be parsed, has no dltask element or language id 0. With Delete the
    // file is removed after reading (one that is not trusted stays).
    int LoadFromFile(const QString& FileName, bool Delete);
    void Clear() override;

    TLxDownloadTaskItem* GetItem(int Index) const { return ItemAs<TLxDownloadTaskItem>(Index); }
    int IndexOfModel(const QString& Model) const;
    int IndexOfVersion(const QString& Version) const;
    TLxDownloadTaskItem* FindByIdent(win::WORD Ident) const;
    int CountInStates(win::BYTE Low, win::BYTE High) const;
    // Tasks in Low..High (of Model only, the first of it, when Model is given) get State.
    void SetStates(const QString& Model, win::BYTE Low, win::BYTE High, win::BYTE State);
    // The first task downloading or converting, else the first waiting one; AllDone when
    // no task is in states 6 to 10.
    TLxDownloadTaskItem* FindNextTask(bool& AllDone) const;

    win::HWND Owner = 0;
    win::DWORD LangId = 0;
};
