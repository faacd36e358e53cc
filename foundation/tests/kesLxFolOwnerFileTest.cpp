/*
 * Checks how owner files are read, classified, written, replaced and deleted, both through
 * TLxFolOwnerFile directly and through the IO manager. Most tests build a file as raw bytes or by
 * SaveToFile, then compare flags, fields or the exact bytes left on disk. The fixture gives the
 * manager the id PC-ME, against which the creator and guid of a file are judged. Tests that reset
 * the manager lose that id and must set or fetch one again. Concurrency and kill tests run the
 * helper program as separate processes and keep in step with it through lines of text.
 */
#include "kesLxFolOwnerFile.h"
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include "OstIOUtl.h"
#include "OstRegUtl.h"
#include "WinFiles.h"
#include "WinRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QRegularExpression>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Registry key whose "Install" value ends up in the version attribute of a written owner file.
const QString kViewerKey = QStringLiteral("Software\\HARVENKO\\Folvane Viewer");

// Fixture for owner file tests. Its paths lie below the scratch folder, and the target sits in a
// "tree" subfolder so that files left beside it can be listed on their own.
class OwnerFileTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the next line already asks for the manager. The
        // id is set in memory, so a test that calls KesResetIOManager must not count on PC-ME
        // afterwards.
        FolvaneIOManagerTest::SetUp();
        M()->GetReferFile()->SetPCId(QStringLiteral("PC-ME"));
    }

    // Asks for the manager on each call instead of keeping a pointer, so that after
    // KesResetIOManager a test gets the new one.
    static TLxFovIOManager* M() { return KesGetIOManager(); }
    QString File() const { return ScratchFolder() + QStringLiteral("/tree/folowner.xml"); }
    QString SharePath() const { return ScratchFolder() + QStringLiteral("/share"); }

    // Builds an owner file by hand with BOM and CRLF line ends. A null ver leaves the attribute
    // out altogether, which is how a file without a version is made; attributes are inserted as
    // they stand, so the caller must escape them.
    static QByteArray Owner(const char* ver, const char* attributes)
    {
        return QByteArray("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<folowner") +
               (ver ? QByteArray(" ver=\"") + ver + "\"" : QByteArray()) + ">\r\n<owner " + attributes +
               " />\r\n</folowner>\r\n";
    }

    // Files left beside a target by a write.
    static QStringList Leftovers(const QString& folder)
    {
        // Hidden is asked for as well, because a name that starts with a dot would otherwise be
        // missing from the list and the check would pass wrongly.
        return QDir(folder).entryList({QStringLiteral("*$$*")}, QDir::Files | QDir::Hidden);
    }
};

} // namespace

