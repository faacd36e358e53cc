/*
 * Tests how processes take turns through marker files in one shared folder, with ".sew" marking a
 * write access and ".ser" a read access. A marker's name and text carry the process id, and its
 * file time decides the order. Some tests plant markers of a chosen age and content and then
 * question the serializer. Others drive helper processes by text commands and watch for their
 * answers. An access begins before its turn is awaited, because the marker is what gives a process
 * its place in the queue.
 */
#include "kesLxDBSerialize.h"

#include "IOManagerTest.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "kesLxFovIOManager.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "WinProcess.h"
#include "WinThreads.h"
#include "WinTime.h"

#include <QFileInfo>

#include <chrono>
#include <thread>

namespace {

class DBSerializeTest : public FolvaneIOManagerTest {
protected:
    static TLxDBSerialize* S() { return KesGetIOManager()->GetDBSerialize(); }
    static QString Folder() { return KesGetTempWorkFolder() + QStringLiteral("dbserial/"); }
    // Eight upper-case digits padded with zeros, so 0x100 becomes "00000100", the form that marker
    // names and texts share.
    static QString Hex(win::DWORD pid) { return QString::number(pid, 16).toUpper().rightJustified(8, u'0'); }

    // A marker as another process leaves it, last written AgeSeconds ago.
    static QString Plant(const QString& name, const QByteArray& content, double ageSeconds)
    {
        const QString path = Folder() + name;
        QString prepared;
        KesPrepareFilePath(path, false, 0, prepared);
        WriteFile(path, content);
        // The time is set after the writing, which would stamp the file with the present. File
        // times count in days, so 600 seconds become 600 / 86400, about 0.0069.
        EXPECT_TRUE(OstSetFileDateTime(path, 0, win::Now() - ageSeconds / 86400.0));
        return path;
    }
    static QByteArray Content(win::DWORD pid, const QString& host, std::uint64_t start)
    {
        // The id stands on the first line; the second holds the computer and the start time, split
        // by a tab: "7FFFFFF0\r\nOTHERPC\t1".
        return Hex(pid).toLatin1() + "\r\n" + host.toLatin1() + '\t' + QByteArray::number(qulonglong(start));
    }
    // Naming this computer lets the id and start time be checked against running processes.
    static QByteArray Here(win::DWORD pid, std::uint64_t start)
    {
        return Content(pid, TLxFovIOManager::GetHostName(), start);
    }
    static void Age(const QString& path, double seconds)
    {
        ASSERT_TRUE(OstSetFileDateTime(path, 0, win::Now() - seconds / 86400.0));
    }

    // A process id that no process has.
    static constexpr win::DWORD kGone = 0x7FFFFFF0;

    // A helper holding markers of its own.
    static void StartSerial(TestProcess& p, win::DWORD& pid)
    {
        // The helper reports its id after the six characters of "READY ". The id goes out by
        // reference because ASSERT macros need a function returning void.
        ASSERT_TRUE(p.Start(TestProcess::ProgramPath(QStringLiteral("kesdatahelper")), {QStringLiteral("serial")}));
        const QString ready = p.WaitForLine(QStringLiteral("READY "));
        ASSERT_FALSE(ready.isEmpty());
        pid = win::DWORD(ready.mid(6).toUInt());
    }
    // Waiting for the answer makes sure the command has taken effect before the next step.
    // Commands expected to block go through SendLine instead.
    static void Ask(TestProcess& p, const QString& command, const QString& answer = QStringLiteral("DONE"))
    {
        ASSERT_TRUE(p.SendLine(command));
        ASSERT_FALSE(p.WaitForLine(answer).isEmpty()) << qPrintable(command);
    }
};

TEST_F(DBSerializeTest, MarkerFilesAndNesting)
{
    TLxDBSerialize* s = S();
    const win::DWORD pid = win::GetCurrentProcessId();
    const QString read = Folder() + Hex(pid) + QStringLiteral(".ser");
    const QString write = Folder() + Hex(pid) + QStringLiteral(".sew");
    EXPECT_EQ(s->GetMarkerFileName(false), read);

    // An end without a beginning must leave the count at 0, not take it to -1.
    s->EndAccess(false);
    EXPECT_EQ(s->GetReadCount(), 0);

    s->BeginAccess(false);
    EXPECT_EQ(ReadFile(read), Here(pid, win::GetProcessStartTime(pid)));
    // The count goes to 2 and back to 1, so the marker stays until the second end brings it to 0.
    s->BeginAccess(false);
    s->EndAccess(false);
    EXPECT_TRUE(QFileInfo::exists(read));
    EXPECT_TRUE(s->GetReadMade());
    s->EndAccess(false);
    EXPECT_FALSE(QFileInfo::exists(read));
    EXPECT_FALSE(s->GetReadMade());

    s->BeginAccess(true);
    EXPECT_TRUE(QFileInfo::exists(write));
    win::TDateTime time = 0;
    bool isWrite = false;
    EXPECT_EQ(s->FindFirstMarker(time, isWrite), pid);
    EXPECT_TRUE(isWrite);
    EXPECT_NEAR(time, win::Now(), 5.0 / 86400);
    // The process's own marker is first but is not another's, so the wait below returns without
    // anyone else acting.
    EXPECT_FALSE(s->IsOtherAhead(true));
    s->WaitForTurn(true);

    s->Clear();
    EXPECT_FALSE(QFileInfo::exists(write));
    EXPECT_EQ(s->GetWriteCount(), 0);

    // The manager's end takes the markers with it.
    S()->BeginAccess(true);
    S()->BeginAccess(false);
    // Both accesses are still open, so only the reset can account for the files going.
    KesResetIOManager();
    EXPECT_FALSE(QFileInfo::exists(write));
    EXPECT_FALSE(QFileInfo::exists(read));
}

// A marker that a waiter is reading the moment its holder is done goes all the same: left
// behind, it would keep every other process's turn until its holder ends.
TEST_F(DBSerializeTest, TheEndRemovesAMarkerThatAWaiterIsReading)
{
    TLxDBSerialize* s = S();
    const QString marker = s->GetMarkerFileName(true);
    s->BeginAccess(true);
    ASSERT_TRUE(QFileInfo::exists(marker));
    // The file stays open for about 100 ms while EndAccess runs on this thread, so the removal
    // meets a reader. The join must come before the reader leaves scope, since the thread holds it
    // by reference.
    TOstFileStream reader(marker, ostfmRead, ostfeAnsi, QStringLiteral("\r\n"), 1, 1024);
    ASSERT_TRUE(reader.Open(0));
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reader.Close(false);
    });
    s->EndAccess(true);
    closer.join();
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(s->GetWriteCount(), 0);
}

