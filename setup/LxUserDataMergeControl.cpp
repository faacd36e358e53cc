/*
 * Gathers what a user keeps in one folder per language (bookmarks, memos, checklists and fuzzy
 * dictionaries) into one target folder, user by user, and merges the installed dictionaries into
 * the users' own. MergeExecute finds the user folders and takes each through MergeUserData (the
 * full merge) or UpdateUserData (dictionaries only). The three XML kinds share MergeKind, which a
 * TKind record drives. The language list loaded by the constructor decides which language folders
 * are looked at. Old XML files stay until the new one is written, and the users' dictionaries must
 * be in the target before MergeFuzzyData runs.
 */
#include "LxUserDataMergeControl.h"

#include "LxAimaiCompletCollection.h"
#include "LxImportAppendCollection.h"
#include "OstIOUtl.h"
#include "kesLxBase.h"
#include "kesLxFovIOManager.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

constexpr std::int64_t logLimit = 20480000;

QString Quoted(const QString& Text)
{
    return QLatin1Char('"') + Text + QLatin1Char('"');
}

QString Flag(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

// For text set into a double-quoted XML attribute. The apostrophe is replaced after toHtmlEscaped,
// so that the "&" of "&apos;" is not escaped a second time.
QString Encode(const QString& Text)
{
    QString out = Text.toHtmlEscaped();
    return out.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
}

// A plain file, not a link: what the superuser copies out of a user's folder.
bool IsRegularFile(const QString& Path)
{
    // isFile follows a link to its target, so only the isSymLink test refuses a link to a plain
    // file.
    const QFileInfo info(Path);
    return info.exists() && !info.isSymLink() && info.isFile();
}

bool IsRealFolder(const QString& Path)
{
    const QFileInfo info(Path);
    return info.exists() && !info.isSymLink() && info.isDir();
}

// Hidden and system entries are asked for explicitly because AllEntries leaves them out; a folder
// that holds only a hidden file thus counts as filled and stays. A missing folder is ignored.
void RemoveIfEmpty(const QString& Folder)
{
    const QString folder = OstExcludeTrailingBackslash(Folder);
    if (IsRealFolder(folder) && QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        QDir().rmdir(folder);
}

// The attributes of one tag in their order, with their raw values.
struct TTagAttribute {
    QString Name;
    QString Value;
};

// Matches a start tag or an end tag of "item". Group 1 is the run of attributes, group 2 the "/"
// of an element closed in itself. Quoted values are matched as a whole, so a ">" inside one does
// not end the tag. For an end tag group 1 takes no part and its start is -1.
const QRegularExpression& ItemTagPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("<item((?:\\s+[^\\s=/>]+\\s*=\\s*(?:\"[^\"]*\"|'[^']*'))*)\\s*(/?)>|</item\\s*>"));
    return pattern;
}

// Values come back as they stand in the file, still escaped: name="a&amp;b" gives "a&amp;b". They
// can be written out again unchanged, but need Decode before use as a file name.
QList<TTagAttribute> ParseAttributes(const QString& Text)
{
    static const QRegularExpression pattern(QStringLiteral("([^\\s=/>]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"));
    QList<TTagAttribute> list;
    auto it = pattern.globalMatch(Text);
    while (it.hasNext()) {
        const auto m = it.next();
        list.append({m.captured(1), m.capturedStart(2) >= 0 ? m.captured(2) : m.captured(3)});
    }
    return list;
}

// A missing attribute and an empty one both give an empty text; MergeKind relies on this to fill
// in either.
QString AttributeValue(const QList<TTagAttribute>& List, const QString& Name)
{
    for (const TTagAttribute& a : List)
        if (a.Name == Name)
            return a.Value;
    return QString();
}

