#include "FolPackage.h"

#include "FixtureIllust.h"
#include "FixtureManual.h"
#include "OstUzpUtl.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QHash>
#include <QSet>
#include <QUrl>

#include <gumbo.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

namespace folpack {

namespace {

QString Enc(const QString& Text)
{
    QString t = Text;
    t.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    t.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    t.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    t.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return t;
}

bool Fail(QString* Error, const QString& Text)
{
    if (Error)
        *Error = Text;
    return false;
}

bool WriteBytes(const QString& File, const QByteArray& Data)
{
    QDir().mkpath(QFileInfo(File).absolutePath());
    QFile f(File);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Data) == Data.size();
}

// Whether Id is of the manual's own form, "<model>-...": the viewer takes the manual and
// the chapter of the contents from the part before the first "-".
bool NamesManual(const QString& Model, const QString& Id)
{
    return Id.size() > Model.size() + 1 && Id.startsWith(Model + QLatin1Char('-'), Qt::CaseInsensitive);
}

// The navigation id of the package's page Number (from 1), the name of an anchor on the
// page: the id of its first heading when that names the manual, else the manual's model,
// "-" and the page number.
QString PageNavId(const Package& P, int Number)
{
    static const QRegularExpression heading(QStringLiteral("<h[1-6][^>]*\\sid=\"([^\"]+)\""),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = heading.match(P.Pages.at(Number - 1).Html);
    if (m.hasMatch() && NamesManual(P.Model, m.captured(1)))
        return m.captured(1);
    return P.Model + QStringLiteral("-PG%1").arg(Number);
}

// The search rows name their page as the viewer addresses it: the path below "text/"
// without its extension (the viewer appends ".html").
QString FindPageOf(const QString& Url)
{
    const QString text = QStringLiteral("text/");
    if (!Url.startsWith(text))
        return Url;
    for (const QString& ext : {QStringLiteral(".html"), QStringLiteral(".htm")})
        if (Url.endsWith(ext, Qt::CaseInsensitive))
            return Url.mid(text.size(), Url.size() - text.size() - ext.size());
    return Url;
}

// One paragraph of a page as the search data sees it: the "<p>" start tag (offset and
// length in the page's text), the tag's own id and the paragraph's text without tags and
// pop-up notes.
struct PageParagraph {
    qsizetype TagStart = 0;
    qsizetype TagLength = 0;
    QString Id;
    QString Text;
};

QString StripTags(const QString& Html);

QList<PageParagraph> ParagraphsOf(const QString& Html)
{
    static const QRegularExpression paragraph(QStringLiteral("(<p(?:\\s[^>]*)?>)(.*?)</p>"),
                                              QRegularExpression::DotMatchesEverythingOption
                                                  | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression popup(QStringLiteral("<span class=\"popup\">.*?</span>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression id(QStringLiteral("\\sid\\s*=\\s*\"([^\"]*)\""),
                                       QRegularExpression::CaseInsensitiveOption);
    QList<PageParagraph> list;
    auto it = paragraph.globalMatch(Html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        PageParagraph p;
        p.TagStart = m.capturedStart(1);
        p.TagLength = m.capturedLength(1);
        const QRegularExpressionMatch own = id.match(m.captured(1));
        if (own.hasMatch())
            p.Id = own.captured(1);
        p.Text = StripTags(QString(m.captured(2)).remove(popup));
        if (!p.Text.isEmpty())
            list << p;
    }
    return list;
}

// The navigation id of paragraph Number (from 1) of a page whose id is PageId: its own id
// when that names the manual, else an anchor of the page: the page's id, ".P" and the
// number (an underscore would mark a version of the page).
QString ParagraphNavId(const QString& Model, const QString& PageId, const PageParagraph& P, int Number)
{
    return NamesManual(Model, P.Id) ? P.Id : PageId + QStringLiteral(".P%1").arg(Number);
}

} // namespace

QString StoredPageHtml(const Package& P, int Number)
{
    QString html = P.Pages.at(Number - 1).Html;
    const QString id = PageNavId(P, Number);
    if (!P.AnchoredIds) {
        // Every paragraph the search data names gets its id, so that a hit's jump finds it;
        // one with an id of another form keeps it and gets an anchor of its own.
        const QList<PageParagraph> paragraphs = ParagraphsOf(html);
        for (qsizetype i = paragraphs.size() - 1; i >= 0; --i) {
            const PageParagraph& p = paragraphs.at(i);
            const QString navId = ParagraphNavId(P.Model, id, p, int(i) + 1);
            if (p.Id.isEmpty())
                html.insert(p.TagStart + 2, QStringLiteral(" id=\"") + navId + QLatin1Char('"'));
            else if (navId != p.Id)
                html.insert(p.TagStart + p.TagLength, QStringLiteral("<a id=\"") + navId + QStringLiteral("\"></a>"));
        }
    }
    if (html.contains(QStringLiteral("id=\"") + id + QLatin1Char('"'), Qt::CaseInsensitive))
        return html;
    const qsizetype body = html.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
    const qsizetype end = body < 0 ? -1 : html.indexOf(QLatin1Char('>'), body);
    const QString anchor = QStringLiteral("<a id=\"") + id + QStringLiteral("\"></a>");
    if (end < 0)
        return anchor + html;
    return html.insert(end + 1, anchor);
}

namespace {

bool WriteContentDatabase(const QString& File, const Package& P, QString* Error)
{
    QFile::remove(File);
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(File).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return Fail(Error, QStringLiteral("cannot create ") + File);
    }
    bool ok = sqlite3_exec(db,
                           "PRAGMA journal_mode=OFF; BEGIN; CREATE TABLE TBL_CONTENT (CNT_URL TEXT, CNT_TYPE TEXT, "
                           "CNT_STAT INTEGER, CNT_TEXT TEXT, CNT_DATA BLOB); CREATE INDEX IDX_CONTENT ON TBL_CONTENT(CNT_URL);",
                           nullptr, nullptr, nullptr)
              == SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO TBL_CONTENT VALUES (?, ?, ?, ?, ?);", -1, &st, nullptr) == SQLITE_OK;
    const auto row = [&](const QString& Url, const QString& Type, int Stat, const QByteArray* Text, const QByteArray* Data) {
        const QByteArray url = Url.toUtf8(), type = Type.toUtf8();
        sqlite3_bind_text(st, 1, url.constData(), int(url.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, type.constData(), int(type.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, Stat);
        if (Text)
            sqlite3_bind_text(st, 4, Text->constData(), int(Text->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(st, 4);
        if (Data)
            sqlite3_bind_blob(st, 5, Data->constData(), int(Data->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(st, 5);
        const bool done = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
        return done;
    };
    QSet<QString> urls;
    for (const Page& page : P.Pages)
        urls << page.Url;
    for (const Resource& r : P.Resources)
        urls << r.Url;
    int number = 0;
    for (const Page& page : P.Pages) {
        const QByteArray html = StoredPageHtml(P, ++number).toUtf8();
        ok = ok && row(page.Url, QStringLiteral("text/html"), 1, &html, nullptr);
        // The viewer addresses a page as ".html": an ".htm" page is there under that name
        // too, beside itself, so that its relative links hold.
        const QString addressed = QStringLiteral("text/") + FindPageOf(page.Url) + QStringLiteral(".html");
        if (addressed != page.Url && page.Url.startsWith(QStringLiteral("text/")) && !urls.contains(addressed)) {
            urls << addressed;
            ok = ok && row(addressed, QStringLiteral("text/html"), 1, &html, nullptr);
        }
    }
    for (const Resource& r : P.Resources)
        ok = ok && row(r.Url, r.Type, 2, nullptr, &r.Data);
    if (st)
        sqlite3_finalize(st);
    ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok || Fail(Error, QStringLiteral("cannot write ") + File);
}

QString StripTags(const QString& Html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString t = Html;
    t.remove(tags);
    return DecodeCharacterReferences(t).replace(blanks, QStringLiteral(" ")).trimmed();
}

// The search and contents structure of the pages: one chapter per page, one paragraph
// per "<p>" of it.
fixture::Manual StructureOf(const Package& P)
{
    fixture::Manual m;
    m.Key = P.Model;
    m.Title = P.Title;
    m.LangId = P.LangId;
    // The open sections by level; a page goes below the last page of a lower level.
    QList<QList<int>> path;
    int n = 0;
    for (const Page& page : P.Pages) {
        fixture::Section s;
        s.Level = qBound(1, page.Level, 8);
        s.Heading = page.Title;
        s.NavId = PageNavId(P, ++n);
        s.Page = FindPageOf(page.Url);
        {
            // The page's own unit, found by the page's id: its heading. The derived search
            // database starts each topic of the contents at this row.
            fixture::Paragraph head;
            head.Sentences << page.Title;
            head.NavId = s.NavId;
            s.Paragraphs << head;
        }
        int p = 0;
        for (const PageParagraph& text : ParagraphsOf(page.Html)) {
            fixture::Paragraph para;
            para.Sentences << text.Text;
            ++p;
            para.NavId =
                P.AnchoredIds ? s.NavId + QStringLiteral(".P%1").arg(p) : ParagraphNavId(P.Model, s.NavId, text, p);
            s.Paragraphs << para;
        }
        while (path.size() >= s.Level)
            path.removeLast();
        QList<fixture::Section>* siblings = &m.Chapters;
        QList<int> at = path.isEmpty() ? QList<int>() : path.last();
        for (int i : at)
            siblings = &(*siblings)[i].Children;
        at << int(siblings->size());
        siblings->append(s);
        path.append(at);
        // Level 1 is the manual's own entry (added first below); the pages stand under it.
        m.Tocs << fixture::TocRow{s.Level + 1, page.Title, s.NavId, page.Url, 0};
    }
    // The manual's own entry carries the model, the chapter part of every id of the
    // manual: the viewer finds a page's topic below the entry of that part.
    if (!m.Tocs.isEmpty())
        m.Tocs.prepend(fixture::TocRow{1, P.Title, P.Model, P.Pages.first().Url, 0});
    m.Illusts = P.Illusts;
    m.Images = P.IllustImages;
    return m;
}

QString PageHtml(const QString& Title, const QString& Body, const QString& Lang)
{
    return QStringLiteral("<!DOCTYPE html>\r\n<html lang=\"") + Lang
           + QStringLiteral("\"><head><meta charset=\"utf-8\"><title>") + Enc(Title)
           + QStringLiteral("</title><link rel=\"stylesheet\" href=\"../style/manual.css\"></head>\r\n<body>\r\n") + Body
           + QStringLiteral("<a id=\"foleop\" />\r\n</body></html>\r\n");
}

void RenderSection(const fixture::Section& S, QString& Body, int& Popups, bool Japanese)
{
    const int level = qBound(1, S.Level, 6);
    Body += QStringLiteral("<h%1 id=\"%2\">").arg(level).arg(S.NavId) + Enc(S.Heading) + QStringLiteral("</h%1>\r\n").arg(level);
    for (const fixture::Paragraph& p : S.Paragraphs) {
        Body += QStringLiteral("<p id=\"") + p.NavId + QStringLiteral("\">") + Enc(fixture::ParagraphText(p));
        if (++Popups % 2 == 1) {
            const QString word = p.Sentences.isEmpty() ? QStringLiteral("note") : p.Sentences.first().section(QLatin1Char(' '), 0, 0);
            Body += QStringLiteral(" <a class=\"tooltip\" href=\"#\">") + (Japanese ? QStringLiteral("注") : QStringLiteral("Note"))
                    + QStringLiteral("<span class=\"popup\">") + Enc(word) + QStringLiteral("</span></a>");
        }
        Body += QStringLiteral("</p>\r\n");
    }
}

const char kStyle[] = "body{font-family:sans-serif}h1{color:#204080}.tooltip .popup{display:none}\r\n";

} // namespace

QByteArray DescriptionOf(const Package& P)
{
    if (!P.Description.isEmpty())
        return P.Description;
    const auto a = [](const char* Name, const QString& Value) -> QString {
        return QLatin1Char(' ') + QLatin1String(Name) + QStringLiteral("=\"") + Enc(Value) + QLatin1Char('"');
    };
    const QString version = (P.Auther != 0 || P.DocClass != 0 || P.Media != 0) ? QStringLiteral("3.0-1") : QStringLiteral("3.0");
    QString t = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<tarnix version=\"") + version
                + QStringLiteral("\">\r\n<headnmb") + a("text", P.HeadNumber) + QStringLiteral(" />\r\n<manual stat=\"2\"")
                + a("dbver", QString::number(P.Dbver)) + a("manual", P.Model) + a("version", P.Version)
                + a("series", QStringLiteral("ExportData")) + a("display", P.Display) + a("language", P.Language)
                + a("lcid", QString::number(P.LangId)) + a("title", P.Title) + a("book", P.Book) + a("mfimp", QString())
                + a("update", QString::number(P.Made, 16).toUpper()) + a("generator", P.Generator)
                + a("auther", QString::number(P.Auther)) + a("docclass", QString::number(P.DocClass))
                + a("media", QString::number(P.Media)) + a("issuey", P.IssueYear) + a("issuem", P.IssueMonth)
                + a("master", QString()) + a("attver", QStringLiteral("10000")) + QStringLiteral(" />\r\n<category>")
                + QStringLiteral("<item") + a("product", P.Product) + a("series", P.Series) + a("units", P.Display)
                + a("model", P.Model)
                + a("types", !P.TypeName.isEmpty() ? P.TypeName
                             : P.Media == 1        ? QStringLiteral("PDF")
                                                   : QStringLiteral("Manual"))
                + QStringLiteral(" /></category>\r\n<joins></joins>\r\n<illust><type name=\"Figure\"></type></illust>\r\n</tarnix>\r\n");
    return QByteArray("\xEF\xBB\xBF") + t.toUtf8();
}

QByteArray MinimalPdf(const QString& Text)
{
    QString safe;
    for (QChar c : Text)
        safe += (c.unicode() >= 32 && c.unicode() < 127 && c != QLatin1Char('(') && c != QLatin1Char(')')
                 && c != QLatin1Char('\\'))
                    ? c
                    : QLatin1Char(' ');
    const QByteArray stream = "BT /F1 24 Tf 72 720 Td (" + safe.toLatin1() + ") Tj ET";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(qlonglong(o)).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
    return pdf;
}

QByteArray SamplePicture(int Width, int Height, std::uint32_t Rgb)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(Rgb));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawRect(4, 4, Width - 9, Height - 9);
    painter.drawLine(4, 4, Width - 5, Height - 5);
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

QString DecodeCharacterReferences(const QString& Text)
{
    if (!Text.contains(QLatin1Char('&')))
        return Text;
    // The text as the content of a title element, whose character references the parser
    // decodes and whose tags it keeps as text.
    const QByteArray html = "<title>" + Text.toUtf8() + "</title>";
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), size_t(html.size()));
    QString decoded = Text;
    const std::function<const GumboNode*(const GumboNode*)> title = [&](const GumboNode* Node) -> const GumboNode* {
        if (Node->type != GUMBO_NODE_ELEMENT)
            return nullptr;
        if (Node->v.element.tag == GUMBO_TAG_TITLE)
            return Node;
        for (unsigned i = 0; i < Node->v.element.children.length; ++i)
            if (const GumboNode* found = title(static_cast<const GumboNode*>(Node->v.element.children.data[i])))
                return found;
        return nullptr;
    };
    if (const GumboNode* element = output ? title(output->root) : nullptr) {
        decoded.clear();
        for (unsigned i = 0; i < element->v.element.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(element->v.element.children.data[i]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
                decoded += QString::fromUtf8(child->v.text.text);
        }
    }
    if (output)
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    return decoded;
}

namespace {

bool IsPageFile(const QString& Path)
{
    const QString ext = QFileInfo(Path).suffix().toLower();
    return ext == QStringLiteral("html") || ext == QStringLiteral("htm");
}

QString FolderOf(const QString& Path)
{
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : Path.left(slash);
}

// Whether Folder is Outer or lies below it.
bool IsWithin(const QString& Folder, const QString& Outer)
{
    return Outer.isEmpty() || Folder == Outer || Folder.startsWith(Outer + QLatin1Char('/'));
}

// The pages of the folder that Html (the page at From) links to, in the order of the links,
// each once; links out of the folder, to other sites and to the page itself are left out.
QStringList LinkedPages(const QString& From, const QString& Html, const QSet<QString>& Pages)
{
    static const QRegularExpression link(
        QStringLiteral("<a\\s[^>]*?href\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList linked;
    auto it = link.globalMatch(Html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString href = DecodeCharacterReferences(m.captured(1) + m.captured(2) + m.captured(3)).trimmed();
        for (const QChar end : {QLatin1Char('#'), QLatin1Char('?')})
            if (href.contains(end))
                href.truncate(href.indexOf(end));
        if (href.isEmpty() || href.startsWith(QLatin1Char('/')) || !QUrl(href).isRelative())
            continue;
        const QString folder = FolderOf(From);
        const QString path =
            QDir::cleanPath((folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QUrl::fromPercentEncoding(href.toUtf8()));
        if (path != From && Pages.contains(path) && !linked.contains(path))
            linked << path;
    }
    return linked;
}

// The pages (paths inside the folder) in the order of the contents, each with its level
// below the manual's entry (1 for the first page and its links).
QList<QPair<QString, int>> ContentsOrder(const QStringList& Pages, const QHash<QString, QStringList>& Links,
                                         const QString& Start)
{
    const QString top = FolderOf(Start);
    const auto isHead = [](const QString& Page) {
        const QString name = QFileInfo(Page).fileName().toLower();
        return name == QStringLiteral("index.html") || name == QStringLiteral("index.htm");
    };
    // The page heading each folder: the first page for the top folder, else its index page.
    QHash<QString, QString> heads;
    heads.insert(top, Start);
    for (const QString& page : Pages)
        if (page != Start && isHead(page) && FolderOf(page) != top && IsWithin(FolderOf(page), top))
            heads.insert(FolderOf(page), page);
    // The head a page belongs under: that of the nearest folder holding it (for a head,
    // above its own) that has one; the top one for pages outside the top folder.
    const auto groupOf = [&](const QString& Page) {
        QString folder = FolderOf(Page);
        if (folder != top && heads.value(folder) == Page)
            folder = FolderOf(folder);
        while (folder != top && IsWithin(folder, top) && !heads.contains(folder))
            folder = FolderOf(folder);
        return IsWithin(folder, top) ? heads.value(folder) : Start;
    };
    QHash<QString, QStringList> members;
    for (const QString& page : Pages)
        if (page != Start)
            members[groupOf(page)] << page;
    // Within a group: the pages its head links to below the head, the pages those link to
    // below them, and so on; the pages no one of the group links to below the head, by name.
    QHash<QString, QStringList> children;
    for (auto group = members.constBegin(); group != members.constEnd(); ++group) {
        const QSet<QString> in(group.value().begin(), group.value().end());
        QSet<QString> placed{group.key()};
        QStringList queue{group.key()};
        for (qsizetype i = 0; i < queue.size(); ++i)
            for (const QString& linked : Links.value(queue.at(i)))
                if (in.contains(linked) && !placed.contains(linked)) {
                    placed << linked;
                    children[queue.at(i)] << linked;
                    queue << linked;
                }
        for (const QString& page : group.value())
            if (!placed.contains(page))
                children[group.key()] << page;
    }
    // The first page is the first entry below the manual's, its pages follow beside it.
    constexpr int kDeepest = 7; // below the manual's entry, the deepest level of the contents
    QList<QPair<QString, int>> order{{Start, 1}};
    const std::function<void(const QString&, int)> walk = [&](const QString& Page, int Level) {
        for (const QString& child : children.value(Page)) {
            order << qMakePair(child, std::min(Level, kDeepest));
            walk(child, Level + 1);
        }
    };
    walk(Start, 1);
    return order;
}

} // namespace

bool ReadFolder(const QString& Folder, Package& P, const QString& StartPage, QString* Error)
{
    const QDir root(Folder);
    if (!root.exists())
        return Fail(Error, QStringLiteral("no folder ") + Folder);
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                          QRegularExpression::DotMatchesEverythingOption
                                              | QRegularExpression::CaseInsensitiveOption);
    QDirIterator it(Folder, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << root.relativeFilePath(it.next());
    files.sort();
    QStringList pages;
    QHash<QString, Page> read;
    // Everything goes below "text/", where the viewer addresses the pages of a manual.
    const QString text = QStringLiteral("text/");
    for (const QString& file : files) {
        QFile f(root.filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            return Fail(Error, QStringLiteral("cannot read ") + root.filePath(file));
        const QByteArray data = f.readAll();
        const QString ext = QFileInfo(file).suffix().toLower();
        if (IsPageFile(file)) {
            Page page;
            page.Url = text + file;
            page.Html = QString::fromUtf8(data);
            const auto m = title.match(page.Html);
            page.Title = m.hasMatch() ? StripTags(m.captured(1)) : QString();
            if (page.Title.isEmpty())
                page.Title = QFileInfo(file).completeBaseName();
            read.insert(file, page);
            pages << file;
        } else {
            static const QList<QPair<QString, QString>> types = {
                {QStringLiteral("png"), QStringLiteral("image/png")},  {QStringLiteral("gif"), QStringLiteral("image/gif")},
                {QStringLiteral("jpg"), QStringLiteral("image/jpeg")}, {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
                {QStringLiteral("css"), QStringLiteral("text/css")},   {QStringLiteral("svg"), QStringLiteral("image/svg+xml")}};
            QString type = QStringLiteral("application/octet-stream");
            for (const auto& t : types)
                if (t.first == ext)
                    type = t.second;
            if (ext == QStringLiteral("pdf") && P.Media == 1)
                P.Pdf = data;
            else
                P.Resources << Resource{text + file, type, data};
        }
    }
    if (pages.isEmpty())
        return Fail(Error, QStringLiteral("no HTML page in ") + Folder);
    QString start = QDir::cleanPath(StartPage);
    if (StartPage.isEmpty()) {
        start = pages.first();
        for (const QString& name : {QStringLiteral("index.html"), QStringLiteral("index.htm")})
            if (read.contains(name)) {
                start = name;
                break;
            }
    } else if (!read.contains(start)) {
        return Fail(Error, QStringLiteral("no page ") + StartPage + QStringLiteral(" in ") + Folder);
    }
    const QSet<QString> known(pages.begin(), pages.end());
    QHash<QString, QStringList> links;
    for (const QString& page : pages)
        links.insert(page, LinkedPages(page, read.value(page).Html, known));
    for (const auto& [page, level] : ContentsOrder(pages, links, start)) {
        Page stored = read.value(page);
        stored.Level = level;
        P.Pages << stored;
    }
    return true;
}

bool WritePackage(const Package& P, const QString& OutFile, QString* Error)
{
    QTemporaryDir staging;
    if (!staging.isValid())
        return Fail(Error, QStringLiteral("no temporary folder"));
    const QString base = staging.path() + QLatin1Char('/');
    struct Entry {
        QString name, file;
    };
    QList<Entry> entries;
    const QString db = QStringLiteral("tarnix/database/") + P.Model;
    const QString description = base + QStringLiteral("tarnix.xml");
    if (!WriteBytes(description, DescriptionOf(P)))
        return Fail(Error, QStringLiteral("cannot write ") + description);
    entries << Entry{QStringLiteral("tarnix/tarnix.xml"), description};
    if (!WriteSearchDatabases(P, base + QStringLiteral("T.osql"), base + QStringLiteral("F.osql"), Error))
        return false;
    if (!WriteContentDatabase(base + QStringLiteral("C.osql"), P, Error))
        return false;
    entries << Entry{db + QStringLiteral("-T.osql"), base + QStringLiteral("T.osql")}
            << Entry{db + QStringLiteral("-C.osql"), base + QStringLiteral("C.osql")}
            << Entry{db + QStringLiteral("-F.osql"), base + QStringLiteral("F.osql")};
    if (P.Media == 1) {
        if (!WriteBytes(base + QStringLiteral("manual.pdf"), P.Pdf.isEmpty() ? MinimalPdf(P.Title) : P.Pdf))
            return Fail(Error, QStringLiteral("cannot write the PDF"));
        entries << Entry{QStringLiteral("tarnix/pdf/") + P.Model + QStringLiteral(".pdf"), base + QStringLiteral("manual.pdf")};
    }
    TOstUzpArchiveList list;
    for (const Entry& e : entries)
        if (!P.Omit.contains(e.name))
            list.AddEntry(e.name, e.file, false);
    QDir().mkpath(QFileInfo(OutFile).absolutePath());
    QFile::remove(OutFile);
    const std::int32_t code = OstUzpCompressList(QFileInfo(OutFile).absoluteFilePath(), list, false);
    if (code != OST_UZP_SUCCESS)
        return Fail(Error, QStringLiteral("archive library code %1").arg(code));
    return true;
}

bool WriteSearchDatabases(const Package& P, const QString& TopicsFile, const QString& FindFile, QString* Error)
{
    const fixture::Manual m = StructureOf(P);
    QString why;
    if (!fixture::WriteTopicsDatabase(TopicsFile, m, &why) || !fixture::WriteFindDatabase(FindFile, m, false, &why))
        return Fail(Error, why);
    return true;
}

namespace {

// The package of a generated manual without its pages: names, language, title, and the
// pictures and style sheet that the pages use.
Package PackageOf(const fixture::Manual& M, const QString& Model, const QString& Version)
{
    Package p;
    p.Model = Model;
    p.Version = Version;
    p.LangId = M.LangId;
    p.Language = M.LangId == fixture::LangJapanese ? QStringLiteral("Japanese") : QStringLiteral("English");
    p.Title = M.Title;
    p.Display = Model;
    for (int i = 1; i <= 3; ++i)
        p.Resources << Resource{QStringLiteral("img/fig%1.png").arg(i), QStringLiteral("image/png"),
                                SamplePicture(160, 100, 0x204080u + std::uint32_t(i) * 0x302000u)};
    p.Resources << Resource{QStringLiteral("style/manual.css"), QStringLiteral("text/css"), QByteArray(kStyle)};
    return p;
}

} // namespace

Package GeneratedManual(int Index, int Chapters, const QString& Model, const QString& Version)
{
    fixture::GenerateOptions options;
    options.Chapters = Chapters;
    options.Sections = 3;
    options.Subsections = 2;
    options.Devices = 10;
    options.IndexEntries = 10;
    fixture::Manual m = fixture::GenerateManual(Index, options);
    // The generated ids name the package's model before their "-".
    const std::function<void(fixture::Section&)> rename = [&](fixture::Section& S) {
        S.NavId = Model + S.NavId.mid(S.NavId.indexOf(QLatin1Char('-')));
        for (fixture::Paragraph& para : S.Paragraphs)
            para.NavId = Model + para.NavId.mid(para.NavId.indexOf(QLatin1Char('-')));
        for (fixture::Section& c : S.Children)
            rename(c);
    };
    for (fixture::Section& chapter : m.Chapters)
        rename(chapter);
    const bool japanese = m.LangId == fixture::LangJapanese;
    Package p = PackageOf(m, Model, Version);
    int popups = 0;
    int picture = 0;
    for (const fixture::Section& chapter : m.Chapters) {
        QString body;
        RenderSection(chapter, body, popups, japanese);
        body += QStringLiteral("<p><img src=\"../img/fig%1.png\" alt=\"\"></p>\r\n").arg(picture % 3 + 1);
        ++picture;
        for (const fixture::Section& section : chapter.Children) {
            RenderSection(section, body, popups, japanese);
            for (const fixture::Section& sub : section.Children)
                RenderSection(sub, body, popups, japanese);
        }
        p.Pages << Page{QStringLiteral("text/") + chapter.Page + QStringLiteral(".html"), chapter.Heading,
                        PageHtml(chapter.Heading, body, japanese ? QStringLiteral("ja") : QStringLiteral("en"))};
    }
    return p;
}

Package GeneratedDeepManual(int Index, int Chapters, const QString& Model, const QString& Version)
{
    fixture::GenerateOptions options;
    options.Chapters = Chapters;
    options.Sections = 3;
    options.Subsections = 2;
    const fixture::Manual m = fixture::GenerateManual(Index, options);
    const bool japanese = m.LangId == fixture::LangJapanese;
    Package p = PackageOf(m, Model, Version);
    p.AnchoredIds = true;
    int picture = 0;
    const std::function<void(const fixture::Section&, int)> add = [&](const fixture::Section& S, int Level) {
        QString body = QStringLiteral("<h%1>").arg(Level) + Enc(S.Heading) + QStringLiteral("</h%1>\r\n").arg(Level);
        int n = 0;
        for (const fixture::Paragraph& para : S.Paragraphs)
            body += QStringLiteral("<p id=\"P%1\">").arg(++n) + Enc(fixture::ParagraphText(para)) + QStringLiteral("</p>\r\n");
        if (Level == 1)
            body += QStringLiteral("<p><img src=\"../img/fig%1.png\" alt=\"\"></p>\r\n").arg(picture++ % 3 + 1);
        Page page{QStringLiteral("text/d%1.html").arg(p.Pages.size() + 1), S.Heading,
                  PageHtml(S.Heading, body, japanese ? QStringLiteral("ja") : QStringLiteral("en")), Level};
        p.Pages << page;
        for (const fixture::Section& c : S.Children)
            add(c, Level + 1);
    };
    for (const fixture::Section& chapter : m.Chapters)
        add(chapter, 1);
    return p;
}

namespace {

// The page ids of a package's pages, in order.
QStringList PageIds(const Package& P)
{
    QStringList ids;
    for (int n = 1; n <= P.Pages.size(); ++n)
        ids << PageNavId(P, n);
    return ids;
}

// Every sample's figures ("Figure", the type its description declares) name its own
// pages and those of the first sample in the other language; the callouts of the first
// manual's last figure also name a page of a manual that is not in the library. The
// samples get head numbers ("§", "第章節"): the browser reads the titles of a manual's
// pages only for a manual with one.
void AddFigures(QList<Package>& Samples)
{
    for (qsizetype i = 0; i < Samples.size(); ++i) {
        Package& p = Samples[i];
        const bool japanese = p.LangId == 0x0011;
        p.HeadNumber = japanese ? QStringLiteral("第章節") : QStringLiteral("§");
        const auto other = std::find_if(Samples.cbegin(), Samples.cend(),
                                        [&](const Package& S) { return (S.LangId == 0x0011) != japanese; });
        fixture::Manual figures;
        if (other == Samples.cend()
            || !fixture::AddSampleIllustrations(figures, QStringLiteral("Figure"), PageIds(p), PageIds(*other),
                                                i == 0 ? QStringLiteral("FVZ900ENG-01") : QString()))
            continue;
        p.Illusts = figures.Illusts;
        p.IllustImages = figures.Images;
    }
}

} // namespace

QList<Package> SampleManuals(int Size)
{
    const int chapters = qMax(1, Size) * 3;
    QList<Package> list;
    Package a = GeneratedManual(0, chapters, QStringLiteral("FVA100ENG"), QStringLiteral("B"));
    a.Display = QStringLiteral("FV-A100");
    a.Book = QStringLiteral("Operation Manual");
    list << a;
    Package b = GeneratedManual(1, chapters, QStringLiteral("FVA100JPN"), QStringLiteral("B"));
    b.Display = QStringLiteral("FV-A100");
    b.Book = QStringLiteral("取扱説明書");
    list << b;
    Package c = GeneratedDeepManual(2, chapters, QStringLiteral("FVB200ENG"), QStringLiteral("A"));
    c.Display = QStringLiteral("FV-B200");
    c.DocClass = 2;
    c.IssueYear = QStringLiteral("2024");
    c.IssueMonth = QStringLiteral("05");
    c.Book = QStringLiteral("Technical Bulletin");
    list << c;
    Package d = GeneratedManual(3, 1, QStringLiteral("FVP300JPN"), QStringLiteral("A"));
    d.Display = QStringLiteral("FV-P300");
    d.Media = 1;
    d.Book = QStringLiteral("PDF");
    d.Pdf = MinimalPdf(QStringLiteral("FV-P300 PDF manual"));
    list << d;
    // The samples carry the suite's language ids in their descriptions, as the suite's own
    // description writer puts them: English 0x0009, Japanese 0x0011, not the locale ids.
    for (Package& p : list)
        p.LangId = p.LangId == fixture::LangJapanese ? 0x0011 : 0x0009;
    AddFigures(list);
    return list;
}

QList<QString> WriteSamples(const QString& Folder, int Size, QString* Error)
{
    QList<QString> written;
    for (const Package& p : SampleManuals(Size)) {
        const QString file = QDir(Folder).filePath(p.Model + QLatin1Char('_') + p.Version + QStringLiteral(".fol"));
        if (!WritePackage(p, file, Error))
            return {};
        written << file;
    }
    return written;
}

} // namespace folpack
