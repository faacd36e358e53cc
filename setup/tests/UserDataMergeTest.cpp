/*
 * Runs the merge of a user's per-language data folders into that user's "common" folder and checks
 * the files it leaves. Each test writes a small tree below the users folder, calls MergeExecute on
 * a control built with the program folder and a log file name, and then reads the merged lists,
 * the moved attachments, the flag files and the log. The cases are one language, two languages, a
 * user who already has the common folder, and the results for missing folders.
 */
#include "LxUserDataMergeControl.h"

#include "IOManagerTest.h"
#include "kesLxFovIOManager.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

QString S(const char* Text)
{
    return QString::fromUtf8(Text);
}

// Wraps the items in a dictionary file with a byte-order mark and CRLF line ends. Items has to
// bring its own line ends, as the closing tag follows it directly.
QByteArray Fuzzy(const char* Items)
{
    return QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<fuzzy fid=\"x\">\r\n") + Items +
           "</fuzzy>\r\n";
}

class UserDataMergeTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the scratch folder and the IO manager are used right
        // below.
        FolvaneIOManagerTest::SetUp();
        install_ = ScratchFolder() + S("/program/");
        // The language list links the folder names to languages: 0009 is "en" and 0011 is "ja".
        // The group items of a merge with two languages carry these short names.
        WriteFile(install_ + S("language/language.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language verinfo=\"1.0\">\n"
                  "<lang clcd=\"en-US\" lgcd=\"en\" lcid=\"0409\" lang=\"0009\" langid=\"0009\" mtong=\"English\" />\n"
                  "<lang clcd=\"ja-JP\" lgcd=\"ja\" lcid=\"0411\" lang=\"0011\" langid=\"0011\" mtong=\"Japanese\" />\n"
                  "</language>\n");
        users_ = KesGetIOManager()->GetUsersFolder();
        log_ = ScratchFolder() + S("/merge.log");
    }

    QString Ann() const { return users_ + S("ann/"); }
    QString Common() const { return Ann() + S("common/"); }
    static QString Text(const QByteArray& Bytes) { return QString::fromUtf8(Bytes); }

    // The folder names end with a slash, so the tests append relative paths to them directly.
    QString install_;
    QString users_;
    QString log_;
};

