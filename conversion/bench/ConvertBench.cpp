// Converting a manual package into a registered manual, against extracting the same
// package with bsdtar and copying its databases into place.
//
//   convertbench [--mb N] [--runs N]
//
// Prints the package size, the best time of each way and their MB/s, and the ratio.

#include "LxConvertManual.h"

#include "FolPackage.h"

#include "OstSQLite.h"
#include "kesLxFovIOManager.h"

#include "WinRoots.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Starts from an empty folder. The variable is set before the resets, so that what is built
// afterwards looks at the new root and not at the one before.
void UseRoot(const QString& Root)
{
    QDir(Root).removeRecursively();
    QDir().mkpath(Root);
    qputenv("FOLVANE_ROOT", QFile::encodeName(Root));
    win::ResetRoots();
    KesResetIOManager();
}

double ConvertOnce(const QString& Root, const QString& PackageFile)
{
    // Preparing the root stays outside the measured time.
    UseRoot(Root);
    QStringList models;
    QElapsedTimer t;
    t.start();
    const int converted = ConvertManualList(0, {PackageFile}, false, nullptr, {}, models, 46000.0, false);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    // Exactly one manual must come out; any other count marks the run as failed, since its time
    // would mean nothing.
    return converted == 1 ? seconds : -1;
}

double BsdtarOnce(const QString& Root, const QString& PackageFile)
{
    QDir(Root).removeRecursively();
    QDir().mkpath(Root + QStringLiteral("/x"));
    QDir().mkpath(Root + QStringLiteral("/db"));
    QElapsedTimer t;
    t.start();
    // The time includes starting the bsdtar process, which QProcess::execute waits for.
    if (QProcess::execute(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), PackageFile, QStringLiteral("-C"), Root + QStringLiteral("/x")}) != 0)
        return -1;
    QDirIterator it(Root + QStringLiteral("/x"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        // All files land in one flat folder. QFile::copy does not overwrite, so two files of the
        // same name in different subfolders make the run fail.
        if (!QFile::copy(f, Root + QStringLiteral("/db/") + QFileInfo(f).fileName()))
            return -1;
    }
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int mb = 40;
    int runs = 5;
    // Stops one short of the end so that an option has a value after it; a trailing "--mb" is
    // ignored. The inner increment steps over the value.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--mb"))
            mb = args[++i].toInt();
        else if (args[i] == QStringLiteral("--runs"))
            runs = args[++i].toInt();
    }
    QTemporaryDir temp(QStringLiteral("/tmp/fvbench-XXXXXX"));
    const QString base = temp.path();
    UseRoot(base + QStringLiteral("/conv"));
    OstLoadSQLiteLibrary(QString());

    // A manual whose contents are mostly pictures that do not compress, as real ones.
    folpack::Package p = folpack::GeneratedManual(0, 40, QStringLiteral("BENCH100"), QStringLiteral("A"));
    // The fixed seed gives the same pictures on each start, so results can be compared between
    // starts.
    QRandomGenerator rng(7);
    // Each picture is 512 KiB, so two make a megabyte: 40 gives 80 pictures.
    const int pictures = mb * 2;
    for (int i = 0; i < pictures; ++i) {
        QByteArray data(512 * 1024, Qt::Uninitialized);
        rng.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        p.Resources << folpack::Resource{QStringLiteral("img/big%1.png").arg(i), QStringLiteral("image/png"), data};
    }
    const QString package = base + QStringLiteral("/BENCH100_A.fol");
    QString error;
    if (!folpack::WritePackage(p, package, &error)) {
        std::fprintf(stderr, "cannot write the package: %s\n", qPrintable(error));
        return 1;
    }
    // The size of the finished package in units of 1,000,000 bytes, while the pictures are counted
    // in binary megabytes.
    const double size = double(QFileInfo(package).size()) / 1e6;
    double bestConvert = 1e9, bestTar = 1e9;
    for (int r = 0; r < runs; ++r) {
        const double c = ConvertOnce(base + QStringLiteral("/conv"), package);
        const double b = BsdtarOnce(base + QStringLiteral("/tar"), package);
        if (c < 0 || b < 0) {
            std::fprintf(stderr, "a run failed (conversion %.3f, bsdtar %.3f)\n", c, b);
            return 1;
        }
        // The fastest run counts, as it is the one least disturbed by other load.
        bestConvert = qMin(bestConvert, c);
        bestTar = qMin(bestTar, b);
    }
    std::printf("package %.1f MB, best of %d runs\n", size, runs);
    std::printf("conversion to a registered manual: %.3f s, %.1f MB/s\n", bestConvert, size / bestConvert);
    std::printf("bsdtar extraction and copy:        %.3f s, %.1f MB/s\n", bestTar, size / bestTar);
    // Above 1 the conversion was the faster: 0.50 s for bsdtar against 0.25 s prints 2.00.
    std::printf("ratio: %.2f\n", bestTar / bestConvert);
    return 0;
}
