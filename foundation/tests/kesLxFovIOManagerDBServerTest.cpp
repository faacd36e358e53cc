/*
 * Checks which directory entries are taken as pending database update requests and how they are
 * reported. The tests put real files, links, pipes and folders into the request folder, then ask
 * the manager twice: whether there are requests, and for their names. Both answers must agree. The
 * fixture turns a missing list into "-", so the tables can hold the expected result as plain text.
 */
#include "kesLxFovIOManager.h"

#include "IOManagerTest.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class UpdateDBRequestTest : public FolvaneIOManagerTest {
protected:
    static TLxFovIOManager* M() { return KesGetIOManager(); }
    static QString Folder() { return M()->GetRequestUpdateDBFolder(); }

    // The listing as one text: "-" for no list at all.
    static QString Listing()
    {
        // A null list stands for no requests. An empty list would come out as "" and fail against
        // "-", so the tests also pin down that no empty list is returned.
        const std::unique_ptr<QStringList> names = M()->ListUpdateDBRequests();
        return names ? names->join(u',') : QStringLiteral("-");
    }
};

enum class Entry { File, Folder, Link, Pipe, Foreign };

} // namespace

TEST_F(UpdateDBRequestTest, NoFolderAndEmptyFolderHoldNoRequest)
{
    ASSERT_FALSE(QDir(Folder()).exists());
    EXPECT_FALSE(M()->HasUpdateDBRequests());
    EXPECT_EQ(Listing(), QStringLiteral("-"));
    ASSERT_TRUE(QDir().mkpath(Folder()));
    EXPECT_FALSE(M()->HasUpdateDBRequests());
    EXPECT_EQ(Listing(), QStringLiteral("-"));
}

TEST_F(UpdateDBRequestTest, WhatCountsAsARequest)
{
    struct Case {
        const char* name;
        Entry entry;
        const char* listing;
    };
    const Case cases[] = {
        {"abc.txt", Entry::File, "ABC"},
        {"Mixed.TXT", Entry::File, "MIXED"},
        {"x-1.2.txt", Entry::File, "X-1.2"},
        {".txt", Entry::File, "-"},             // hidden, and no name
        {"a.dat", Entry::File, "-"},
        {"ABC.txt.w1$$2A", Entry::File, "-"},   // a writer's private name
        {"a..b.txt", Entry::File, "-"},
        {"a\\b.txt", Entry::File, "-"},
        {"a\x01" "b.txt", Entry::File, "-"},
        {"a\x7F" "b.txt", Entry::File, "-"},
        {"a:b.txt", Entry::File, "-"},
        {"dir.txt", Entry::Folder, "-"},
        {"link.txt", Entry::Link, "-"},
        {"pipe.txt", Entry::Pipe, "-"},
        {"foreign.txt", Entry::Foreign, "-"},
    };
    const QString target = ScratchFolder() + QStringLiteral("/target.txt");
    // The literal is split after the byte order mark because a hex escape takes in all hex digits
    // that follow, here the 1. The link's target holds a well-formed request, so a refusal is due
    // to the link and not to the contents.
    WriteFile(target, "\xEF\xBB\xBF" "1\r\n2");
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(name.toStdString());
        // Each case starts with an empty folder, so the listing shows that one entry alone.
        QDir(Folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        const QString path = Folder() + name;
        const QByteArray native = QFile::encodeName(path);
        switch (c.entry) {
        case Entry::File:
            WriteFile(path, "\xEF\xBB\xBF" "1\r\n2");
            break;
        case Entry::Folder:
            ASSERT_TRUE(QDir().mkpath(path));
            break;
        case Entry::Link:
            ASSERT_TRUE(QFile::link(target, path));
            break;
        case Entry::Pipe:
            // Opening a pipe without a writer blocks, so a listing that read this entry would hang
            // here.
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
            break;
        case Entry::Foreign:
            if (::geteuid() != 0)
                continue; // only root can give a file away
            WriteFile(path, "\xEF\xBB\xBF" "1\r\n2");
            ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
            break;
        }
        const QString expected = QString::fromLatin1(c.listing);
        EXPECT_EQ(Listing(), expected);
        EXPECT_EQ(M()->HasUpdateDBRequests(), expected != QStringLiteral("-"));
    }
}

TEST_F(UpdateDBRequestTest, ListsTheWrittenRequestsInFolderOrder)
{
    // Written out of order and with blanks: " zeta " is stored as ZETA, and the listing comes back
    // sorted.
    for (const char* name : {" zeta ", "alpha", "Mid"})
        ASSERT_TRUE(M()->WriteRequestUpdateDBFile(QString::fromLatin1(name), QStringLiteral("/m/x-T.osql"),
                                                  QStringLiteral("/m/x-F.osql")));
    WriteFile(Folder() + QStringLiteral("a..b.txt"), "x");
    EXPECT_TRUE(M()->HasUpdateDBRequests());
    EXPECT_EQ(Listing(), QStringLiteral("ALPHA,MID,ZETA"));

    // A request taken away is no longer listed.
    ASSERT_TRUE(QFile::remove(M()->GetRequestUpdateDBFile(QStringLiteral("mid"))));
    EXPECT_EQ(Listing(), QStringLiteral("ALPHA,ZETA"));
}
