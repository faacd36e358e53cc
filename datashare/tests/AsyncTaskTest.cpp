#include "LxDSAsyncTaskActions.h"
#include "LxDataShareCustomTaskRequestManager.h"

#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFovAsyncTaskCommandItem.h"
#include "kesLxFovIOManager.h"

#include "OstMLUtl.h"

#include "DataShareTest.h"
#include "ShareSetup.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

namespace {

constexpr int kChecklistMethod = 8;
constexpr int kMemoMethod = 10;

QString Item(const QString& Id, const QString& Name, const QString& Host, bool Empty)
{
    return QStringLiteral("<item iid=\"%1\" name=\"%2\" host=\"%3\"%4>").arg(Id, Name, Host, Empty ? QStringLiteral("/") : QString());
}

// The names of the items directly below Node, in order.
QStringList Names(TOstMLNode* Node)
{
    QStringList names;
    for (TOstMLNode* n = Node->GetFirstChild(); n; n = n->GetNextSibling())
        if (n->GetNodeType() == mlntStartTag || n->GetNodeType() == mlntEmptyTag)
            names << n->GetAttributes()->GetValue(QStringLiteral("name"));
    return names;
}

class AsyncTaskTest : public DataShareTest {
protected:
    void SetUp() override
    {
        DataShareTest::SetUp();
        share = ScratchFolder() + QStringLiteral("/share/");
        QDir().mkpath(share);
        ASSERT_TRUE(SetUpSharePC(share));
        io = KesGetIOManager();
    }
    TLxFovAsyncTaskCommandCollection* Tasks(int Kind) { return io->GetAsyncTaskCommands(Kind); }
    void Queue(int Kind, TLxReferAsyncTaskCommand Command, const QString& Id, const QString& Prev,
        const QString& Parent, const QString& Name, const QString& Data, const QString& Start, const QString& End)
    {
        ASSERT_TRUE(Tasks(Kind)->AppendCommand(Command, 1, Id, Prev, Parent, Name, QString(), Data, Start, End, 0));
    }
    QString Shared(int Kind) { return Kind == 3 ? io->GetMemoFileName(true) : io->GetChecklistFileName(true); }
    QString Local(int Kind) { return Kind == 3 ? io->GetMemoFileName(false) : io->GetChecklistFileName(false); }
    QString Staging(int Kind) { return QFileInfo(Local(Kind)).path() + u'/'; }
    QString SharedFolder(int Kind) { return QFileInfo(Shared(Kind)).path() + u'/'; }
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
        EXPECT_TRUE(Parser.LoadFromFile(File));
        return Parser.GetRoot()->FindElement(Root);
    }
    QString Taken(int Kind) { return KesGetTakenTaskFilePath(*Tasks(Kind)); }

    QString share;
    TLxFovIOManager* io = nullptr;
};

TEST_F(AsyncTaskTest, NamesOfOneNameGetTheirHostsAndNumbersWithinTheLimits)
{
    struct Case {
        int Kind;
        QString Name;
        QString Full;
        bool Suffixed;
    };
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
    parser.SetText(QStringLiteral("<memo>") + Item(QStringLiteral("1"), QStringLiteral("Report"), QStringLiteral("PC1"), true)
                   + Item(QStringLiteral("2"), QStringLiteral("Report"), QStringLiteral("PC1"), true)
                   + Item(QStringLiteral("3"), QStringLiteral("Plan"), QStringLiteral("PC1"), true)
                   + Item(QStringLiteral("4"), QStringLiteral("plan"), QStringLiteral("PC2"), true)
                   + QStringLiteral("<item iid=\"5\" name=\"Odd\"/>") + Item(QStringLiteral("6"), QStringLiteral("Odd"), QStringLiteral("PC1"), true)
                   + QStringLiteral("</memo>"));
    TOstMLNode* root = parser.GetRoot()->FindElement(QStringLiteral("memo"));
    ASSERT_NE(root, nullptr);
    auto byId = [&](const char* Id) { return root->FindElementByAttribute(QStringLiteral("item"), QStringLiteral("iid"), QLatin1String(Id)); };
    action.ResolveNameConflicts(3, root, byId("2"));
    action.ResolveNameConflicts(3, root, byId("4"));
    action.ResolveNameConflicts(3, root, byId("6"));
    const QStringList names = Names(root);
    ASSERT_EQ(names.size(), 6);
    EXPECT_EQ(names.mid(0, 5), (QStringList{QStringLiteral("Report_PC1"), QStringLiteral("Report (2)_PC1"),
                                   QStringLiteral("Plan_PC1"), QStringLiteral("plan_PC2"), names[4]}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Odd_\\(unknown\\d{14}\\)$")).match(names[4]).hasMatch()) << names[4].toStdString();
    EXPECT_EQ(names[5], QStringLiteral("Odd_PC1"));
}

} // namespace
