// Builds manual packages (".fol") from a folder of HTML pages, or the sample library.

#include "FolPackage.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Turns a command line into one of two jobs: packing a folder of pages into one package, or
// writing the sample library. main walks the arguments once, gathering options in one Package and
// a few flags and keeping the other words as positional, then checks how many of those the job
// needs. For a folder, ReadFolder has to fill the Package before the title and document type are
// settled, and WritePackage comes last. The exit status is 0 for success, 1 when the job itself
// fails and 2 for a wrong command line.
const char kUsage[] =
    "usage: makefol SOURCE_FOLDER OUT.fol [options]   pack a folder of HTML pages as a manual\n"
    "       makefol --samples OUT_FOLDER [--size N]   write the sample library\n"
    "       makefol --first-page                      print the server path of the samples' first page\n"
    "       makefol --help\n"
    "\n"
    "options of a folder package:\n"
    "  --model M        the manual's model, its name in the library (default SAMPLE)\n"
    "  --version V      its version letters (default A)\n"
    "  --title T        its title, and the document type the trees and the tab show\n"
    "                   (default: the first page's title)\n"
    "  --display D      the name shown for the product (default Sample); the document\n"
    "                   type when no --title is given\n"
    "  --language L     en or ja (default en)\n"
    "  --start PAGE     the first page, a path inside the folder (default index.html)\n"
    "  --pdf            a PDF manual: the folder's PDF file is the manual\n"
    "\n"
    "Register the package with: lxdbconv -m:regfile -e:OUT.fol\n";

// Help that was asked for is a result and goes to stdout with status 0; after a mistake the same
// text goes to stderr with status 2, so a script that reads paths from stdout never gets it.
int Usage(bool Asked)
{
    std::fputs(kUsage, Asked ? stdout : stderr);
    return Asked ? 0 : 2;
}

// Puts the reason above the usage text and passes on Usage's status 2, so main can stop with a
// single return.
int Wrong(const QString& Why)
{
    std::fprintf(stderr, "makefol: %s\n", Why.toLocal8Bit().constData());
    return Usage(false);
}

// Names and texts of the package's description: no control characters (a tab would cut
// the document type in two).
QString Plain(const QString& Text)
{
    QString plain;
    // Each control character becomes a space rather than vanishing, so words parted by a tab stay
    // apart; those at either end go with the trim.
    for (const QChar c : Text)
        plain += c.unicode() < 0x20 || c.unicode() == 0x7F ? QLatin1Char(' ') : c;
    return plain.trimmed();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QStringList plain;
    folpack::Package p;
    // The suite keys languages by their reduced ids, as the sample library does.
    p.LangId = 0x0009;
    bool samples = false;
    bool titled = false;
    bool displayed = false;
    QString start;
    int size = 1;
    const QStringList valued = {QStringLiteral("--size"),    QStringLiteral("--model"),   QStringLiteral("--version"),
                                QStringLiteral("--title"),   QStringLiteral("--display"), QStringLiteral("--language"),
                                QStringLiteral("--start")};
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h"))
            return Usage(true);
        // Checked ahead of the branches because they read args[++i] without a test of their own. A
        // new option that takes a value must be listed in valued too, or it could read past the
        // end.
        if (valued.contains(a) && i + 1 >= args.size())
            return Wrong(a + QStringLiteral(" needs a value"));
        if (a == QStringLiteral("--samples")) {
            samples = true;
        } else if (a == QStringLiteral("--first-page") && args.size() == 1) {
            // A manual's pages are served under its key, "/<key>/<page url>".
            const folpack::Package first = folpack::SampleManuals().first();
            std::printf("%s/%s\n", qPrintable(KesBuildManualKey(first.Model, first.Version)),
                        qPrintable(first.Pages.first().Url));
            return 0;
        } else if (a == QStringLiteral("--pdf")) {
            p.Media = 1;
        } else if (a == QStringLiteral("--size")) {
            bool ok = false;
            size = args[++i].toInt(&ok);
            if (!ok || size < 1)
                return Wrong(QStringLiteral("--size takes a number from 1"));
        } else if (a == QStringLiteral("--model")) {
            p.Model = Plain(args[++i]).toUpper();
            // Tested after trimming and upper-casing, on the name as it will be stored. Page ids
            // have the form MODEL-PG3 and sample files MODEL_VERSION.fol, so either separator
            // inside a model would blur where it ends.
            if (!KesIsSafeManualName(p.Model) || p.Model.contains(QLatin1Char('-')) || p.Model.contains(QLatin1Char('_')))
                return Wrong(QStringLiteral("the model must be a name without \"-\", \"_\" or a path delimiter"));
        } else if (a == QStringLiteral("--version")) {
            p.Version = Plain(args[++i]).toUpper();
        } else if (a == QStringLiteral("--title")) {
            p.Title = Plain(args[++i]);
            titled = true;
        } else if (a == QStringLiteral("--display")) {
            p.Display = Plain(args[++i]);
            displayed = true;
        } else if (a == QStringLiteral("--start")) {
            start = args[++i];
        } else if (a == QStringLiteral("--language")) {
            const QString lang = args[++i];
            if (lang == QStringLiteral("ja")) {
                // Reduced like the English id: 0x0011 is the low ten bits of the full Japanese id
                // 0x0411.
                p.LangId = 0x0011;
                p.Language = QStringLiteral("Japanese");
            } else if (lang != QStringLiteral("en")) {
                return Wrong(QStringLiteral("--language takes en or ja"));
            }
        } else if (a.startsWith(QStringLiteral("--"))) {
            return Wrong(QStringLiteral("unknown option ") + a);
        } else {
            plain << a;
        }
    }
    QString error;
    if (samples) {
        if (plain.size() != 1)
            return Wrong(QStringLiteral("--samples takes one output folder"));
        const QList<QString> files = folpack::WriteSamples(plain[0], size, &error);
        // An empty list is the sign of failure; the reason is then in error.
        if (files.isEmpty()) {
            std::fprintf(stderr, "makefol: %s\n", qPrintable(error));
            return 1;
        }
        for (const QString& f : files)
            std::printf("%s\n", qPrintable(f));
        return 0;
    }
    if (plain.size() != 2)
        return Wrong(QStringLiteral("a folder and a package file are needed"));
    if (!folpack::ReadFolder(plain[0], p, start, &error)) {
        std::fprintf(stderr, "makefol: %s\n", qPrintable(error));
        return 1;
    }
    // Only possible now, since ReadFolder supplies the pages. With --display Pump alone, the title
    // is the first page's and the document type Pump; once --title is given, it serves as both.
    if (!titled)
        p.Title = p.Pages.first().Title;
    // The trees and the tab show the document type: the manual's own name, not "Manual".
    p.TypeName = displayed && !titled ? p.Display : p.Title;
    if (!folpack::WritePackage(p, plain[1], &error)) {
        std::fprintf(stderr, "makefol: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(plain[1]));
    return 0;
}
