/*
 * Lends the browser's code page setting to a help book for the length of one open. The language
 * manager supplies both the book and the code page.
 */
#include "kesLxHelpStarter.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "kesLxCompanion.h"
#include "kesLxLanguageMgr.h"

bool KesOpenHelpBook(const QString& HelpFile, win::DWORD CodePage)
{
    if (HelpFile.isEmpty() || !OstFileExists(OstGetHelpBookFolder(HelpFile) + QStringLiteral("index.htm"), 1))
        return false;
    // A value that cannot be read counts as none, so it is deleted afterwards.
    win::DWORD old = 0;
    OstGetBrowserDefaultCodePage(old);
    OstSetBrowserDefaultCodePage(CodePage, true, false);
    bool opened = false;
    // Any exception ends here as False, because leaving the function early would skip writing the
    // old value back.
    try {
        opened = OstShowHtmlHelpTopic(0, HelpFile, QString(), 0);
    } catch (...) {
        opened = false;
    }
    OstSetBrowserDefaultCodePage(old, false, false);
    return opened;
}

void KesRunHelpStarter()
{
    KesSetAppUserModelID(QStringLiteral("HARVENKO.FolvaneViewer.Help"));
    TLxLanguageManager languages;
    languages.LoadForWindow(0, 0);
    KesOpenHelpBook(languages.GetHelpFile(false), win::DWORD(languages.GetCodePage()));
}
