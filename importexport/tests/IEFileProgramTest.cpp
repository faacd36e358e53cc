// lxiefile's options, its hold on the database server and the messages it sends its
// owner window, run as the dialog library runs it.

#include "IEFileFixture.h"

#include "kesLxFovIOManager.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// Runs lxiefile with good and bad options and checks what can be seen from outside: its exit code,
// the messages its owner window gets and the logs of the two servers. Messages returns only what
// came since the last call, so each run is judged on its own, whereas the server logs grow over a
// whole test and are compared with running totals. The jobs cover success, an item error and a
// cancel, which share a closing pattern: a last step message, a result code unless cancelled, then
// the end state.
class IEFileProgramTest : public IEFileFixture {
protected:
    // A missing log reads as empty, which lets callers poll for text before the server has written
    // any.
    static QString LogOf(const QString& File)
    {
        QFile f(File);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The database server's stop list as its log tells it: 'S' for a stop of requester
    // 2, 'R' for its release, in order.
    static QString StopsAndReleases()
    {
        // Takes the first letter of each match, so the log lines "Stop" and "Restart" for
        // requester 2 give "SR".
        QString order;
        const QString log = LogOf(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxdbsrv.log"));
        static const QRegularExpression line(QStringLiteral("REQUESTSTOP \\(00000002\\) (Stop|Restart)"));
        for (auto it = line.globalMatch(log); it.hasNext();)
            order += it.next().captured(1).at(0);
        return order;
    }
    static QString ServiceLog() { return LogOf(KesGetIOManager()->GetDataServerLogFileName()); }

    // A description with one check list to export to Destination, the check list made.
    QString CheckListJob(IEBundle& B, const QString& Destination)
    {
        Enter(B);
        MakeUserData(QStringLiteral("A"));
        TLxImportExportXML xml;
        xml.FileName = Destination;
        xml.SetItemCount(ieikCHECK, 3);
        return NewJob(B, xml);
    }
};

// The values of the messages of one run.
constexpr const char* kEndSucceeded = "40000000 16777216";
// The end states as decimal lParam values: 16777216 is 0x01000000, 33554432 is 0x02000000 and
// 50331648 is 0x03000000.
constexpr const char* kEndCancelled = "40000000 33554432";
constexpr const char* kEndFailed = "40000000 50331648";

TEST_F(IEFileProgramTest, TheOwnerHandleNeedsItsTrailingCapitalHAndTheServerIsAlwaysReleased)
{
    TLxImportExportXML xml;
    xml.SetItemCount(ieikCHECK, 1);
    const QString work = NewJob(*a_, xml);
    struct Case {
        QString handle;
        int exitCode;
        QStringList messages;
    };
    // The proper handle gets the job as far as a failed end state with exit code 0. A lower-case
    // h, or a well-formed value that is not the owner's window, gives exit code 1 and no message
    // to the owner.
    const Case cases[] = {
        {Handle(*a_), 0, {QLatin1String(kEndFailed)}},
        {QString::number(a_->OwnerWindow, 16) + u'h', 1, {}},
        {QStringLiteral("FFFFFFF0H"), 1, {}},
    };
    QString expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.handle));
        // "update" is no mode: the job is read and nothing is done.
        EXPECT_EQ(Run(*a_, {QStringLiteral("-h:") + c.handle, QStringLiteral("-m:update"), QStringLiteral("-p:") + work}),
                  c.exitCode);
        EXPECT_EQ(Messages(*a_), c.messages);
        // Refused runs also stop and release the server once, so the expected text grows by "SR"
        // each time and is "SRSRSR" after the third.
        expected += QStringLiteral("SR");
        // The log belongs to another process and may lag behind the exit. Waiting for at least the
        // expected length lets the comparison below still catch a surplus entry.
        EXPECT_TRUE(WaitUntil([&] { return StopsAndReleases().size() >= expected.size(); }, kWaitMs));
        EXPECT_EQ(StopsAndReleases(), expected);
    }
    // A run that does no work must not announce itself to the data-share service either.
    EXPECT_FALSE(ServiceLog().contains(QStringLiteral("WM_LXDATSRV_STARTEND")));

    // Without a work folder no job is made and nothing is said.
    EXPECT_EQ(Run(*a_, {QStringLiteral("-h:") + Handle(*a_), QStringLiteral("-m:export")}), 0);
    EXPECT_TRUE(Messages(*a_).isEmpty());
}