TEST_F(DBSerializeTest, FirstMarkerByTimeWithTheWritePreference)
{
    struct Marker {
        const char* name;
        QByteArray content;
        double age;
    };
    struct Case {
        const char* what;
        std::vector<Marker> markers;
        win::DWORD pid;
        bool write;
    };
    // Among writers the older wins, 9 seconds against 5. A reader listed after a writer does not
    // displace it even at 10 seconds against 5, but an older reader listed first keeps its place.
    // An id missing from the name is taken from the text; a marker with neither is passed over,
    // however old.
    const std::vector<Case> cases = {
        {"the older of two writers", {{"00000100.sew", "", 5}, {"00000200.sew", "", 9}}, 0x200, true},
        {"an older reader listed after a writer", {{"00000050.sew", "", 5}, {"00000100.ser", "", 10}}, 0x50, true},
        {"an older reader listed first", {{"00000050.ser", "", 10}, {"00000100.sew", "", 5}}, 0x50, false},
        {"the id in the text", {{"xyz.sew", "0000ABCD", 5}}, 0xABCD, true},
        {"no id at all", {{"junk.ser", "nothing", 50}, {"00000300.ser", "", 5}}, 0x300, false},
        {"other files", {{"00000400.txt", "", 50}, {"00000500.sex", "", 50}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The search covers the whole folder, so markers of the previous case would compete with
        // this one's.
        OstDeleteFiles(Folder() + QStringLiteral("*.*"), false, 0);
        for (const Marker& m : c.markers)
            Plant(QString::fromLatin1(m.name), m.content, m.age);
        win::TDateTime time = 0;
        bool write = false;
        EXPECT_EQ(S()->FindFirstMarker(time, write), c.pid);
        EXPECT_EQ(write, c.write);
        EXPECT_EQ(time != 0, c.pid != 0);
    }
}

TEST_F(DBSerializeTest, AbandonedOnlyWhenItsProcessIsGone)
{
    TestProcess live;
    win::DWORD livePid = 0;
    StartSerial(live, livePid);
    const std::uint64_t liveStart = win::GetProcessStartTime(livePid);
    ASSERT_NE(liveStart, 0u);

    // A live process keeps its marker, however old; purging stops there.
    const QString kept = Plant(Hex(livePid) + QStringLiteral(".sew"), Here(livePid, liveStart), 600);
    // At 900 seconds against 600 the dead marker comes first, so the purge removes it before it
    // stops at the live one.
    const QString dead = Plant(Hex(kGone) + QStringLiteral(".sew"), Here(kGone, 1), 900);
    S()->PurgeStaleMarkers(1);
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(S()->IsOtherAhead(true));
    OstDeleteFile(kept, 0);

    struct Case {
        const char* what;
        QByteArray content;
        double age;
        bool abandoned;
    };
    // On this computer the process decides and age does not: a start time off by one means the id
    // now belongs to another process. For another computer only age can decide, so 30 seconds is
    // kept and 120 is not, even though the last row's id and start time match a process running
    // here.
    const std::vector<Case> cases = {
        {"a process that ended, just now", Here(kGone, 77), 0, true},
        {"a process that ended, its marker naming no computer", Hex(kGone).toLatin1(), 0, true},
        {"another process under a reused id", Here(livePid, liveStart + 1), 0, true},
        {"a live process", Here(livePid, liveStart), 0, false},
        {"another computer, young", Content(kGone, QStringLiteral("OTHERPC"), 1), 30, false},
        {"another computer, past the stale time", Content(livePid, QStringLiteral("OTHERPC"), liveStart), 120, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first eight characters of the text are the id, so name and content agree.
        const QString path = Plant(QString::fromLatin1(c.content.left(8)) + QStringLiteral(".sew"), c.content, c.age);
        S()->PurgeStaleMarkers(S()->StaleTime);
        EXPECT_EQ(QFileInfo::exists(path), !c.abandoned);
        EXPECT_EQ(S()->IsOtherAhead(false), !c.abandoned);
        OstDeleteFile(path, 0);
    }

    // A waiter clears what is abandoned in front of it and takes its turn.
    Plant(QStringLiteral("00000100.sew"), Here(kGone, 5), 1);
    Plant(QStringLiteral("00000101.sew"), Content(kGone, QStringLiteral("OTHERPC"), 5), 300);
    // Both planted markers are older than this one: the first falls because its process is gone,
    // the second because of its age.
    S()->BeginAccess(true);
    S()->WaitForTurn(true);
    win::TDateTime time = 0;
    bool write = false;
    EXPECT_EQ(S()->FindFirstMarker(time, write), win::GetCurrentProcessId());
    S()->EndAccess(true);
}

TEST_F(DBSerializeTest, TurnsAcrossProcesses)
{
    TestProcess a, b, c, d, e;
    win::DWORD pa = 0, pb = 0, pc = 0, pd = 0, pe = 0;
    StartSerial(a, pa);
    StartSerial(b, pb);
    StartSerial(c, pc);
    StartSerial(d, pd);
    StartSerial(e, pe);

    // Writers in the order of their markers; nested accesses keep the one marker.
    Ask(a, QStringLiteral("BEGIN W"));
    Ask(a, QStringLiteral("WAIT W"), QStringLiteral("TURN"));
    Ask(b, QStringLiteral("BEGIN W"));
    // Sent without waiting for an answer, since b has to stay blocked while a holds the turn.
    ASSERT_TRUE(b.SendLine(QStringLiteral("WAIT W")));
    EXPECT_TRUE(b.WaitForLine(QStringLiteral("TURN"), 1000).isEmpty());
    // The second beginning takes a's count to 2; the first end leaves 1 and b still waits, and the
    // next end lets it through.
    Ask(a, QStringLiteral("BEGIN W"));
    Ask(a, QStringLiteral("END W"));
    EXPECT_TRUE(b.WaitForLine(QStringLiteral("TURN"), 500).isEmpty());
    Ask(a, QStringLiteral("END W"));
    EXPECT_FALSE(b.WaitForLine(QStringLiteral("TURN")).isEmpty());

    // A holder killed in the middle of its work frees the turn at once, long before
    // its marker would count as stale.
    Ask(c, QStringLiteral("BEGIN R"));
    ASSERT_TRUE(c.SendLine(QStringLiteral("WAIT R")));
    EXPECT_TRUE(c.WaitForLine(QStringLiteral("TURN"), 500).isEmpty());
    // A killed process never ends its access, so its marker stays behind and c has to find out
    // that the holder is gone.
    b.Kill();
    // The wait ends long before the marker would count as stale.
    EXPECT_FALSE(c.WaitForLine(QStringLiteral("TURN"), kWaitMs).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Folder() + Hex(pb) + QStringLiteral(".sew")));

    // A holder that works for long keeps its turn: neither a waiter nor a purge takes
    // its marker away.
    const QString held = Folder() + Hex(pc) + QStringLiteral(".ser");
    Age(held, 600);
    // Older than the held marker, so it is reached first. Either d's wait or e's purge may remove
    // it; the held one must survive both.
    const QString dead = Plant(Hex(kGone) + QStringLiteral(".sew"), Here(kGone, 3), 900);
    Ask(d, QStringLiteral("BEGIN W"));
    ASSERT_TRUE(d.SendLine(QStringLiteral("WAIT W")));
    Ask(e, QStringLiteral("PURGE 1"), QStringLiteral("PURGED"));
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(d.WaitForLine(QStringLiteral("TURN"), 1500).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(held));
    Ask(c, QStringLiteral("END R"));
    EXPECT_FALSE(d.WaitForLine(QStringLiteral("TURN")).isEmpty());
    Ask(d, QStringLiteral("END W"));
}

} // namespace
