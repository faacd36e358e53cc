// Builds manual packages (".fol") from a folder of HTML pages, or the sample library.
//
//   makefol SOURCE_FOLDER OUT.fol [--model M] [--version V] [--language en|ja] [--title T]
//           [--display D] [--pdf]
//   makefol --samples OUT_FOLDER [--size N]
//   makefol --first-page       the server path of the sample library's first page

#include "FolPackage.h"
#include "kesLxBase.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: makefol SOURCE_FOLDER OUT.fol [--model M] [--version V] [--language en|ja] [--title T] "
                 "[--display D] [--pdf]\n       makefol --samples OUT_FOLDER [--size N]\n       makefol --first-page\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QStringList plain;
    folpack::Package p;
    bool samples = false;
    int size = 1;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool value = i + 1 < args.size();
        if (a == QStringLiteral("--samples"))
            samples = true;
        else if (a == QStringLiteral("--first-page") && args.size() == 1) {
            // A manual's pages are served under its key, "/<key>/<page url>".
            const folpack::Package first = folpack::SampleManuals().first();
            std::printf("%s/%s\n", qPrintable(KesBuildManualKey(first.Model, first.Version)),
                        qPrintable(first.Pages.first().Url));
            return 0;
        }
        else if (a == QStringLiteral("--pdf"))
            p.Media = 1;
        else if (a == QStringLiteral("--size") && value)
            size = args[++i].toInt();
        else if (a == QStringLiteral("--model") && value)
            p.Model = args[++i];
        else if (a == QStringLiteral("--version") && value)
            p.Version = args[++i];
        else if (a == QStringLiteral("--title") && value)
            p.Title = args[++i];
        else if (a == QStringLiteral("--display") && value)
            p.Display = args[++i];
        else if (a == QStringLiteral("--language") && value) {
            const QString lang = args[++i];
            if (lang == QStringLiteral("ja")) {
                p.LangId = 0x0411;
                p.Language = QStringLiteral("Japanese");
            } else if (lang != QStringLiteral("en")) {
                return Usage();
            }
        } else if (a.startsWith(QStringLiteral("--")))
            return Usage();
        else
            plain << a;
    }
    QString error;
    if (samples) {
        if (plain.size() != 1)
            return Usage();
        const QList<QString> files = folpack::WriteSamples(plain[0], size, &error);
        if (files.isEmpty()) {
            std::fprintf(stderr, "makefol: %s\n", qPrintable(error));
            return 1;
        }
        for (const QString& f : files)
            std::printf("%s\n", qPrintable(f));
        return 0;
    }
    if (plain.size() != 2)
        return Usage();
    if (!folpack::ReadFolder(plain[0], p, &error) || !folpack::WritePackage(p, plain[1], &error)) {
        std::fprintf(stderr, "makefol: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(plain[1]));
    return 0;
}
