/*
 * Checks the data-location file: its exact bytes, the rules for reading it, when it may be
 * overwritten, and how its three environments (0 current, 1 new, 2 old) are compared. Most tests
 * set up TLxFolReferParam values, save them through TLxFolReferFile and read them back with a
 * second object, or write XML by hand and look at what is loaded. Later tests go through the IO
 * manager, where the version of the file decides whether the data can be used at all. A manager
 * reads the file afresh after KesResetIOManager, so tests reset it after changing the file on
 * disk.
 */
#include "kesLxFolReferFile.h"
#include "kesLxFovIOManager.h"

#include "IOManagerTest.h"
#include "TestProcess.h"

#include "OstIOUtl.h"
#include "WinFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <chrono>

namespace {

// Fixture for data-location file tests. File() lies in the scratch folder, apart from the
// manager's own file, so tests that use it do not alter what the manager has loaded.
class ReferFileTest : public FolvaneIOManagerTest {
protected:

    static TLxFovIOManager* M() { return KesGetIOManager(); }
    QString File() const { return ScratchFolder() + QStringLiteral("/folrefer.xml"); }

    // A file whose "current" element carries these attributes.
    void WriteCurrent(const QString& attributes, const QString& more = QString())
    {
        // U+FEFF becomes the three BOM bytes through toUtf8. The selfpc element has to be there
        // with a guid, as the file would otherwise be invalid whatever the attributes under test
        // are.
        WriteFile(File(), (QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<folrefer ver=\"1\">\r\n"
                                          "<selfpc guid=\"PC-1\" />\r\n<current ")
                           + attributes + QStringLiteral(" />\r\n") + more + QStringLiteral("</folrefer>\r\n"))
                              .toUtf8());
    }
};

// Returns the first update time in the file, or an empty string if there is none in the exact form
// with milliseconds. The tests need it because this value is the one part of the bytes that they
// cannot know beforehand.
QString Stamp(const QByteArray& bytes)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(" update=\"(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})\""))
            .match(QString::fromUtf8(bytes));
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

