// Makes the fixture library of the tests and benchmarks: find, extended find and topics
// databases of a number of generated manuals in English and Japanese. Each topics
// database holds the sample illustrations ("Figure"), whose callouts name chapters of
// the manual and of the next one, which is in the other language.
//
//   lxfixturedb -o <folder> -n <manuals> [-F] [-FX2] [-T] [-size <chapters>]
//   lxfixturedb -index <file> -n <manuals>
//
// Without -F, -FX2 or -T all three kinds are written. With -index an index database of
// that many generated manuals is written instead.

#include "FixtureIllust.h"
#include "FixtureIndex.h"
#include "FixtureManual.h"

#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

QStringList ChapterIds(const fixture::Manual& M)
{
    QStringList ids;
    for (const fixture::Section& chapter : M.Chapters)
        ids << chapter.NavId;
    return ids;
}

} // namespace

int main(int argc, char** argv)
{
    QString folder;
    QString index;
    int count = 1;
    bool find = false;
    bool extended = false;
    bool topics = false;
    fixture::GenerateOptions options;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == QStringLiteral("-o") && hasValue)
            folder = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QStringLiteral("-index") && hasValue)
            index = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QStringLiteral("-n") && hasValue)
            count = QString::fromLocal8Bit(argv[++i]).toInt();
        else if (arg == QStringLiteral("-size") && hasValue)
            options.Chapters = QString::fromLocal8Bit(argv[++i]).toInt();
        else if (arg == QStringLiteral("-F"))
            find = true;
        else if (arg == QStringLiteral("-FX2"))
            extended = true;
        else if (arg == QStringLiteral("-T"))
            topics = true;
        else {
            std::fprintf(stderr, "usage: lxfixturedb -o <folder> -n <manuals> [-F] [-FX2] [-T] [-size <chapters>]\n"
                                 "       lxfixturedb -index <file> -n <manuals>\n");
            return 2;
        }
    }
    if (!index.isEmpty()) {
        QString error;
        if (count < 1 || !fixture::WriteIndexDatabase(index, fixture::GenerateIndexLibrary(count), &error)) {
            std::fprintf(stderr, "lxfixturedb: %s: %s\n", qPrintable(index), qPrintable(error));
            return 1;
        }
        return 0;
    }
    if (folder.isEmpty() || count < 1 || options.Chapters < 1) {
        std::fprintf(stderr, "lxfixturedb: a folder and a positive number of manuals are needed\n");
        return 2;
    }
    if (!find && !extended && !topics)
        find = extended = topics = true;
    for (int i = 0; i < count; ++i) {
        QString error;
        fixture::Manual manual = fixture::GenerateManual(i, options);
        if (topics && !fixture::AddSampleIllustrations(manual, QStringLiteral("Figure"), ChapterIds(manual),
                                                       ChapterIds(fixture::GenerateManual(i + 1, options)))) {
            std::fprintf(stderr, "lxfixturedb: %s: the illustrations could not be drawn\n", qPrintable(manual.Key));
            return 1;
        }
        if (!fixture::WriteManual(folder, manual, find, extended, topics, &error)) {
            std::fprintf(stderr, "lxfixturedb: %s: %s\n", qPrintable(manual.Key), qPrintable(error));
            return 1;
        }
    }
    return 0;
}
