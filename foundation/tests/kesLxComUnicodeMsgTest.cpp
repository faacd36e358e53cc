/*
 * Checks startup texts picked by language selection, the word delimiter set, and a reply to a
 * caller window. The text tests compare plain function results with UTF-8 prefixes. The reply
 * tests run a helper process that owns the caller window and prints what reaches it, so delivery
 * is judged from its output lines. The caller window is state shared by the whole process:
 * KesSetCallerWindow stores it and KesReplyToCaller clears it, even when the window is already
 * gone.
 */
#include "kesLxComUnicodeMsg.h"

#include "FolvaneTest.h"
#include "TestProcess.h"

#include "OstStrUtl.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

struct TextCase {
    TLxLanguageSelection selection;
    const char* installStart; // UTF-8
    const char* databaseStart;
    // Parts left after splitting at \r\n, so a text with one line break counts 2.
    int installLines;
};

} // namespace

TEST(KesLxComUnicodeMsgTest, StartupTextsFollowTheMainLanguage)
{
    const TextCase cases[] = {
        {{4, 0, 0}, "由于安装未正确结束", "由于无法访问Folvane Viewer", 2},
        {{7, 0, 0}, "Die Installation wurde", "Auf den Datenbankordner", 3},
        {{16, 0, 0}, "L'installazione non", "Impossibile accedere", 3},
        {{17, 0, 0}, "インストールが正しく", "Folvane Viewerのデータベース", 2},
        {{18, 0, 0}, "설치가 성공적으로", "Folvane Viewer의 데이터베이스", 3},
        {{1028, 0, 0}, "由於安裝未正確結束", "由於無法存取Folvane Viewer", 2},
        {{9, 0, 0}, "Installation has not", "The database folder", 3},
        // The tables are keyed by reduced identifiers: a full LCID is another language.
        {{0x0804, 0, 0}, "Installation has not", "The database folder", 3},
        {{0x0411, 0, 0}, "Installation has not", "The database folder", 3},
        {{0, 0, 0}, "Installation has not", "The database folder", 3},
        // Two-language mode speaks the first language.
        {{0xFFFF, 17, 9}, "インストールが正しく", "Folvane Viewerのデータベース", 2},
        {{0xFFFF, 9, 17}, "Installation has not", "The database folder", 3},
    };
    for (const TextCase& c : cases) {
        const QString install = KesGetInstallFailedText(c.selection);
        const QString database = KesGetDatabaseAccessText(c.selection);
        // Hexadecimal label for failures: 1028 shows as 404, and both two-language rows show as
        // ffff.
        const std::string where = QString::number(c.selection.Main, 16).toStdString();
        EXPECT_TRUE(install.startsWith(QString::fromUtf8(c.installStart))) << where;
        EXPECT_TRUE(database.startsWith(QString::fromUtf8(c.databaseStart))) << where;
        EXPECT_EQ(install.split(QStringLiteral("\r\n")).size(), c.installLines) << where;
        for (const QString& text : {install, database}) {
            EXPECT_FALSE(text.contains(QStringLiteral("\\n"))) << where;
            // Equal counts mean that no \n stands without its \r.
            EXPECT_EQ(text.count(QLatin1Char('\n')), text.count(QStringLiteral("\r\n"))) << where;
        }
        EXPECT_EQ(database.count(QStringLiteral("%s1")), 1) << where;
        EXPECT_EQ(database.count(QStringLiteral("%s2")), 1) << where;
    }

    // The list fills %s1 with its first entry and %s2 with its second.
    const QString filled = OstFormatText(KesGetDatabaseAccessText({9, 0, 0}),
                                         {QStringLiteral("/data/Folvane Database/"), QStringLiteral("/data/")});
    EXPECT_TRUE(filled.contains(QStringLiteral("\r\nDatabase folder: /data/Folvane Database/\r\n\r\n")));
    EXPECT_TRUE(filled.contains(QStringLiteral("right to access /data/ or the database")));
}