// Value must already be escaped, since the list holds raw values that are written out without
// further encoding. A present attribute keeps its place, a new one goes to the end.
void SetAttribute(QList<TTagAttribute>& List, const QString& Name, const QString& Value)
{
    for (TTagAttribute& a : List)
        if (a.Name == Name) {
            a.Value = Value;
            return;
        }
    List.append({Name, Value});
}

// Lets the XML reader resolve the entities by parsing a small element built around the value:
// "a&amp;b" becomes "a&b". When that element cannot be parsed, the raw value is returned.
QString Decode(const QString& Value)
{
    QXmlStreamReader reader(QStringLiteral("<a v=\"") + Value + QStringLiteral("\"/>"));
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.attributes().value(QLatin1String("v")).toString();
    }
    return Value;
}

// The file can be parsed and has an element "item" directly under its root.
bool HasRootItems(const QByteArray& Bytes)
{
    // The root is at depth 1, so an "item" counts only at depth 2. Reading goes on to the end
    // after a hit, because an error further down must still refuse the whole file.
    QXmlStreamReader reader(Bytes);
    int depth = 0;
    bool found = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && reader.name() == QLatin1String("item"))
                found = true;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return found && !reader.hasError();
}

// The body after the root's start tag.
qsizetype RootBodyStart(const QString& Text)
{
    // Skips the XML declaration, comments' openings and a DOCTYPE by refusing "<?" and "<!".
    // Without any start tag the end of the text is returned, so the search for items finds
    // nothing.
    static const QRegularExpression root(QStringLiteral("<(?![?!])[^>]*>"));
    const auto m = root.match(Text);
    return m.hasMatch() ? m.capturedEnd() : Text.size();
}

} // namespace

// What distinguishes one kind of user data from another in MergeKind.
struct TLxUserDataMergeControl::TKind {
    const char* Name;
    // Relative path, the same below a language folder and below the target folder.
    QString File;
    QString Root;
    QString Prefix;
    // The attribute that names the item's own file beside the XML file. With "id" the file name is
    // the value plus ".memo".
    QString Attachment;
    // Raw attribute text for the item that groups one language. It is joined directly to the
    // closing quote of the name, so it has to begin with a space.
    QString FolderAttributes;
};

TLxUserDataMergeControl::TLxUserDataMergeControl(const QString& InstallFolder, const QString& LogFile)
    : FInstallFolder(OstIncludeTrailingBackslash(InstallFolder)), FLogFile(LogFile)
{
    // A list that yields no languages is not reported here except by the count in the log;
    // MergeExecute then returns -3.
    FLanguages.LoadFromFile(FInstallFolder + QStringLiteral("language/language.xml"), QStringLiteral("language"));
    Log(QStringLiteral("UserDataMergeControl - Create(") + Quoted(FInstallFolder) + QStringLiteral(") LanguageCount=") +
        QString::number(FLanguages.GetCount()));
}

void TLxUserDataMergeControl::Log(const QString& Text)
{
    if (!FLogFile.isEmpty())
        OstWriteLog(Text, FLogFile, true, false, logLimit);
}

void TLxUserDataMergeControl::Progress()
{
    if (OnProgress)
        OnProgress();
}

// The hexadecimal language id serves as the name of the language folder, as the name of the
// dictionary in the target and as the value of "lang". Index must be within the language list.
QString TLxUserDataMergeControl::LanguageHex(int Index) const
{
    return KesLangIdToHex(FLanguages.GetItem(Index)->LangId, false);
}