TEST_F(UserDataMergeTest, OneLanguageIsCopiedWithoutAGroupItemAndItsAttachmentsMove)
{
    // The three items differ in what they lack. A has a host but an empty user, identifier and
    // time, F is complete, and B sits inside F with a file name that leads out of the bookmark
    // folder to "0009/x".
    WriteFile(Ann() + S("0009/bookmark/bookmark.xml"),
              "<?xml version=\"1.0\"?>\r\n<bookmark fid=\"old\">\r\n"
              "<item name=\"A\" host=\"pc1\" user=\"\" file=\"a.bmk\" iid=\"\" time=\"\"/>\r\n"
              "<item name=\"F\" host=\"pc1\" user=\"ann\" iid=\"BM-1\" time=\"5\">\r\n"
              "<item name=\"B\" file=\"../x\"/>\r\n"
              "</item>\r\n</bookmark>\r\n");
    WriteFile(Ann() + S("0009/bookmark/a.bmk"), "attached");
    WriteFile(Ann() + S("0009/x"), "outside");
    WriteFile(Ann() + S("0009/dbupdate.dat"), "flag");
    // This folder lies beside the users but is not treated as one, so its flag file has to survive
    // the merge.
    WriteFile(users_ + S("regepub/dbupdate.dat"), "not a user");

    TLxUserDataMergeControl merge(install_, log_);
    // The result is 1 even though one attachment is skipped; that is reported only in the log.
    EXPECT_EQ(merge.MergeExecute(true), 1);

    const QByteArray bytes = ReadFile(Common() + S("bookmark/bookmark.xml"));
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bookmark fid=\""))
        << bytes.toStdString();
    const QString merged = Text(bytes);
    const QStringList lines = merged.split(S("\r\n"), Qt::SkipEmptyParts);
    // The seven lines are the XML declaration, the root, A, F, B, the end of F and the end of the
    // root. The assert guards the fixed indexes used below.
    ASSERT_EQ(lines.size(), 7) << merged.toStdString();
    // Host set without a user: both become this PC's; empty identifiers and times are filled.
    const QString host = TLxFovIOManager::GetHostName();
    const QString user = TLxFovIOManager::GetUserName();
    EXPECT_TRUE(lines[2].startsWith(S("<item name=\"A\" host=\"") + host + S("\" user=\"") + user +
                                    S("\" file=\"a.bmk\" iid=\"BM-")))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(S(" lang=\"0009\"/>")));
    EXPECT_FALSE(lines[2].contains(S("time=\"\"")));
    // F already had a user, so its host stays "pc1", and the language is the only thing added.
    EXPECT_EQ(lines[3], S("<item name=\"F\" host=\"pc1\" user=\"ann\" iid=\"BM-1\" time=\"5\" lang=\"0009\">"));
    EXPECT_TRUE(lines[4].startsWith(S("<item name=\"B\" file=\"../x\"")));
    EXPECT_EQ(lines[5], S("</item>"));
    EXPECT_EQ(lines[6], S("</bookmark>"));

    EXPECT_EQ(ReadFile(Common() + S("bookmark/a.bmk")), QByteArray("attached"));
    EXPECT_FALSE(QFile::exists(Ann() + S("0009/bookmark/a.bmk")));
    // The name that leaves the folder is neither copied nor deleted.
    EXPECT_EQ(ReadFile(Ann() + S("0009/x")), QByteArray("outside"));
    EXPECT_FALSE(QFile::exists(Common() + S("x")));
    EXPECT_TRUE(ReadFile(log_).contains("Attachment skipped: \"../x\""));

    // The bookmark folder of the language is gone once its list and attachment have moved. With a
    // single language no commerge.txt is written.
    EXPECT_FALSE(QFile::exists(Ann() + S("0009/bookmark")));
    EXPECT_FALSE(QFile::exists(Ann() + S("commerge.txt")));
    EXPECT_FALSE(QFile::exists(Ann() + S("0009/dbupdate.dat")));
    EXPECT_TRUE(QFile::exists(users_ + S("regepub/dbupdate.dat")));
}

