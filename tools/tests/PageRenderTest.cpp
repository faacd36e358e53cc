/*
 * Runs the pagerender program as a separate process on small pages written to a scratch folder,
 * and judges it by its exit code, its output lines and the picture it writes. Each test writes its
 * input, starts the program, waits for its end and only then reads the results. The expected lines
 * repeat the program's print formats word for word, so a change to those formats has to be made
 * here too.
 */
#include "FolvaneTest.h"
#include "TestProcess.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include <vector>

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class PageRenderTest : public FolvaneTest {};

TEST_F(PageRenderTest, LaysAFileOutListsBoxesAndWritesThePicture)
{
    const QString dir = ScratchFolder();
    WriteFile(dir + u"/p.html", "<body style=\"margin:10px\"><div id=top style=\"height:40px; background:#00f\"></div>"
                               "<p id=para style=\"margin:0\">Words <b id=b>bold</b></p><img id=i src=\"pic.png\"></body>");
    QImage pic(30, 20, QImage::Format_RGB32);
    pic.fill(Qt::red);
    ASSERT_TRUE(pic.save(dir + u"/pic.png"));
    TestProcess p;
    ASSERT_TRUE(p.Start(TestProcess::ProgramPath(QStringLiteral("pagerender")),
                        {dir + u"/p.html", QStringLiteral("--width"), QStringLiteral("300"), QStringLiteral("--zoom"),
                         QStringLiteral("200"), QStringLiteral("--png"), dir + u"/out.png", QStringLiteral("--boxes")}));
    ASSERT_TRUE(p.WaitForExit(30000));
    EXPECT_EQ(p.ExitCode(), 0);
    const QStringList lines = p.Lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(u"HTML\t\t0\t"_qs)) << lines.first().toStdString();
    // Zoom 200 lays the page out at 300 * 100 / 200 = 150 pixels, and the two 10-pixel margins
    // leave 130. The index is 3 because HTML, an implied HEAD and BODY come first.
    EXPECT_TRUE(lines.contains(u"DIV\ttop\t3\t10\t10\t130\t40"_qs)) << lines.join(u'\n').toStdString();
    bool image = false;
    // The top offset is left out of the check, as it depends on the height of the text above. The
    // markup gives no size, so 30 by 20 can only come from the picture file.
    for (const QString& l : lines)
        image = image || (l.startsWith(u"IMG\ti\t6\t10\t"_qs) && l.endsWith(u"\t30\t20"_qs));
    EXPECT_TRUE(image) << lines.join(u'\n').toStdString();

    QImage out(dir + u"/out.png");
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.width(), 300);
    // The blue block at 10,10 (document) shows at 20,20 (picture) under zoom 200.
    EXPECT_EQ(QColor(out.pixel(25, 25)), QColor(Qt::blue));
    // This point is 7.5,7.5 in the document, inside the 10-pixel margin, so it shows the page's
    // white ground.
    EXPECT_EQ(QColor(out.pixel(15, 15)), QColor(Qt::white));
}

// A manual's page refers to its pictures in a folder beside its own: they are read only
// when the root given holds both.
TEST_F(PageRenderTest, PicturesBesideThePageFolderComeFromTheRootGiven)
{
    const QString dir = ScratchFolder();
    QDir().mkpath(dir + u"/text");
    QDir().mkpath(dir + u"/img");
    WriteFile(dir + u"/text/p.html", "<body><img id=i src=\"../img/pic.png\"></body>");
    QImage pic(30, 20, QImage::Format_RGB32);
    pic.fill(Qt::red);
    ASSERT_TRUE(pic.save(dir + u"/img/pic.png"));
    // Without --root only the page's own folder, text, may be read, and ../img/pic.png resolves
    // outside it. The image then lacks its 30 by 20 size, yet the program still exits with 0.
    for (const bool rooted : {false, true}) {
        QStringList args{dir + u"/text/p.html", QStringLiteral("--width"), QStringLiteral("300"), QStringLiteral("--boxes")};
        if (rooted)
            args << QStringLiteral("--root") << dir;
        TestProcess p;
        ASSERT_TRUE(p.Start(TestProcess::ProgramPath(QStringLiteral("pagerender")), args));
        ASSERT_TRUE(p.WaitForExit(30000));
        EXPECT_EQ(p.ExitCode(), 0);
        bool sized = false;
        for (const QString& l : p.Lines())
            sized = sized || (l.startsWith(u"IMG\ti\t"_qs) && l.endsWith(u"\t30\t20"_qs));
        EXPECT_EQ(sized, rooted) << p.Lines().join(u'\n').toStdString();
    }
}

TEST_F(PageRenderTest, RepeatedRunsReportTheirMedianTime)
{
    const QString dir = ScratchFolder();
    WriteFile(dir + u"/p.html", "<body><p id=para>Words to lay out</p></body>");
    TestProcess p;
    ASSERT_TRUE(p.Start(TestProcess::ProgramPath(QStringLiteral("pagerender")),
                        {dir + u"/p.html", QStringLiteral("--width"), QStringLiteral("300"), QStringLiteral("--repeat"),
                         QStringLiteral("3")}));
    ASSERT_TRUE(p.WaitForExit(30000));
    EXPECT_EQ(p.ExitCode(), 0);
    // Without --boxes the median is the only line printed.
    ASSERT_EQ(p.Lines().size(), 1) << p.Lines().join(u'\n').toStdString();
    const QStringList words = p.Lines().first().split(u' ');
    ASSERT_EQ(words.size(), 6) << p.Lines().first().toStdString();
    EXPECT_EQ(words[0], u"median"_qs);
    EXPECT_GT(words[1].toDouble(), 0.0);
    EXPECT_EQ(words.mid(2).join(u' '), u"ms over 3 runs"_qs);
}