// Returns -3 without languages, -2 without a data root folder, -1 without entries in the users
// folder, else the number of users for whom something was merged, which may be 0.
int TLxUserDataMergeControl::MergeExecute(bool AllUsers)
{
    Q_UNUSED(AllUsers);
    if (FLanguages.GetCount() == 0)
        return -3;
    Log(QStringLiteral("UserDataMergeControl - Start MergeExecute"));
    TLxFovIOManager* io = KesGetIOManager();
    const QString root = io ? io->GetDataRootFolder() : QString();
    Log(QStringLiteral("UserDataMergeControl - AppNamePath=") + root);
    // A missing manager gives an empty root, so past this return io can be used without a test.
    if (root.isEmpty() || !IsRealFolder(root))
        return -2;
    Progress();
    int result = -1;
    const QString fuzzy = FInstallFolder + QStringLiteral("fuzzy/");
    Log(QStringLiteral("UserDataMergeControl - AimaiPath=") + fuzzy);
    QString users;
    QString sub;
    // In the first case sub stays empty, so user + sub below is the user's folder itself and only
    // the dictionaries are updated. In the second, data is gathered in "common".
    if (io->IsReferFileCurrent()) {
        users = OstIncludeTrailingBackslash(io->GetDataShareUsersFolder());
    } else {
        users = OstIncludeTrailingBackslash(io->GetUsersFolder());
        sub = QStringLiteral("common");
    }
    Log(QStringLiteral("UserDataMergeControl - UsersPath=") + users);
    Log(QStringLiteral("UserDataMergeControl - KesSearchUserSubFolders"));
    QStringList names;
    KesSearchUserSubFolders(users, QString(), names, false);
    Progress();
    if (names.isEmpty())
        return result;
    result = 0;
    for (const QString& name : names) {
        const QString user = users + name + QLatin1Char('/');
        // The search for names lists plain files too when it is not limited to files, so anything
        // that is no folder is dropped here.
        if (!IsRealFolder(user))
            continue;
        Log(QStringLiteral("UserDataMergeControl - UpdateAllUsers=") + user);
        // An existing target folder stands for a merge already done. With sub "common", a user
        // "u1" who has "u1/common" gets only the dictionary update; without that folder the full
        // merge runs.
        if (IsRealFolder(user + sub)) {
            if (UpdateUserData(fuzzy, user, sub))
                ++result;
            // The number logged is the running count over the users so far, not the outcome for
            // this user.
            Log(QStringLiteral("UserDataMergeControl - UpdateUserData(%1)").arg(result));
        } else {
            if (MergeUserData(fuzzy, user, true, sub))
                ++result;
            Log(QStringLiteral("UserDataMergeControl - MergeUserData(%1)").arg(result));
        }
        KesDeleteNamedFiles(user, QStringLiteral("dbupdate.dat"));
        Progress();
    }
    Log(QStringLiteral("UserDataMergeControl - End MergeExecute"));
    return result;
}

// Runs the three XML merges, then the two dictionary steps, and is True when at least one of them
// changed something. A step without result does not stop the following ones.
bool TLxUserDataMergeControl::MergeUserData(const QString& FuzzyFolder, const QString& UserFolder, bool WriteMarker,
                                            const QString& SubFolder)
{
    const QString target = OstIncludeTrailingBackslash(UserFolder + SubFolder);
    const QString flagFile = UserFolder + QStringLiteral("commerge.txt");
    bool several = false;
    bool merged = false;
    const QString folders = Quoted(UserFolder) + QStringLiteral(", ") + Quoted(target);
    // several is captured by reference and the merge runs as the argument, before this body, so
    // the log shows the flag as that merge left it. With bookmarks in two languages and memos in
    // one, the memo line also says True.
    const auto kindStep = [&](const char* Name, bool Result) {
        merged = merged || Result;
        Progress();
        Log(QStringLiteral("UserDataMergeControl - MergeUserData.") + QLatin1String(Name) + QLatin1Char('(') + folders +
            QStringLiteral(", ") + Flag(several) + QStringLiteral(")=") + Flag(Result));
    };
    kindStep("MergeBookmarkData", MergeBookmarkData(UserFolder, target, several));
    kindStep("MergeMemoData", MergeMemoData(UserFolder, target, several));
    kindStep("MergeChecklistData", MergeChecklistData(UserFolder, target, several));
    // Has to come before MergeFuzzyData, which merges only into dictionaries already in the
    // target; those moved here are then included.
    bool r = OverrideFuzzyData(UserFolder, target);
    merged = merged || r;
    Progress();
    Log(QStringLiteral("UserDataMergeControl - MergeUserData.OverrideFuzzyData(") + folders + QStringLiteral(")=") + Flag(r));
    r = MergeFuzzyData(FuzzyFolder, target);
    merged = merged || r;
    Progress();
    Log(QStringLiteral("UserDataMergeControl - MergeUserData.MergeFuzzyData(") + Quoted(FuzzyFolder) +
        QStringLiteral(", ") + Quoted(target) + QStringLiteral(")=") + Flag(r));
    // A target that received nothing disappears again, so MergeExecute does not take it for a
    // finished merge next time.
    RemoveIfEmpty(target);
    if (merged) {
        // The marker file is written only when some kind had items in more than one language, that
        // is when grouping items were added.
        if (several && WriteMarker) {
            const QByteArray text = "\xEF\xBB\xBF" +
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toUtf8();
            // NewOnly fails on an existing path, so the former marker has to go first.
            QFile::remove(flagFile);
            QFile file(flagFile);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                file.write(text);
            Log(QStringLiteral("UserDataMergeControl - MergeUserData.SaveMergedFlag=") + flagFile);
        } else {
            Log(QStringLiteral("UserDataMergeControl - MergeUserData.NonMergedFlag=") + flagFile);
        }
    }
    return merged;
}