TEST_F(OwnerFileTest, FlagsOfOwnerFiles)
{
    // The first two rows lack a creator or a guid and stop at 0x003: named and existing, not
    // loaded. Creator "pc-me" still matches PC-ME, so case does not count. 0x08 appears just where
    // guid is the bare PC id, not a path ending in it. Own newmaking with a path gives 0x1E7,
    // which has 0x40 without any canshared attribute; the same from PC-OTHER gives 0x187, without
    // 0x40 and 0x20. Version 2 loses 0x100, whereas a file with no version keeps it.
    struct {
        const char* ver;
        const char* attributes;
        TLxFolOwnerFlags flags;
    } cases[] = {
        {"1", "guid=\"PC-ME\" creator=\"\"", 0x003},
        {"1", "guid=\"\" creator=\"PC-ME\"", 0x003},
        {"1", "guid=\"PC-ME\" canshared=\"true\" creator=\"pc-me\"", 0x16F},
        {"1", "guid=\"/srv/s/PC-ME\" newmaking=\"TRUE\" creator=\"PC-ME\"", 0x1E7},
        {"1", "guid=\"/srv/s/PC-OTHER\" newmaking=\"true\" creator=\"PC-OTHER\"", 0x187},
        {"1", "guid=\"PC-OTHER\" canshared=\"yes\" creator=\"PC-OTHER\"", 0x107},
        {"2", "guid=\"PC-ME\" canshared=\"true\" creator=\"PC-ME\"", 0x06F},
        {nullptr, "guid=\"PC-ME\" creator=\"PC-ME\"", 0x12F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        WriteFile(File(), Owner(c.ver, c.attributes));
        TLxFolOwnerFile owner(M());
        // A leftover value from before the load, to show that a failed load clears the fields and
        // does not merely leave them alone.
        owner.Host = QStringLiteral("stale");
        EXPECT_EQ(owner.LoadFromFile(File(), 0), c.flags);
        EXPECT_EQ(owner.GetLoaded(), (c.flags & lofsLOADED) != 0);
        if (!owner.GetLoaded()) {
            EXPECT_TRUE(owner.Host.isEmpty()); // an invalid file leaves the object cleared
            // A file that exists but is plainly invalid does not block the folder, unlike one that
            // belongs to another PC or cannot be read.
            EXPECT_TRUE(owner.CanUseFolder(File()));
        }
    }
    TLxFolOwnerFile owner(M());
    // An empty name yields no flag at all, while a name whose file is missing still yields
    // lofsNAMEGIVEN. Callers can thus tell "nothing chosen" from "nothing there".
    EXPECT_EQ(owner.LoadFromFile(QString(), 0), 0);
    EXPECT_EQ(owner.LoadFromFile(File() + QStringLiteral(".none"), 3), lofsNAMEGIVEN);
    EXPECT_FALSE(owner.Load(File() + QStringLiteral(".none"), 0));
    // The private copy made for reading is gone again.
    EXPECT_EQ(QDir(KesGetTempWorkFolder()).entryList(QDir::Files), QStringList());
    // With false, the database folder is put between the share and the file name. In the call with
    // true the path already ends in that folder, and it is not added a second time. A blank folder
    // gives an empty name instead of a path at the root.
    EXPECT_EQ(KesMakeOwnerFileName(QStringLiteral("/srv/s"), false), QStringLiteral("/srv/s/Folvane Database/folowner.xml"));
    EXPECT_EQ(KesMakeOwnerFileName(QStringLiteral("/t/Folvane Database"), true),
              QStringLiteral("/t/Folvane Database/folowner.xml"));
    EXPECT_EQ(KesMakeOwnerFileName(QStringLiteral(" "), true), QString());
}

TEST_F(OwnerFileTest, WrittenFormat)
{
    // The host name is set before the reset so that the manager made afterwards works under HOSTA.
    // That manager does not know PC-ME, so the id is set again; the creator attribute expected
    // below depends on it.
    ScopedEnv host("FOLVANE_COMPUTERNAME", "HOSTA");
    KesResetIOManager();
    M()->GetReferFile()->SetPCId(QStringLiteral("PC-ME"));
    ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, kViewerKey, QStringLiteral("Install"), QStringLiteral("3.1.0")));

    TLxFolOwnerFile owner(M());
    // The ampersand checks escaping: it must appear as &amp; in the bytes. The guid has the form
    // used for shares, a path followed by the PC id.
    owner.Guid = QStringLiteral("/srv/a&b/PC-ME");
    owner.CanShared = true;
    ASSERT_TRUE(owner.SaveToFile(File(), false, 0));
    const QByteArray bytes = ReadFile(File());
    ASSERT_TRUE(bytes.startsWith("\xef\xbb\xbf"));
    // The three BOM bytes are skipped so that the pattern can be anchored at the XML declaration.
    const QString text = QString::fromUtf8(bytes.mid(3));
    // The pattern is anchored at both ends, so an extra, missing or reordered attribute fails.
    // Just the user, the stamp and the time are left open, as they differ between machines and
    // runs. The stamp is captured to be compared with that of the next write.
    const QRegularExpression form(QStringLiteral(
        "^<\\?xml version=\"1.0\" encoding=\"UTF-8\"\\?>\r\n<folowner ver=\"1\">\r\n"
        "<owner guid=\"/srv/a&amp;b/PC-ME\" canshared=\"true\" newmaking=\"false\" creator=\"PC-ME\" version=\"3.1.0\" "
        "host=\"HOSTA\" user=\"[^\"]+\" time=\"(ONR-[0-9a-f-]{36})\" "
        "update=\"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\" />\r\n</folowner>\r\n$"));
    const QRegularExpressionMatch first = form.match(text);
    ASSERT_TRUE(first.hasMatch()) << text.toStdString();
    // Saving also updates the object: it counts as loaded, and version, creator and size describe
    // the file just written. The size includes the BOM.
    EXPECT_TRUE(owner.GetLoaded());
    EXPECT_EQ(owner.Ver, 1);
    EXPECT_EQ(owner.Creator, QStringLiteral("PC-ME"));
    EXPECT_EQ(owner.GetSize(), ReadFile(File()).size());

    // Every write carries a new stamp; without "Install" there is no version.
    ASSERT_TRUE(OstRegDeleteValue(win::HKEY_LOCAL_MACHINE, kViewerKey, QStringLiteral("Install")));
    ASSERT_TRUE(owner.SaveToFile(File(), false, 0));
    const QString second = QString::fromUtf8(ReadFile(File()));
    // Creator directly followed by host proves that the version attribute is left out, not written
    // empty.
    EXPECT_TRUE(second.contains(QStringLiteral("creator=\"PC-ME\" host=\"HOSTA\"")));
    const QRegularExpressionMatch stamp = QRegularExpression(QStringLiteral("time=\"(ONR-[^\"]+)\"")).match(second);
    ASSERT_TRUE(stamp.hasMatch());
    EXPECT_NE(stamp.captured(1), first.captured(1));
    EXPECT_EQ(Leftovers(ScratchFolder() + QStringLiteral("/tree")), QStringList());

    TLxFolOwnerFile back(M());
    // lofsOWNEDBYTHISPC is not in this sum although lofsCREATEDBYTHISPC is: the guid is a path
    // ending in the PC id, not the bare id. Comparing the whole value makes a surplus flag fail
    // too.
    EXPECT_EQ(back.LoadFromFile(File(), 0), lofsNAMEGIVEN | lofsEXISTS | lofsLOADED | lofsCREATEDBYTHISPC | lofsCANSHARE
                                                 | lofsSUPPORTED);
    EXPECT_EQ(back.Host, QStringLiteral("HOSTA"));
    // The stamp read back is the one of the second write, so the object holds what is on disk now
    // and not the first save's value.
    EXPECT_EQ(back.WriteStamp, stamp.captured(1));
    EXPECT_TRUE(back.Version.isEmpty());
}