TEST_F(PageRenderTest, AFileThatCannotBeReadGivesOneLineAndExitOne)
{
    TestProcess p;
    ASSERT_TRUE(p.Start(TestProcess::ProgramPath(QStringLiteral("pagerender")),
                        {ScratchFolder() + u"/none.html", QStringLiteral("--width"), QStringLiteral("300")}));
    ASSERT_TRUE(p.WaitForExit(30000));
    EXPECT_EQ(p.ExitCode(), 1);
    // The message goes to stderr, so the output lines stay empty. Exit code 1 means an unreadable
    // file, as against 2 for wrong arguments.
    EXPECT_TRUE(p.Lines().isEmpty());
}

namespace {

// The three figures (min / median / max) of a ratio line of a corpus run, or none.
std::vector<double> RatiosOf(const QStringList& lines, int from, const QString& name)
{
    // The report prints the same three labels for the whole set and again for the big pages, so
    // the start line decides which group is found.
    for (int i = from; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // The space after the name makes the whole label match; the program pads labels to 34
        // columns, so one is there for each name used here.
        if (!line.startsWith(name + u' '))
            continue;
        const QStringList parts = line.mid(name.size()).split(u'/');
        std::vector<double> out;
        for (const QString& part : parts)
            out.push_back(part.trimmed().toDouble());
        return out;
    }
    // An empty result fails the caller's check for three figures.
    return {};
}

} // namespace

// Over a folder, both engines lay every page out and paint it, the whole page band by band;
// the figures come for the set and for its tall pages.
TEST_F(PageRenderTest, ACorpusGivesTheLayoutAndThePaintingOfBothEnginesForTheSetAndItsTallPages)
{
    const QString dir = ScratchFolder();
    QDir().mkpath(dir + u"/sub");
    WriteFile(dir + u"/short.html", "<body><h1>Title</h1><p>Some <b>words</b> to lay out.</p></body>");
    // The div alone passes the --big limit of 1000, and with bands of 400 the page needs at least
    // five passes, starting at 0, 400, 800, 1200 and 1600.
    WriteFile(dir + u"/sub/tall.html", "<body><p>top</p><div style=\"height:1800px;background:#eef\">tall</div>"
                                       "<p style=\"color:#c00\">bottom</p></body>");
    const QStringList args{QStringLiteral("--corpus"), dir,          QStringLiteral("--width"), QStringLiteral("300"),
                           QStringLiteral("--paint"),  QStringLiteral("--band"), QStringLiteral("400"),
                           QStringLiteral("--runs"),   QStringLiteral("3"),  QStringLiteral("--big"),
                           QStringLiteral("1000")};
    TestProcess p;
    ASSERT_TRUE(p.Start(TestProcess::ProgramPath(QStringLiteral("pagerender")), args));
    ASSERT_TRUE(p.WaitForExit(60000));
    // A corpus run exits with 3 if a page was cut or failed, so 0 vouches for both pages.
    EXPECT_EQ(p.ExitCode(), 0);
    const QStringList lines = p.Lines();
    const QString all = lines.join(u'\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(u"pages 2 "_qs)) << all.toStdString();
    EXPECT_TRUE(lines.first().contains(u"cut 0  failed 0"_qs)) << all.toStdString();
    EXPECT_TRUE(lines.first().endsWith(u"painted whole  band 400 px  runs 3"_qs)) << all.toStdString();
    const int big = int(lines.indexOf(u"big pages (taller than 1000 px): 1"_qs));
    ASSERT_GT(big, 0) << all.toStdString();
    for (const int from : {0, big}) {
        for (const QString& name : {u"layout"_qs, u"painting"_qs, u"both (layout and painting)"_qs}) {
            const std::vector<double> r = RatiosOf(lines, from, name);
            ASSERT_EQ(r.size(), 3u) << name.toStdString() << " after line " << from << "\n" << all.toStdString();
            // The program reports a ratio of 0 when the time it divides by is 0, so a positive
            // minimum means that both engines took measurable time in each run.
            EXPECT_GT(r[0], 0.0) << name.toStdString();
            EXPECT_LE(r[0], r[1]) << name.toStdString();
            EXPECT_LE(r[1], r[2]) << name.toStdString();
        }
    }
    // Only the tall page is listed among the big ones, with its height.
    const QStringList listed = lines.mid(big).filter(u"px  both"_qs);
    ASSERT_EQ(listed.size(), 1) << all.toStdString();
    // simplified() folds the padding between the columns into single spaces, leaving the file
    // name, the height and "px" as the first three words.
    const QStringList words = listed.first().simplified().split(u' ');
    ASSERT_GE(words.size(), 3) << listed.first().toStdString();
    EXPECT_EQ(words[0], u"tall.html"_qs);
    // The two paragraphs add their own height to the div's 1800 pixels.
    EXPECT_GT(words[1].toInt(), 1800) << listed.first().toStdString();
    EXPECT_EQ(words[2], u"px"_qs);
}
