// A delete of a registered manual killed at any point: the index must stay whole and
// agree with the manual's files, and a later delete must finish the job.
//
// The converter runs under strace, which kills it just before one of the system calls
// that change the index or the files (each write, sync, unlink, rename and folder
// removal on those paths, one run for each); a second pass kills it at random times.

#include "InstalledSuite.h"
#include "IOManagerTest.h"
#include "TestProcess.h"

#include "FolPackage.h"
#include "LxConvertManual.h"

#include "OstSQLite.h"
#include "kesLxBase.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {

struct Manual {
    int id = 0;
    QString key;
    QStringList files;
    int dependents = 0;
};

// What the index holds of one manual after a run.
struct Held {
    bool valid = false; // the index opens, passes its check and has all its tables
    int rows = 0;       // TBL_MANUAL rows with the manual's id
    int listed = 0;     // of them with a status above 0
    int dependents = 0; // its joins, category, illustration and series rows
};

const char* const kChangingCalls[] = {"pwrite64", "write", "ftruncate", "fdatasync", "fsync", "unlink", "rename", "rmdir"};

class DeleteKillTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        MarkSuiteInstalled();
        ASSERT_TRUE(OstIsSQLiteLibraryLoaded());
        ASSERT_TRUE(dataShare.Start(TestProcess::ProgramPath(QStringLiteral("dbconvpeer")), {QStringLiteral("datashare")}));
        ASSERT_FALSE(dataShare.WaitForLine(QStringLiteral("ready")).isEmpty());
    }

    QString IndexFile() const { return KesGetIOManager()->GetIndexDatabaseFileName(false, 0); }
    QString DataFolder() const { return Root() + QStringLiteral("/ProgramData"); }
    QString Snapshot() const { return Root() + QStringLiteral("/snapshot"); }

    // Registers the manuals as the converter does and keeps a copy of the data folder.
    void RegisterManuals(const QStringList& models)
    {
        const QString folder = Root() + QStringLiteral("/packages/");
        QDir().mkpath(folder);
        for (const QString& model : models) {
            folpack::Package p = folpack::GeneratedManual(0, 2, model, QStringLiteral("A"));
            p.Display = model;
            const QString file = folder + model + QStringLiteral("_A.fol");
            QString error;
            ASSERT_TRUE(folpack::WritePackage(p, file, &error)) << error.toStdString();
            QStringList converted;
            ASSERT_EQ(ConvertManualList(0, {file}, false, nullptr, {}, converted, 46000.0, false), 1) << model.toStdString();
            Manual m;
            m.key = KesBuildManualKey(model, QStringLiteral("A"));
            m.id = IdOf(m.key);
            ASSERT_GT(m.id, 0);
            QDirIterator it(DataFolder(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                const QFileInfo info(f);
                if (info.fileName().startsWith(m.key + QLatin1Char('-')) || info.fileName().startsWith(m.key + QLatin1Char('.')))
                    if (!f.contains(QLatin1String("/temp/")))
                        m.files << f;
            }
            ASSERT_GE(m.files.size(), 3) << m.key.toStdString();
            m.dependents = Read(m.id).dependents;
            ASSERT_GT(m.dependents, 0) << m.key.toStdString();
            manuals.insert(model, m);
        }
        ASSERT_TRUE(CopyTree(DataFolder(), Snapshot()));
    }

    void Restore()
    {
        ASSERT_TRUE(QDir(DataFolder()).removeRecursively());
        ASSERT_TRUE(CopyTree(Snapshot(), DataFolder()));
    }

    static bool CopyTree(const QString& From, const QString& To)
    {
        QDirIterator it(From, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            const QString target = To + f.mid(From.size());
            QDir().mkpath(QFileInfo(target).path());
            if (!QFile::copy(f, target))
                return false;
        }
        return true;
    }

    int IdOf(const QString& Key)
    {
        TOstSQLite db;
        int id = 0;
        if (db.Open(IndexFile(), false) != 0)
            return 0;
        if (db.BeginQuery(QStringLiteral("SELECT MAN_ID, MAN_MODEL, MAN_VER FROM TBL_MANUAL WHERE (MAN_STAT>0);"))) {
            while (db.NextQuery() == OST_SQLITE_ROW) {
                QString model, version;
                db.GetColText(1, model);
                db.GetColText(2, version);
                if (KesBuildManualKey(model, version) == Key)
                    id = db.GetColIntDef(0, 0);
            }
            db.EndQuery();
        }
        db.Close();
        return id;
    }

    static QString One(TOstSQLite& Db, const QString& Sql)
    {
        QString value;
        if (Db.BeginQuery(Sql)) {
            if (Db.NextQuery() == OST_SQLITE_ROW)
                Db.GetColText(0, value);
            Db.EndQuery();
        } else {
            value = QStringLiteral("<error>");
        }
        return value;
    }

    // Read as the next writer would: opened for writing, so that a transaction that the
    // kill cut short is rolled back first.
    Held Read(int Id)
    {
        Held h;
        TOstSQLite db;
        if (!QFileInfo::exists(IndexFile()) || db.Open(IndexFile(), true) != 0)
            return h;
        const QString id = QString::number(Id);
        h.valid = One(db, QStringLiteral("PRAGMA integrity_check;")) == QLatin1String("ok")
                  && One(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table';")) == QLatin1String("8")
                  && One(db, QStringLiteral("SELECT count(*) FROM TBL_VERSION;")) == QLatin1String("1");
        h.rows = One(db, QStringLiteral("SELECT count(*) FROM TBL_MANUAL WHERE MAN_ID=%1;").arg(id)).toInt();
        h.listed = One(db, QStringLiteral("SELECT count(*) FROM TBL_MANUAL WHERE MAN_ID=%1 AND MAN_STAT>0;").arg(id)).toInt();
        h.dependents = One(db, QStringLiteral("SELECT (SELECT count(*) FROM TBL_JOINS WHERE JIN_MANID=%1)"
                                              "+(SELECT count(*) FROM TBL_CATEGORY WHERE CAT_MANID=%1)"
                                              "+(SELECT count(*) FROM TBL_ILLUSTS WHERE ILS_MANID=%1)"
                                              "+(SELECT count(*) FROM TBL_SERIES WHERE SER_MANID=%1);")
                                   .arg(id))
                           .toInt();
        db.Close();
        return h;
    }

    static int FilesLeft(const Manual& M)
    {
        int left = 0;
        for (const QString& f : M.files)
            left += QFileInfo::exists(f) ? 1 : 0;
        return left;
    }

    // The paths whose system calls the kills aim at: the index with its journal and its
    // replacement, their folder (the engine syncs it), the manual's files and folders.
    QStringList WatchedPaths(const Manual& M) const
    {
        const QString index = IndexFile();
        QStringList paths{index, index + QStringLiteral("-journal"), index + QStringLiteral(".$new"),
                          index + QStringLiteral(".$new-journal"), QFileInfo(index).absolutePath()};
        for (const QString& f : M.files)
            paths << f << QFileInfo(f).absolutePath();
        paths.removeDuplicates();
        return paths;
    }

    QStringList DeleteOptions(const Manual& M) const
    {
        return {QStringLiteral("-m:delman"), QStringLiteral("-i:%1").arg(M.id), QStringLiteral("-e:") + M.key};
    }

    // The converter's delete run to its end: its exit code.
    int Delete(const Manual& M)
    {
        TestProcess conv;
        EXPECT_TRUE(conv.Start(TestProcess::ProgramPath(QStringLiteral("lxdbconv")), DeleteOptions(M)));
        EXPECT_TRUE(conv.WaitForExit(90000));
        return conv.ExitCode();
    }

    // The delete under strace: Trace gives the changing calls of the run (no kill), else
    // the run is killed before call number When of Call.
    void StraceDelete(const Manual& M, const QString& Call, int When, const QString& Trace)
    {
        QStringList args{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                         Trace.isEmpty() ? QStringLiteral("/dev/null") : Trace};
        for (const QString& p : WatchedPaths(M))
            args << QStringLiteral("-P") << p;
        QStringList calls;
        for (const char* c : kChangingCalls)
            calls << QLatin1String(c);
        args << QStringLiteral("-e") << QStringLiteral("trace=") + calls.join(QLatin1Char(','));
        if (!Call.isEmpty())
            args << QStringLiteral("-e") << QStringLiteral("inject=%1:signal=KILL:when=%2").arg(Call).arg(When);
        args << TestProcess::ProgramPath(QStringLiteral("lxdbconv")) << DeleteOptions(M);
        TestProcess conv;
        ASSERT_TRUE(conv.Start(strace, args));
        ASSERT_TRUE(conv.WaitForExit(90000));
    }

    // How often the run makes each changing call on the watched paths.
    QMap<QString, int> CountCalls(const Manual& M)
    {
        const QString trace = Root() + QStringLiteral("/calls.txt");
        StraceDelete(M, QString(), 0, trace);
        QFile f(trace);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QMap<QString, int> counts;
        static const QRegularExpression call(QStringLiteral("^\\d+\\s+([a-z0-9_]+)\\("));
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QRegularExpressionMatch m = call.match(QString::fromUtf8(line));
            if (m.hasMatch())
                ++counts[m.captured(1)];
        }
        return counts;
    }

    // After a kill: the index is whole, the manual that stays is untouched, and the one
    // being deleted is either whole (its rows and every file) or has no row left.
    // A second delete then leaves no row of it, nor any file when its rows were still
    // there. Which of the two the kill left is counted in Outcomes.
    void CheckAfterKill(const Manual& Gone, const Manual* Stays, const std::string& Where)
    {
        const Held h = Read(Gone.id);
        ASSERT_TRUE(h.valid) << Where;
        const bool whole = h.rows == 1 && h.listed == 1 && h.dependents == Gone.dependents && FilesLeft(Gone) == Gone.files.size();
        const bool dropped = h.rows == 0 && h.dependents == 0;
        EXPECT_TRUE(whole || dropped) << Where << ": rows " << h.rows << ", listed " << h.listed << ", dependents "
                                      << h.dependents << " of " << Gone.dependents << ", files " << FilesLeft(Gone) << " of "
                                      << Gone.files.size();
        ++outcomes[whole ? 0 : 1];
        if (Stays) {
            const Held s = Read(Stays->id);
            EXPECT_TRUE(s.rows == 1 && s.listed == 1 && s.dependents == Stays->dependents) << Where;
            EXPECT_EQ(FilesLeft(*Stays), Stays->files.size()) << Where;
        }
        EXPECT_EQ(Delete(Gone), whole ? 0 : 112) << Where;
        const Held after = Read(Gone.id);
        EXPECT_TRUE(after.valid && after.rows == 0 && after.dependents == 0) << Where;
        if (whole) {
            EXPECT_EQ(FilesLeft(Gone), 0) << Where;
        }
        if (Stays) {
            const Held s = Read(Stays->id);
            EXPECT_TRUE(s.listed == 1 && s.dependents == Stays->dependents) << Where;
        }
    }

    void KillAtEveryChange(const QString& GoneModel, const QString& StaysModel)
    {
        if (strace.isEmpty())
            GTEST_SKIP() << "strace is not installed";
        if (QProcess::execute(strace, {QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                       QStringLiteral("true")})
            != 0)
            GTEST_SKIP() << "this machine does not let strace trace";
        RegisterManuals(StaysModel.isEmpty() ? QStringList{GoneModel} : QStringList{StaysModel, GoneModel});
        const Manual gone = manuals.value(GoneModel);
        const Manual* stays = StaysModel.isEmpty() ? nullptr : &manuals[StaysModel];
        const QMap<QString, int> counts = CountCalls(gone);
        ASSERT_GT(counts.value(QStringLiteral("fdatasync")), 0);
        ASSERT_GT(counts.value(QStringLiteral("unlink")), 0);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            for (int when = 1; when <= it.value(); ++when) {
                Restore();
                StraceDelete(gone, it.key(), when, QString());
                CheckAfterKill(gone, stays, it.key().toStdString() + " #" + std::to_string(when));
                if (HasFailure())
                    return;
            }
        }
        // The kills before the commit of the rows found the manual whole, the later ones
        // found its rows gone.
        EXPECT_GT(outcomes[0], 0);
        EXPECT_GT(outcomes[1], 0);
    }

    TestProcess dataShare;
    QMap<QString, Manual> manuals;
    int outcomes[2] = {0, 0};
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
};

