/*
 * Drives a real lxserver process from tests and looks at it from outside. SetUp builds a program
 * folder with the server and its database library, MakeContentDatabase fills the files the server
 * answers from, and StartServer launches the copy. WaitForPort then asks the server's window for
 * the port, which Get and SendRaw use for plain HTTP over a socket. The registry and log readers
 * show what the server left behind, and StopServer closes it through the same window.
 */
#include "LxServerFixture.h"

#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "OstRegUtl.h"
#include "OstSQLite.h"

#include "TcpClient.h"

#include "WinMessages.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QList<QByteArray> HttpAnswer::Values(const char* name) const
{
    QList<QByteArray> values;
    for (const auto& header : headers) {
        if (header.first.compare(QByteArray(name), Qt::CaseInsensitive) == 0)
            values << header.second;
    }
    return values;
}

QByteArray HttpAnswer::Value(const char* name) const
{
    const QList<QByteArray> values = Values(name);
    return values.isEmpty() ? QByteArray("<none>") : values.first();
}

// Sends the bytes unchanged, so a test can also send malformed requests. When connecting or
// writing fails, or no blank line ends the headers, the answer comes back with ok not set here.
HttpAnswer SendRaw(int port, const QByteArray& request, const QString& fromIp)
{
    HttpAnswer answer;
    http::TTCPClient client;
    client.Port = port;
    client.BoundIP = fromIp;
    client.ConnectTimeout = 5000;
    client.ReadTimeout = 10000;
    if (!client.Connect() || !client.Write(request))
        return answer;
    const QByteArray bytes = client.ReadAll();
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    // "HTTP/1.1 200 OK" splits into three parts and part 1 gives 200. A missing or non-numeric
    // part gives 0, since value() never reads out of range.
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    answer.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            answer.headers << qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    answer.body = bytes.mid(end + 4);
    answer.ok = true;
    return answer;
}

HttpAnswer Get(int port, const QByteArray& target)
{
    return SendRaw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

void LxServerTest::SetUp()
{
    FolvaneIOManagerTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(ProgFolder()));
    for (const QString& name : {QStringLiteral("lxserver"), QStringLiteral("ostsqldb.so")}) {
        const QString target = ProgFolder() + name;
        ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(name), target)) << name.toStdString();
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
    }
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Install"), QStringLiteral("2.10"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("Installed"), QStringLiteral("2.10"));
    OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                      ProgFolder() + QStringLiteral("lxreader"));
    // The engine library is bound by the test program too, to make the fixtures.
    ASSERT_NE(OstLoadSQLiteLibrary(), 0);
}

void LxServerTest::TearDown()
{
    FolvaneIOManagerTest::TearDown();
}

QString LxServerTest::ContentFile(const QString& manualId) const
{
    TLxFovIOManager* manager = KesGetIOManager();
    return manager->GetDatabaseFolder(false, 1, true, 0)
           + TLxFovIOManager::GetManualSubPath(manualId + QStringLiteral("-C.osql"));
}

void LxServerTest::MakeContentDatabase(const QString& manualId, const QList<Row>& rows)
{
    const QString file = ContentFile(manualId);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    TOstSQLite sqlite;
    ASSERT_EQ(sqlite.Open(file, true), 0);
    ASSERT_TRUE(sqlite.ExecSQL(QStringLiteral(
        "CREATE TABLE TBL_CONTENT (CNT_URL TEXT, CNT_TYPE TEXT, CNT_STAT INTEGER, CNT_TEXT TEXT, CNT_DATA BLOB);")));
    // Quotes are doubled for SQL: it's becomes 'it''s'.
    auto quote = [](const QString& text) -> QString { return QStringLiteral("'") + QString(text).replace(u'\'', QStringLiteral("''")) + QStringLiteral("'"); };
    for (const Row& row : rows) {
        // A null array is stored as NULL, an empty but non-null one as the zero-length blob X''.
        // The bytes 0x41 0x42 become X'4142'.
        const QString data = row.data.isNull() ? QStringLiteral("NULL")
                                               : QStringLiteral("X'") + QString::fromLatin1(row.data.toHex()) + QStringLiteral("'");
        ASSERT_TRUE(sqlite.ExecSQL(QStringLiteral("INSERT INTO TBL_CONTENT VALUES(%1, %2, %3, %4, %5);")
                                       .arg(quote(row.url), quote(row.type), QString::number(row.stat),
                                            quote(row.text), data)))
            << row.url.toStdString();
    }
    ASSERT_EQ(sqlite.Close(), 0);
}

// A firstPort of 56000 gives the server the range 56000-56015. Above 65520 the end would pass
// 65535, and the server then ignores the variable and keeps its default range, as it does for a
// firstPort of 0.
bool LxServerTest::StartServer(TestProcess& process, int firstPort)
{
    QStringList env;
    if (firstPort > 0)
        env << QStringLiteral("FOLVANE_LXSERVER_PORTS=%1-%2").arg(firstPort).arg(firstPort + 15);
    return process.Start(ProgFolder() + QStringLiteral("lxserver"), {}, env);
}

win::HWND LxServerTest::ServerWindow() const
{
    return win::FindWindow(KesLXServerClassName);
}

// The window exists before the server has chosen a port and answers 0 until then, so both are
// asked again on each round. The result is 0 if no port was seen.
int LxServerTest::WaitForPort()
{
    int port = 0;
    WaitUntil([&] {
        const win::HWND window = ServerWindow();
        port = window ? int(win::SendMessage(window, KesMsgLxServerMessage(), 2, 0)) : 0;
        return port > 0;
    });
    return port;
}

// Gives -1 when the value cannot be read.
int LxServerTest::RegistryPort()
{
    int port = 0;
    return OstRegReadInteger(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("Port"), port) ? port : -1;
}

QString LxServerTest::RegistryURI()
{
    QString uri;
    return OstRegReadString(win::HKEY_CURRENT_USER, KesServerRegKey, QStringLiteral("URI"), uri) ? uri
                                                                                                : QStringLiteral("<none>");
}

QStringList LxServerTest::LogLines() const
{
    QFile file(KesGetIOManager()->GetLogsFolder() + QStringLiteral("lxserver.log"));
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The first four tab-separated fields are dropped and the rest joined again, so a message
        // that itself contains tabs survives. Shorter lines are skipped.
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (fields.size() >= 5)
            lines << QString::fromUtf8(fields.mid(4).join('\t'));
    }
    return lines;
}

// The close message is only posted, so the wait for the process decides the result. Without a
// window nothing is posted, and a process already ending is still waited for.
bool LxServerTest::StopServer(TestProcess& process)
{
    const win::HWND window = ServerWindow();
    if (window)
        win::PostMessage(window, win::WM_CLOSE);
    return process.WaitForExit(kWaitMs);
}
