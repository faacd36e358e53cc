/*
 * Puts a TOstWebBrowser in a window and offers helpers that add a page to the shared memory
 * loader, navigate to it and pump messages until it has settled. SetUp writes the server address
 * and creates the form before it calls MakeBrowser, which a derived fixture can override, using
 * Place to wire up its own control. Place connects the loader and counts completed documents, and
 * Load relies on that count.
 */
#pragma once

// A browser control on a shown form, its pages from memory at the local server's
// address (published in the test's own registry, as the server publishes it).

#include "OstWebBrowCtl.h"

#include "FolvaneTest.h"
#include "OstRegUtl.h"
#include "kesLxSettings.h"

#include "VclForms.h"
#include "VclGraphics.h"
#include "WebLoader.h"

#include <QStringList>

#include <memory>

class BrowserFixture : public FolvaneTest {
protected:
    static inline const QString kBase = QStringLiteral("http://127.0.0.1:8123/");

    void SetUp() override
    {
        FolvaneTest::SetUp();
        SetBrowserVersionText(QStringLiteral("11"));
        OstRegWriteString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"), kBase);
        form = std::make_unique<vcl::TForm>(nullptr);
        form->SetBounds(40, 40, 420, 320);
        browser = MakeBrowser();
        form->Show();
    }
    void TearDown() override
    {
        // The form owns the browser, so this deletes it too and leaves the browser pointer
        // dangling.
        form.reset();
        vcl::SetScreenPixelsPerInch(96);
        SetBrowserVersionText(QStringLiteral("11"));
        FolvaneTest::TearDown();
    }
    virtual TOstWebBrowser* MakeBrowser()
    {
        auto* b = new TOstWebBrowser(form.get());
        Place(b);
        return b;
    }
    void Place(TOstWebBrowser* b)
    {
        b->SetParent(form.get());
        b->SetBounds(0, 0, 400, 300);
        b->Browser().SetLoader(loader);
        b->ProtectRetryInterval = 10;
        b->OnDocumentComplete = [this](win::TObject*, web::WebBrowser*, const QString&) { ++completes; };
    }
    // Navigates and waits for the document to complete and the engine to rest.
    bool Load(const QString& url)
    {
        // Taken before Navigate, so a completion that arrives during the call still counts.
        const int before = completes;
        if (!browser->Navigate(url))
            return false;
        return WaitUntil([&] { return completes > before && !browser->Busy() && browser->HTMLDocument()->Ready(); },
                         10000, WaitPump::Messages);
    }
    bool LoadPage(const QString& name, const QByteArray& html)
    {
        loader->Add(kBase + name, html);
        return Load(kBase + name);
    }
    static void Pump(int ms)
    {
        // The condition never holds, so messages are pumped for the whole time.
        WaitUntil([] { return false; }, ms, WaitPump::Messages);
    }
    static QByteArray LongPage(int paragraphs = 80)
    {
        // The default 80 paragraphs of 40 pixels make 3200 pixels, far taller than the 300 pixel
        // control.
        QByteArray html = "<html><body style='margin:0'>";
        for (int i = 0; i < paragraphs; ++i)
            html += "<p id='p" + QByteArray::number(i) + "' style='margin:0;height:40px'>Line " + QByteArray::number(i) + "</p>";
        return html + "</body></html>";
    }

    std::shared_ptr<web::MemoryLoader> loader = std::make_shared<web::MemoryLoader>();
    std::unique_ptr<vcl::TForm> form;
    TOstWebBrowser* browser = nullptr;
    int completes = 0;
};
