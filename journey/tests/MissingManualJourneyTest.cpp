// A user follows a link of a manual to a page of a manual the library does not hold: the
// viewer asks whether to download it, one bar fetches the document list and the
// manual's package from the maker's server, the converter registers it, and the page
// opens in the new manual.

#include "JourneyFixture.h"

#include "LoopbackServers.h"

#include "FolPackage.h"
#include "WaitUntil.h"

#include "kesLxFovIOManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

const QRgb kLinkBlock = qRgb(0x00, 0x99, 0x44);
const QRgb kRemoteHeading = qRgb(0xCC, 0x33, 0x66);
// The face of the message boxes.
const QRgb kBoxFace = qRgb(0xEF, 0xEF, 0xEF);
// The progress dialog's client size, with the bar across its middle.
const QSize kProgressClient(603, 172);
const QRect kProgressBar(30, 72, 543, 22);

QByteArray ReadBytes(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MissingManualJourney : public JourneyTest {
protected:
    // The manual that links to the missing one: one big green link block.
    static QList<QPair<QString, QByteArray>> Linking()
    {
        return {{QStringLiteral("index.html"),
                 "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Journey Links</title></head><body>\n"
                 "<h1>Journey Links</h1>\n<p><a href=\"XY99-START\" style=\"display:block;width:300px;height:60px;"
                 "background:#009944;color:#ffffff\">The remote manual</a></p>\n</body></html>\n"}};
    }

    // The package the server offers: model XY99, its start page's id XY99-START.
    QByteArray RemotePackage()
    {
        const QString folder = ScratchFolder() + QStringLiteral("/remote");
        QDir().mkpath(folder);
        // A real manual is far larger than this page; the dialog takes nothing below 10000
        // bytes for a package, so the page carries a serial table that does not pack small.
        QByteArray serials;
        std::uint32_t seed = 12345;
        for (int i = 0; i < 2000; ++i) {
            seed = seed * 1103515245u + 12345u;
            serials += QByteArray::number(seed, 16) + ' ';
        }
        WriteFile(folder + QStringLiteral("/index.html"),
                  "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Remote Guide</title></head><body>\n"
                  "<h1 id=\"XY99-START\" style=\"color:#cc3366\">Remote Guide</h1>\n"
                  "<p>Fetched from the maker's server.</p>\n<p style=\"font-size:6px\">" + serials +
                      "</p>\n</body></html>\n");
        folpack::Package package;
        QString error;
        EXPECT_TRUE(folpack::ReadFolder(folder, package, QString(), &error)) << error.toStdString();
        package.Model = QStringLiteral("XY99");
        package.Display = QStringLiteral("Remote");
        package.Title = QStringLiteral("Remote Guide");
        const QString file = ScratchFolder() + QStringLiteral("/xy99a.fol");
        EXPECT_TRUE(folpack::WritePackage(package, file, &error)) << error.toStdString();
        return ReadBytes(file);
    }
};

} // namespace

TEST_F(MissingManualJourney, APageOfAManualNotStoredIsDownloadedAndOpensAfterTheUserSaysYes)
{
    LoopbackServer server(false);
    LoopbackReply package;
    package.body = RemotePackage().toStdString();
    ASSERT_GT(package.body.size(), 10000u);
    // Held half-way, so that the bar can be seen at work.
    package.gated = true;
    server.Reply("/pkg/xy99a.fol", package);
    ASSERT_TRUE(server.Start());
    LoopbackReply list;
    list.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<download>\n<manual name=\"XY99\" ver=\"A\" url=\"" +
                server.Url("/pkg/xy99a.fol") + "\"><title>Remote Guide</title><doctype>Manuals</doctype></manual>\n"
                                               "</download>\n";
    server.Reply("/lists/manuals.xml", list);
    // The maker's list locations, as the installed download.xml names them.
    WriteFile(prefix + QStringLiteral("/bin/language/download.xml"),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<download>\n<lang langid=\"0009\">\n"
                         "<url code=\"MAN\" doc=\"0\" https=\"") +
                  server.Url("/lists/manuals.xml").c_str() +
                  "\" file=\"manuals.xml\" elm=\"manual\" root=\"Manuals\"/>\n</lang>\n</download>\n");

    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NO_FATAL_FAILURE(AddFolderToLibrary(Linking(), QStringLiteral("Journey Links")));
    ASSERT_TRUE(OpenFolderManual(QStringLiteral("Journey Links")));
    QRect link;
    ASSERT_TRUE(WaitForPixels(PageArea(), [&](const QImage& Image) {
        return !(link = Bounds(Image, kLinkBlock, 8)).isEmpty() && link.width() > 200;
    })) << "the page shows no link";
    link.translate(PageArea().topLeft());
    const QRect client(QPoint(0, 0), ClientRect().size());
    const int face = CountPixels(Shot(client), kBoxFace);
    desktop.Click(At(link.center()));

    // The question comes up over the viewer; the user answers Yes with Enter (its
    // default button). The progress dialog then fetches the list and the package.
    ASSERT_TRUE(WaitForPixels(client, [&](const QImage& Image) { return CountPixels(Image, kBoxFace) > face + 8000; },
                              30000))
        << "no question comes up: " << Caption().toStdString();
    desktop.Key(QStringLiteral("Return"));
    std::uint32_t dialog = 0;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = desktop.FindWindow(ViewerProcess(), QStringLiteral("Download"), true)) != 0; },
                          30000, WaitPump::Messages))
        << Boxes().join(u'\n').toStdString();
    const QRect window = desktop.WindowRect(dialog);
    EXPECT_EQ(window.size(), kProgressClient);
    ASSERT_TRUE(WaitUntil([&] { return server.Hits("/pkg/xy99a.fol") > 0; }, 30000, WaitPump::Messages));
    // The bar stands past the list's share while the package comes.
    const QRect bar = kProgressBar.translated(window.topLeft());
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QImage shot = desktop.Grab(bar);
            int filled = 0;
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb c = shot.pixel(x, shot.height() / 2);
                filled += qBlue(c) > qRed(c) + 40 || qGreen(c) > qRed(c) + 40 ? 1 : 0;
            }
            return filled > shot.width() / 20;
        },
        30000, WaitPump::Messages))
        << "the bar does not move";
    desktop.SaveShot(QStringLiteral("missing-manual-progress"));
    server.OpenGate();

    // Registered and opened at the linked page.
    ASSERT_TRUE(WaitForCaption([](const QString& Now) { return Now.contains(QStringLiteral("Remote Guide")); }, 60000))
        << Caption().toStdString() << " / " << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(WaitForPixels(PageArea(), [](const QImage& Image) { return CountPixels(Image, kRemoteHeading, 8) > 100; }))
        << "the downloaded manual's page is not shown";
    EXPECT_EQ(server.Hits("/lists/manuals.xml"), 1);
    EXPECT_EQ(server.Hits("/pkg/xy99a.fol"), 1);
    // Asked once; nothing went wrong.
    ASSERT_EQ(Boxes().size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(Boxes()[0].contains(QStringLiteral("download"))) << Boxes()[0].toStdString();
    // The fetched package is gone once it is stored.
    EXPECT_FALSE(QFile::exists(KesGetIOManager()->GetDownloadTempFolder() + QStringLiteral("xy99a.fol")));
    SaveEnd(QStringLiteral("missing-manual"));
    server.Stop();
}
