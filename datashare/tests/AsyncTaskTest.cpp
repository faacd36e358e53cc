/*
 * These tests queue edit commands for a tree file, run the tree update action and check what it
 * leaves on disk and in the log. A command goes from the queue file to a taken file and from there
 * into the shared tree, whose new text is also written to the local copy. The taken file
 * disappears once its commands are published and stays when a run is refused, so that a later run
 * finds them again. The fixture supplies the share, the paths and the tree helpers, and each test
 * compares whole files, item names or item ids. The read times are global, so a test that changes
 * them relies on the teardown to put them back.
 */
#include "LxDSAsyncTaskActions.h"
#include "LxDataShareCustomTaskRequestManager.h"

#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFovAsyncTaskCommandItem.h"
#include "kesLxDSTreeBase.h"
#include "kesLxFovIOManager.h"

#include "OstMLUtl.h"

#include "DataShareTest.h"
#include "ShareSetup.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <thread>

namespace {

// The action is told its tree by a method number, while queues and file names go by kind. The
// tests pair method 8 with kind 1 and method 10 with kind 3, and a queue filled for one kind needs
// the action of the same pair.
constexpr int kChecklistMethod = 8;
constexpr int kMemoMethod = 10;

// Makes one tag only. With Empty false the item stays open, so the caller must add the end tag,
// either in the tree text or as the End argument of Queue. The values go in unescaped and must
// hold no quotes or markup characters.
QString Item(const QString& Id, const QString& Name, const QString& Host, bool Empty)
{
    return QStringLiteral("<item iid=\"%1\" name=\"%2\" host=\"%3\"%4>").arg(Id, Name, Host, Empty ? QStringLiteral("/") : QString());
}

// The names of the items directly below Node, in order.
QStringList Names(TOstMLNode* Node)
{
    // Children and siblings are walked on one level, so items in a subfolder do not show up. End
    // tags and text are nodes of the same chain and are passed over, otherwise an open item would
    // add a second entry.
    QStringList names;
    for (TOstMLNode* n = Node->GetFirstChild(); n; n = n->GetNextSibling())
        if (n->GetNodeType() == mlntStartTag || n->GetNodeType() == mlntEmptyTag)
            names << n->GetAttributes()->GetValue(QStringLiteral("name"));
    return names;
}

// Gives each test its own share in the scratch folder and the helpers to queue commands and to
// read trees back. Kind 3 stands for the memo tree, and the path helpers treat every other value
// as the check list.
class AsyncTaskTest : public DataShareTest {
protected:
    void SetUp() override
    {
        // The base setup comes first and the share is set up before the IO manager is fetched. If
        // the assertion on the share fails, io stays null, but the test framework then skips the
        // test body, so no test uses it.
        DataShareTest::SetUp();
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
        ASSERT_TRUE(SetUpSharePC(share));
        io = KesGetIOManager();
    }
    TLxFovAsyncTaskCommandCollection* Tasks(int Kind) { return io->GetAsyncTaskCommands(Kind); }
    // Appends one command to the queue of Kind without running it. Start is the item's tag and End
    // its end tag, empty for an empty tag. Prev names the item to follow and Parent the folder to
    // go into. The assertion leaves this helper only, so after a failure the calling test still
    // goes on.
    void Queue(int Kind, TLxReferAsyncTaskCommand Command, const QString& Id, const QString& Prev,
        const QString& Parent, const QString& Name, const QString& Data, const QString& Start, const QString& End)
    {
        ASSERT_TRUE(Tasks(Kind)->AppendCommand(Command, 1, Id, Prev, Parent, Name, QString(), Data, Start, End, 0));
    }
    QString Shared(int Kind) { return Kind == 3 ? io->GetMemoFileName(true) : io->GetChecklistFileName(true); }
    QString Local(int Kind) { return Kind == 3 ? io->GetMemoFileName(false) : io->GetChecklistFileName(false); }
    // The folder of the local tree doubles as the place where data files wait for publication.
    // QFileInfo gives the path without a final slash, so one is added and file names can be
    // appended directly.
    QString Staging(int Kind) { return QFileInfo(Local(Kind)).path() + u'/'; }
    QString SharedFolder(int Kind) { return QFileInfo(Shared(Kind)).path() + u'/'; }
    // Writes a complete tree straight to File, past the queue and the action, creating the folder
    // if needed. The root always gets fid 1, which lets tests tell a file written here from one
    // the action published.
    void WriteTree(const QString& File, const QString& Root, const QString& Items)
    {
        QDir().mkpath(QFileInfo(File).path());
        WriteFile(File, (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<") + Root + QStringLiteral(" fid=\"1\">")
                            + Items + QStringLiteral("</") + Root + u'>')
                            .toUtf8());
    }
    // The root element of a tree file, in Parser.
    TOstMLNode* Load(TOstMLDocumentParser& Parser, const QString& File, const QString& Root)
    {
        // A failed load is reported but does not stop the test, so callers check the result for
        // null. The node lives in Parser, which has to outlast every use of it.
        EXPECT_TRUE(Parser.LoadFromFile(File));
        return Parser.GetRoot()->FindElement(Root);
    }
    // The file holding the commands a run has taken over from the queue. Its presence after a run
    // means that they are still waiting to be published.
    QString Taken(int Kind) { return KesGetTakenTaskFilePath(*Tasks(Kind)); }
    // Reads the whole log anew at each call. It grows through a test, so a message found here may
    // come from an earlier run.
    QByteArray Log() { return ReadFile(io->GetLogsFolder() + QStringLiteral("lxdatsrv.log")); }
    // The iids of the items of a tree file, in document order.
    QStringList Ids(const QString& File, const QString& Root)
    {
        // Unlike Names this goes down into folders, since the next node in document order may be a
        // child. The walk ends at the first node outside the root, and end tags are left out so
        // that an open item counts once. A missing root gives an empty list.
        TOstMLDocumentParser parser;
        TOstMLNode* root = Load(parser, File, Root);
        QStringList ids;
        for (TOstMLNode* n = root ? root->GetNextNode() : nullptr; n && n->IsDescendantOf(root); n = n->GetNextNode())
            if ((n->GetNodeType() == mlntStartTag || n->GetNodeType() == mlntEmptyTag) && n->GetName() == QLatin1String("item"))
                ids << n->GetAttributes()->GetValue(QStringLiteral("iid"));
        return ids;
    }
    void TearDown() override
    {
        // The read times outlive the fixture, so the defaults are restored here. This also runs
        // after a failed assertion, which keeps one test's values out of the next.
        KesTreeReadTimes() = TKesTreeReadTimes();
        DataShareTest::TearDown();
    }