TEST_F(OwnerFileTest, FilesThatAreNotReplaced)
{
    TLxFolOwnerFile owner(M());
    EXPECT_FALSE(owner.SaveToFile(File(), false, 0)); // no guid
    owner.Guid = QStringLiteral("PC-ME");
    // The three contents differ in one respect each from what this PC may replace: another
    // creator, a newer version, and a file of its own that fails just the create-only rule.
    const QByteArray other = Owner("1", "guid=\"PC-OTHER\" creator=\"PC-OTHER\"");
    const QByteArray newer = Owner("2", "guid=\"PC-ME\" creator=\"PC-ME\"");
    const QByteArray mine = Owner("1", "guid=\"PC-ME\" creator=\"PC-ME\"");
    for (const QByteArray& bytes : {other, newer, mine}) {
        WriteFile(File(), bytes);
        EXPECT_FALSE(owner.SaveToFile(File(), true, 0)); // create only: it exists
        EXPECT_EQ(ReadFile(File()), bytes);
    }
    // The PC's own file is left out here, because an ordinary save may replace it. CanUseFolder
    // and SaveToFile have to agree, and the bytes must stay as they were.
    for (const QByteArray& bytes : {other, newer}) {
        WriteFile(File(), bytes);
        EXPECT_FALSE(owner.CanUseFolder(File()));
        EXPECT_FALSE(owner.SaveToFile(File(), false, 0));
        EXPECT_EQ(ReadFile(File()), bytes);
    }
    // A file that exists but cannot be read now is not taken over either.
    WriteFile(File(), other);
    // A share mode of 0 refuses other opens until the handle is closed, which stands for a file
    // that is there but out of reach for the moment.
    const win::HFILE held = win::CreateFile(File(), win::GENERIC_READ, 0, win::OPEN_EXISTING);
    ASSERT_NE(held, win::INVALID_HFILE);
    EXPECT_FALSE(owner.CanUseFolder(File()));
    win::CloseHandle(held);
    EXPECT_EQ(ReadFile(File()), other);
    EXPECT_EQ(Leftovers(ScratchFolder() + QStringLiteral("/tree")), QStringList());

    // Without an id of this PC there is no creator to write: a file readers would refuse.
    ASSERT_TRUE(QFile::remove(File()));
    M()->GetReferFile()->SetPCId(QString());
    // Both modes are tried, since a missing file removes the two other reasons to refuse: it
    // neither exists already nor belongs to someone else. The empty PC id alone must stop the
    // write, before any file appears.
    for (bool createOnly : {true, false})
        EXPECT_FALSE(owner.SaveToFile(File(), createOnly, 0));
    EXPECT_FALSE(QFile::exists(File()));
    EXPECT_EQ(Leftovers(ScratchFolder() + QStringLiteral("/tree")), QStringList());
}

