#include "DbTestSupport.h"

#include "LxDBContentDatabse.h"

#include <QFile>

namespace {

// A manual's content database with a text and a binary rendition of one page and rows
// that cannot be read.
class LxDBContentDatabseTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        file_ = DbFile(QStringLiteral("SH_A-080001ENG-C.osql"));
        ASSERT_TRUE(RunSql(file_, {
            QStringLiteral("CREATE TABLE TBL_CONTENT (CNT_URL TEXT, CNT_TYPE TEXT, CNT_STAT INTEGER, CNT_TEXT TEXT, "
                           "CNT_DATA BLOB);"),
            QStringLiteral("INSERT INTO TBL_CONTENT VALUES('page/a.htm', 'text/html', 1, '<p>Grüße</p>', NULL);"),
            QStringLiteral("INSERT INTO TBL_CONTENT VALUES('page/a.htm', 'application/octet-stream', 2, NULL, "
                           "X'3C703E00');"),
            QStringLiteral("INSERT INTO TBL_CONTENT VALUES('img/b.png', 'image/png', 3, NULL, X'89504E470D0A1A0A');"),
            QStringLiteral("INSERT INTO TBL_CONTENT VALUES('img/empty.png', 'image/png', 2, NULL, X'');"),
            QStringLiteral("INSERT INTO TBL_CONTENT VALUES('img/null.png', 'image/gif', 3, NULL, NULL);"),
            QStringLiteral("INSERT INTO TBL_CONTENT VALUES('x/zero', 'text/plain', 0, 'z', NULL);"),
            QStringLiteral("INSERT INTO TBL_CONTENT VALUES('x/four', 'text/plain', 4, 'f', X'01');"),
            QStringLiteral("INSERT INTO TBL_CONTENT VALUES('it''s/q.htm', 'text/html', 1, 'quoted', NULL);"),
        }));
    }

    struct Read {
        bool result = false;
        QByteArray bytes;
        bool hasBlock = false;
        QString text;
        QString type;
        std::int32_t stat = -1;
    };

    Read ReadUrl(TLxDBContentDatabse& db, const QString& url, bool ascending)
    {
        Read read;
        TLxDBBlob blob = KesMakeDBBlob(reinterpret_cast<void*>(1), 99); // must be reset
        read.text = read.type = QStringLiteral("old");
        read.result = db.GetContentTable()->ReadFileStream(url, ascending, blob, read.text, read.type, read.stat);
        read.hasBlock = blob.Data != nullptr;
        if (blob.Data)
            read.bytes = QByteArray(static_cast<const char*>(blob.Data), blob.Size);
        KesFreeDBBlob(blob);
        EXPECT_FALSE(db.IsOpen());
        return read;
    }

    QString file_;
};

} // namespace

TEST_F(LxDBContentDatabseTest, PagesAreReadAsTextOrAsBinary)
{
    TLxDBContentDatabse db(file_);
    EXPECT_EQ(db.GetContentTable(), db.GetContentTable());

    Read text = ReadUrl(db, QStringLiteral("page/a.htm"), true);
    EXPECT_TRUE(text.result);
    EXPECT_EQ(text.stat, 1);
    EXPECT_EQ(text.text, QStringLiteral("<p>Grüße</p>"));
    EXPECT_EQ(text.type, QStringLiteral("text/html"));
    EXPECT_FALSE(text.hasBlock);

    Read binary = ReadUrl(db, QStringLiteral("page/a.htm"), false);
    EXPECT_TRUE(binary.result);
    EXPECT_EQ(binary.stat, 2);
    EXPECT_EQ(binary.bytes, QByteArray("<p>\0", 4));
    EXPECT_TRUE(binary.text.isEmpty());
    EXPECT_EQ(binary.type, QStringLiteral("application/octet-stream"));

    Read picture = ReadUrl(db, QStringLiteral("img/b.png"), true);
    EXPECT_TRUE(picture.result);
    EXPECT_EQ(picture.stat, 3);
    EXPECT_EQ(picture.bytes, QByteArray("\x89PNG\r\n\x1A\n"));
}

TEST_F(LxDBContentDatabseTest, RowsWithoutReadableContent)
{
    struct Case {
        const char* url;
        std::int32_t stat;
        const char* type;
    };
    const Case cases[] = {
        {"img/empty.png", 2, "image/png"}, {"img/null.png", 3, "image/gif"}, {"x/zero", 0, "text/plain"},
        {"x/four", 4, "text/plain"},       {"no/such.htm", 0, ""},
    };
    TLxDBContentDatabse db(file_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Read read = ReadUrl(db, QLatin1String(c.url), true);
        EXPECT_FALSE(read.result);
        EXPECT_EQ(read.stat, c.stat);
        EXPECT_EQ(read.type, QLatin1String(c.type));
        EXPECT_FALSE(read.hasBlock);
        EXPECT_TRUE(read.text.isEmpty());
    }
}

TEST_F(LxDBContentDatabseTest, UrlIsAQuotedLiteral)
{
    TLxDBContentDatabse db(file_);
    Read quoted = ReadUrl(db, QStringLiteral("it's/q.htm"), true);
    EXPECT_TRUE(quoted.result);
    EXPECT_EQ(quoted.text, QStringLiteral("quoted"));

    for (const char* url : {"nothing') OR (CNT_STAT=1", "x' OR CNT_STAT=1 OR '", "page/a.htm'; DROP TABLE TBL_CONTENT; --"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(ReadUrl(db, QLatin1String(url), true).result);
    }
    EXPECT_TRUE(ReadUrl(db, QStringLiteral("page/a.htm"), true).result);
}

TEST_F(LxDBContentDatabseTest, NothingIsOpenedForAnEmptyUrlOrAMissingFile)
{
    // An empty url is refused before the file is looked at: a lock file would block it.
    WriteFile(file_ + QStringLiteral(".$wlck"), QByteArray());
    TLxDBContentDatabse db(file_);
    Read empty = ReadUrl(db, QString(), true);
    EXPECT_FALSE(empty.result);
    EXPECT_EQ(empty.stat, 0);
    EXPECT_TRUE(empty.type.isEmpty());
    QFile::remove(file_ + QStringLiteral(".$wlck"));

    const QString missing = DbFile(QStringLiteral("missing-C.osql"));
    TLxDBContentDatabse none(missing);
    EXPECT_FALSE(ReadUrl(none, QStringLiteral("page/a.htm"), true).result);
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(LxDBContentDatabseTest, FailedStatementIsLogged)
{
    const QString file = DbFile(QStringLiteral("other-C.osql"));
    ASSERT_TRUE(RunSql(file, {QStringLiteral("CREATE TABLE OTHER (A INTEGER);")}));
    TLxDBContentDatabse db(file);
    EXPECT_FALSE(ReadUrl(db, QStringLiteral("it's"), false).result);
    EXPECT_TRUE(LogHasQueryError(QStringLiteral("TLxDBContentTable.ReadFileStream"), file,
                                 QStringLiteral("SELECT DISTINCT CNT_TYPE, CNT_STAT, CNT_TEXT, CNT_DATA FROM TBL_CONTENT "
                                                "WHERE (CNT_URL='it''s') ORDER BY CNT_STAT DESC;")))
        << LogLines().join(QLatin1Char('\n')).toStdString();
}
