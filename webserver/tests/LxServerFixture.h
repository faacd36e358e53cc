#pragma once

// A running lxserver of the test's own bundle: a copy of the program (with the engine
// library beside it) in "<root>/prog/", the installation marked complete, the style
// sheets and a content database of manual M1; requests go through a plain TCP client.

#include "IOManagerTest.h"
#include "TestProcess.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct HttpAnswer {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool ok = false;

    // The values of a header (name ignoring case).
    QList<QByteArray> Values(const char* name) const;
    QByteArray Value(const char* name) const;
};

// Sends Request whole (HTTP/1.0 style, one request per connection) and reads the answer.
HttpAnswer SendRaw(int port, const QByteArray& request, const QString& fromIp = QString());
HttpAnswer Get(int port, const QByteArray& target);

class LxServerTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    QString ProgFolder() const { return Root() + QStringLiteral("/prog/"); }
    // The content database file of a manual as the server finds it.
    QString ContentFile(const QString& manualId) const;
    // TBL_CONTENT with the given rows (url, type, stat, text, hex data or empty).
    struct Row {
        QString url;
        QString type;
        int stat;
        QString text;
        QByteArray data;
    };
    void MakeContentDatabase(const QString& manualId, const QList<Row>& rows);
    // Starts a copy of lxserver whose port scan runs from FirstPort through FirstPort + 15
    // (FirstPort 0: the program's own range).
    bool StartServer(TestProcess& process, int firstPort);
    // The port that the running server reports (message wParam 2), after it has one.
    int WaitForPort();
    win::HWND ServerWindow() const;
    // Registry values of the server key; -1 / "<none>" when missing.
    static int RegistryPort();
    static QString RegistryURI();
    // The text fields of the program log.
    QStringList LogLines() const;
    bool StopServer(TestProcess& process);
};