// For a user whose target folder exists: the XML files are left alone. An empty target is removed
// afterwards, which is the user's folder itself when SubFolder is empty.
bool TLxUserDataMergeControl::UpdateUserData(const QString& FuzzyFolder, const QString& UserFolder,
                                             const QString& SubFolder)
{
    const QString target = OstIncludeTrailingBackslash(UserFolder + SubFolder);
    const bool result = MergeFuzzyData(FuzzyFolder, target);
    RemoveIfEmpty(target);
    Log(QStringLiteral("UserDataMergeControl - UpdateUserData.MergeFuzzyData(") + Quoted(FuzzyFolder) +
        QStringLiteral(", ") + Quoted(target) + QStringLiteral(")=") + (result ? QStringLiteral("-1") : QStringLiteral("0")));
    Progress();
    return result;
}

bool TLxUserDataMergeControl::MergeBookmarkData(const QString& UserFolder, const QString& TargetFolder,
                                                bool& SeveralLanguages)
{
    static const TKind kind{"bookmark", QStringLiteral("bookmark/bookmark.xml"), QStringLiteral("bookmark"),
                            QStringLiteral("BM"), QStringLiteral("file"), QStringLiteral(" fdr=\"1\" id=\"\" file=\"\"")};
    return MergeKind(kind, UserFolder, TargetFolder, SeveralLanguages);
}

bool TLxUserDataMergeControl::MergeMemoData(const QString& UserFolder, const QString& TargetFolder,
                                            bool& SeveralLanguages)
{
    // The memo's file is found through its "id": an item with id="A1" belongs to "A1.memo" in the
    // same folder.
    static const TKind kind{"memo", QStringLiteral("memo/memo.xml"), QStringLiteral("memo"), QStringLiteral("ME"),
                            QStringLiteral("id"),
                            QStringLiteral(" fdr=\"1\" id=\"\" cmt=\"\" nid=\"\" man=\"\" html=\"\" did=\"\" off=\"-1\" mark=\"\"")};
    return MergeKind(kind, UserFolder, TargetFolder, SeveralLanguages);
}

bool TLxUserDataMergeControl::MergeChecklistData(const QString& UserFolder, const QString& TargetFolder,
                                                 bool& SeveralLanguages)
{
    static const TKind kind{"checklist", QStringLiteral("chklist/chklist.xml"), QStringLiteral("checklist"),
                            QStringLiteral("CL"), QStringLiteral("file"), QStringLiteral(" fdr=\"1\" file=\"\"")};
    return MergeKind(kind, UserFolder, TargetFolder, SeveralLanguages);
}

