/*
 * Runs FolderWatch on real folders under the test root and checks which changes it reports, under
 * which watch number, and when a path gets a new number. One table of changes is worked through
 * row by row, each on a freshly built pair of sibling folders and with a new FolderWatch, so no
 * row sees what an earlier one left. Reading the changes also uses them up, so each read tells
 * only what happened since the one before.
 */
#include "FolvaneTest.h"

#include "WinFolderWatch.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace win;

namespace {

class WinFolderWatchTest : public FolvaneTest {
protected:
    // Appends and creates the file if needed, so it serves both the created and the written case;
    // a short write counts as failure.
    static bool Write(const QString& File, const QByteArray& Data)
    {
        QFile f(File);
        return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(Data) == Data.size();
    }

    static std::vector<int> Changes(FolderWatch& Watch, bool* All = nullptr)
    {
        std::vector<int> changed;
        bool all = false;
        Watch.TakeChanges(changed, all);
        if (All)
            *All = all;
        return changed;
    }

    static bool Holds(const std::vector<int>& Ids, int Id) { return std::find(Ids.begin(), Ids.end(), Id) != Ids.end(); }
};

} // namespace

TEST_F(WinFolderWatchTest, EveryChangeOfAWatchedFolderIsToldAndOnlyThere)
{
    const QString base = Root() + QStringLiteral("/w");
    const QString top = base + QStringLiteral("/lib");
    const QString a = top + QStringLiteral("/AAA");
    const QString b = top + QStringLiteral("/BBB");
    struct Case {
        // The sibling check looks for the word "above" in this text, so rewording a row can change
        // what is expected of it.
        const char* change;
        std::function<void()> make;
        bool ends; // the folder is watched no longer: Watch gives a new number
    };
    const Case cases[] = {
        {"file created", [&] { ASSERT_TRUE(Write(a + QStringLiteral("/new"), "x")); }, false},
        {"file written", [&] { ASSERT_TRUE(Write(a + QStringLiteral("/f"), "more")); }, false},
        {"file replaced by rename",
         [&] {
             // Staged in the parent, not in the watched folder, so that the rename is the only
             // change inside it.
             ASSERT_TRUE(Write(top + QStringLiteral("/staged"), "y"));
             // QFile::rename refuses an existing target, while ::rename replaces it in one step.
             ASSERT_TRUE(::rename(QFile::encodeName(top + QStringLiteral("/staged")).constData(),
                                  QFile::encodeName(a + QStringLiteral("/f")).constData())
                         == 0);
         },
         false},
        {"file deleted", [&] { ASSERT_TRUE(QFile::remove(a + QStringLiteral("/f"))); }, false},
        {"folder renamed and made anew",
         [&] {
             ASSERT_TRUE(QDir().rename(a, top + QStringLiteral("/old")));
             ASSERT_TRUE(QDir().mkpath(a));
         },
         true},
        {"folder above renamed and made anew",
         [&] {
             // Takes both watched folders along, though neither was itself renamed.
             ASSERT_TRUE(QDir().rename(top, base + QStringLiteral("/lib-old")));
             ASSERT_TRUE(QDir().mkpath(a));
             ASSERT_TRUE(QDir().mkpath(b));
         },
         true},
        {"folder deleted", [&] { ASSERT_TRUE(QDir(a).removeRecursively()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Also clears the renamed copies an earlier row left under base.
        QDir(base).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(a));
        ASSERT_TRUE(QDir().mkpath(b));
        ASSERT_TRUE(Write(a + QStringLiteral("/f"), "x"));
        // Made after the folders are filled, so the setup itself is not reported.
        FolderWatch watch;
        const int id = watch.Watch(a);
        const int other = watch.Watch(b);
        ASSERT_GE(id, 0);
        ASSERT_GE(other, 0);
        // A trailing slash is only another spelling of the same folder and gives the same number.
        EXPECT_EQ(watch.Watch(a + QStringLiteral("/")), id);
        EXPECT_TRUE(Changes(watch).empty());
        c.make();
        bool all = true;
        const std::vector<int> changed = Changes(watch, &all);
        EXPECT_FALSE(all);
        EXPECT_TRUE(Holds(changed, id));
        // A sibling is told only when the folder above it moved.
        EXPECT_EQ(Holds(changed, other), QByteArray(c.change).contains("above"));
        EXPECT_TRUE(Changes(watch).empty());
        // After the row that deletes the folder there is nothing to watch again.
        if (QDir(a).exists()) {
            EXPECT_EQ(watch.Watch(a) != id, c.ends);
        }
    }
}

TEST_F(WinFolderWatchTest, AFolderReachedThroughALinkOrNotThereIsNotWatched)
{
    const QString real = Root() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, Root() + QStringLiteral("/link")));
    FolderWatch watch;
    EXPECT_EQ(watch.Watch(Root() + QStringLiteral("/link")), -1);
    EXPECT_EQ(watch.Watch(Root() + QStringLiteral("/missing")), -1);
    EXPECT_EQ(watch.Watch(QStringLiteral("relative")), -1);
    // The real path is accepted, so it was the link that gave the -1 above.
    EXPECT_GE(watch.Watch(real), 0);
}
