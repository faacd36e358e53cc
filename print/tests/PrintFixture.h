#pragma once

// The print service's tests on a served library: the sample library with a manual of our
// own for printing, converted by lxdbconv and served by the real lxdbsrv and lxserver
// from a program folder of the test's bundle; the "PDF" printer writing into a folder
// of the bundle; and the text and page count of what it printed, read by poppler.

#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "SampleLibrary.h"
#include "TestProcess.h"
#include "WaitUntil.h"

#include "FolPackage.h"

#include "OstRegUtl.h"
#include "kesLxBase.h"
#include "kesLxDatShareRequest.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <memory>

// The manual the tests print: a long first chapter (several sheets), a second one with
// a white gap between two paragraphs taller than a sheet, and a short third one.
inline const folpack::Package& PrintTestManual()
{
    static const folpack::Package manual = [] {
        folpack::Package p;
        p.Model = QStringLiteral("PRT100ENG");
        p.Version = QStringLiteral("A");
        p.Display = QStringLiteral("PR-T100");
        p.Title = QStringLiteral("Print manual");
        auto page = [](int n, const QString& body) {
            const QString title = QStringLiteral("Chapter %1 of the print manual").arg(n);
            return folpack::Page{QStringLiteral("text/c%1.html").arg(n), title,
                                 QStringLiteral("<!DOCTYPE html>\r\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>")
                                     + title + QStringLiteral("</title></head>\r\n<body>\r\n<h1 id=\"PC%1\">").arg(n)
                                     + title + QStringLiteral("</h1>\r\n") + body
                                     + QStringLiteral("<a id=\"foleop\" />\r\n</body></html>\r\n"),
                                 1};
        };
        QString longBody;
        for (int k = 1; k <= 120; ++k)
            longBody += QStringLiteral("<p>Paragraph %1 of the long chapter tells how the unit is set up.</p>\r\n").arg(k);
        p.Pages << page(1, longBody);
        p.Pages << page(2, QStringLiteral("<p>Text before the gap of chapter two.</p>\r\n<div style=\"height:3000px\"></div>\r\n"
                                          "<p>Text after the gap of chapter two.</p>\r\n"));
        p.Pages << page(3, QStringLiteral("<p>The short third chapter.</p>\r\n"));
        return p;
    }();
    return manual;
}

class ServedPrintTest : public FolvaneIOManagerTest {
public:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        KesSetMessageRegistrar(nullptr);
        pdfFolder = Root() + QStringLiteral("/printed");
        pdfPrinter = std::make_unique<ScopedEnv>("FOLVANE_PDF_PRINTER", pdfFolder.toUtf8());
    }
    void TearDown() override
    {
        StopServers();
        pdfPrinter.reset();
        FolvaneIOManagerTest::TearDown();
    }

protected:
    QString ProgFolder() const { return Root() + QStringLiteral("/prog/"); }
    QString ManualKey() const { return KesBuildManualKey(PrintTestManual().Model, PrintTestManual().Version); }
    // The page's path as the server serves it, and its full address.
    QString PagePath(int Page) const { return ManualKey() + u'/' + PrintTestManual().Pages.at(Page).Url; }
    QString PageUrl(int Page) const { return base + PagePath(Page); }

    // The program folder with the servers, lxprtsrv and the English texts.
    void InstallPrograms()
    {
        ASSERT_TRUE(QDir().mkpath(ProgFolder() + QStringLiteral("language")));
        for (const QString& name : {QStringLiteral("lxserver"), QStringLiteral("lxdbsrv"), QStringLiteral("lxprtsrv"),
                                    QStringLiteral("ostsqldb.so"), QStringLiteral("lxserver.dat"),
                                    QStringLiteral("lxprint.dat")}) {
            const QString target = ProgFolder() + name;
            ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(name), target)) << name.toStdString();
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
        }
        for (const char* name : {"language.xml", "0009.dat"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVANE_LANGUAGE_DIR "/") + QLatin1String(name),
                                    ProgFolder() + QStringLiteral("language/") + QLatin1String(name)));
        MarkSuiteInstalled();
        OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                          ProgFolder() + QStringLiteral("lxreader"));
    }

    void StartServers()
    {
        ASSERT_NO_FATAL_FAILURE(InstallPrograms());
        const QString samples = Root() + QStringLiteral("/samples");
        ASSERT_TRUE(QDir().mkpath(samples));
        QString error;
        ASSERT_TRUE(folpack::WritePackage(PrintTestManual(), samples + u'/' + ManualKey() + QStringLiteral(".fol"), &error))
            << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(RegisterSampleLibrary(samples));
        ASSERT_TRUE(dbServer.Start(ProgFolder() + QStringLiteral("lxdbsrv")));
        ASSERT_TRUE(WaitUntil([] { return KesFindDBServerWindow() != 0; }));
        ASSERT_TRUE(server.Start(ProgFolder() + QStringLiteral("lxserver"), {},
                                 {QStringLiteral("FOLVANE_LXSERVER_PORTS=47601-47640")}));
        int port = 0;
        WaitUntil([&] {
            const win::HWND window = win::FindWindow(KesLXServerClassName);
            port = window ? int(win::SendMessage(window, KesMsgLxServerMessage(), 2, 0)) : 0;
            return port > 0;
        });
        ASSERT_GT(port, 0);
        KesReadServerURI(base);
        ASSERT_FALSE(base.isEmpty());
        if (!base.endsWith(u'/'))
            base += u'/';
    }

    void StopServers()
    {
        if (const win::HWND window = win::FindWindow(KesLXServerClassName)) {
            win::PostMessage(window, win::WM_CLOSE);
            server.WaitForExit(kWaitMs);
        }
        if (const win::HWND db = KesFindDBServerWindow()) {
            win::PostMessage(db, win::WM_CLOSE);
            dbServer.WaitForExit(kWaitMs);
        }
    }

    // The PDF files the "PDF" printer wrote.
    QStringList PrintedFiles() const
    {
        QStringList files;
        for (const QString& name : QDir(pdfFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
            files << pdfFolder + u'/' + name;
        return files;
    }

    // pdftotext of one page (from 1) or of the whole file (0); pages end with a form feed.
    static QString PdfText(const QString& File, int Page = 0)
    {
        QStringList args{QStringLiteral("-layout")};
        if (Page > 0)
            args << QStringLiteral("-f") << QString::number(Page) << QStringLiteral("-l") << QString::number(Page);
        args << File << QStringLiteral("-");
        QProcess p;
        p.start(QStringLiteral("pdftotext"), args);
        if (!p.waitForFinished(60000))
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    static int PdfPages(const QString& File)
    {
        QProcess p;
        p.start(QStringLiteral("pdfinfo"), {File});
        if (!p.waitForFinished(60000))
            return -1;
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
            if (line.startsWith(QLatin1String("Pages:")))
                return line.mid(6).trimmed().toInt();
        return -1;
    }

    // The first and last lines with text of a page.
    static QStringList TextLines(const QString& Text)
    {
        QStringList lines;
        for (const QString& line : Text.split(u'\n'))
            if (!line.trimmed().isEmpty() && line.trimmed() != QLatin1String("\f"))
                lines << line.trimmed();
        return lines;
    }

    QString pdfFolder;
    std::unique_ptr<ScopedEnv> pdfPrinter;
    TestProcess dbServer;
    TestProcess server;
    QString base;
};