TEST_F(DeleteKillTest, AKilledDeleteOfOneOfTwoManualsLeavesTheIndexAndTheFilesAgreeing)
{
    KillAtEveryChange(QStringLiteral("GONE"), QStringLiteral("STAYS"));
}

TEST_F(DeleteKillTest, AKilledDeleteOfTheLastManualLeavesAWholeIndex)
{
    KillAtEveryChange(QStringLiteral("LAST"), QString());
}

TEST_F(DeleteKillTest, ADeleteKilledAtRandomTimesLeavesTheIndexAndTheFilesAgreeing)
{
    RegisterManuals({QStringLiteral("STAYS"), QStringLiteral("GONE")});
    const Manual gone = manuals.value(QStringLiteral("GONE"));
    const Manual& stays = manuals[QStringLiteral("STAYS")];
    // How long a whole run takes here sets the range of the kill times.
    Restore();
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(Delete(gone), 0);
    const qint64 whole = qMax<qint64>(t.nsecsElapsed() / 1000, 1000);
    QRandomGenerator rng(77);
    for (int i = 0; i < 12; ++i) {
        Restore();
        const qint64 at = qint64(rng.bounded(quint32(whole)));
        TestProcess conv;
        ASSERT_TRUE(conv.Start(TestProcess::ProgramPath(QStringLiteral("lxdbconv")), DeleteOptions(gone)));
        QThread::usleep(quint64(at));
        conv.Kill();
        CheckAfterKill(gone, &stays, "killed after " + std::to_string(at) + " us");
        if (HasFailure())
            return;
    }
}

} // namespace
