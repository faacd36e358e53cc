// Deleting a registered manual, as the converter's delete does it, against rm -rf of the
// same files.
//
//   delmanbench [--mb N] [--runs N] [--keep-other]
//       alternating runs; min/median/max of each way and of the ratio pair by pair, once
//       with the manual's files written out to the disk before the clock starts (a
//       manual registered a while ago) and once right after its registration
//   delmanbench --prepare ROOT [--mb N] [--keep-other]
//       registers the manual under ROOT and writes everything out, prints "ID KEY"
//   delmanbench --delete ROOT ID KEY
//       deletes it (to count its system calls)
//
// Each run registers the manual afresh into an empty data root. With --keep-other a
// small second manual is registered first and stays, so that the delete does not
// empty the index (which then is made anew).

#include "kesLxDBConvert.h"

#include "LxConvertManual.h"

#include "FolPackage.h"

#include "OstRegUtl.h"
#include "OstSQLite.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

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

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kModel = QStringLiteral("DELBENCH");
const QString kVersion = QStringLiteral("A");

void UseRoot(const QString& Root, bool Fresh)
{
    if (Fresh) {
        QDir(Root).removeRecursively();
        QDir().mkpath(Root);
    }
    qputenv("FOLVANE_ROOT", QFile::encodeName(Root));
    win::ResetRoots();
    KesResetIOManager();
    // What the installer leaves, so that the converter's start-up checks pass.
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("1.0"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("1.0"));
}

