/*
 * Builds small trees of empty files in a scratch folder and checks what KesDeleteFolderFiles takes
 * away from them. Its result tells whether the folder itself is gone afterwards, so a call that
 * leaves anything behind is expected to give false. KesListFolderEntries is checked on a tree that
 * holds a link.
 */
#include "kesLxFolderFiles.h"

#include "FolvaneTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class FolderFilesTest : public FolvaneTest {
protected:
    // The parent folders come first because opening a file for writing creates none. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void Make(const QString& Path) const
    {
        QDir().mkpath(QFileInfo(Path).absolutePath());
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};

TEST_F(FolderFilesTest, FilesOfTheListedExtensionsGoWithTheFoldersTheyLeaveEmpty)
{
    const QString folder = ScratchFolder() + QStringLiteral("/work/");
    for (const char* name : {"a.OSQL", "b.txt", "sub/c.xml", "sub/d.txt", "sub/deep/e.pdf"})
        Make(folder + QLatin1String(name));
    // Not recursive: only the folder's own files.
    EXPECT_FALSE(KesDeleteFolderFiles(folder, QStringLiteral(".osql;.xml"), true, false));
    // The list says ".osql" and the file is "a.OSQL", so extensions match without regard to case.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("a.OSQL")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("sub/c.xml")));
    // Recursive: the emptied folder "deep" goes, "sub" keeps its text file.
    EXPECT_FALSE(KesDeleteFolderFiles(folder, QStringLiteral(".xml;.pdf"), true, true));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("sub/deep")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("sub/d.txt")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("b.txt")));
    // Without a list everything goes, the folder too.
    EXPECT_TRUE(KesDeleteFolderFiles(folder, QString(), true, true));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // A folder that is already gone counts as deleted, while the empty path below is refused.
    EXPECT_TRUE(KesDeleteFolderFiles(folder, QString(), true, true));
    EXPECT_FALSE(KesDeleteFolderFiles(QString(), QString(), true, true));
}

TEST_F(FolderFilesTest, ALinkToAFolderGoesWithoutWhatItPointsTo)
{
    const QString outside = ScratchFolder() + QStringLiteral("/outside/");
    const QString folder = ScratchFolder() + QStringLiteral("/work/");
    Make(outside + QStringLiteral("keep.xml"));
    Make(folder + QStringLiteral("own.xml"));
    ASSERT_TRUE(QFile::link(QDir::cleanPath(outside), folder + QStringLiteral("link")));
    QList<TKesFolderEntry> entries;
    KesListFolderEntries(folder, true, entries);
    // Only own.xml and the link are listed; had the listing gone through the link, keep.xml would
    // be a third entry.
    ASSERT_EQ(entries.size(), 2);
    // The link comes second although "link" sorts before "own.xml", and its path ends with a slash
    // as a folder's does.
    EXPECT_EQ(entries[1].Path, folder + QStringLiteral("link/"));
    EXPECT_TRUE(entries[1].Folder);
    EXPECT_TRUE(KesDeleteFolderFiles(folder, QString(), true, true));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("keep.xml")));
}

} // namespace
