// A download module that misbehaves as FOLVANE_DLFSCRIPT says, started in place of
// lxdlfile ("-h:<owner hex>" "-i:<request hex>"):
//   silent      ends without a word
//   ident       reports the start under another identifier than the request's
//   error:CODE  reports the start and then error CODE for every request it is handed
// Each report and its answer go to the file FOLVANE_DLFSCRIPT_LOG, one line each:
// "REPORT ident=N event=E value=V url1=U answer=A".

#include "kesLxCompanion.h"
#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

namespace {

struct Request {
    int ident = 0;
    QString url1;
};

bool ReadRequest(win::HWND Owner, int Number, Request& Out)
{
    QFile file(KesDownloadRequestFileName(Owner, Number));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n"));
    file.close();
    file.remove();
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("IdentNo=")))
            Out.ident = line.mid(8).toInt();
        else if (line.startsWith(QLatin1String("Url1=")))
            Out.url1 = line.mid(5);
    }
    return Out.ident != 0;
}

win::LRESULT Report(win::HWND Owner, const Request& R, int Ident, int Event, win::LPARAM Value)
{
    const win::LRESULT answer =
        win::SendMessage(Owner, KesMsgLxDlFileMessage(), win::WPARAM((unsigned(Ident) << 16) | unsigned(Event)), Value);
    QFile log(qEnvironmentVariable("FOLVANE_DLFSCRIPT_LOG"));
    if (log.open(QIODevice::Append))
        log.write(QStringLiteral("REPORT ident=%1 event=%2 value=%3 url1=%4 answer=%5\n")
                      .arg(Ident)
                      .arg(Event)
                      .arg(Value)
                      .arg(R.url1)
                      .arg(answer)
                      .toUtf8());
    return answer;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    win::HWND owner = 0;
    int number = 0;
    for (const QString& argument : app.arguments().mid(1)) {
        const QString value = QString(argument).remove(u'"');
        if (value.startsWith(QLatin1String("-h:")))
            owner = win::HWND(value.mid(3).toULongLong(nullptr, 16));
        else if (value.startsWith(QLatin1String("-i:")))
            number = value.mid(3).toInt(nullptr, 16);
    }
    const QString script = qEnvironmentVariable("FOLVANE_DLFSCRIPT");
    Request request;
    if (!owner || script == QLatin1String("silent") || !ReadRequest(owner, number, request))
        return 0;
    if (script == QLatin1String("ident")) {
        Report(owner, request, request.ident + 1, 1, 0);
        return 0;
    }
    const int code = script.section(u':', 1).toInt();
    for (;;) {
        Report(owner, request, request.ident, 1, 0);
        const win::LRESULT answer = Report(owner, request, request.ident, 4, code);
        if (answer < 10 || !ReadRequest(owner, int(answer), request))
            return 0;
    }
}