TEST_F(OwnerFileTest, FailedReplaceKeepsThePreviousFile)
{
    TLxFolOwnerFile owner(M());
    owner.Guid = QStringLiteral("PC-ME");
    ASSERT_TRUE(owner.SaveToFile(File(), false, 0));
    const QByteArray before = ReadFile(File());
    // A read-only file refuses to be replaced, even for the superuser.
    ASSERT_TRUE(QFile::setPermissions(File(), QFile::ReadOwner | QFile::ReadGroup));
    // With no time allowed for the replace, the test does not wait out the default. The changed
    // flag makes sure that a replace which did happen would show in the bytes.
    owner.ReplaceTimeoutMs = 0;
    owner.CanShared = true;
    EXPECT_FALSE(owner.SaveToFile(File(), false, 0));
    EXPECT_EQ(ReadFile(File()), before);
    EXPECT_EQ(Leftovers(ScratchFolder() + QStringLiteral("/tree")), QStringList());
}

TEST_F(OwnerFileTest, ReadersNeverSeeAHalfWrittenFile)
{
    TLxFolOwnerFile owner(M());
    owner.Guid = QStringLiteral("PC-ME");
    owner.CanShared = true;
    ASSERT_TRUE(owner.SaveToFile(File(), false, 0));
    TestProcess reader;
    ASSERT_TRUE(reader.Start(TestProcess::ProgramPath(QStringLiteral("kesiomhelper")),
                             {QStringLiteral("reader"), File(), QStringLiteral("owner")}));
    // Waits until the reader process reports that it is running, so that the saves below really
    // compete with reads.
    ASSERT_FALSE(reader.WaitForLine(QStringLiteral("READING")).isEmpty());
    // At least 200 rewrites, and for long enough that the reader gets its turns even on
    // a busy machine.
    int saved = 0;
    int rounds = 0;
    QElapsedTimer clock;
    clock.start();
    for (; rounds < 200 || clock.elapsed() < 1500; ++rounds) {
        // Switches between "false" and "true", so neighbouring versions differ in length by one
        // byte and a mixture of two writes could not pass for either.
        owner.NewMaking = rounds % 2;
        if (owner.SaveToFile(File(), false, 0))
            ++saved;
    }
    // A reader holding the file open may delay a save but must not make it fail, so the two counts
    // have to be equal.
    EXPECT_EQ(saved, rounds);
    ASSERT_TRUE(reader.SendLine(QStringLiteral("STOP")));
    // The answer is "READ" and four numbers, five parts in all: reads made, times missing,
    // half-written reads, and failures of the system's own reader. The size is checked first
    // because the lines below index up to 4.
    const QStringList parts = reader.WaitForLine(QStringLiteral("READ ")).split(u' ');
    ASSERT_EQ(parts.size(), 5);
    EXPECT_GT(parts[1].toLong(), 3) << "the reader hardly ran";
    EXPECT_EQ(parts[2], QStringLiteral("0")) << "times the file was missing";
    EXPECT_EQ(parts[3], QStringLiteral("0")) << "reads that found a half-written file";
    // The system's reader may be turned away at times while the file is being replaced. Being
    // below the number of reads means that it got through at least once.
    EXPECT_LT(parts[4].toLong(), parts[1].toLong()) << "the system's reader never got through";
    EXPECT_TRUE(reader.WaitForExit());
    EXPECT_EQ(Leftovers(ScratchFolder() + QStringLiteral("/tree")), QStringList());
}

