/*
 * Checks that folpack::ReadFolder gives the same page and resource addresses however the folder's
 * path is spelled, using a small guide written to a scratch folder.
 */
#include "FolvaneTest.h"

#include "FolPackage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

TEST_F(FolvaneTest, AFolderIsReadTheSameNamedFromWhereTheUserStandsOrInFull)
{
    const QString scratch = ScratchFolder();
    WriteFile(scratch + QStringLiteral("/guide/index.html"),
              "<html><head><title>Start</title></head><body><a href=\"part/two.html\">two</a></body></html>");
    WriteFile(scratch + QStringLiteral("/guide/part/two.html"), "<html><head><title>Two</title></head><body/></html>");
    WriteFile(scratch + QStringLiteral("/guide/style.css"), "h1 { color: red }");
    // The current folder belongs to the whole process, so it is kept here and put back at the end
    // for the tests that run later.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(scratch));
    for (const QString& folder : QStringList{QStringLiteral("guide"), QStringLiteral("./guide/"), scratch + QStringLiteral("/guide")}) {
        SCOPED_TRACE(folder.toStdString());
        folpack::Package p;
        QString error;
        ASSERT_TRUE(folpack::ReadFolder(folder, p, QString(), &error)) << error.toStdString();
        QStringList pages, resources;
        for (const folpack::Page& page : p.Pages)
            pages << page.Url;
        for (const folpack::Resource& r : p.Resources)
            resources << r.Url;
        // Addresses begin with "text/" and go on with the path inside the folder; the folder's own
        // name, "guide", does not appear.
        EXPECT_EQ(pages, (QStringList{QStringLiteral("text/index.html"), QStringLiteral("text/part/two.html")}));
        EXPECT_EQ(resources, QStringList{QStringLiteral("text/style.css")});
    }
    QDir::setCurrent(before);
}