    QString share;
    TLxFovIOManager* io = nullptr;
};

// First checks how a host is joined to a single name, then how items of one tree that share a name
// are told apart.
TEST_F(AsyncTaskTest, NamesOfOneNameGetTheirHostsAndNumbersWithinTheLimits)
{
    // Full is the expected name with its host, and Suffixed the expected return value, true only
    // where the name already ends in the host.
    struct Case {
        int Kind;
        QString Name;
        QString Full;
        bool Suffixed;
    };
    // Kind 3 allows 32 characters and the others 64. The 40 letters are cut to 25, plus three dots
    // and the four of _PC1, which makes 32. The 70 letters are cut to 60 without dots, which makes
    // 64, and a name of exactly 60 just fits uncut. Report_pc1 shows that the host is matched
    // without regard to case and that its spelling is kept.
    const QString long40(40, u'm');
    const QString long70(70, u'b');
    const Case cases[] = {
        {3, QStringLiteral("Report"), QStringLiteral("Report_PC1"), false},
        {3, QStringLiteral("Report_pc1"), QStringLiteral("Report_pc1"), true},
        {3, long40, long40.left(25) + QStringLiteral("..._PC1"), false},
        {2, long70, long70.left(60) + QStringLiteral("_PC1"), false},
        {1, long70.left(60), long70.left(60) + QStringLiteral("_PC1"), false},
    };
    for (const Case& c : cases) {
        QString full, suffix, base;
        EXPECT_EQ(KesSplitHostSuffix(c.Kind, c.Name, QStringLiteral("PC1"), full, suffix, base), c.Suffixed);
        EXPECT_EQ(full, c.Full) << c.Name.toStdString();
        EXPECT_LE(full.size(), c.Kind == 3 ? 32 : 64);
    }

    // Two memos named Report from PC1, two check lists from PC1 and PC2, one without host.
    TLxDSAsyncTaskTreeUpdate action(nullptr, nullptr, kMemoMethod);
    TOstMLDocumentParser parser;
    // The tree is parsed from text, so no file, queue or share takes part in this half.
    parser.SetText(QStringLiteral("<memo>") + Item(QStringLiteral("1"), QStringLiteral("Report"), QStringLiteral("PC1"), true)
                   + Item(QStringLiteral("2"), QStringLiteral("Report"), QStringLiteral("PC1"), true)
                   + Item(QStringLiteral("3"), QStringLiteral("Plan"), QStringLiteral("PC1"), true)
                   + Item(QStringLiteral("4"), QStringLiteral("plan"), QStringLiteral("PC2"), true)
                   + QStringLiteral("<item iid=\"5\" name=\"Odd\"/>") + Item(QStringLiteral("6"), QStringLiteral("Odd"), QStringLiteral("PC1"), true)
                   + QStringLiteral("</memo>"));
    TOstMLNode* root = parser.GetRoot()->FindElement(QStringLiteral("memo"));
    ASSERT_NE(root, nullptr);
    auto byId = [&](const char* Id) { return root->FindElementByAttribute(QStringLiteral("item"), QStringLiteral("iid"), QLatin1String(Id)); };
    // Each call names the later item of a pair, yet the earlier one is renamed too. The two
    // Reports share a host, so the second also needs a number. Plan and plan count as the same
    // name despite their case, but their hosts already separate them. Item 5 has no host and gets
    // an unknown mark instead.
    action.ResolveNameConflicts(3, root, byId("2"));
    action.ResolveNameConflicts(3, root, byId("4"));
    action.ResolveNameConflicts(3, root, byId("6"));
    const QStringList names = Names(root);
    ASSERT_EQ(names.size(), 6);
    // The fifth name holds digits that are not fixed, so it is compared with itself here to fill
    // its place in the list. The pattern below does the real check.
    EXPECT_EQ(names.mid(0, 5), (QStringList{QStringLiteral("Report_PC1"), QStringLiteral("Report (2)_PC1"),
                                   QStringLiteral("Plan_PC1"), QStringLiteral("plan_PC2"), names[4]}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Odd_\\(unknown\\d{14}\\)$")).match(names[4]).hasMatch()) << names[4].toStdString();
    EXPECT_EQ(names[5], QStringLiteral("Odd_PC1"));
}

// Runs every kind of command used here in a single replay. Later commands build on the results of
// earlier ones, so the order of the queue is part of the test.
TEST_F(AsyncTaskTest, QueuedEditsAreReplayedOntoTheSharedTreeAndPublished)
{
    const QString endTag = QStringLiteral("</item>");
    // On the share: folder F (with child C), item E (empty tag), item X, item D and an
    // item without id named Named.
    WriteTree(Shared(1), QStringLiteral("checklist"),
        Item(QStringLiteral("F"), QStringLiteral("Folder"), QStringLiteral("PC1"), false)
            + Item(QStringLiteral("C"), QStringLiteral("Child"), QStringLiteral("PC1"), true) + endTag
            + Item(QStringLiteral("E"), QStringLiteral("Edit"), QStringLiteral("PC1"), true)
            + Item(QStringLiteral("X"), QStringLiteral("Move"), QStringLiteral("PC1"), true)
            + Item(QStringLiteral("D"), QStringLiteral("Gone"), QStringLiteral("PC1"), false)
            + Item(QStringLiteral("DC"), QStringLiteral("Orphan"), QStringLiteral("PC1"), true) + endTag
            + QStringLiteral("<item name=\"Named\" host=\"PC1\"/>"));
    // A data file staged for the new item, and one already on the share for the deleted.
    WriteFile(Staging(1) + QStringLiteral("n1.dat"), "new data");
    // The deletion further down names this file without a folder, while the new item names its
    // staged file by full path.
    WriteFile(SharedFolder(1) + QStringLiteral("d.dat"), "old data");
    // Prev is F and Parent is empty, so the item lands behind the folder on the top level and not
    // inside it.
    Queue(1, ratcNEW, QStringLiteral("N1"), QStringLiteral("F"), QString(), QStringLiteral("New"),
        Staging(1) + QStringLiteral("n1.dat"), Item(QStringLiteral("N1"), QStringLiteral("New"), QStringLiteral("PC2"), true), QString());
    // A new folder with an end tag, below F, and NEW for the existing C only replaces it.
    Queue(1, ratcNEW, QStringLiteral("N2"), QString(), QStringLiteral("F"), QStringLiteral("Sub"), QString(),
        Item(QStringLiteral("N2"), QStringLiteral("Sub"), QStringLiteral("PC2"), false), endTag);
    // C is already in the tree, so it must keep its place as the first child of F. A second C
    // would show up in the list of F's names below.
    Queue(1, ratcNEW, QStringLiteral("C"), QString(), QStringLiteral("F"), QStringLiteral("Child2"), QString(),
        Item(QStringLiteral("C"), QStringLiteral("Child2"), QStringLiteral("PC1"), true), QString());
    // X is renamed where it stands and then moved into N2, a folder that exists only because of a
    // command earlier in this same queue.
    Queue(1, ratcREN, QStringLiteral("X"), QString(), QString(), QStringLiteral("Moved"), QString(),
        Item(QStringLiteral("X"), QStringLiteral("Moved"), QStringLiteral("PC1"), true), QString());
    Queue(1, ratcMOV, QStringLiteral("X"), QString(), QStringLiteral("N2"), QStringLiteral("Moved"), QString(),
        Item(QStringLiteral("X"), QStringLiteral("Moved"), QStringLiteral("PC1"), true), QString());
    // EDT with an end tag turns the empty tag E into a start tag; FRM back again.
    Queue(1, ratcEDT, QStringLiteral("E"), QString(), QString(), QStringLiteral("Edited"), QString(),
        Item(QStringLiteral("E"), QStringLiteral("Edited"), QStringLiteral("PC1"), false), endTag);
    Queue(1, ratcFRM, QStringLiteral("C"), QString(), QString(), QStringLiteral("Child3"), QString(),
        Item(QStringLiteral("C"), QStringLiteral("Child3"), QStringLiteral("PC1"), true), QString());
    // Deleting D removes its tags and its data file but not its child DC, which takes the place D
    // had on the top level.
    Queue(1, ratcDEL, QStringLiteral("D"), QString(), QString(), QStringLiteral("Gone"), QStringLiteral("d.dat"),
        Item(QStringLiteral("D"), QStringLiteral("Gone"), QStringLiteral("PC1"), false), endTag);
    // FDR of an existing folder leaves it; of a missing one makes it.
    Queue(1, ratcFDR, QStringLiteral("F"), QString(), QString(), QStringLiteral("Other"), QString(),
        Item(QStringLiteral("F"), QStringLiteral("Other"), QStringLiteral("PC1"), false), endTag);
    // G is nowhere in the tree and neither Prev nor Parent is given, so the folder is made at the
    // end of the top level.
    Queue(1, ratcFDR, QStringLiteral("G"), QString(), QString(), QStringLiteral("Made"), QString(),
        Item(QStringLiteral("G"), QStringLiteral("Made"), QStringLiteral("PC2"), false), endTag);
    // The item without id is found by its name and gets the id.
    Queue(1, ratcEDT, QStringLiteral("K"), QString(), QString(), QStringLiteral("Named"), QString(),
        Item(QStringLiteral("K"), QStringLiteral("Named"), QStringLiteral("PC1"), true), QString());

    TLxDataShareCustomTaskRequestManager manager;
    TLxDSAsyncTaskTreeUpdate action(&manager, nullptr, kChecklistMethod);
    // One run takes the whole queue, replays it and publishes the result.
    EXPECT_TRUE(action.Execute());
    // After success both the taken file and the queue file must be gone. A taken file left behind
    // would be replayed by the next run.
    EXPECT_FALSE(QFileInfo::exists(Taken(1)));
    EXPECT_FALSE(QFileInfo::exists(Tasks(1)->GetTaskFilePath()));
    // Shared and local tree are compared byte for byte, so the local copy must be the published
    // text and not a separate rendering of the same items.
    EXPECT_EQ(ReadFile(Shared(1)), ReadFile(Local(1)));
    EXPECT_EQ(ReadFile(SharedFolder(1) + QStringLiteral("n1.dat")), QByteArray("new data"));
    // The staged file is moved, not copied. It has to be on the share under the same name and no
    // longer in staging.
    EXPECT_FALSE(QFileInfo::exists(Staging(1) + QStringLiteral("n1.dat")));
    EXPECT_FALSE(QFileInfo::exists(SharedFolder(1) + QStringLiteral("d.dat")));

    TOstMLDocumentParser parser;
    TOstMLNode* root = Load(parser, Shared(1), QStringLiteral("checklist"));
    ASSERT_NE(root, nullptr);
    // Publishing gives the root a new fid in place of the 1 that WriteTree put there.
    EXPECT_NE(root->GetAttributes()->GetValue(QStringLiteral("fid")), QStringLiteral("1"));
    auto byId = [&](const char* Id) {
        return root->FindElementByAttribute(QStringLiteral("item"), QStringLiteral("iid"), QLatin1String(Id));
    };
    // Top level: F, New after F, Edited, the orphan moved up in place of D, Named, Made.
    EXPECT_EQ(Names(root), (QStringList{QStringLiteral("Folder"), QStringLiteral("New"), QStringLiteral("Edited"),
                               QStringLiteral("Orphan"), QStringLiteral("Named"), QStringLiteral("Made")}));
    // C has gone from Child over Child2 to Child3 without changing its place, and N2, which had no
    // Prev, was added behind it.
    EXPECT_EQ(Names(byId("F")), (QStringList{QStringLiteral("Child3"), QStringLiteral("Sub")}));
    EXPECT_EQ(Names(byId("N2")), (QStringList{QStringLiteral("Moved")}));
    // An item turned into a start tag also needs its end node, or what follows it in the file
    // would be read as its content.
    EXPECT_EQ(byId("E")->GetNodeType(), mlntStartTag);
    EXPECT_NE(byId("E")->FindEndNode(), nullptr);
    EXPECT_EQ(byId("C")->GetNodeType(), mlntEmptyTag);
    EXPECT_EQ(byId("G")->GetNodeType(), mlntStartTag);
    EXPECT_EQ(byId("D"), nullptr);
    // K was on the share without an id, so it can be found by id only if the edit wrote the id
    // into the existing item.
    EXPECT_NE(byId("K"), nullptr);
}

// The first run fails because of its base and must change neither tree. The second gets a proper
// base and shows that the same command is still there, and that a data file outside the staging
// folder is left out while the item itself is published.
TEST_F(AsyncTaskTest, AFailedRunKeepsTheCommandsAndACraftedDataFileIsRefused)
{
    WriteTree(Shared(3), QStringLiteral("memo"), QString());
    // A file outside the staging folder, named by a crafted line (written as a writer
    // would, the guard held by nobody).
    const QString outside = io->GetRelatedFolder() + QStringLiteral("secret.dat");
    QDir().mkpath(QFileInfo(outside).path());
    WriteFile(outside, "secret");
    // A precondition of the test: if both folders were the same, the file would count as staged
    // and the refusal would not be tested.
    ASSERT_NE(Staging(3), QFileInfo(outside).path() + u'/');
    Queue(3, ratcNEW, QStringLiteral("M1"), QString(), QString(), QStringLiteral("Memo"), outside,
        Item(QStringLiteral("M1"), QStringLiteral("Memo"), QStringLiteral("PC1"), true), QString());
    // The shared file holds no memo tree: the run publishes nothing.
    WriteTree(Shared(3), QStringLiteral("other"), QString());
    // Both trees are kept as bytes, so that even a rewrite with the same items would be noticed.
    const QByteArray sharedBefore = ReadFile(Shared(3));
    WriteTree(Local(3), QStringLiteral("memo"), QString());
    const QByteArray localBefore = ReadFile(Local(3));

    {
        // The inner block ends the action before the checks, which then see the state it leaves
        // behind.
        TLxDSAsyncTaskTreeUpdate action(nullptr, nullptr, kMemoMethod);
        action.Execute();
    }
    EXPECT_TRUE(QFileInfo::exists(Taken(3)));
    EXPECT_EQ(ReadFile(Local(3)), localBefore);
    EXPECT_EQ(ReadFile(Shared(3)), sharedBefore);
    // No half-written temporary file may stay beside the local tree after a run that publishes
    // nothing.
    EXPECT_FALSE(QFileInfo::exists(Local(3) + QStringLiteral(".tmp")));
    EXPECT_EQ(ReadFile(outside), QByteArray("secret"));
    EXPECT_FALSE(QFileInfo::exists(SharedFolder(3) + QStringLiteral("secret.dat")));
    // The log tells why nothing was published: the expected root was not found, and the run ended
    // without an update.
    const QByteArray log = ReadFile(io->GetLogsFolder() + QStringLiteral("lxdatsrv.log"));
    EXPECT_TRUE(log.contains("AsyncTask Error LoadFile in Root:")) << log.constData();
    EXPECT_TRUE(log.contains("AsyncTask NoUpdate end")) << log.constData();

    // The next run reads the same commands and publishes them.
    WriteTree(Shared(3), QStringLiteral("memo"), QString());
    {
        // Nothing is queued in between, so the command can only come from the taken file of the
        // failed run.
        TLxDSAsyncTaskTreeUpdate action(nullptr, nullptr, kMemoMethod);
        EXPECT_TRUE(action.Execute());
    }
    EXPECT_FALSE(QFileInfo::exists(Taken(3)));
    TOstMLDocumentParser parser;
    TOstMLNode* root = Load(parser, Shared(3), QStringLiteral("memo"));
    ASSERT_NE(root, nullptr);
    // Refusing the data file does not drop the command. The item is in the tree, while the file
    // stays where it was and does not reach the share.
    EXPECT_EQ(Names(root), QStringList{QStringLiteral("Memo")});
    const QByteArray log2 = ReadFile(io->GetLogsFolder() + QStringLiteral("lxdatsrv.log"));
    EXPECT_TRUE(log2.contains(QByteArray("AsyncTask Refused DataFile=\"" + QFile::encodeName(outside) + "\""))) << log2.constData();
    EXPECT_EQ(ReadFile(outside), QByteArray("secret"));
    EXPECT_FALSE(QFileInfo::exists(SharedFolder(3) + QStringLiteral("secret.dat")));
}

// A base cut off anywhere must not be taken for a short but valid tree, or the items behind the
// cut would be lost for everyone on the next write.
TEST_F(AsyncTaskTest, ACutBaseIsReadAgainAndWhileItStaysCutTheCommandsWaitAndTheShareIsLeftAlone)
{
    // Small values for the reads, since each of the four runs in the loop is meant to use them up
    // and fail.
    KesTreeReadTimes() = TKesTreeReadTimes{3, 1, 600000};
    const QString items = Item(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("PC2"), true)
        + Item(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("PC2"), true);
    WriteTree(Shared(1), QStringLiteral("checklist"), items);
    const QByteArray whole = ReadFile(Shared(1));
    // As a mount with an old size serves the file: cut inside a tag, cut behind an item,
    // cut behind an end tag of an item, nothing at all.
    const qsizetype inTag = whole.indexOf("iid=\"B\"") + 3;
    // The second cut keeps A complete but leaves the root open. The third lacks just the last
    // character, the bracket that closes the root's end tag. The fourth is an empty file.
    const QByteArray cuts[] = {whole.left(inTag), whole.left(whole.indexOf("<item iid=\"B\"")),
        whole.left(whole.size() - 1), QByteArray()};
    int edit = 0;
    for (const QByteArray& cut : cuts) {
        WriteFile(Shared(1), cut);
        // Each round queues one more command, N1 to N4. The first run takes N1, and as that file
        // stays, the later ones wait in the queue behind it.
        const QString id = QStringLiteral("N%1").arg(++edit);
        Queue(1, ratcNEW, id, QString(), QString(), id, QString(), Item(id, id, QStringLiteral("PC1"), true), QString());
        {
            TLxDSAsyncTaskTreeUpdate action(nullptr, nullptr, kChecklistMethod);
            EXPECT_FALSE(action.Execute()) << cut.constData();
        }
        // The cut file itself must stay as it is. Writing anything back would make the loss
        // permanent.
        EXPECT_EQ(ReadFile(Shared(1)), cut);
        EXPECT_TRUE(QFileInfo::exists(Taken(1)));
        const QByteArray log = Log();
        // The size in the message ties the refusal to the cut of this round, as the log still
        // holds those of the rounds before.
        const QByteArray refused = QByteArray("AsyncTask Refused Base=\"") + QFile::encodeName(Shared(1))
            + "\" Reason=NotWhole Size=" + QByteArray::number(cut.size());
        EXPECT_TRUE(log.contains(refused))
            << log.constData();
        EXPECT_TRUE(log.contains("AsyncTask Error ReadBase:")) << log.constData();
    }
    // The share is whole again, with what another PC added meanwhile: every edit kept
    // (the taken commands first, those queued behind them in the next run).
    WriteTree(Shared(1), QStringLiteral("checklist"), items + Item(QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("PC3"), true));
    // Two runs are needed: the first publishes N1 from the taken file, the second N2 to N4 from
    // the queue.
    for (int run = 0; run < 2; ++run) {
        TLxDSAsyncTaskTreeUpdate action(nullptr, nullptr, kChecklistMethod);
        EXPECT_TRUE(action.Execute()) << run;
    }
    EXPECT_FALSE(QFileInfo::exists(Taken(1)));
    EXPECT_FALSE(QFileInfo::exists(Tasks(1)->GetTaskFilePath()));
    // A, B and C come from the share, and the four edits follow in the order they were queued, so
    // none was lost or applied twice.
    EXPECT_EQ(Ids(Shared(1), QStringLiteral("checklist")),
        (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("N1"),
            QStringLiteral("N2"), QStringLiteral("N3"), QStringLiteral("N4")}));
    EXPECT_TRUE(KesIsWholeTree(ReadFile(Shared(1))));

    // A cut that the share mends within the run's reads: taken at the next read.
    KesTreeReadTimes() = TKesTreeReadTimes{12, 50, 600000};
    const QByteArray current = ReadFile(Shared(1));
    WriteFile(Shared(1), current.left(current.size() / 2));
    Queue(1, ratcNEW, QStringLiteral("N5"), QString(), QString(), QStringLiteral("N5"), QString(),
        Item(QStringLiteral("N5"), QStringLiteral("N5"), QStringLiteral("PC1"), true), QString());
    // The log already holds the refusals of the loop. Without this count the helper thread would
    // see one at once and mend the file before the run had met the cut.
    const int refusedBefore = int(Log().count("Reason=NotWhole"));
    // Execute blocks until it succeeds or gives up, so the repair has to come from a second
    // thread, started beforehand. It waits for a new refusal in the log, which proves that the cut
    // was read at least once.
    std::thread mender([&] {
        WaitUntil([&] { return Log().count("Reason=NotWhole") > refusedBefore; });
        WriteFile(Shared(1), current);
    });
    bool done = false;
    {
        TLxDSAsyncTaskTreeUpdate action(nullptr, nullptr, kChecklistMethod);
        done = action.Execute();
    }
    // The thread uses locals of this test by reference and must be joined before they go.
    // Destroying a thread that is still joinable would end the program.
    mender.join();
    EXPECT_TRUE(done);
    // The first three ids are A, B and C, so the list from index 3 holds the edits alone, with N5
    // at the end.
    EXPECT_EQ(Ids(Shared(1), QStringLiteral("checklist")).mid(3),
        (QStringList{QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3"), QStringLiteral("N4"), QStringLiteral("N5")}));
}

// A stale file can be perfectly whole, so the check for cuts does not catch it. What does is a
// record of the last write, kept beside the share's tree and compared with what is read.
TEST_F(AsyncTaskTest, ABaseOlderThanTheRecordedWriteIsRefusedUntilTheShareServesTheRecordedFile)
{
    KesTreeReadTimes() = TKesTreeReadTimes{3, 1, 600000};
    WriteTree(Shared(3), QStringLiteral("memo"), QString());
    // Kept to play the stale file later: an empty memo tree with fid 1, from before M1 was
    // published.
    const QByteArray older = ReadFile(Shared(3));
    Queue(3, ratcNEW, QStringLiteral("M1"), QString(), QString(), QStringLiteral("One"), QString(),
        Item(QStringLiteral("M1"), QStringLiteral("One"), QStringLiteral("PC1"), true), QString());
    {
        TLxDSAsyncTaskTreeUpdate action(nullptr, nullptr, kMemoMethod);
        ASSERT_TRUE(action.Execute());
    }
    // The writer recorded what it wrote.
    const QByteArray written = ReadFile(Shared(3));
    // The record is named after the tree and lies in the shared control folder. The paths are
    // cleaned first, so that a doubled slash makes no difference.
    const QString record = KesTreeRecordFileName(Shared(3), QStringLiteral("memo"));
    EXPECT_EQ(QDir::cleanPath(record), QDir::cleanPath(io->GetSharedExCtrlFolder(QString(), 0) + QStringLiteral("memo.sum")));
    // The record's text can be worked out from the file's bytes alone, which lets any reader check
    // a file against it.
    EXPECT_EQ(ReadFile(record), KesTreeRecordText(written));
    EXPECT_TRUE(ReadFile(record).contains(KesTreeFileId(written).toUtf8()));

    // The next holder's mount still serves the file from before that write: whole, but
    // without M1. Its replay must not write it back.
    WriteFile(Shared(3), older);
    Queue(3, ratcNEW, QStringLiteral("M2"), QString(), QString(), QStringLiteral("Two"), QString(),
        Item(QStringLiteral("M2"), QStringLiteral("Two"), QStringLiteral("PC1"), true), QString());
    {
        TLxDSAsyncTaskTreeUpdate action(nullptr, nullptr, kMemoMethod);
        EXPECT_FALSE(action.Execute());
    }
    // Neither side may be adjusted to the other: the old file is not extended with M2, and the
    // record keeps pointing to the newer version.
    EXPECT_EQ(ReadFile(Shared(3)), older);
    EXPECT_EQ(ReadFile(record), KesTreeRecordText(written));
    EXPECT_TRUE(QFileInfo::exists(Taken(3)));
    // The message carries the fid of the file that was read, here the 1 that WriteTree gave to the
    // older one.
    EXPECT_TRUE(Log().contains("Reason=Record Fid=\"1\"")) << Log().constData();

    // Once the mount serves the recorded file, the kept command goes onto it.
    WriteFile(Shared(3), written);
    {
        TLxDSAsyncTaskTreeUpdate action(nullptr, nullptr, kMemoMethod);
        EXPECT_TRUE(action.Execute());
    }
    EXPECT_FALSE(QFileInfo::exists(Taken(3)));
    // M1 comes from the recorded file and M2 from the kept command, so the refusal has cost
    // neither edit.
    EXPECT_EQ(Ids(Shared(3), QStringLiteral("memo")), (QStringList{QStringLiteral("M1"), QStringLiteral("M2")}));
    // A successful run renews the record as well. With the old one in place, the next run would
    // refuse the file just written.
    EXPECT_EQ(ReadFile(record), KesTreeRecordText(ReadFile(Shared(3))));

    // A file written by a PC that keeps no record, and it stays so: the outdated record
    // gives way once the same disagreement has lasted its time.
    KesTreeReadTimes() = TKesTreeReadTimes{2, 1, 0};
    WriteTree(Shared(3), QStringLiteral("memo"), Item(QStringLiteral("X"), QStringLiteral("Other"), QStringLiteral("OLD"), true));
    Queue(3, ratcNEW, QStringLiteral("M3"), QString(), QString(), QStringLiteral("Three"), QString(),
        Item(QStringLiteral("M3"), QStringLiteral("Three"), QStringLiteral("PC1"), true), QString());
    {
        TLxDSAsyncTaskTreeUpdate action(nullptr, nullptr, kMemoMethod);
        EXPECT_TRUE(action.Execute());
    }
    EXPECT_TRUE(Log().contains("AsyncTask Outdated Record=")) << Log().constData();
    // The file on the share wins here: X and the new M3 are present, and M1 and M2, which only the
    // outdated record's version held, are not brought back.
    EXPECT_EQ(Ids(Shared(3), QStringLiteral("memo")), (QStringList{QStringLiteral("X"), QStringLiteral("M3")}));
}

} // namespace
