/*
 * Turns a DescriptionSpec into the bytes of a description file and reads such a file back into a
 * TLxTarnixXml. A test changes the fields it cares about, stores the bytes from DescriptionXml in
 * a file and passes its path to FillFromDescription. The two functions are tied by the attribute
 * names, so a name changed in one must be changed in the other.
 */
#pragma once

// Package descriptions for the tests, in the description format: a "tarnix" root with
// "headnmb", "manual", and the "category", "joins" and "illust" elements given as markup.
// FillFromDescription reads one back into a TLxTarnixXml the way the package reader
// does, so that the tests register what a package would bring.

#include "LxTarnixXml.h"

#include "OstMLUtl.h"
#include "OstSQLite.h"
#include "OstStrUtl.h"

#include <QByteArray>
#include <QString>

struct DescriptionSpec {
    QString model = QStringLiteral("MDL100");
    QString version = QStringLiteral("B");
    int dbver = 5;
    QString display = QStringLiteral("DSP");
    QString language = QStringLiteral("English");
    int lcid = 1033;
    QString title = QStringLiteral("Operation");
    QString book = QStringLiteral("Book 1");
    QString headNumber = QStringLiteral("H-1");
    // Seconds since 1970, written in hexadecimal: this default appears as "65000000" and is read
    // back with base 16.
    qint64 update = 0x65000000;
    QString generator = QStringLiteral("Maker 2.0");
    int auther = 0;
    int docclass = 0;
    int media = 0;
    QString issuey;
    QString issuem;
    QString master;
    QString attver = QStringLiteral("10010");
    // Markup of the elements after "manual".
    QString body;
};

inline QByteArray DescriptionXml(const DescriptionSpec& s)
{
    // Puts a blank before each attribute and encodes the value, so quotes or ampersands in a
    // test's text do not break the tag.
    const auto a = [](const char* name, const QString& value) -> QString {
        return QLatin1Char(' ') + QLatin1String(name) + QStringLiteral("=\"") + OstMLEncode(value)
               + QLatin1Char('"');
    };
    // One value other than 0 among auther, docclass and media is enough to raise the format
    // version to "3.0-1".
    const QString version = (s.auther != 0 || s.docclass != 0 || s.media != 0) ? QStringLiteral("3.0-1")
                                                                                : QStringLiteral("3.0");
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<tarnix version=\"") + version
                   + QStringLiteral("\">\r\n<headnmb") + a("text", s.headNumber) + QStringLiteral(" />\r\n<manual stat=\"2\"")
                   + a("dbver", QString::number(s.dbver)) + a("manual", s.model) + a("version", s.version)
                   + a("series", QStringLiteral("ExportData")) + a("display", s.display) + a("language", s.language)
                   + a("lcid", QString::number(s.lcid)) + a("title", s.title) + a("book", s.book)
                   + a("update", QString::number(s.update, 16).toUpper()) + a("generator", s.generator)
                   + a("auther", QString::number(s.auther)) + a("docclass", QString::number(s.docclass))
                   + a("media", QString::number(s.media)) + a("issuey", s.issuey) + a("issuem", s.issuem)
                   + a("master", s.master) + a("attver", s.attver) + QStringLiteral(" />\r\n") + s.body
                   + QStringLiteral("\r\n</tarnix>\r\n");
    // The text starts with the UTF-8 byte order mark, in keeping with the encoding named in its
    // first line.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// xml.Parser must exist already. False means that the file did not load or has no "manual"
// element, and the fields of xml are then not filled.
inline bool FillFromDescription(TLxTarnixXml& xml, const QString& file)
{
    if (!xml.Parser->LoadFromFile(file))
        return false;
    TOstMLNode* tarnix = xml.Parser->GetRoot()->FindElement(QStringLiteral("tarnix"));
    TOstMLNode* manual = tarnix ? tarnix->FindElement(QStringLiteral("manual"), true) : nullptr;
    if (!manual)
        return false;
    TOstMLAttributes* m = manual->GetAttributes();
    const auto text = [m](const char* name) { return m->GetValue(QLatin1String(name)); };
    xml.PackageFile = file;
    // A fixed time rather than the file's own, so that results do not depend on when the test ran.
    xml.PackageFileTime = TOstSQLite::OstUnixToDateTime(1700000000);
    // A missing or unreadable "dbver" reads as 0 and so becomes 2, like any value below 1; the
    // default of 5 is kept.
    xml.Status = text("dbver").toInt();
    if (xml.Status < 1)
        xml.Status = 2;
    xml.Model = text("manual");
    xml.Version = text("version");
    xml.Series = text("series");
    xml.Display = text("display");
    xml.Language = text("language");
    xml.LanguageId = text("lcid").toInt();
    xml.Title = text("title");
    xml.Book = text("book");
    xml.Made = TOstSQLite::OstUnixToDateTime(text("update").toLongLong(nullptr, 16));
    xml.Generator = text("generator");
    xml.Author = win::BYTE(text("auther").toInt());
    xml.DocClass = win::BYTE(text("docclass").toInt());
    xml.Media = win::BYTE(text("media").toInt());
    xml.IssueYear = OstTrim(text("issuey"));
    xml.IssueMonth = OstTrim(text("issuem"));
    xml.Master = OstTrim(text("master")).toUpper();
    const QString attver = OstTrim(text("attver"));
    // An empty "attver" stands for 10000, while the spec's default gives 10010.
    xml.AttributeVersion = attver.isEmpty() ? 10000 : attver.toInt();
    if (TOstMLNode* head = tarnix->FindElement(QStringLiteral("headnmb"), true))
        xml.HeadNumber = head->GetAttributes()->GetValue(QStringLiteral("text"));
    // These readers get the root element because the markup from body lies beside "manual", not
    // inside it.
    xml.ReadCategory(tarnix);
    xml.ReadJoins(tarnix);
    xml.ReadIllustTypes(tarnix);
    return true;
}