TEST_F(UserDataMergeTest, TwoLanguagesGoIntoGroupItemsAndLeaveTheMergeFlag)
{
    // The memo's text is found through its id: "m1" belongs to "m1.memo" beside the list.
    WriteFile(Ann() + S("0009/memo/memo.xml"), "<memo><item name=\"E\" host=\"h\" user=\"u\" iid=\"ME-1\" time=\"1\" id=\"m1\"/></memo>");
    WriteFile(Ann() + S("0009/memo/m1.memo"), "note");
    WriteFile(Ann() + S("0011/memo/memo.xml"), "<memo><item name=\"J\" host=\"h\" user=\"u\" iid=\"ME-2\" time=\"2\"/></memo>");
    // The root element is never closed, so this list cannot be parsed.
    WriteFile(Ann() + S("0011/chklist/chklist.xml"), "<checklist>broken");
    // A user's own dictionary lies directly in the language folder and ends up as
    // "common/fuzzy/0011.xml", named after the language.
    WriteFile(Ann() + S("0011/fuzzy.xml"), Fuzzy("<item col=\"0\" row=\"0\" text=\"iro\" />\r\n"));

    TLxUserDataMergeControl merge(install_, log_);
    EXPECT_EQ(merge.MergeExecute(true), 1);

    const QString merged = Text(ReadFile(Common() + S("memo/memo.xml")));
    // A group item carries the full set of attributes, with a new identifier beginning with "ME-"
    // and a time in upper-case hexadecimal digits. The two captures are its name and its language.
    static const QRegularExpression group(S("<item name=\"(\\w+)\" fdr=\"1\" id=\"\" cmt=\"\" nid=\"\" man=\"\" html=\"\" "
                                            "did=\"\" off=\"-1\" mark=\"\" host=\"[^\"]*\" user=\"[^\"]*\" iid=\"ME-[^\"]+\" "
                                            "time=\"[0-9A-F]+\" lang=\"(\\w+)\">"));
    QStringList groups;
    for (auto it = group.globalMatch(merged); it.hasNext();) {
        const auto m = it.next();
        groups.append(m.captured(1) + S("/") + m.captured(2));
    }
    // Comparing the whole list also checks the order of the groups and that no third one was made.
    EXPECT_EQ(groups, (QStringList{S("en/0009"), S("ja/0011")})) << merged.toStdString();
    // The item inside a group gets the language as well, not just the group.
    EXPECT_TRUE(merged.contains(S("id=\"m1\" lang=\"0009\"/>")));
    EXPECT_EQ(ReadFile(Common() + S("memo/m1.memo")), QByteArray("note"));
    // A list that cannot be read counts as no data and stays.
    EXPECT_TRUE(QFile::exists(Ann() + S("0011/chklist/chklist.xml")));
    EXPECT_FALSE(QFile::exists(Common() + S("chklist")));
    EXPECT_TRUE(ReadFile(Common() + S("fuzzy/0011.xml")).contains("iro"));

    const QByteArray flag = ReadFile(Ann() + S("commerge.txt"));
    EXPECT_TRUE(flag.startsWith("\xEF\xBB\xBF"));
    // QString::fromUtf8 drops the byte-order mark, so the pattern can begin at the first digit of
    // the year.
    EXPECT_TRUE(QRegularExpression(S("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(Text(flag)).hasMatch())
        << flag.toStdString();
}

TEST_F(UserDataMergeTest, TheCommonLayoutOnlyTakesTheShippedDictionary)
{
    WriteFile(install_ + S("fuzzy/0009.xml"), Fuzzy("<item col=\"0\" row=\"0\" text=\"color\" />\r\n"
                                                    "<item col=\"1\" row=\"0\" text=\"colour\" />\r\n"));
    WriteFile(install_ + S("fuzzy/0011.xml"), Fuzzy("<item col=\"0\" row=\"0\" text=\"iro\" />\r\n"));
    // Writing this file also creates the common folder, so the user counts as merged already and
    // the bookmark list in 0009 has to stay where it is.
    WriteFile(Common() + S("fuzzy/0009.xml"), Fuzzy("<item col=\"0\" row=\"0\" text=\"gray\" />\r\n"
                                                    "<item col=\"1\" row=\"0\" text=\"grey\" />\r\n"));
    WriteFile(Ann() + S("0009/bookmark/bookmark.xml"), "<bookmark><item name=\"stays\"/></bookmark>");
    WriteFile(Ann() + S("common/deep/dbupdate.dat"), "flag");

    TLxUserDataMergeControl merge(install_, log_);
    EXPECT_EQ(merge.MergeExecute(true), 1);
    const QByteArray list = ReadFile(Common() + S("fuzzy/0009.xml"));
    // "colour" comes only from the shipped dictionary and "grey" only from the user's, so finding
    // both shows that the two were joined and neither replaced the other.
    EXPECT_TRUE(list.contains("colour") && list.contains("grey")) << list.toStdString();
    // The user has no dictionary for 0011, and the shipped one is not copied in its place.
    EXPECT_FALSE(QFile::exists(Common() + S("fuzzy/0011.xml")));
    EXPECT_TRUE(QFile::exists(Ann() + S("0009/bookmark/bookmark.xml")));
    // The flag is found below a subfolder too, and the folder that held nothing else goes with it.
    EXPECT_FALSE(QFile::exists(Ann() + S("common/deep")));
}

TEST_F(UserDataMergeTest, TheResultSaysWhatWasMissing)
{
    // The calls build on one another, so their order matters. A program folder that does not exist
    // gives -3. With the program folder in place but no data folder yet the result is -2, and once
    // the data folder exists but holds no user it is -1.
    EXPECT_EQ(TLxUserDataMergeControl(ScratchFolder() + S("/none/"), QString()).MergeExecute(true), -3);
    EXPECT_EQ(TLxUserDataMergeControl(install_, QString()).MergeExecute(true), -2);
    QDir().mkpath(KesGetIOManager()->GetDataRootFolder());
    EXPECT_EQ(TLxUserDataMergeControl(install_, QString()).MergeExecute(true), -1);
    // "readcmd" is not taken for a user either, so the result stays -1.
    QDir().mkpath(users_ + S("readcmd"));
    EXPECT_EQ(TLxUserDataMergeControl(install_, QString()).MergeExecute(true), -1);
}

} // namespace
