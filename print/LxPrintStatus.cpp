/*
 * Holds the data of one print job: the texts about the page, the lines of a page list file and a
 * metafile for the view. Its lifetime also governs temporary files, since the destructor deletes
 * the HTML pages named in MadePages.
 */
#include "LxPrintStatus.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "kesLxFovIOManager.h"

TLxPrintStatus::TLxPrintStatus(const QString& CurModel, const QString& CurManual, const QString& CurTitle,
                               const QString& CurUrl, const QString& Breadcrumb, const QString& PageFile,
                               const QString& MetaFile, win::DWORD CurLangID)
    : ManualKey(CurModel), ManualName(CurManual), Title(CurTitle), Url(CurUrl), Breadcrumb(Breadcrumb),
      LangId(CurLangID), ViewMetaFile(std::make_unique<TLxMetaFile>())
{
    if (!PageFile.isEmpty() && OstFileExists(PageFile, 1))
        PageList = LoadPageList(PageFile);
    // A metafile that cannot be read leaves the view empty: printing it then prints nothing.
    if (!MetaFile.isEmpty() && OstFileExists(MetaFile, 1) && !ViewMetaFile->LoadFromFile(MetaFile))
        ViewMetaFile->Clear();
}

TLxPrintStatus::~TLxPrintStatus()
{
    DeletePrintPages();
}

QStringList TLxPrintStatus::LoadPageList(const QString& FileName)
{
    QStringList lines;
    TOstFileStream stream(FileName, ostfmRead, ostfeUtf8Bom, QStringLiteral("\r\n"), 5, 1024);
    if (!stream.Open(1))
        return lines;
    while (!stream.GetEndOfFile()) {
        QString line;
        stream.ReadLine(line);
        if (!line.isEmpty())
            lines << line;
        // Checked after the line is kept, so a read error ends the loop with the lines gathered so
        // far.
        if (stream.GetLastError() != 0)
            break;
    }
    stream.Close(true);
    return lines;
}

void TLxPrintStatus::DeletePrintPages()
{
    TLxFovIOManager* io = KesGetIOManager();
    // Without the IO manager the folder is unknown, and the list is kept for a later call.
    if (!io || MadePages.isEmpty())
        return;
    const QString folder = io->GetPrintTempFolder();
    for (const QString& entry : MadePages) {
        // The first tab-separated field of an entry is the file name without folder and extension.
        const QString stem = entry.section(u'\t', 0, 0);
        if (!stem.isEmpty())
            OstDeleteFile(folder + stem + QStringLiteral(".html"), 0);
    }
    MadePages.clear();
}
