#pragma once

// The print job of one run of the print service: what the viewer handed over (the
// manual, the page, the page list and the view's metafile), what the print dialog chose
// (what to print and how pages go on the sheet), the pages the table-of-contents maker
// wrote for it, and where the plot-out has got to.

#include "LxMetaFile.h"

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QString>
#include <QStringList>

#include <memory>

using TLxPrintKind = win::BYTE;
constexpr TLxPrintKind lxpkNONE = 0;
constexpr TLxPrintKind lxpkPAGELIST = 1;
constexpr TLxPrintKind lxpkCURPAGE = 2;
constexpr TLxPrintKind lxpkMADEPAGES = 3;
constexpr TLxPrintKind lxpkCURVIEW = 4;

using TLxPageFit = win::BYTE;
constexpr TLxPageFit lxpfONE = 0;       // one page a sheet (the view fitted to the sheet too)
constexpr TLxPageFit lxpfTWOLEFT = 1;   // two a sheet, the next page on the left half
constexpr TLxPageFit lxpfTWORIGHT = 2;  // two a sheet, the next page on the right half

class TLxPrintStatus : public TObject {
public:
    TLxPrintStatus(const QString& CurModel, const QString& CurManual, const QString& CurTitle, const QString& CurUrl,
                   const QString& Breadcrumb, const QString& PageFile, const QString& MetaFile,
                   win::DWORD CurLangID);
    // Deletes the page files the maker wrote; the page list and the metafile stay.
    ~TLxPrintStatus() override;
    TLxPrintStatus(const TLxPrintStatus&) = delete;
    TLxPrintStatus& operator=(const TLxPrintStatus&) = delete;

    // The lines of a page list file (UTF-8 with byte-order mark, CR LF), empty ones left
    // out: "<page path> TAB <breadcrumb>".
    static QStringList LoadPageList(const QString& FileName);
    void DeletePrintPages();

    TLxPrintKind Kind = lxpkNONE;
    TLxPageFit PageFit = lxpfONE;
    QString ManualKey;
    QString ManualName;
    QString Title;
    QString Url;
    QString Breadcrumb;
    win::DWORD LangId = 0;
    int Counter = 0;
    QStringList PageList;
    // Empty unless the view's metafile was read.
    std::unique_ptr<TLxMetaFile> ViewMetaFile;
    // "<file stem> TAB <server path> TAB <breadcrumb>" of every page file made.
    QStringList MadePages;
};