// Collects the readable files of all languages, rewrites their items as text under one new root,
// and only after that file is written moves the attachments and deletes the sources.
// SeveralLanguages is only ever set, not reset, so it adds up over the kinds. False when there is
// no source or the write fails.
bool TLxUserDataMergeControl::MergeKind(const TKind& Kind, const QString& UserFolder, const QString& TargetFolder,
                                        bool& SeveralLanguages)
{
    struct TSource {
        int Language;
        QString File;
        QString Text;
    };
    QList<TSource> sources;
    QString lastFolder;
    for (int i = 0; i < FLanguages.GetCount(); ++i) {
        const QString file = UserFolder + LanguageHex(i) + QLatin1Char('/') + Kind.File;
        lastFolder = OstExtractFileDir(file);
        if (!IsRegularFile(file))
            continue;
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = in.readAll();
        // A file that cannot be parsed or has no items at the top is no source, and so is also not
        // deleted at the end.
        if (HasRootItems(bytes))
            sources.append({i, file, QString::fromUtf8(bytes)});
    }
    if (sources.isEmpty())
        return false;

    const QString targetFile = TargetFolder + Kind.File;
    const QString targetFolder = OstExtractFileDir(targetFile);
    QDir().mkpath(targetFolder);
    // With a single language its items go directly under the root. With two, the root gets two
    // items, each named by its language code and holding that language's items.
    const bool grouped = sources.size() > 1;
    const QString host = TLxFovIOManager::GetHostName();
    const QString user = TLxFovIOManager::GetUserName();
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<") + Kind.Root + QStringLiteral(" fid=\"") +
                  KesNewFileId() + QStringLiteral("\">\r\n");
    QStringList moved;
    for (const TSource& source : sources) {
        TLxLanguageItem* language = FLanguages.GetItem(source.Language);
        const QString hex = LanguageHex(source.Language);
        if (grouped)
            out += QStringLiteral("<item name=\"") + Encode(language->LanguageCode) + QLatin1Char('"') +
                   Kind.FolderAttributes + QStringLiteral(" host=\"") + Encode(host) + QStringLiteral("\" user=\"") +
                   Encode(user) + QStringLiteral("\" iid=\"") + TLxFovIOManager::NewUniqueId(Kind.Prefix) +
                   QStringLiteral("\" time=\"") + TLxFovIOManager::GetUnixTimeHex() + QStringLiteral("\" lang=\"") + hex +
                   QStringLiteral("\">\r\n");
        const QString sourceFolder = OstExtractFileDir(source.File) + QLatin1Char('/');
        // The tags are copied by pattern rather than through an XML writer, which keeps the
        // attributes' order and raw values. Only "item" tags are carried over, not text or other
        // elements between them.
        auto it = ItemTagPattern().globalMatch(source.Text, RootBodyStart(source.Text));
        while (it.hasNext()) {
            const auto m = it.next();
            // Start and end tags are written in the order of the source, so nested items stay
            // nested. The test on group 1 tells an end tag from a start tag without attributes,
            // whose group is empty but present.
            if (m.capturedStart(1) < 0 && m.captured(0).startsWith(QLatin1String("</"))) {
                out += QStringLiteral("</item>\r\n");
                continue;
            }
            QList<TTagAttribute> attributes = ParseAttributes(m.captured(1));
            // host and user are treated as a pair: if one is empty, both are replaced. An item
            // with host="PC1" and user="" gets the current host as well as the current user.
            if (AttributeValue(attributes, QStringLiteral("host")).isEmpty() ||
                AttributeValue(attributes, QStringLiteral("user")).isEmpty()) {
                SetAttribute(attributes, QStringLiteral("host"), Encode(host));
                SetAttribute(attributes, QStringLiteral("user"), Encode(user));
            }
            // An identifier or time already there is kept; only an empty or missing one is made
            // new.
            if (AttributeValue(attributes, QStringLiteral("iid")).isEmpty())
                SetAttribute(attributes, QStringLiteral("iid"), TLxFovIOManager::NewUniqueId(Kind.Prefix));
            if (AttributeValue(attributes, QStringLiteral("time")).isEmpty())
                SetAttribute(attributes, QStringLiteral("time"), TLxFovIOManager::GetUnixTimeHex());
            QString tag = QStringLiteral("<item");
            for (const TTagAttribute& a : attributes)
                tag += QLatin1Char(' ') + a.Name + QStringLiteral("=\"") + a.Value + QLatin1Char('"');
            tag += QStringLiteral(" lang=\"") + hex + QLatin1Char('"') + (m.captured(2).isEmpty() ? QStringLiteral(">") : QStringLiteral("/>"));
            out += tag + QStringLiteral("\r\n");

            QString attachment = Decode(AttributeValue(attributes, Kind.Attachment));
            // The item's tag is already in the output, so leaving the round here or below skips
            // only its attachment, not the item.
            if (attachment.isEmpty())
                continue;
            if (Kind.Attachment == QLatin1String("id"))
                attachment += QStringLiteral(".memo");
            // The attribute comes from a file the user writes: only a name beside the XML file.
            if (!KesIsSafeFileName(attachment)) {
                Log(QStringLiteral("UserDataMergeControl - Attachment skipped: ") + Quoted(attachment) +
                    QStringLiteral(" in ") + source.File);
                continue;
            }
            if (IsRegularFile(sourceFolder + attachment))
                moved.append(sourceFolder + attachment);
        }
        // Closes the grouping item opened before this language's items; both depend on the same
        // flag, else the file would not be well formed.
        if (grouped)
            out += QStringLiteral("</item>\r\n");
    }
    out += QStringLiteral("</") + Kind.Root + QStringLiteral(">\r\n");

    // A former target file is replaced and its items are not taken over. MergeExecute comes this
    // way only when the target folder was not there.
    QFile::remove(targetFile);
    QFile file(targetFile);
    // QFile buffers what is written, so a full disk may show only at the flush. On an error the
    // method returns before any source or attachment is touched.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write("\xEF\xBB\xBF" + out.toUtf8()) < 0 ||
        !file.flush()) {
        Log(QStringLiteral("UserDataMergeControl - Write Error: ") + targetFile);
        return false;
    }
    file.close();
    // The old files go only once their items are in the new one.
    for (const QString& attachment : moved) {
        const QString dest = targetFolder + QLatin1Char('/') + OstExtractFileName(attachment);
        QFile::remove(dest);
        if (OstCopyFile(attachment, dest, false, true, 0))
            QFile::remove(attachment);
    }
    for (const TSource& source : sources)
        QFile::remove(source.File);
    RemoveIfEmpty(lastFolder);
    if (grouped)
        SeveralLanguages = true;
    return true;
}