// A manual whose contents are mostly pictures that do not compress, as real ones.
bool WritePackage(const QString& File, const QString& Model, int Chapters, int MB)
{
    folpack::Package p = folpack::GeneratedManual(0, Chapters, Model, kVersion);
    QRandomGenerator rng(7);
    for (int i = 0; i < MB * 2; ++i) {
        QByteArray data(512 * 1024, Qt::Uninitialized);
        rng.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        p.Resources << folpack::Resource{QStringLiteral("img/big%1.png").arg(i), QStringLiteral("image/png"), data};
    }
    QString error;
    if (!folpack::WritePackage(p, File, &error)) {
        std::fprintf(stderr, "cannot write the package: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// The highest listed MAN_ID above After.
int ManualID(int After = 0)
{
    TOstSQLite db;
    int id = 0;
    if (db.Open(KesGetIOManager()->GetIndexDatabaseFileName(false, 0), false) != 0)
        return 0;
    if (db.BeginQuery(QStringLiteral("SELECT max(MAN_ID) FROM TBL_MANUAL WHERE (MAN_STAT>0)AND(MAN_ID>%1);").arg(After))) {
        if (db.NextQuery() == OST_SQLITE_ROW)
            id = db.GetColIntDef(0, 0);
        db.EndQuery();
    }
    db.Close();
    return id;
}

void SyncAll()
{
    QProcess::execute(QStringLiteral("sync"), {});
}

// Registers the manual (after the other one, if any) into a fresh Root; its MAN_ID, 0
// on failure.
int Register(const QString& Root, const QString& Package, const QString& Other)
{
    UseRoot(Root, true);
    QStringList models;
    if (!Other.isEmpty() && ConvertManualList(0, {Other}, false, nullptr, {}, models, 46000.0, false) != 1)
        return 0;
    const int before = ManualID();
    if (ConvertManualList(0, {Package}, false, nullptr, {}, models, 46000.0, false) != 1)
        return 0;
    return ManualID(before);
}

// The databases and documents the registration wrote for the manual (the request for a
// database update that it leaves in the temporary folder is not the manual's).
QStringList ManualFiles(const QString& Root, const QString& Key, qint64* Bytes)
{
    QStringList files;
    *Bytes = 0;
    const QStringList kinds{QStringLiteral("osql"), QStringLiteral("oxml"), QStringLiteral("fdev"), QStringLiteral("pdf")};
    QDirIterator it(Root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const QFileInfo info(f);
        if (info.fileName().startsWith(Key, Qt::CaseInsensitive) && kinds.contains(info.suffix().toLower())) {
            files << f;
            *Bytes += QFileInfo(f).size();
        }
    }
    return files;
}

struct Figures {
    double min = 0, median = 0, max = 0;
};

Figures Summary(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    Figures f;
    if (v.empty())
        return f;
    f.min = v.front();
    f.max = v.back();
    f.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return f;
}

void PrintRow(const char* Name, const std::vector<double>& V, double Scale, const char* Unit)
{
    const Figures f = Summary(V);
    std::printf("%-34s %9.3f %9.3f %9.3f %s\n", Name, f.min * Scale, f.median * Scale, f.max * Scale, Unit);
}

double Seconds(const QElapsedTimer& T)
{
    return double(T.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int mb = 60;
    int runs = 7;
    bool keepOther = false;
    QString prepare, remove;
    QStringList removeArgs;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--mb") && i + 1 < args.size())
            mb = args[++i].toInt();
        else if (args[i] == QStringLiteral("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QStringLiteral("--keep-other"))
            keepOther = true;
        else if (args[i] == QStringLiteral("--prepare") && i + 1 < args.size())
            prepare = args[++i];
        else if (args[i] == QStringLiteral("--delete") && i + 3 < args.size()) {
            remove = args[++i];
            removeArgs << args[i + 1] << args[i + 2];
            i += 2;
        }
    }
    OstLoadSQLiteLibrary(QString());
    const QString key = KesBuildManualKey(kModel, kVersion);

    if (!remove.isEmpty()) {
        UseRoot(remove, false);
        return DeleteIndexAndManualFiles(removeArgs[0].toInt(), removeArgs[1]) ? 0 : 1;
    }

    QTemporaryDir temp(QStringLiteral("/tmp/fvdelbench-XXXXXX"));
    const QString package = temp.path() + QStringLiteral("/") + kModel + QStringLiteral("_") + kVersion + QStringLiteral(".fol");
    if (!WritePackage(package, kModel, 40, mb))
        return 1;
    QString other;
    if (keepOther) {
        other = temp.path() + QStringLiteral("/DELKEEP_A.fol");
        if (!WritePackage(other, QStringLiteral("DELKEEP"), 4, 1))
            return 1;
    }

    if (!prepare.isEmpty()) {
        const int id = Register(prepare, package, other);
        if (id <= 0) {
            std::fprintf(stderr, "the registration failed\n");
            return 1;
        }
        SyncAll();
        std::printf("%d %s\n", id, qPrintable(key));
        return 0;
    }

    std::printf("manual %s, %d runs of each way, alternating%s\n", qPrintable(key), runs,
                keepOther ? ", another manual stays" : ", the only manual");
    for (const bool writtenOut : {true, false}) {
        std::vector<double> deletes, rms, ratios;
        qint64 bytes = 0;
        int fileCount = 0;
        for (int r = 0; r < runs; ++r) {
            double pair[2] = {0, 0};
            // Alternate which way goes first, so that a drift of the machine hits both.
            for (int w = 0; w < 2; ++w) {
                const bool viaDelete = (w == 0) == (r % 2 == 0);
                const QString root = temp.path() + (viaDelete ? QStringLiteral("/del") : QStringLiteral("/rm"));
                const int id = Register(root, package, other);
                if (id <= 0) {
                    std::fprintf(stderr, "the registration failed\n");
                    return 1;
                }
                const QStringList files = ManualFiles(root, key, &bytes);
                fileCount = int(files.size());
                if (writtenOut)
                    SyncAll();
                QElapsedTimer t;
                if (viaDelete) {
                    t.start();
                    const bool deleted = DeleteIndexAndManualFiles(id, key);
                    pair[0] = Seconds(t);
                    if (!deleted || !ManualFiles(root, key, &bytes).isEmpty()) {
                        std::fprintf(stderr, "the delete failed or left files\n");
                        return 1;
                    }
                } else {
                    t.start();
                    const int code = QProcess::execute(QStringLiteral("rm"), QStringList{QStringLiteral("-rf")} + files);
                    pair[1] = Seconds(t);
                    if (code != 0) {
                        std::fprintf(stderr, "rm -rf failed\n");
                        return 1;
                    }
                }
            }
            deletes.push_back(pair[0]);
            rms.push_back(pair[1]);
            ratios.push_back(pair[0] / pair[1]);
        }
        SyncAll();
        std::printf("\n%s: %d files, %.1f MB\n", writtenOut ? "files written out to the disk" : "right after the registration",
                    fileCount, double(bytes) / 1e6);
        std::printf("%-34s %9s %9s %9s\n", "", "min", "median", "max");
        PrintRow("delete of the registered manual", deletes, 1000, "ms");
        PrintRow("rm -rf of its files (a process)", rms, 1000, "ms");
        PrintRow("ratio delete / rm -rf, per pair", ratios, 1, "");
    }
    return 0;
}
