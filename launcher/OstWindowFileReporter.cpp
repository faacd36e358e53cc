/*
 * Names the program behind a window for a caller that passes a handle and a result file. Both
 * arguments are checked first, each failure with its own exit code; then the old result is removed
 * and the new one written.
 */
#include "OstWindowFileReporter.h"

#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"

#include "WinWindows.h"

#include <cstdint>

QString OstUnquoteReporterArgument(const QString& Argument)
{
    QString text = Argument.trimmed();
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        text = text.mid(1, text.size() - 2);
        text.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    return text.trimmed();
}

win::HWND OstReadReporterWindow(const QString& Argument)
{
    const QString digits = OstUnquoteReporterArgument(Argument);
    if (digits.isEmpty() || digits.size() > 8)
        return 0;
    // Letting only plain digits through keeps a sign, prefix or inner space from reaching the
    // conversion.
    for (const QChar c : digits) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return 0;
    }
    bool ok = false;
    // "80000000" becomes -2147483648 first, so widening fills the handle's upper bits with ones.
    const std::uint32_t value = digits.toUInt(&ok, 16);
    if (!ok)
        return 0;
    // A signed 32-bit number, widened with its sign to a handle.
    return win::HWND(std::int64_t(std::int32_t(value)));
}

int OstRunWindowFileReporterProgram(const QStringList& Arguments)
{
    if (Arguments.size() < 2)
        return ostgwfTooFewArguments;
    const win::HWND window = OstReadReporterWindow(Arguments.at(0));
    if (window == 0)
        return ostgwfBadWindow;
    const QString resultFile = OstUnquoteReporterArgument(Arguments.at(1));
    if (resultFile.isEmpty())
        return ostgwfNoResultFile;

    // An old file left in place could pass for this run's answer, so the run ends before the
    // window is queried.
    if (OstFileExists(resultFile, 0) && !OstDeleteFile(resultFile, 0))
        return ostgwfResultFileKept;
    const QString program = OstQueryWindowProgramFile(window);
    // A failed write leaves no result file, which the caller reads as no answer.
    OstWriteTextFile(resultFile, program + QStringLiteral("\r\n"), ostfeUtf8Bom, false, false, 0);
    return ostgwfDone;
}
