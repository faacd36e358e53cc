/*
 * Supplies the fixture on which the conversion tests are built. SetUp brings up the bundle and
 * removes waits between database retries, and TearDown takes the hooks back in the opposite order.
 * The helpers cover both ends of a test: they write packages and descriptions below the bundle's
 * root, and read databases and text files back as plain strings. Failures while reading come back
 * as marker texts, so a comparison fails visibly instead of matching an empty result.
 */
#pragma once

// Conversion tests: each runs in its own bundle with a fresh IO manager, the engine and
// archive libraries from the test program's folder, and packages made by makefol's
// generator in the bundle.

#include "IOManagerTest.h"

#include "FolPackage.h"
#include "LxConvIndexUtl.h"

#include "OstMLUtl.h"
#include "OstSQLite.h"
#include "kesLxBase.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>

class ConvTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        // The base comes first, because the steps after it rely on the bundle.
        FolvaneIOManagerTest::SetUp();
        KesSetLogsFolderProvider(nullptr);
        ASSERT_TRUE(OstIsSQLiteLibraryLoaded());
        // Retries of a busy database go on at once instead of sleeping, which keeps the tests
        // quick.
        OstSetSQLiteRetrySleep([](int) {});
    }
    void TearDown() override
    {
        // Global hooks have to be cleared while the bundle still stands, or they would carry over
        // into the next test.
        OstSetSQLiteRetrySleep(nullptr);
        KesSetHostLogFile(QString());
        FolvaneIOManagerTest::TearDown();
    }

    // Creates the folder, with parents if needed, and returns it with a closing slash so that
    // callers can append a file name directly.
    QString Folder(const QString& name) const
    {
        const QString folder = Root() + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        return folder + QLatin1Char('/');
    }

    // Without a name the file is called after model and version, such as MDL100_B.fol, so a second
    // package of the same version needs its own name to get its own file. A failed write is
    // reported, but the path is still returned.
    QString Package(const folpack::Package& p, const QString& name = QString())
    {
        const QString file = Folder(QStringLiteral("packages"))
                             + (name.isEmpty() ? p.Model + QLatin1Char('_') + p.Version + QStringLiteral(".fol") : name);
        QString error;
        EXPECT_TRUE(folpack::WritePackage(p, file, &error)) << error.toStdString();
        return file;
    }

    // A small HTML manual of one model and version.
    static folpack::Package Manual(const QString& model, const QString& version, int chapters = 1)
    {
        folpack::Package p = folpack::GeneratedManual(0, chapters, model, version);
        p.Display = model;
        return p;
    }

    // A description of a manual with attributes of "manual" replaced (an empty value
    // removes the attribute).
    static QByteArray Description(const QMap<QString, QString>& changes, const QString& version = QStringLiteral("3.0-1"),
                                  const QString& body = QString())
    {
        QMap<QString, QString> a{{QStringLiteral("stat"), QStringLiteral("2")},
                                 {QStringLiteral("dbver"), QStringLiteral("5")},
                                 {QStringLiteral("manual"), QStringLiteral("MDL100")},
                                 {QStringLiteral("version"), QStringLiteral("B")},
                                 {QStringLiteral("series"), QStringLiteral("ExportData")},
                                 {QStringLiteral("display"), QStringLiteral("DSP")},
                                 {QStringLiteral("language"), QStringLiteral("English")},
                                 {QStringLiteral("lcid"), QStringLiteral("1033")},
                                 {QStringLiteral("title"), QStringLiteral("Operation")},
                                 {QStringLiteral("update"), QStringLiteral("65000000")},
                                 {QStringLiteral("auther"), QStringLiteral("0")},
                                 {QStringLiteral("docclass"), QStringLiteral("0")},
                                 {QStringLiteral("media"), QStringLiteral("0")}};
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            // The test is for a null string: QString() removes the attribute, while a non-null
            // empty string is written as an empty value.
            if (it.value().isNull())
                a.remove(it.key());
            else
                a[it.key()] = it.value();
        }
        QString manual;
        // QMap iterates by key, so the attributes come out in alphabetical order. Values are
        // encoded because a test may put markup characters in them.
        for (auto it = a.begin(); it != a.end(); ++it)
            manual += QLatin1Char(' ') + it.key() + QStringLiteral("=\"") + OstMLEncode(it.value()) + QLatin1Char('"');
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<tarnix version=\"") + version
                             + QStringLiteral("\">\r\n<headnmb text=\"H-1\" />\r\n<manual") + manual + QStringLiteral(" />\r\n")
                             + body + QStringLiteral("\r\n</tarnix>\r\n");
        // The UTF-8 byte order mark goes in front as raw bytes, before the encoded text.
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    }

    // Joins cells with "|" and rows with ";", so two rows of two columns read "a|b;c|d". No rows
    // give an empty string, which differs from the "<failed>" of a database or query that cannot
    // be opened.
    static QString Rows(const QString& file, const QString& sql, int columns = 1)
    {
        TOstSQLite sqlite;
        if (sqlite.Open(file, false) != 0 || !sqlite.BeginQuery(sql))
            return QStringLiteral("<failed>");
        QStringList rows;
        while (sqlite.NextQuery() == OST_SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < columns; ++c) {
                QString text;
                sqlite.GetColText(c, text);
                cells << text;
            }
            rows << cells.join(QLatin1Char('|'));
        }
        sqlite.EndQuery();
        sqlite.Close();
        return rows.join(QLatin1Char(';'));
    }

    static QString ReadText(const QString& file)
    {
        QFile f(file);
        // The marker lets a missing file be told from an empty one.
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        return QString::fromUtf8(f.readAll());
    }
};
