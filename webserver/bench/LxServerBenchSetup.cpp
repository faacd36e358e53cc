// Prepares the bundle of FOLVANE_ROOT for a run of lxserver under load: the installation
// marked complete, the program folder (its style sheets), the configured port, and the
// content database of manual M1 with one page of popups and a picture, and the data-location
// file. Prints "PROG <program folder>" for the script that copies the program there.

#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include "OstRegUtl.h"
#include "OstSQLite.h"

#include "WinRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: lxserverbenchsetup <program folder> <port>\n");
        return 2;
    }
    const QString prog = QDir(args[1]).absolutePath() + u'/';
    QDir().mkpath(prog);
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("2.10"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("2.10"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"), prog + QStringLiteral("lxreader"));
    OstRegWriteInteger(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("Port"), args[2].toInt(), true);
    QFile css(prog + QStringLiteral("lxserver.dat"));
    if (!css.open(QIODevice::WriteOnly))
        return 1;
    css.write("\xEF\xBB\xBF" "div.hidebox { display: none; }\r\n");
    css.close();

    QString page = QStringLiteral("<html><head><title>Bench</title></head><body>");
    for (int i = 0; i < 40; ++i)
        page += QStringLiteral("<p>Paragraph %1 of the manual page, with a note <a class=\"tooltip\" href=\"#\">here"
                               "<span class=\"popup\">The note of paragraph %1.</span></a> and more text.</p>")
                    .arg(i);
    page += QStringLiteral("<a id=\"foleop\" /></body></html>");

    if (!OstLoadSQLiteLibrary())
        return 1;
    TLxFovIOManager* manager = KesGetIOManager();
    // An installation has its data-location file; the server looks at it on every request.
    if (!manager->SaveReferFile(0))
        return 1;
    const QString file = manager->GetDatabaseFolder(false, 1, true, 0)
                         + TLxFovIOManager::GetManualSubPath(QStringLiteral("M1-C.osql"));
    QDir().mkpath(QFileInfo(file).path());
    QFile::remove(file);
    TOstSQLite sqlite;
    if (sqlite.Open(file, true) != 0
        || !sqlite.ExecSQL(QStringLiteral("CREATE TABLE TBL_CONTENT (CNT_URL TEXT, CNT_TYPE TEXT, CNT_STAT INTEGER, "
                                          "CNT_TEXT TEXT, CNT_DATA BLOB);"))
        || !sqlite.ExecSQL(QStringLiteral("INSERT INTO TBL_CONTENT VALUES('page.htm', 'text/html', 1, '") + page
                           + QStringLiteral("', NULL);")))
        return 1;
    sqlite.Close();
    std::printf("PROG %s\n", prog.toUtf8().constData());
    return 0;
}