TEST_F(ReferFileTest, ThreeEnvironmentsWrittenByteExactAndReadBack)
{
    TLxFolReferFile refer(M());
    refer.SetPCId(QStringLiteral("PC2021-abc"));
    TLxFolReferParam* current = refer.GetParam(0);
    current->Share = true;
    // The spaces are trimmed and a slash is added on setting, so the file holds "/srv/a&amp;b/"
    // and reading gives "/srv/a&b/".
    current->SetPath(QStringLiteral(" /srv/a&b "));
    // Kinds are bits: document is 1 and bookmark is 8, so this is 9 and is written as
    // "document,bookmark".
    current->Database = (1u << frdkDOCUMENT) | (1u << frdkBOOKMARK);
    // Sync is an index and not a number of minutes: 2 is written as "180", 1 as "60", and 4 as
    // "0".
    current->Sync = 2;
    current->Append = true;
    current->Delete = true;
    current->CopyData = 1u << frdkFUZZY;
    TLxFolReferParam* next = refer.GetParam(1);
    // Starts from a copy and then changes path, kinds and interval. An environment equal to the
    // current one would be left out of the file, and there would be no newenv element to compare.
    next->Assign(current);
    next->SetPath(QStringLiteral("/srv/other/"));
    next->Database = 1u << frdkDOCUMENT;
    next->Sync = 1;
    next->Append = false;
    next->Delete = true; // written "false": delete counts only with append
    next->Overwrite = true;
    // With no kinds to copy, the copydata attribute is left out of newenv and not written empty.
    next->CopyData = 0;
    TLxFolReferParam* old = refer.GetParam(2);
    // Another drive than the data drive, so that oldenv differs from current in its local part as
    // well. It has no path and no kinds, and both attributes are missing from the expected line.
    old->SetLocal(QStringLiteral("/proc"));
    old->Sync = 4;
    ASSERT_TRUE(refer.SaveToFile(File()));

    const QByteArray bytes = ReadFile(File());
    // The time is taken from the written file and put into the expected text, so the rest can be
    // compared byte for byte. The assertion stops the test if the form of the time is wrong.
    const QString update = Stamp(bytes);
    ASSERT_FALSE(update.isEmpty()) << bytes.constData();
    const QByteArray drive = M()->GetDataDrive().toUtf8();
    const QByteArray expected = "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                "<folrefer ver=\"1\">\r\n"
                                "<selfpc guid=\"PC2021-abc\" update=\"" + update.toUtf8() + "\" />\r\n"
                                "<current local=\"" + drive + "\" share=\"true\" path=\"/srv/a&amp;b/\" sync=\"180\" "
                                "database=\"document,bookmark\" append=\"true\" delete=\"true\" overwrite=\"false\" "
                                "copydata=\"fuzzy\" />\r\n"
                                "<newenv local=\"" + drive + "\" share=\"true\" path=\"/srv/other/\" sync=\"60\" "
                                "database=\"document\" append=\"false\" delete=\"false\" overwrite=\"true\" />\r\n"
                                "<oldenv local=\"/proc/\" share=\"false\" sync=\"0\" append=\"false\" delete=\"false\" "
                                "overwrite=\"false\" />\r\n"
                                "</folrefer>\r\n";
    EXPECT_EQ(bytes, expected);
    // The time of writing is UTC.
    const QDateTime written = QDateTime::fromString(update, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // The parsed date and time are rebuilt as UTC, because fromString gives local time and the
    // difference would be off by the time zone. Five seconds allow for a slow machine.
    EXPECT_LE(std::abs(QDateTime(written.date(), written.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_TRUE(refer.GetLoaded());
    EXPECT_EQ(refer.GetVer(), 1);
    EXPECT_EQ(refer.GetSize(), bytes.size());

    TLxFolReferFile back(M());
    ASSERT_TRUE(back.LoadFromFile(File()));
    EXPECT_EQ(back.GetPCId(), QStringLiteral("PC2021-abc"));
    for (int env = 0; env < 3; ++env) {
        SCOPED_TRACE(env);
        const TLxFolReferParam* a = refer.GetParam(env);
        const TLxFolReferParam* b = back.GetParam(env);
        // IsSame does not look at the options, so append, delete, overwrite and copydata are
        // compared one by one below.
        EXPECT_TRUE(a->IsSame(b, false));
        EXPECT_EQ(a->Append, b->Append);
        // Delete comes back as the combination of both flags. The new environment has delete set
        // without append, so it is expected to read back as false.
        EXPECT_EQ(a->Append && a->Delete, b->Delete);
        EXPECT_EQ(a->Overwrite, b->Overwrite);
        EXPECT_EQ(a->CopyData, b->CopyData);
    }
    EXPECT_EQ(back.GetParam(0)->GetPath(), QStringLiteral("/srv/a&b/"));
    // Written again, the same bytes but for the time.
    ASSERT_TRUE(back.SaveToFile(File()));
    QByteArray again = ReadFile(File());
    // Both times have the same fixed form, so putting the first one into the second file leaves
    // just real differences to be found.
    again.replace(Stamp(again).toUtf8(), update.toUtf8());
    EXPECT_EQ(again, expected);
    // These two names beside the target are work files of a save; neither may remain once it has
    // succeeded.
    EXPECT_FALSE(QFile::exists(File() + QStringLiteral(".W$$")));
    EXPECT_FALSE(QFile::exists(File() + QStringLiteral(".R$$")));
}

TEST_F(ReferFileTest, EnvironmentsEqualToCurrentAreLeftOutAndReadAsCopies)
{
    TLxFolReferFile refer(M());
    refer.GetParam(0)->Share = true;
    refer.GetParam(0)->SetPath(QStringLiteral("/srv/s"));
    refer.GetParam(0)->Database = 1;
    refer.GetParam(0)->Overwrite = true;
    refer.GetParam(1)->Assign(refer.GetParam(0));
    // The new environment now differs from current in an option alone, so it is still left out on
    // saving. The difference is lost, and reading it back yields true, the value of current.
    refer.GetParam(1)->Overwrite = false; // options do not count
    refer.GetParam(2)->Assign(refer.GetParam(0));
    ASSERT_TRUE(refer.SaveToFile(File()));
    // A PC id is made on the first write: "PC", the host name as digits, a UUID.
    EXPECT_TRUE(refer.GetPCId().startsWith(QStringLiteral("PC") + KesTextToHexDigits(TLxFovIOManager::GetHostName(), 64) + u'-'));
    const QByteArray bytes = ReadFile(File());
    EXPECT_FALSE(bytes.contains("<newenv"));
    EXPECT_FALSE(bytes.contains("<oldenv"));
    EXPECT_FALSE(bytes.contains("database=\"\""));

    TLxFolReferFile back(M());
    ASSERT_TRUE(back.LoadFromFile(File()));
    EXPECT_TRUE(back.GetParam(1)->IsSame(back.GetParam(0), false));
    EXPECT_TRUE(back.GetParam(1)->Overwrite); // a copy of current, options included
    // Valid indexes are 0 to 2, and anything beyond gives null, which callers have to expect. The
    // high bit is dropped first: 0x82 without 0x80 is 2, the old environment.
    EXPECT_EQ(back.GetParam(3), nullptr);
    EXPECT_EQ(back.GetParam(0x82), back.GetParam(2));
}

TEST_F(ReferFileTest, ReadingRules)
{
    // The sync column holds the index: a missing or unknown interval such as "45" gives 1, "30"
    // gives 0, "360" gives 3 and " 0 " gives 4. Kinds add up as bits, so " MEMO,fuzzy,chklist " is
    // 16 + 2 + 4 = 22. Blanks around the whole list are trimmed but not those after a comma, so
    // "document, bookmark" yields just 1. "TRUE" counts as true, "yes" does not. Being shared
    // takes the flag, a path and at least one kind together.
    struct {
        const char* attributes;
        bool shared;
        int sync;
        TLxFolReferKinds kinds;
        bool del;
        const char* path;
    } cases[] = {
        {"share=\"true\" database=\"document\"", false, 1, 1, false, ""},            // no path
        {"share=\"TRUE\" path=\" /s \" database=\"document\"", true, 1, 1, false, "/s/"},
        {"share=\"true\" path=\"/s\" sync=\"45\"", false, 1, 0, false, "/s/"},      // no kinds
        {"share=\"yes\" path=\"/s\" database=\"memo\" sync=\" 0 \"", false, 4, 16, false, "/s/"},
        {"share=\"true\" path=\"/s/\" database=\"document,bookmark\" sync=\"360\"", true, 3, 9, false, "/s/"},
        {"share=\"true\" path=\"/s\" database=\"document, bookmark\"", true, 1, 1, false, "/s/"},
        {"share=\"true\" path=\"/s\" database=\" MEMO,fuzzy,chklist \" sync=\"30\"", true, 0, 22, false, "/s/"},
        {"delete=\"true\"", false, 1, 0, false, ""},
        {"append=\"true\" delete=\"True\"", false, 1, 0, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Writes a fresh file for each row, so no attribute from the row before can have an
        // effect.
        WriteCurrent(QString::fromLatin1(c.attributes));
        TLxFolReferFile refer(M());
        ASSERT_TRUE(refer.LoadFromFile(File()));
        const TLxFolReferParam* p = refer.GetParam(0);
        EXPECT_EQ(p->IsShared(), c.shared);
        EXPECT_EQ(p->Sync, c.sync);
        EXPECT_EQ(p->Database, c.kinds);
        EXPECT_EQ(p->Delete, c.del);
        EXPECT_EQ(p->GetPath(), QString::fromLatin1(c.path));
        EXPECT_EQ(p->GetLocal(), M()->GetDataDrive()); // no "local": the data drive
    }
    // Text to index and back: "45" is unknown and falls back to index 1, which is 60 minutes,
    // while "0" is a known interval and stays 0.
    EXPECT_EQ(KesSyncIntervalMinutes(KesSyncIntervalIndex(QStringLiteral("45"))), 60);
    EXPECT_EQ(KesSyncIntervalMinutes(KesSyncIntervalIndex(QStringLiteral("0"))), 0);
    // The names come out in bit order, from bit 0 for document to bit 4 for memo, whatever order a
    // file listed them in.
    EXPECT_EQ(KesDatabaseKindsToText(0x1F), QStringLiteral("document,fuzzy,chklist,bookmark,memo"));

    // A local drive is reduced to the drive that holds it.
    WriteCurrent(QStringLiteral("local=\"") + Root() + QStringLiteral("/deep/folder\""));
    TLxFolReferFile refer(M());
    ASSERT_TRUE(refer.LoadFromFile(File()));
    EXPECT_EQ(refer.GetParam(0)->GetLocal(), M()->GetDataDrive());
}

TEST_F(ReferFileTest, InvalidFilesAndNewerVersions)
{
    // A valid file needs a folrefer element with a selfpc that has a guid, and a current element
    // directly below it. The root may be another element, as the fifth row shows, but current
    // inside a further element does not count. Version " 1 " is accepted with its blanks.
    struct {
        const char* text;
        bool loaded;
    } cases[] = {
        {"<folrefer ver=\"1\"><selfpc guid=\"\" /><current /></folrefer>", false},
        {"<folrefer ver=\"1\"><current /></folrefer>", false},
        {"<folrefer ver=\"1\"><selfpc guid=\"x\" /></folrefer>", false},
        {"<other><selfpc guid=\"x\" /><current /></other>", false},
        {"<x><folrefer ver=\" 1 \"><selfpc guid=\" x \" /><current /></folrefer></x>", true},
        {"<folrefer><selfpc guid=\"x\" /><a><current /></a></folrefer>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(File(), QByteArray(c.text));
        TLxFolReferFile refer(M());
        // An id set beforehand, to show that a failed load clears it. In the valid row the guid
        // keeps its blanks, unlike the paths, which are trimmed.
        refer.SetPCId(QStringLiteral("before"));
        EXPECT_EQ(refer.LoadFromFile(File()), c.loaded);
        EXPECT_EQ(refer.GetLoaded(), c.loaded);
        EXPECT_EQ(refer.GetPCId(), c.loaded ? QStringLiteral(" x ") : QString());
        // A plainly invalid file may be replaced.
        EXPECT_TRUE(refer.CanOverwrite(File()));
    }

    // A newer version is read but never overwritten.
    const QByteArray newer = "<folrefer ver=\"2\"><selfpc guid=\"x\" /><current share=\"true\" /></folrefer>";
    WriteFile(File(), newer);
    TLxFolReferFile refer(M());
    // Loading succeeds in spite of the newer version, so the return value alone does not tell
    // whether the file may be written. IsSupportedVersion and CanOverwrite have to be asked as
    // well.
    ASSERT_TRUE(refer.LoadFromFile(File()));
    EXPECT_FALSE(refer.IsSupportedVersion());
    EXPECT_FALSE(refer.CanOverwrite(File()));
    EXPECT_FALSE(refer.SaveToFile(File()));
    EXPECT_EQ(ReadFile(File()), newer);
    // The refusal has to come without leaving a private file beside the target.
    EXPECT_FALSE(QFile::exists(File() + QStringLiteral(".W$$")));

    // Missing: cleared, and free to be written.
    TLxFolReferFile missing(M());
    EXPECT_FALSE(missing.LoadFromFile(File() + QStringLiteral(".none")));
    // A size of -1 marks a file that was not there, which keeps it apart from an empty one with
    // size 0.
    EXPECT_EQ(missing.GetSize(), -1);
    EXPECT_TRUE(missing.CanOverwrite(File() + QStringLiteral(".none")));
}

TEST_F(ReferFileTest, AFileThatCannotBeReadNowIsNotOverwritten)
{
    // It may be a newer version's file on a share that is out of reach for a moment.
    const QByteArray newer = "<folrefer ver=\"2\"><selfpc guid=\"x\" /><current /></folrefer>";
    WriteFile(File(), newer);
    // Opened without sharing, so other opens are refused until CloseHandle.
    const win::HFILE held = win::CreateFile(File(), win::GENERIC_READ, 0, win::OPEN_EXISTING);
    ASSERT_NE(held, win::INVALID_HFILE);
    TLxFolReferFile refer(M());
    // Both waits are set to zero, because the handle is held by this very test and waiting could
    // not help.
    refer.OpenTimeoutSeconds = 0;
    refer.ReadPauseMs = 0;
    refer.SetPCId(QStringLiteral("PC-me"));
    EXPECT_FALSE(refer.LoadFromFile(File()));
    // Here a failed load forbids overwriting, while after a missing or plainly invalid file it is
    // allowed. The reason for the failure therefore matters, not just the false result.
    EXPECT_FALSE(refer.CanOverwrite(File()));
    EXPECT_FALSE(refer.SaveToFile(File()));
    win::CloseHandle(held);
    EXPECT_EQ(ReadFile(File()), newer);
}

TEST_F(ReferFileTest, FailedReplaceKeepsThePreviousFile)
{
    TLxFolReferFile refer(M());
    ASSERT_TRUE(refer.SaveToFile(File()));
    const QByteArray before = ReadFile(File());
    // A read-only file cannot be replaced, not even by the superuser.
    ASSERT_TRUE(QFile::setPermissions(File(), QFile::ReadOwner | QFile::ReadGroup));
    // Keeps the tries for the replace short, since a read-only file will not become writable
    // during the test. The changed interval would show in the bytes if the file were replaced
    // after all.
    refer.ReplaceTimeoutMs = 50;
    refer.GetParam(0)->Sync = 3;
    EXPECT_FALSE(refer.SaveToFile(File()));
    EXPECT_EQ(ReadFile(File()), before);
    EXPECT_FALSE(QFile::exists(File() + QStringLiteral(".W$$")));
    EXPECT_FALSE(QFile::exists(File() + QStringLiteral(".R$$")));
}

TEST_F(ReferFileTest, ReaderNeverFindsTheFileMissingWhileItIsSaved)
{
    TLxFolReferFile refer(M());
    ASSERT_TRUE(refer.SaveToFile(File()));
    TestProcess reader;
    ASSERT_TRUE(reader.Start(TestProcess::ProgramPath(QStringLiteral("kesiomhelper")),
                             {QStringLiteral("reader"), File()}));
    // The saves start after the reader has reported in, otherwise the first of them would meet no
    // reader.
    ASSERT_FALSE(reader.WaitForLine(QStringLiteral("READING")).isEmpty());
    // 500 saves at least, and for long enough that the reader gets its turns even on a
    // busy machine.
    int saved = 0;
    int rounds = 0;
    QElapsedTimer clock;
    clock.start();
    for (; rounds < 500 || clock.elapsed() < 1500; ++rounds) {
        // Runs through the five interval indexes 0 to 4, while the next line switches sharing on
        // and off. Successive files thus differ in content and often in length, which makes a
        // mixed read show.
        refer.GetParam(0)->Sync = win::BYTE(rounds % 5);
        refer.GetParam(1)->Share = rounds % 2;
        if (refer.SaveToFile(File()))
            ++saved;
    }
    // No save may fail because the reader has the file open at that moment.
    EXPECT_EQ(saved, rounds);
    ASSERT_TRUE(reader.SendLine(QStringLiteral("STOP")));
    const QStringList parts = reader.WaitForLine(QStringLiteral("READ ")).split(u' ');
    // "READ" and four counts; the lines below index up to 4, so a shorter answer must end the test
    // here.
    ASSERT_EQ(parts.size(), 5);
    EXPECT_GT(parts[1].toLong(), 10) << "the reader hardly ran";
    EXPECT_EQ(parts[2], QStringLiteral("0")) << "times the file was missing";
    EXPECT_EQ(parts[3], QStringLiteral("0")) << "reads that found a half-written file";
    EXPECT_LT(parts[4].toLong(), parts[1].toLong()) << "the system's reader never got through";
    EXPECT_TRUE(reader.WaitForExit());
    EXPECT_FALSE(QFile::exists(File() + QStringLiteral(".R$$")));
}

TEST_F(ReferFileTest, ChangesBetweenEnvironments)
{
    TLxFolReferParam local(M());
    // Makes a shared environment on the data drive with the default interval. It returns a
    // unique_ptr, and a temporary one passed on with get() lives until the end of the full
    // expression, so the pointer stays valid during the comparison.
    auto shared = [](const QString& path, TLxFolReferKinds kinds) {
        auto p = std::make_unique<TLxFolReferParam>(M());
        p->Share = true;
        p->SetPath(path);
        p->Database = kinds;
        return p;
    };
    auto docs = shared(QStringLiteral("/srv/a"), 1);
    // The result describes the step from the object to the argument: 2 is starting to share, 3 is
    // stopping, 4 is another path or other kinds, 5 is another interval alone. Swapping the two
    // sides turns 2 into 3.
    EXPECT_EQ(local.CompareChange(docs.get()), 2);
    EXPECT_EQ(docs->CompareChange(&local), 3);
    EXPECT_EQ(docs->CompareChange(shared(QStringLiteral("/srv/b"), 1).get()), 4);
    // The paths differ in case alone, and that counts as no change.
    EXPECT_EQ(docs->CompareChange(shared(QStringLiteral("/SRV/A"), 1).get()), 0);
    EXPECT_EQ(docs->CompareChange(shared(QStringLiteral("/srv/a"), 3).get()), 4);
    auto slower = shared(QStringLiteral("/srv/a"), 1);
    slower->Sync = 3;
    EXPECT_EQ(docs->CompareChange(slower.get()), 5);
    TLxFolReferParam localSlow(M());
    localSlow.Sync = 3;
    localSlow.Overwrite = true;
    // Neither the interval nor an option matters while nothing is shared, so this is no change,
    // although the same interval gives 5 for a shared environment.
    EXPECT_EQ(local.CompareChange(&localSlow), 0);
    TLxFolReferParam elsewhere(M());
    elsewhere.SetLocal(QStringLiteral("/proc"));
    // A move of the local drive alone is 1. Together with a change of sharing it adds 4 to that
    // code: 2 becomes 6, 3 becomes 7 and 4 becomes 8.
    EXPECT_EQ(local.CompareChange(&elsewhere), 1);
    auto docsElsewhere = shared(QStringLiteral("/srv/a"), 1);
    docsElsewhere->SetLocal(QStringLiteral("/proc"));
    EXPECT_EQ(local.CompareChange(docsElsewhere.get()), 6);
    EXPECT_EQ(docsElsewhere->CompareChange(&local), 7);
    EXPECT_EQ(docsElsewhere->CompareChange(shared(QStringLiteral("/srv/b"), 1).get()), 8);
    // Null is taken as no change here, yet IsSame below says that it is not the same. The two
    // calls cannot stand in for each other when there may be no environment.
    EXPECT_EQ(local.CompareChange(nullptr), 0);
    EXPECT_FALSE(local.IsSame(nullptr, true));
    // With true the interval is ignored, with false it is compared; the two environments differ in
    // nothing else.
    EXPECT_TRUE(docs->IsSame(slower.get(), true));
    EXPECT_FALSE(docs->IsSame(slower.get(), false));
}

TEST_F(ReferFileTest, WhichMethodsAndUserDataAreShared)
{
    TLxFolReferParam p(M());
    p.Share = true;
    p.SetPath(QStringLiteral("/srv/s"));
    // Fuzzy and memo are shared, bits 2 and 16, and document is deliberately not. Import, export,
    // append and overwrite are shared all the same, so they do not depend on the document kind.
    p.Database = (1u << frdkFUZZY) | (1u << frdkMEMO);
    const std::pair<int, bool> methods[] = {
        {recmNONE, false},         {recmEXC_DOCUMENT, false}, {recmEXC_IMPORT, true},     {recmEXC_EXPORT, true},
        {recmEXC_APPEND, true},    {recmEXC_OVERWRITE, true}, {recmEXC_FUZZY, true},      {recmAST_EXTENDED, false},
        {recmAST_CHECKLIST, false}, {recmAST_BOOKMARK, false}, {recmAST_MEMO, true},      {recmCHK_SYNC, true},
        {recmEXC_FUZZY + 128, true}, {40, true},
    };
    for (const auto& [mode, shared] : methods)
        EXPECT_EQ(p.IsSharedFor(mode), shared) << mode;
    EXPECT_FALSE(p.IsUserDataShared(ludkEXTENDED));
    EXPECT_FALSE(p.IsUserDataShared(ludkCHECKLIST));
    EXPECT_TRUE(p.IsUserDataShared(ludkMEMO));
    EXPECT_FALSE(p.IsUserDataShared(7));
    // Kinds run from 0 to 4, so 5 is out of range and answered with false.
    EXPECT_FALSE(p.HasDatabaseKind(5));
    p.Share = false;
    // Without the share flag even a method that was shared above is local, although path and kinds
    // are still set.
    EXPECT_FALSE(p.IsSharedFor(recmEXC_IMPORT));
    // A path handed in by the caller makes it shared regardless of the flag, so a location can be
    // tried without changing the environment.
    EXPECT_TRUE(p.IsShared(QStringLiteral("/override")));
}

TEST_F(ReferFileTest, TheManagersDataLocationFile)
{
    TLxFovIOManager* m = M();
    // With no file written yet the data counts as supported but the file is not current. These are
    // two separate questions, and a missing file must not block the first start.
    EXPECT_TRUE(m->IsDataVersionSupported(0));
    EXPECT_FALSE(m->IsReferFileCurrent());
    m->GetParam(0)->Sync = 0;
    ASSERT_TRUE(m->SaveReferFile(0));
    EXPECT_TRUE(m->IsReferFileCurrent());
    // Writing made the local owner file of this PC.
    EXPECT_TRUE(m->GetLocalOwnerFile()->IsOwnedByThisPC());

    // Read by the next process.
    KesResetIOManager();
    EXPECT_EQ(M()->GetParam(0)->Sync, 0);
    EXPECT_TRUE(M()->IsReferFileCurrent());

    // A file of an older layout (no "ver") is read but is not current.
    QByteArray bytes = ReadFile(M()->GetReferFileName());
    // Taking out the version leaves a valid file, so it still loads and the data remains usable;
    // it just no longer counts as current.
    bytes.replace("<folrefer ver=\"1\">", "<folrefer>");
    WriteFile(M()->GetReferFileName(), bytes);
    KesResetIOManager();
    EXPECT_TRUE(M()->GetReferFile()->GetLoaded());
    EXPECT_FALSE(M()->IsReferFileCurrent());
    EXPECT_TRUE(M()->IsDataVersionSupported(0));
    // A newer one makes the data unusable.
    bytes.replace("<folrefer>", "<folrefer ver=\"2\">");
    WriteFile(M()->GetReferFileName(), bytes);
    // The manager holds what it read earlier, so a new one is needed to see the changed file. With
    // version 2 it must refuse to create folders and to save, or it would overwrite data of a
    // newer layout.
    KesResetIOManager();
    EXPECT_FALSE(M()->IsDataVersionSupported(0));
    EXPECT_FALSE(M()->CreateLocalFolders(true, 0));
    EXPECT_FALSE(M()->SaveReferFile(0));
}

TEST_F(ReferFileTest, SharedKindsAreSetOneByOne)
{
    TLxFolReferParam p(M());
    p.Database = 1u << frdkBOOKMARK;
    // Starting from bookmark, 0x08: adding document gives 0x09, adding memo 0x19, and removing
    // bookmark 0x11. Removing it again changes nothing, which shows that the bit is cleared and
    // not toggled. Indexes 5 and -1 lie outside the range and are ignored; removing document
    // finally leaves memo, 0x10.
    const struct {
        int index;
        bool on;
        TLxFolReferKinds after;
    } steps[] = {
        {frdkDOCUMENT, true, 0x09}, {frdkMEMO, true, 0x19}, {frdkBOOKMARK, false, 0x11},
        {frdkBOOKMARK, false, 0x11}, {5, true, 0x11}, {-1, true, 0x11}, {frdkDOCUMENT, false, 0x10},
    };
    // The steps build on each other, so p is not reset between them and the order of the table
    // matters.
    for (const auto& s : steps) {
        p.SetDatabaseKind(s.index, s.on);
        EXPECT_EQ(p.Database, s.after) << s.index << (s.on ? " on" : " off");
    }
}

TEST_F(ReferFileTest, ARequestedEnvironmentIsWrittenWithoutTouchingTheOwnerFiles)
{
    // A separate manager, as the settings dialog keeps one, asks for a share.
    TLxFovIOManager own(true);
    TLxFolReferParam* next = own.GetParam(1);
    // Copies the current environment first, so that the request differs from it just in what is
    // set below.
    next->Assign(own.GetParam(0));
    next->Share = true;
    next->SetPath(ScratchFolder() + QStringLiteral("/share"));
    next->SetDatabaseKind(frdkBOOKMARK, true);
    // Unlike SaveReferFile, which also makes the local owner file, this writes the data-location
    // file alone. A request must not claim ownership before it is carried out.
    ASSERT_TRUE(own.WriteReferFile());
    EXPECT_FALSE(QFile::exists(own.GetLocalOwnerFileName(0))) << "no owner file made for the request";

    // The common manager has to be made anew to read the request from disk. It must find it in
    // environment 1, with environment 0 still unshared.
    KesResetIOManager();
    EXPECT_TRUE(M()->GetParam(1)->Share);
    EXPECT_TRUE(M()->GetParam(1)->HasDatabaseKind(frdkBOOKMARK));
    EXPECT_FALSE(M()->GetParam(0)->Share);
}
