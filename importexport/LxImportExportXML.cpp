/*
 * Turns the in-memory description of a job into XML text and back. For writing, the caller fills
 * the counts, the manual list and FileName, then calls SaveToFile, which takes the language
 * selection and adds host, user and time itself. For reading, ReadFile hands its text to
 * LoadFromString, which resets the object first, so nothing of an earlier description stays. The
 * two directions share the element and attribute names and must change together. For the manual
 * kinds the list is decisive: the numbers written and read come from its entries, not from Counts
 * as set by the caller.
 */
#include "LxImportExportXML.h"

#include "OstDateUtl.h"
#include "OstFileStream.h"
#include "OstIOUtl.h"
#include "OstMLUtl.h"
#include "kesLxFovIOManager.h"
#include "kesLxSettings.h"

#include <QLatin1String>
#include <QStringList>

namespace {

// Indexed by the ieik constants, so the order must follow them. SaveToFile writes these names in
// lower case as the attributes of the items element.
const char* const kItemNames[ieikCount] = {"FUZZY",   "CHECK",   "BMARK",  "MEMO",    "MANUAL",
                                           "TECNEWS", "CATALOG", "USRDOC", "TECDATA", "FAQ"};

QString Attr(TOstMLNode* Node, const char* Name)
{
    return Node->GetAttributes()->GetValue(QLatin1String(Name));
}

// Spaces around the number are accepted. A missing attribute, one with other characters or one too
// large for an int gives Default: " 12 " is 12, while "12a" gives Default.
int DecimalAttr(TOstMLNode* Node, const char* Name, int Default)
{
    bool ok = false;
    const int value = Attr(Node, Name).trimmed().toInt(&ok);
    return ok ? value : Default;
}

// Lets the manuals loop pass over text, comments and end tags, while accepting an entry whether or
// not it is written as an empty tag.
bool IsElement(const TOstMLNode* Node)
{
    return Node->GetNodeType() == mlntStartTag || Node->GetNodeType() == mlntEmptyTag;
}

// Drops every character outside the plain set instead of replacing it, so different texts can
// become equal: "AB 1" and "ab/1" both give "ab1".
QString LowerPlain(const QString& Text)
{
    QString out;
    for (const QChar c : Text.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-')
            out += c;
    return out;
}

} // namespace

QString KesImportExportItemName(int Kind)
{
    return Kind >= 0 && Kind < ieikCount ? QLatin1String(kItemNames[Kind]) : QString();
}

// Model "AB 10", version "1.2" and a path ending in "x.PKG" give "ab101.2.pkg", or "ab10_1.2.pkg"
// with the underscore. The extension starts at the last dot of the file name; without a dot there
// is none.
QString KesExportPackageName(const TLxSelManualItem* Item, bool WithUnderscore)
{
    const QString name = OstExtractFileName(Item->FilePath);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    return LowerPlain(Item->Model + (WithUnderscore ? QStringLiteral("_") : QString()) + Item->Version + extension);
}

// Manuals has to exist before the body runs, since Reset clears it through ClearItems.
TLxImportExportXML::TLxImportExportXML() : Manuals(std::make_unique<TLxSelManualCollection>())
{
    Reset();
}

TLxImportExportXML::~TLxImportExportXML() = default;

void TLxImportExportXML::Reset()
{
    Saved = false;
    HasInvalidEntries = false;
    Cpu.clear();
    Usr.clear();
    Time = 0;
    FileName.clear();
    KesReadRegLangID(Selection);
    ClearItems();
}

void TLxImportExportXML::ClearItems()
{
    for (std::int32_t& count : Counts)
        count = 0;
    Manuals->Clear();
}

std::int32_t TLxImportExportXML::GetItemCount(int Kind) const
{
    return Kind >= 0 && Kind < ieikCount ? Counts[Kind] : 0;
}

// A kind out of range is ignored. For a manual kind SaveToFile tests only whether the count is
// above 0, while GetProgressSteps uses the number itself.
void TLxImportExportXML::SetItemCount(int Kind, std::int32_t Count)
{
    if (Kind >= 0 && Kind < ieikCount)
        Counts[Kind] = Count;
}

bool TLxImportExportXML::HasManualKinds() const
{
    for (int kind = ieikMANUAL; kind < ieikCount; ++kind)
        if (Counts[kind] > 0)
            return true;
    return false;
}

// FileName, the member, goes into the text as the export data file, while AFileName is where the
// description itself is written. An early False leaves the earlier Selection, Cpu, Usr and Time in
// place but clears Saved.
bool TLxImportExportXML::SaveToFile(const QString& AFileName, const TLxLanguageSelection& ASelection, bool RenameFiles)
{
    Saved = false;
    if (AFileName.isEmpty() || KesSelectionMainLangId(ASelection, false) == 0)
        return false;
    Selection = ASelection;
    Cpu = TLxFovIOManager::GetHostName();
    Usr = TLxFovIOManager::GetUserName();
    const QString unixTime = TLxFovIOManager::GetUnixTimeHex();
    // Converted from the same hex text that is written below, by the call LoadFromString uses, so
    // writer and reader get Time in the same way.
    TLxFovIOManager::HexUnixTimeToLocal(unixTime, Time);
    const auto e = [](const QString& Text) { return OstMLEncode(Text); };
    const QString crlf = QStringLiteral("\r\n");

    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + crlf;
    text += QStringLiteral("<fovdbf fid=\"") + e(KesNewFileId()) + QStringLiteral("\">") + crlf;
    // One arg call with all values replaces the markers in a single pass, so a "%1" inside a user
    // or file name is not taken for a marker.
    text += QStringLiteral("<fovinfo langid=\"%1\" multi=\"%2\" time=\"%3\" cpu=\"%4\" usr=\"%5\" file=\"%6\" />")
                .arg(QString::number(KesSelectionMainLangId(Selection, false)), e(KesLanguageSelectionToText(Selection)),
                     e(unixTime), e(Cpu), e(Usr), e(FileName))
            + crlf;
    // A copy, because the numbers written for the manual kinds differ from Counts, which stays as
    // the caller set it.
    std::int32_t counts[ieikCount];
    for (int kind = 0; kind < ieikCount; ++kind)
        counts[kind] = Counts[kind];
    if (HasManualKinds()) {
        // Of the manual kinds only MANUAL can appear in the items element, as the number of plain
        // "fol" entries counted below. LoadFromString gets the numbers of all six from the entries
        // instead.
        for (int kind = ieikMANUAL; kind < ieikCount; ++kind)
            counts[kind] = 0;
        QString line = QStringLiteral("<manuals>");
        QStringList used;
        for (int i = 0; i < Manuals->GetCount(); ++i) {
            const TLxSelManualItem* item = Manuals->GetItem(i);
            // The count of a kind works as a switch here: a manual stays in the list but is not
            // written while its kind counts 0. The slot is tested first because it indexes Counts.
            if (item->ClassSlot >= TLxSelManualCollection::ClassSlots || Counts[ieikMANUAL + item->ClassSlot] <= 0)
                continue;
            QString file = item->FilePath;
            if (RenameFiles) {
                file = KesExportPackageName(item, item->DocClass > 1);
                // Without a separator two manuals can meet in one name: model "X1" version "23"
                // and model "X12" version "3" both give "x123" plus extension. The later one then
                // becomes "x12_3". Classes above 1 have the underscore from the start.
                if (item->DocClass <= 1 && used.contains(file))
                    file = KesExportPackageName(item, true);
                used.append(file);
            }
            // Any non-zero author kind, class or media makes the entry a "fol2". LoadFromString
            // treats both names alike and goes by the attributes.
            const bool second = item->AuthorKind > 0 || item->DocClass > 0 || item->Media > 0;
            if (!second)
                ++counts[ieikMANUAL];
            // The spelling "auther" belongs to the format and is read back under that name. The
            // src value keeps the package's own file name beside a changed file value;
            // LoadFromString does not use it.
            line += QStringLiteral("<") + (second ? QStringLiteral("fol2") : QStringLiteral("fol"))
                    + QStringLiteral(" id=\"%1\" langid=\"%2\" model=\"%3\" ver=\"%4\" disp=\"%5\" title=\"%6\" file=\"%7\" "
                                     "src=\"%8\" auther=\"%9\"")
                          .arg(QString::number(item->ManualId), KesLangIdToHex(item->LangId, false), e(item->Model),
                               e(item->Version), e(item->Display), e(item->Caption), e(file),
                               e(OstExtractFileName(item->FilePath)), QString::number(item->AuthorKind))
                    + QStringLiteral(" docclass=\"%1\" media=\"%2\" />")
                          .arg(QString::number(item->DocClass), QString::number(item->Media));
        }
        text += line + QStringLiteral("</manuals>") + crlf;
    }
    QString items = QStringLiteral("<items");
    for (int kind = 0; kind < ieikCount; ++kind)
        if (counts[kind] > 0)
            items += u' ' + KesImportExportItemName(kind).toLower() + QStringLiteral("=\"")
                     + QString::number(counts[kind]) + u'"';
    text += items + QStringLiteral(" />") + crlf + QStringLiteral("</fovdbf>") + crlf;
    // The result of the delete is not looked at; only the write decides Saved and the return
    // value.
    OstDeleteFile(AFileName, 1);
    Saved = OstWriteTextFile(AFileName, text, ostfeUtf8Bom, false, false, 1);
    return Saved;
}

bool TLxImportExportXML::LoadFromString(const QString& Text)
{
    Reset();
    TOstMLDocumentParser parser(true);
    parser.LoadFromString(Text.trimmed());
    TOstMLNode* root = parser.GetRoot()->FindElement(QStringLiteral("fovdbf"));
    // A missing root leaves info null as well, so one test covers both; the object then stays as
    // Reset left it.
    TOstMLNode* info = root ? root->FindElement(QStringLiteral("fovinfo"), true) : nullptr;
    if (!info)
        return false;

    const int langId = DecimalAttr(info, "langid", 0);
    TLxLanguageSelection selection;
    // The full selection in "multi" has priority. If it cannot be converted, the decimal langid
    // stands alone: 1033 gives {1033, 0, 0}.
    if (KesTextToLanguageSelection(Attr(info, "multi"), selection))
        Selection = selection;
    else
        Selection = {win::DWORD(langId), 0, 0};
    const win::DWORD mainId = KesSelectionMainLangId(Selection, false);
    TLxFovIOManager::HexUnixTimeToLocal(Attr(info, "time"), Time);
    Cpu = Attr(info, "cpu");
    Usr = Attr(info, "usr");
    FileName = Attr(info, "file");

    if (TOstMLNode* manuals = root->FindElement(QStringLiteral("manuals"), true)) {
        for (TOstMLNode* node = manuals->GetFirstChild(); node; node = node->GetNextSibling()) {
            if (!IsElement(node))
                continue;
            const QString name = node->GetName();
            if (name.compare(QLatin1String("fol"), Qt::CaseInsensitive) != 0
                && name.compare(QLatin1String("fol2"), Qt::CaseInsensitive) != 0)
                continue;
            const int id = DecimalAttr(node, "id", 0);
            // Negative numbers become 0 and so count as the plain case, while values that are too
            // large fail the check below. That check also keeps the later narrowing to 8 bits
            // exact: an author of 256 is refused instead of turning into 0.
            const int author = std::max(0, DecimalAttr(node, "auther", 0));
            const int docClass = std::max(0, DecimalAttr(node, "docclass", 0));
            const int media = std::max(0, DecimalAttr(node, "media", 0));
            win::DWORD lang = 0;
            // The entry's language is hexadecimal, unlike the decimal langid of fovinfo; the main
            // language is passed as the fallback.
            KesHexToLangIdDef(Attr(node, "langid"), lang, mainId);
            const QString model = Attr(node, "model");
            const QString version = Attr(node, "ver");
            const QString display = Attr(node, "disp");
            const QString title = Attr(node, "title");
            const QString file = Attr(node, "file");
            // The file value names the package inside the export data file and below
            // the work folder: only a bare name may do that.
            const bool valid = id > 0 && !model.isEmpty() && !version.isEmpty() && !display.isEmpty()
                               && !title.isEmpty() && !file.isEmpty() && author <= 1 && docClass <= 5 && media <= 1
                               && KesCheckSafeFileName(file, QStringLiteral("TLxImportExportXML manual file"));
            if (!valid) {
                // One bad entry does not stop the reading, and the function can still return True.
                // A caller that needs the complete list has to look at this flag too.
                HasInvalidEntries = true;
                continue;
            }
            Manuals->Add(id, lang, model, version, display, title, file, std::uint8_t(author), std::uint8_t(docClass),
                         std::uint8_t(media));
        }
    }
    // Without an items element all counts stay 0 and the result is False, even when manuals were
    // read.
    if (TOstMLNode* items = root->FindElement(QStringLiteral("items"), true)) {
        Manuals->UpdateCounts();
        for (int kind = 0; kind <= ieikMEMO; ++kind)
            Counts[kind] = DecimalAttr(items, kItemNames[kind], 0); // names compare without case
        // Counted from the entries accepted above, so one that was left out is not included,
        // whatever the items element says.
        for (int kind = ieikMANUAL; kind < ieikCount; ++kind)
            Counts[kind] = Manuals->GetClassCount(kind - ieikMANUAL);
        // Both kinds are reported as TECDATA after a load: 2 and 3 become TECDATA 5 and TECNEWS 0.
        Counts[ieikTECDATA] += Counts[ieikTECNEWS];
        Counts[ieikTECNEWS] = 0;
    }
    // Summed in 64 bits, since the counts come from the text and several large ones could overflow
    // 32 bits.
    qint64 total = 0;
    for (std::int32_t count : Counts)
        total += count;
    Saved = mainId != 0 && total > 0;
    return Saved;
}

bool TLxImportExportXML::ReadFile(const QString& AFileName)
{
    // Needed for the early return: a file that cannot be read must not leave the previous
    // description behind.
    Reset();
    QString text;
    if (AFileName.isEmpty() || !OstReadTextFile(AFileName, text, ostfeUtf8Bom, 1))
        return false;
    return LoadFromString(text);
}

// With Unit 2, Extra 1, FUZZY 3 and MANUAL 1, FUZZY adds 2 * 4 + 1 + 1 = 10 and MANUAL 1 + 2 * 2 +
// 1 + 1 = 7. Steps[0] to Steps[3] are 10, Steps[4] to Steps[9] are 17 and Steps[10] is 18. A kind
// without items repeats the total before it.
void TLxImportExportXML::GetProgressSteps(int Unit, int Extra, std::int32_t (&Steps)[ieikCount + 1]) const
{
    std::int32_t total = 0;
    for (int kind = 0; kind < ieikCount; ++kind) {
        const std::int32_t count = Counts[kind];
        if (count > 0)
            total += (kind > ieikMEMO ? 1 : 0) + Unit * (count + 1) + Extra + 1;
        Steps[kind] = total;
    }
    Steps[ieikCount] = total + Extra;
}
