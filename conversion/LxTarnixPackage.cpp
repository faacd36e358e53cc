/*
 * Pulls the XML description out of a package archive, checks it and copies its attributes into the
 * caller's TLxTarnixXml. KesReadTarnixPackage is the entry point: it hands the work to
 * ReadChecked, which loads the document through KesReadPackageDocument and then tests one
 * condition after another, stopping at the first that fails with a message. Fields are stored as
 * the checks proceed, so after a refusal Xml holds a mix of new and earlier values and should not
 * be used. The category, joins and illustration lists are filled last.
 */
#include "LxTarnixPackage.h"

#include "OstUzpUtl.h"

#include "LxDBIndexDatabseBase.h"
#include "OstDateUtl.h"
#include "OstIOUtl.h"
#include "OstStrUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include <cmath>

namespace {

const QString kDescriptionEntry = QStringLiteral("tarnix/tarnix.xml");

QString Attr(TOstMLNode* Node, const char* Name)
{
    return Node->GetAttributes()->GetValue(QLatin1String(Name));
}

// Missing, malformed and overflowing numbers all become 0, so "3x" reads the same as an absent
// attribute; callers that must tell them apart need their own check.
int IntOr0(const QString& Text)
{
    bool ok = false;
    const int v = OstTrim(Text).toInt(&ok);
    return ok ? v : 0;
}

QString Quoted(const QString& Text)
{
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

// Model and version become the manual key and then folder, file and entry names.
bool IsSafeNamePart(const QString& Text)
{
    // Empty passes here because ReadChecked refuses an empty model or version at its end, with a
    // message that shows all the required fields.
    if (Text.isEmpty())
        return true;
    return Text.size() <= KES_MAX_MANUAL_NAME && KesIsSafeManualName(Text);
}

// Checks run from the file itself to the root element, the version, the manual element and its
// attributes. The lists are emptied first so that entries of an earlier package cannot survive
// into this one.
bool ReadChecked(TLxTarnixXml& Xml, const QString& PackageFile, const QString& ArchiveFile, QString& ErrorText)
{
    Xml.Categories->Clear();
    Xml.Joins->Clear();
    Xml.IllustTypes.clear();
    Xml.ManualID = 0;

    std::int64_t size = 0;
    win::TDateTime time = 0;
    // Size and time are taken from the file that is opened, while the path recorded is
    // PackageFile; when ArchiveFile is a copy, the stored time is that of the copy.
    if (!OstGetFileSizeAndTime(ArchiveFile, size, time, 1)) {
        ErrorText = QStringLiteral("NOT GetFileSizeDate(") + Quoted(ArchiveFile) + QLatin1Char(')');
        return false;
    }
    Xml.PackageFile = PackageFile;
    Xml.PackageFileTime = time;
    Xml.Parser->Clear();
    Xml.Categories->SeriesKind = 0;
    Xml.Categories->SeriesText.clear();

    std::int32_t code = 0;
    if (!KesReadPackageDocument(ArchiveFile, kDescriptionEntry, Xml.Parser.get(), code)) {
        ErrorText = QStringLiteral("NOT ePubExtractMLDocument(\"") + ArchiveFile + QStringLiteral("\", \"")
                    + kDescriptionEntry + QStringLiteral("\") ErrorCode=") + QString::number(code);
        return false;
    }
    TOstMLNode* tarnix = Xml.Parser->GetRoot()->FindElement(QStringLiteral("tarnix"));
    if (!tarnix) {
        ErrorText = QStringLiteral("NOT FindTagName(\"tarnix\")");
        return false;
    }
    const QString v = Attr(tarnix, "version");
    QString rest = v;
    // "3.0-1" splits into version "3.0" and type 1; plain "3.0" leaves nothing after the dash and
    // so gives type 0.
    const QString major = OstFetchToken(rest, QStringLiteral("-"));
    Xml.DescriptionVersion = major;
    Xml.DescriptionType = IntOr0(rest);
    const double x = OstStrToDecimal(major, 0);
    // Only the whole part decides: 3.0 and 3.5 are accepted, 2.9 and 4.0 are not. Text that is no
    // number arrives as the default 0 and is refused as well.
    if (x <= 0 || std::trunc(x) != 3) {
        ErrorText = QStringLiteral("tarnix.xml version error \"version\"=\"") + v + QStringLiteral("\"(")
                    + QString::number(x) + QLatin1Char('"') + major + QStringLiteral("\")");
        return false;
    }
    if (Xml.DescriptionType != 0 && Xml.DescriptionType != 1) {
        ErrorText = QStringLiteral("tarnix.xml type version error \"version\"=\"") + v + QStringLiteral("\"(")
                    + QString::number(Xml.DescriptionType) + QStringLiteral("\")");
        return false;
    }
    TOstMLNode* manual = tarnix->FindElement(QStringLiteral("manual"), true);
    if (!manual) {
        ErrorText = QStringLiteral("NOT FindTagName(\"manual\")");
        return false;
    }
    Xml.Series = Attr(manual, "series");
    if (Xml.Series.isEmpty()) {
        ErrorText = QStringLiteral("NOT Attributes.Values(\"series\")");
        return false;
    }
    Xml.Status = IntOr0(Attr(manual, "dbver"));
    // A missing or unreadable dbver becomes 2, which is below the lowest status accepted further
    // down, so such a package is still refused there.
    if (Xml.Status < 1)
        Xml.Status = 2;
    Xml.Model = Attr(manual, "manual");
    Xml.Version = Attr(manual, "version");
    Xml.Display = Attr(manual, "display");
    Xml.Language = Attr(manual, "language");
    Xml.LanguageId = IntOr0(Attr(manual, "lcid"));
    Xml.Title = Attr(manual, "title");
    Xml.Book = Attr(manual, "book");
    Xml.MfimpValue = OstTrim(Attr(manual, "mfimp"));
    Xml.ClcdValue = Attr(manual, "clcd");
    Xml.CharsetValue = Attr(manual, "charset");
    Xml.FontValue = Attr(manual, "font");
    Xml.SizeValue = Attr(manual, "size");
    Xml.CpValue = IntOr0(Attr(manual, "cp"));
    Xml.Generator = Attr(manual, "generator");
    // The key is checked as built: trimming can empty it and upper case can lengthen it.
    if (!IsSafeNamePart(Xml.Model) || !IsSafeNamePart(Xml.Version)
        || (!Xml.Model.isEmpty() && !KesIsSafeManualKey(Xml.Model, Xml.Version))) {
        ErrorText = QStringLiteral("Unsafe manual name(\"manual\"=") + Quoted(Xml.Model) + QStringLiteral(",\"version\"=")
                    + Quoted(Xml.Version) + QLatin1Char(')');
        return false;
    }
    if (Xml.Generator == QStringLiteral("Folvane Create 0.01B")) {
        ErrorText = QStringLiteral("Can not read to prevent program error(\"generator\"=\"") + Xml.Generator
                    + QStringLiteral("\")");
        return false;
    }
    // The attribute is spelled "auther" in the file format, and TLxTarnixXmlMaker writes it the
    // same way; both sides must keep the spelling to understand each other.
    const int a = IntOr0(Attr(manual, "auther"));
    const int d = IntOr0(Attr(manual, "docclass"));
    const int m = IntOr0(Attr(manual, "media"));
    if (a < 0 || a > 1) {
        ErrorText = QStringLiteral("Files created by unsupported authors(\"auther\"=") + QString::number(a) + QLatin1Char(')');
        return false;
    }
    if (d < 0 || d > 5) {
        ErrorText = QStringLiteral("Unsupported document class specified(\"docclass\"=") + QString::number(d)
                    + QStringLiteral(") > 5");
        return false;
    }
    if (m < 0 || m > 1) {
        ErrorText = QStringLiteral("Unsupported document media specified(\"media\"=") + QString::number(m)
                    + QStringLiteral(") > 1");
        return false;
    }
    // Author 1 goes only with document class 3, and author 0 only with the classes 0, 1, 2, 4 and
    // 5. Media does not take part in the test and appears in the message for information.
    if (!((a == 0 && d != 3) || (a == 1 && d == 3))) {
        ErrorText = QStringLiteral("Unsupported document specified(\"auther\"=") + QString::number(a)
                    + QStringLiteral(",\"docclass\"=") + QString::number(d) + QStringLiteral(",\"media\"=")
                    + QString::number(m) + QLatin1Char(')');
        return false;
    }
    // The range checks above keep all three values between 0 and 5, so the narrowing to a byte
    // loses nothing.
    Xml.Author = win::BYTE(a);
    Xml.DocClass = win::BYTE(d);
    Xml.Media = win::BYTE(m);
    Xml.IssueYear = OstTrim(Attr(manual, "issuey"));
    Xml.IssueMonth = OstTrim(Attr(manual, "issuem"));
    // Classes 1, 2, 4 and 5 need both an issue year and an issue month; classes 0 and 3 may leave
    // them out.
    if (d != 0 && d != 3 && (Xml.IssueYear.isEmpty() || Xml.IssueMonth.isEmpty())) {
        ErrorText = QStringLiteral("Unsupported document specified(\"auther\"=") + QString::number(a)
                    + QStringLiteral(",\"docclass\"=") + QString::number(d) + QStringLiteral(",\"Issue\"=\"")
                    + Xml.IssueYear + QLatin1Char('-') + Xml.IssueMonth + QStringLiteral("\")");
        return false;
    }
    Xml.Master = OstTrim(Attr(manual, "master")).toUpper();
    QString attver = OstTrim(Attr(manual, "attver"));
    // Only an absent or blank attver counts as 10000; one that is present but not a number ends up
    // as 0.
    if (attver.isEmpty())
        attver = QStringLiteral("10000");
    Xml.AttributeVersion = IntOr0(attver);
    bool ok = false;
    // The make time is hexadecimal seconds since 1970 UTC: "5F5E1000" is 1600000000. It is kept as
    // local time, and 0 stands for a missing, malformed or non-positive value.
    const qint64 update = OstTrim(Attr(manual, "update")).toLongLong(&ok, 16);
    Xml.Made = (ok && update > 0) ? OstUnixTimeToLocal(update) : 0;

    if (Xml.Status < 3 || Xml.Status > 99999) {
        ErrorText = QStringLiteral("State <> ") + QString::number(Xml.Status);
        return false;
    }
    const std::int32_t number = KesLetterCodeToNumber(Xml.Version);
    if (Xml.Status > 0 && !Xml.Model.isEmpty() && !Xml.Version.isEmpty() && !Xml.Display.isEmpty()
        && Xml.LanguageId != 0 && number > 0) {
        // From here on nothing is refused, so the lists are read only for a description that
        // passed. The headnmb element is optional and gives an empty head number when absent.
        TOstMLNode* head = tarnix->FindElement(QStringLiteral("headnmb"), true);
        Xml.HeadNumber = head ? Attr(head, "text") : QString();
        Xml.ReadCategory(tarnix);
        Xml.ReadJoins(tarnix);
        Xml.ReadIllustTypes(tarnix);
        return true;
    }
    ErrorText = QStringLiteral("State=") + QString::number(Xml.Status) + QStringLiteral(", Model=") + Quoted(Xml.Model)
                + QStringLiteral(", Version=") + Quoted(Xml.Version) + QStringLiteral(", Display=") + Quoted(Xml.Display)
                + QStringLiteral(", LangID=") + QString::number(Xml.LanguageId) + QStringLiteral(", GetNumber=")
                + QString::number(number);
    return false;
}

} // namespace

bool KesReadPackageDocument(const QString& ArchiveFile, const QString& EntryName, TOstMLDocumentParser* Parser,
                            std::int32_t& Code)
{
    // The size limit is passed to the extraction, which therefore has to come before any parsing.
    // With a null Parser the extraction is not tried and Code keeps the caller's value, so callers
    // should initialise it.
    TOstUzpBuffer buffer;
    // A description is a few kilobytes; the parser holds several times its size.
    if (!Parser || !OstUzpExtractToMemory(ArchiveFile, EntryName, buffer, Code, KES_MAX_PACKAGE_DOCUMENT))
        return false;
    QString text;
    OstUzpBufferToString(buffer, true, text);
    Parser->LoadFromString(text);
    Parser->SetCodePage(65001);
    return true;
}

bool KesExtractPackageFile(const QString& ArchiveFile, const QString& EntryName, const QString& DestFile)
{
    return OstUzpExtractFile(ArchiveFile, EntryName, DestFile);
}

bool KesReadTarnixPackage(TLxTarnixXml& Xml, const QString& PackageFile, const QString& ArchiveFile, QString& ErrorText)
{
    ErrorText.clear();
    try {
        // An exception from any step ends as false instead of reaching the caller. ErrorText then
        // holds whatever was set before the throw, which can be nothing.
        return ReadChecked(Xml, PackageFile, ArchiveFile, ErrorText);
    } catch (...) {
        return false;
    }
}

double OstStrToDecimal(const QString& Text, double Default)
{
    QString t = OstTrim(Text);
    bool negative = false;
    // The sign is taken off before the number is split, because in "-0.5" the whole part is 0 and
    // could not carry it.
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.at(0) == QLatin1Char('-');
        t = OstTrim(t.mid(1));
    }
    if (t.isEmpty())
        return Default;
    double value = 0;
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    bool ok = false;
    if (dot >= 0) {
        const QString ip = OstTrim(t.left(dot));
        const QString fp = OstTrim(t.mid(dot + 1));
        bool okI = ip.isEmpty(), okF = fp.isEmpty();
        const qint64 i = ip.isEmpty() ? 0 : ip.toLongLong(&okI);
        // Either side of the point may be empty, but not both: ".5" and "3." are numbers, "."
        // gives Default. A minus sign after the point is refused too.
        const qint64 f = fp.isEmpty() ? 0 : fp.toLongLong(&okF);
        if (!okI || !okF || (ip.isEmpty() && fp.isEmpty()) || f < 0)
            return Default;
        // The number of fraction digits sets the scale, which preserves leading zeros: "3.05" has
        // two digits, so (3 * 100 + 5) / 100 gives 3.05.
        const double scale = std::pow(10.0, double(fp.size()));
        value = (double(i) * scale + double(f)) / scale;
    } else {
        value = double(t.toLongLong(&ok));
        if (!ok)
            return Default;
    }
    return negative ? -value : value;
}