TEST_F(OwnerFileTest, OnlyOneOfTwoPCsClaimsANewShare)
{
    TestProcess pcs[2];
    QString ids[2];
    for (int i = 0; i < 2; ++i) {
        // Each helper gets its own root and host name, so that the two processes on one machine
        // behave as two PCs with ids of their own.
        ASSERT_TRUE(pcs[i].Start(TestProcess::ProgramPath(QStringLiteral("kesiomhelper")), {QStringLiteral("pc")},
                                 {QStringLiteral("FOLVANE_ROOT=") + MakeRoot(QStringLiteral("pc%1").arg(i)),
                                  QStringLiteral("FOLVANE_COMPUTERNAME=HOST%1").arg(i)}));
        const QString ready = pcs[i].WaitForLine(QStringLiteral("READY "));
        ASSERT_FALSE(ready.isEmpty());
        // "READY " is six characters long; what follows is the id of that PC.
        ids[i] = ready.mid(6);
        ASSERT_TRUE(ids[i].startsWith(QStringLiteral("PC")));
    }
    ASSERT_NE(ids[0], ids[1]);

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const QString share = ScratchFolder() + QStringLiteral("/share%1").arg(round);
        const QString start = ScratchFolder() + QStringLiteral("/go%1").arg(round);
        // Both processes are told the share and the name of a start file before that file exists.
        // Writing it afterwards releases them together, which makes the race much tighter than two
        // commands sent one after the other.
        for (TestProcess& pc : pcs)
            ASSERT_TRUE(pc.SendLine(QStringLiteral("CLAIM %1 %2").arg(share, start)));
        WriteFile(start, "go");
        int winner = -1;
        int wins = 0;
        for (int i = 0; i < 2; ++i) {
            // The expected line contains the share of this round, so an answer from another round
            // cannot be taken for it.
            const QString result = pcs[i].WaitForLine(QStringLiteral("RESULT ") + share + u' ');
            ASSERT_FALSE(result.isEmpty());
            if (result.endsWith(QStringLiteral(" 1"))) {
                ++wins;
                winner = i;
            }
        }
        // Must stop the test on failure: with no win, winner is still -1 and would index outside
        // ids below.
        ASSERT_EQ(wins, 1);
        // The file is the winner's: creator and owner id, a share being made.
        TLxFolOwnerFile file(M());
        file.LoadFromFile(KesMakeOwnerFileName(share, false), 0);
        ASSERT_TRUE(file.GetLoaded());
        EXPECT_EQ(file.Creator, ids[winner]);
        // The owner id of a share is its path, a slash and the PC id, which ties the file to this
        // place as well as to the PC.
        EXPECT_EQ(file.Guid, share + u'/' + ids[winner]);
        EXPECT_TRUE(file.NewMaking);
        EXPECT_FALSE(file.CanShared);
        EXPECT_EQ(file.Host, QStringLiteral("HOST%1").arg(winner));
        EXPECT_EQ(Leftovers(share + QStringLiteral("/Folvane Database")), QStringList());
    }
    for (TestProcess& pc : pcs) {
        pc.SendLine(QStringLiteral("QUIT"));
        EXPECT_TRUE(pc.WaitForExit());
    }
}