// Moves "<hex>/fuzzy.xml" of each language to "fuzzy/<hex>.xml" in the target, taking the place of
// a file already there.
bool TLxUserDataMergeControl::OverrideFuzzyData(const QString& UserFolder, const QString& TargetFolder)
{
    bool result = false;
    QString lastFolder;
    for (int i = 0; i < FLanguages.GetCount(); ++i) {
        const QString folder = UserFolder + LanguageHex(i);
        lastFolder = folder;
        const QString file = folder + QStringLiteral("/fuzzy.xml");
        if (!IsRegularFile(file))
            continue;
        // The folder is made only once there is a dictionary to move, so a user without one gets
        // no empty folder.
        const QString fuzzy = TargetFolder + QStringLiteral("fuzzy/");
        QDir().mkpath(fuzzy);
        const QString dest = fuzzy + LanguageHex(i) + QStringLiteral(".xml");
        QFile::remove(dest);
        // The user's file is deleted only after a successful copy; otherwise it stays in its
        // language folder.
        if (OstCopyFile(file, dest, false, true, 0)) {
            QFile::remove(file);
            result = true;
        }
    }
    if (!lastFolder.isEmpty())
        RemoveIfEmpty(lastFolder);
    return result;
}

// Goes through the installed dictionaries and merges each into the user's file of the same name. A
// user without that file does not get one. TargetFolder must end with a separator.
bool TLxUserDataMergeControl::MergeFuzzyData(const QString& FuzzyFolder, const QString& TargetFolder)
{
    bool result = false;
    const QString fuzzy = TargetFolder + QStringLiteral("fuzzy/");
    QStringList files;
    KesSearchUserSubFolders(FuzzyFolder, QString(), files, true);
    for (const QString& name : files) {
        if (!name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) || !IsRegularFile(fuzzy + name))
            continue;
        if (KesMergeFuzzyDictionaryFile(OstIncludeTrailingBackslash(FuzzyFolder) + name, fuzzy + name))
            result = true;
    }
    RemoveIfEmpty(fuzzy);
    return result;
}