TEST_F(IEFileProgramTest, AnExportSendsItsStepsResultAndEndStateInOrder)
{
    const QString destination = ScratchFolder() + QStringLiteral("/out/export.xpk");
    QDir().mkpath(ScratchFolder() + QStringLiteral("/out"));
    struct Case {
        int kind;
        int type;
    };
    // A kind outside 0..2 counts as 0, a merged file.
    for (const Case c : {Case{5, meftXPK2G}, Case{2, meftZIP}}) {
        SCOPED_TRACE(c.kind);
        const QString work = CheckListJob(*a_, destination);
        EXPECT_EQ(Export(*a_, work, c.kind), 0);
        // Both runs write to the same destination, so the second type check also proves that the
        // earlier file was replaced.
        int type = -1;
        EXPECT_TRUE(TLxXpkFile::GetFileType(destination, type));
        EXPECT_EQ(type, c.type);
        const QStringList messages = Messages(*a_);
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.first(), QStringLiteral("400007d0 0")); // 2000
        const QStringList tail = messages.mid(messages.size() - 3);
        // 400007d7 is 0x40000000 + 2007, the last step. The result code 2102 and the end state
        // must follow it in that order.
        EXPECT_EQ(tail, (QStringList{QStringLiteral("400007d7 0"), QStringLiteral("40000000 2102"), QLatin1String(kEndSucceeded)}));
        const qsizetype final = messages.indexOf(QStringLiteral("42000000 0"));
        const qsizetype packing = messages.indexOf(QStringLiteral("400007d6 0")); // 2006
        EXPECT_GE(final, 0);
        // indexOf gives -1 for a message that was not sent, so being greater than a valid position
        // proves both that packing was announced and that it came later.
        EXPECT_GT(packing, final);
        EXPECT_TRUE(messages.contains(QStringLiteral("400007d2 0"))); // 2002, check lists
        EXPECT_FALSE(messages.contains(QStringLiteral("41000000 0")));
    }
    const QString log = ServiceLog();
    // One start and one end for each of the two exports above.
    EXPECT_EQ(log.count(QStringLiteral("WM_LXDATSRV_STARTEND - Start")), 2);
    EXPECT_EQ(log.count(QStringLiteral("WM_LXDATSRV_STARTEND - End")), 2);
}

TEST_F(IEFileProgramTest, AnItemErrorFailsTheExportAndKeepsTheDestination)
{
    const QString destination = ScratchFolder() + QStringLiteral("/export.xpk");
    ietest::Write(destination, "the export of last week");
    Enter(*a_);
    // The comment tree still names ME-A, so the export finds an item whose data file it cannot
    // collect.
    MakeUserData(QStringLiteral("A"));
    // A comment whose memo file is gone.
    QFile::remove(KesGetIOManager()->GetMemoFolder(false, false, false, 0) + QStringLiteral("ME-A.memo"));
    TLxImportExportXML xml;
    xml.FileName = destination;
    xml.SetItemCount(ieikCHECK, 3);
    xml.SetItemCount(ieikMEMO, 1);
    const QString work = NewJob(*a_, xml);
    EXPECT_EQ(Export(*a_, work, 2), 0);
    const QStringList messages = Messages(*a_);
    const QStringList tail = messages.mid(messages.size() - 3);
    EXPECT_EQ(tail, (QStringList{QStringLiteral("400007d7 0"), QStringLiteral("40000000 2101"), QLatin1String(kEndFailed)}));
    // The packing step 2006 is never announced after an item error, which fits the old destination
    // file staying as it was.
    EXPECT_FALSE(messages.contains(QStringLiteral("400007d6 0")));
    EXPECT_EQ(ietest::Read(destination), QByteArray("the export of last week"));
}

TEST_F(IEFileProgramTest, ACancelledImportEndsWithoutAResultCode)
{
    const QString destination = ScratchFolder() + QStringLiteral("/export.xpk");
    EXPECT_EQ(Export(*a_, CheckListJob(*a_, destination), 2), 0);
    Messages(*a_);
    IEBundle* b = Bundle(MakeRoot(QStringLiteral("B")));
    MakeUserData(QStringLiteral("B"));
    const QString chklist = KesGetIOManager()->GetChecklistFileName(false, 0);
    const QByteArray before = ietest::Read(chklist);
    const QString work = NewImportJob(*b, destination);
    // The user cancels when the check lists begin.
    b->Owner.SendLine(QStringLiteral("CANCELAT 40000bbb"));
    EXPECT_EQ(Import(*b, work, false), 0);
    const QStringList messages = Messages(*b);
    ASSERT_GE(messages.size(), 2);
    EXPECT_TRUE(messages.contains(QStringLiteral("40000bbb 0")));
    EXPECT_EQ(messages.mid(messages.size() - 2), (QStringList{QStringLiteral("40000bbf 0"), QLatin1String(kEndCancelled)}));
    // Rules out both import results, 3101 and 3102: a cancelled job reports only its last step,
    // 3007, and the cancelled end state.
    for (const QString& m : messages)
        EXPECT_FALSE(m.startsWith(QLatin1String("40000000 31"))) << qPrintable(m);
    Enter(*b);
    EXPECT_EQ(ietest::Read(chklist), before);
}

} // namespace