TEST(KesLxComUnicodeMsgTest, WordDelimiters)
{
    // Must stay const: begin() on a non-const QString detaches it, and the sharing check at the
    // end would then fail.
    const QString d = KesGetWordDelimiters();
    EXPECT_EQ(d.size(), 118);
    // A set drops duplicates, so an equal size proves that no delimiter is listed twice.
    EXPECT_EQ(QSet<QChar>(d.begin(), d.end()).size(), 118);
    EXPECT_EQ(d.at(0), QLatin1Char(' '));
    EXPECT_EQ(d.at(117), QChar(0xFFE5));
    for (char16_t c : {u'!', u'"', u'$', u'/', u':', u'@', u'\\', u'^', u'_', u'|', u'~', u'`', u'\u00A0',
                       u'\u3000', u'\u30FB', u'\uFF5B', u'\uFF5D', u'\uFF3F', u'\u2212'})
        EXPECT_TRUE(d.contains(QChar(c))) << int(c);
    // Square brackets are no delimiters in either width, whereas the full-width curly ones are and
    // the ASCII curly ones are not.
    for (char16_t c : {u'[', u']', u'{', u'}', u'a', u'Z', u'0', u'9', u'\uFF3B', u'\uFF3D', u'\uFF07', u'\u3002'})
        EXPECT_FALSE(d.contains(QChar(c))) << int(c);
    // Built once.
    EXPECT_TRUE(KesGetWordDelimiters().isSharedWith(d));
}

class KesReplyToCallerTest : public FolvaneTest {
protected:
    void TearDown() override
    {
        // A test that stops at a failed ASSERT may leave its window stored, and the next test
        // would inherit it.
        KesSetCallerWindow(0);
        FolvaneTest::TearDown();
    }
};

TEST_F(KesReplyToCallerTest, RepliesOnceToTheCallerInAnotherProcess)
{
    KesSetCallerWindow(0);
    EXPECT_EQ(KesReplyToCaller(1, 2), 0);

    TestProcess tool;
    ASSERT_TRUE(tool.Start(QStringLiteral("kesmsghelper"), {QStringLiteral("caller")}));
    // Skips the six characters of "ready "; an empty line parses to 0 and is caught by the next
    // check.
    const win::HWND caller = win::HWND(tool.WaitForLine(QStringLiteral("ready ")).mid(6).toUInt(nullptr, 16));
    ASSERT_NE(caller, 0u);

    KesSetCallerWindow(caller);
    EXPECT_EQ(KesGetCallerWindow(), caller);
    EXPECT_EQ(KesReplyToCaller(0x1234, 101), 203);
    // The helper prints decimal, and 0x1234 is 4660.
    EXPECT_EQ(tool.WaitForLine(QStringLiteral("result ")), QStringLiteral("result 4660 101"));
    EXPECT_EQ(KesGetCallerWindow(), 0u);

    // A second reply in the same run sends nothing.
    EXPECT_EQ(KesReplyToCaller(0x1234, 102), 0);
    // The round trip gives a wrongly sent second reply time to show up before the result lines are
    // counted.
    tool.SendLine(QStringLiteral("ping"));
    ASSERT_FALSE(tool.WaitForLine(QStringLiteral("pong")).isEmpty());
    EXPECT_EQ(tool.Lines().filter(QStringLiteral("result ")).size(), 1);
}

TEST_F(KesReplyToCallerTest, CallerWindowThatIsGoneGetsNothing)
{
    TestProcess tool;
    ASSERT_TRUE(tool.Start(QStringLiteral("kesmsghelper"), {QStringLiteral("caller")}));
    const win::HWND caller = win::HWND(tool.WaitForLine(QStringLiteral("ready ")).mid(6).toUInt(nullptr, 16));
    ASSERT_NE(caller, 0u);
    // The helper keeps running; only its window goes, so the stored handle is stale before the
    // reply is tried.
    tool.SendLine(QStringLiteral("destroy"));
    ASSERT_FALSE(tool.WaitForLine(QStringLiteral("destroyed")).isEmpty());

    KesSetCallerWindow(caller);
    EXPECT_EQ(KesReplyToCaller(1, 100), 0);
    EXPECT_EQ(KesGetCallerWindow(), 0u);
    EXPECT_TRUE(tool.Lines().filter(QStringLiteral("result ")).isEmpty());
}