// Lists names, not paths, sorted by name. With FilesOnly these are the entries that are no
// folders, and Exclude has no effect; without it they are all entries, files included, except
// Exclude and names beginning with a dot.
void KesSearchUserSubFolders(const QString& Folder, const QString& Exclude, QStringList& List, bool FilesOnly)
{
    List.clear();
    const QDir dir(OstExcludeTrailingBackslash(Folder));
    // An empty path has to be refused separately, as QDir takes it for the current directory. The
    // list is already cleared, so the caller gets an empty one.
    if (Folder.isEmpty() || !dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.compare(QLatin1String("regepub"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("readcmd"), Qt::CaseInsensitive) == 0)
            continue;
        if (FilesOnly) {
            if (!entry.isDir())
                List.append(name);
        } else if (!name.startsWith(QLatin1Char('.')) && name.compare(Exclude, Qt::CaseInsensitive) != 0) {
            List.append(name);
        }
    }
}

// Names is a list separated by ";" and compared without regard to case: "a.dat; B.tmp" stands for
// A.DAT and B.TMP. Besides deleting these files in the whole tree, it removes all empty folders
// below Folder, but not Folder itself.
void KesDeleteNamedFiles(const QString& Folder, const QString& Names)
{
    const QString top = OstExcludeTrailingBackslash(Folder);
    if (top.isEmpty() || !IsRealFolder(top))
        return;
    QStringList names;
    for (const QString& n : Names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names.append(n.trimmed().toUpper());
    QStringList folders;
    QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link to a folder is not entered and not listed for removal; like a file, it is deleted
        // only if its own name is in the list.
        if (info.isDir() && !info.isSymLink())
            folders.append(info.filePath());
        else if (names.contains(info.fileName().toUpper()))
            QFile::remove(info.filePath());
    }
    // A path is longer than that of its parent, so sorting by length puts children first:
    // "top/a/b" goes before "top/a", which may be empty only then.
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders)
        RemoveIfEmpty(folder);
}

// Merges SourceFile into DestFile in place. DestFile must exist as a plain file, so a dictionary
// is not created here; a source that cannot be loaded leaves it untouched.
bool KesMergeFuzzyDictionaryFile(const QString& SourceFile, const QString& DestFile)
{
    if (SourceFile.isEmpty() || DestFile.isEmpty() || !IsRegularFile(DestFile))
        return false;
    TLxAimaiCompletCollection dictionary;
    if (!dictionary.LoadFromFile(SourceFile, false))
        return false;
    // The merge needs a report to fill; it is dropped here, and only the result is passed on.
    TLxImportAppendCollection report;
    return KesMergeFuzzyListFile(DestFile, &dictionary, &report);
}