TEST_F(OwnerFileTest, ShareOwnerFilesThroughTheManager)
{
    KesResetIOManager();
    TLxFovIOManager* m = M();
    ASSERT_TRUE(m->CreateLocalFolders(true, 0));
    // The reset dropped PC-ME, so the expected guid further down is built from the id that the
    // manager has now.
    const QString pc = m->GetPCId();
    const QString file = KesMakeOwnerFileName(SharePath(), false);
    // Takes away the pause that the manager would otherwise make to confirm a write, as no other
    // PC competes here.
    m->ConfirmDelayMs = 0;

    // The settings dialog's check of a chosen share.
    EXPECT_EQ(m->QueryShareOwnerState(file), lofsNAMEGIVEN);

    // Making a share, then finishing it.
    ASSERT_TRUE(m->QueryWriteOtherNetworkOwnerFile(file, SharePath(), false, true, true));
    QString host;
    QString user;
    TLxFolOwnerFlags flags = m->QueryShareOwnerStateEx(file, host, user);
    // lofsCANSHARE is set even though the file was written with can-share false: a share that this
    // PC is still making counts as its own to use, as in the 0x1E7 row of the flag table.
    EXPECT_EQ(flags, lofsNAMEGIVEN | lofsEXISTS | lofsLOADED | lofsCREATEDBYTHISPC | lofsCANSHARE | lofsNEWMAKING
                         | lofsSUPPORTED);
    EXPECT_EQ(host, TLxFovIOManager::GetHostName());
    EXPECT_FALSE(m->QueryWriteOtherNetworkOwnerFile(file, SharePath(), false, true, true)); // exists now
    // Finishing is a replace, so create-only is off; it turns can-share on and new-making off in
    // the same write, and no reader sees a state between the two.
    ASSERT_TRUE(m->QueryWriteOtherNetworkOwnerFile(file, SharePath(), true, false, false));
    TLxFolOwnerFile done(m);
    done.LoadFromFile(file, 0);
    EXPECT_TRUE(done.CanShared);
    EXPECT_FALSE(done.NewMaking);
    EXPECT_EQ(done.Guid, SharePath() + u'/' + pc);
    // Asking for what is there already writes nothing.
    ASSERT_TRUE(m->QueryWriteOtherNetworkOwnerFile(file, SharePath(), true, false, false));
    TLxFolOwnerFile again(m);
    again.LoadFromFile(file, 0);
    // Since each write brings a new stamp, an equal stamp proves that the file was not rewritten,
    // even with identical contents.
    EXPECT_EQ(again.WriteStamp, done.WriteStamp);

    // Another PC's share is never taken over or deleted.
    const QString foreign = KesMakeOwnerFileName(ScratchFolder() + QStringLiteral("/foreign"), false);
    const QByteArray theirs = Owner("1", "guid=\"/x/PC-OTHER\" canshared=\"true\" creator=\"PC-OTHER\"");
    WriteFile(foreign, theirs);
    EXPECT_FALSE(m->QueryWriteOtherNetworkOwnerFile(foreign, ScratchFolder() + QStringLiteral("/foreign"), true,
                                                    false, false));
    // The deletion is refused even with the second argument true; further down this PC's own file
    // goes with it false.
    EXPECT_FALSE(m->DeleteShareOwnerFile(foreign, true));
    EXPECT_EQ(ReadFile(foreign), theirs);

    // A share whose owner file is this PC's local one is the same owner: the local
    // file then records that it may share.
    TLxFolReferParam* env = m->GetParam(0);
    env->Share = true;
    env->SetPath(SharePath());
    env->Database = 1;
    // The share's file was created by this PC but carries a path as guid, so it does not count as
    // the local owner. UpdateOwnerFiles therefore succeeds without marking the local file as
    // sharing.
    EXPECT_FALSE(m->QueryShareOwnerState(file) & lofsOWNEDBYTHISPC);
    ASSERT_TRUE(m->UpdateOwnerFiles(0));
    EXPECT_FALSE(m->GetLocalOwnerFile()->CanShared);
    // QFile::copy does not overwrite an existing file, so the old one has to go first. The copy
    // then carries the same guid and stamp as the local file, which is what makes it count as the
    // same owner.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::copy(m->GetLocalOwnerFileName(0), file));
    EXPECT_TRUE(m->QueryShareOwnerState(file) & lofsOWNEDBYTHISPC);
    ASSERT_TRUE(m->UpdateOwnerFiles(0));
    EXPECT_TRUE(m->GetLocalOwnerFile()->CanShared);
    EXPECT_TRUE(m->GetSharedOwnerFile()->GetLoaded());
    // Read from disk by a second object, because the check above could pass on a flag changed in
    // memory alone.
    TLxFolOwnerFile local(m);
    local.LoadFromFile(m->GetLocalOwnerFileName(0), 0);
    EXPECT_TRUE(local.CanShared);
    // After the local file was rewritten the share's copy is an older write.
    EXPECT_FALSE(m->QueryShareOwnerState(file) & lofsOWNEDBYTHISPC);

    // This PC's file goes.
    EXPECT_TRUE(m->DeleteShareOwnerFile(file, false));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(OwnerFileTest, NewerLocalOwnerFileStopsTheData)
{
    KesResetIOManager();
    ASSERT_TRUE(M()->CreateLocalFolders(true, 0));
    const QString local = M()->GetLocalOwnerFileName(0);
    QByteArray bytes = ReadFile(local);
    // Only the version changes; the creator and guid still belong to this PC, so the refusals
    // below can come from nothing else. The replacement does nothing if the text is not found, so
    // it relies on the exact form in which the element is written.
    bytes.replace("<folowner ver=\"1\">", "<folowner ver=\"2\">");
    WriteFile(local, bytes);
    // There was no reset since the file was changed, so the check has to look at the file as it is
    // now and not at what was loaded earlier.
    EXPECT_FALSE(M()->IsDataVersionSupported(0));
    EXPECT_FALSE(M()->UpdateOwnerFiles(0));
    EXPECT_FALSE(M()->SaveLocalOwnerFile(0));
    EXPECT_EQ(ReadFile(local), bytes);
}

TEST_F(OwnerFileTest, WriterKilledAtAnyMomentLeavesTheOldOrTheNewWholeFile)
{
    // A fixed seed gives the same series of delays on each run, though where a kill lands still
    // depends on the machine.
    QRandomGenerator random(1215);
    for (const bool owner : {true, false}) {
        SCOPED_TRACE(owner ? "owner file" : "data-location file");
        const QString file = owner ? File() : ScratchFolder() + QStringLiteral("/tree/folrefer.xml");
        const QByteArray end = owner ? QByteArrayLiteral("</folowner>\r\n") : QByteArrayLiteral("</folrefer>\r\n");
        // Lengths seen after the kills. The writer alternates between two contents of different
        // length, so the set tells them apart without parsing.
        QSet<qint64> sizes;
        int unpublished = 0;
        // Twenty kills at least; on a busy machine more, until one has fallen between a
        // private file and its rename and both contents were seen.
        QElapsedTimer spent;
        spent.start();
        // After 20 rounds the loop goes on while one of the two goals is unmet, but stops at 400
        // rounds or 60 seconds. The checks after the loop then report what was not reached instead
        // of the test hanging.
        for (int round = 0; round < 20 || ((sizes.size() < 2 || unpublished == 0) && round < 400 && spent.elapsed() < 60000);
             ++round) {
            SCOPED_TRACE(round);
            {
                TestProcess writer;
                ASSERT_TRUE(writer.Start(TestProcess::ProgramPath(QStringLiteral("kesiomhelper")),
                                         {QStringLiteral("writer"), file, owner ? QStringLiteral("owner") : QStringLiteral("refer")}));
                // Waiting for a first complete save guarantees that a whole file exists before the
                // kill, so a missing one afterwards would be a real failure.
                ASSERT_FALSE(writer.WaitForLine(QStringLiteral("SAVED")).isEmpty());
                // Anywhere in a later save: writing the private file, renaming it, or between.
                std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(20000)));
                writer.Kill();
                // The process must be gone before the folder is examined, or it could still rename
                // or write during the checks.
                ASSERT_TRUE(writer.WaitForExit());
            }
            // A private file left behind shows a kill before its rename.
            const QString folder = ScratchFolder() + QStringLiteral("/tree/");
            for (const QString& left : Leftovers(folder)) {
                ++unpublished;
                // Removed so that the next round counts just its own leftovers. The loop runs over
                // a list made beforehand, so deleting files does not disturb it.
                QFile::remove(folder + left);
            }
            const QByteArray bytes = ReadFile(file);
            EXPECT_TRUE(bytes.startsWith("\xef\xbb\xbf<?xml") && bytes.endsWith(end)) << bytes.constData();
            sizes.insert(bytes.size());
            if (owner) {
                TLxFolOwnerFile read(M());
                EXPECT_TRUE(read.LoadFromFile(file, 0) & lofsLOADED);
                EXPECT_EQ(read.Creator, QStringLiteral("PC-WRITER"));
            } else {
                TLxFolReferFile read(M());
                EXPECT_TRUE(read.LoadFromFile(file));
                EXPECT_EQ(read.GetPCId(), QStringLiteral("PC-WRITER"));
            }
        }
        // Both contents were seen, and some kills fell between a private file and its rename.
        EXPECT_EQ(sizes.size(), 2);
        EXPECT_GT(unpublished, 0);
    }
}
