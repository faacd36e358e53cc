/*
 * Installs the language component of this build into a scratch prefix and checks its texts, lists,
 * XML files and help pages there. The fixture names that prefix in the registry as the viewer's
 * place, so the language manager finds the files in it, and LoadEnglish then fills the tables of
 * keys and texts. The language files are also read raw from disk, to compare their form, keys and
 * markers with the English file and with what the manager loads. A scan of the program sources
 * ties the texts to the keys used in code.
 */
#include "FolvaneTest.h"
#include "TestProcess.h"

#include "OstIOUtl.h"
#include "OstLCIDUtl.h"
#include "OstMLUtl.h"
#include "OstRegUtl.h"
#include "kesLxBase.h"
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"
#include "kesLxSettings.h"

#include "WinRegistry.h"
#include "WinShell.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <memory>

namespace {

// The first words of the keys the programs look up in the text table.
const QStringList kKeyFamilies = {QStringLiteral("READER"),   QStringLiteral("READDLG"), QStringLiteral("VIEWER"),
                                  QStringLiteral("DOCCLASS"), QStringLiteral("LANG"),    QStringLiteral("DOCLIST"),
                                  QStringLiteral("IEFILE"),   QStringLiteral("DLFSRV"),  QStringLiteral("DLFILE"),
                                  QStringLiteral("UPDATE")};

// The language files as this build installs them, into a prefix of the test's own.
QString InstallLanguageFiles(const QString& Prefix)
{
    // Has CMake install the one component, so the tests see the files where the install rules put
    // them and not as they lie in the source tree. The result is empty if CMake cannot be started,
    // does not end in the time allowed or exits with another code than 0. The exit code is asked
    // for last, once the process is known to have ended.
    TestProcess install;
    if (!install.Start(QStringLiteral(FOLVANE_CMAKE),
                       {QStringLiteral("--install"), QStringLiteral(FOLVANE_BINARY_DIR), QStringLiteral("--component"),
                        QStringLiteral("language"), QStringLiteral("--prefix"), Prefix}) ||
        !install.WaitForExit(30000) || install.ExitCode() != 0)
        return QString();
    // The closing slash is part of the value, because users of it append file and folder names
    // directly.
    return Prefix + QStringLiteral("/bin/");
}

// Every string literal of the suite's own sources (no tests, benchmarks or tools) that
// is a whole text key, with the file it was met in.
QMap<QString, QString> KeysOfTheSources()
{
    const QDir top(QStringLiteral(FOLVANE_SOURCE_DIR));
    // These names are compared only with the folders directly below the source root. Folders
    // called tests or bench further down are left out by their path in the loop.
    const QSet<QString> skipped = {QStringLiteral("tools"),   QStringLiteral("testsupport"), QStringLiteral("data"),
                                   QStringLiteral("docs"),    QStringLiteral("scripts"),     QStringLiteral("cmake"),
                                   QStringLiteral("local")};
    // The quotes are part of the pattern, so the whole literal must be a key of at least two parts
    // in capitals. "VIEWER.ERROR.MODULES" fits; a beginning such as "READER." that code completes
    // at run time does not, and such keys are not collected.
    const QRegularExpression literal(QStringLiteral("\"([A-Z][A-Z0-9_]*(?:\\.[A-Z0-9_]+)+)\""));
    QMap<QString, QString> keys;
    for (const QString& folder : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (skipped.contains(folder) || folder.startsWith(QLatin1String("build")) || folder.startsWith(QLatin1Char('.')))
            continue;
        QDirIterator files(top.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.contains(QLatin1String("/tests/")) || path.contains(QLatin1String("/bench/")))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = literal.globalMatch(text); match.hasNext();) {
                const QString key = match.next().captured(1);
                // Capitals with dots can be something other than a text key, so the first word
                // decides: for READER.FIND.LANG it is READER. A new first word has to be added to
                // kKeyFamilies, or its keys go unchecked. A key used in several files keeps the
                // last one met.
                if (kKeyFamilies.contains(key.section(QLatin1Char('.'), 0, 0)))
                    keys.insert(key, top.relativeFilePath(path));
            }
        }
    }
    return keys;
}

class LanguageFilesTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        programs_ = InstallLanguageFiles(ScratchFolder() + QStringLiteral("/prefix"));
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with
        // an empty folder. TearDown still runs.
        ASSERT_FALSE(programs_.isEmpty()) << "the install step failed";
        // The installed viewer's folder is where the language files are looked for.
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                      programs_ + QStringLiteral("lxreader")));
        // Created after the registry value is written, so the manager finds the test's prefix
        // whenever it looks for its folder.
        manager_ = std::make_unique<TLxLanguageManager>();
    }

    void TearDown() override
    {
        // The manager goes before the base class takes down the surroundings it was made in. If
        // SetUp failed early the pointer is still null, and reset does nothing.
        manager_.reset();
        FolvaneTest::TearDown();
    }

    // The English texts as the programs load them, from the language files beside them.
    void LoadEnglish()
    {
        // A fatal check ends only this method. The calling test then continues with empty tables,
        // and its own checks fail on those.
        ASSERT_EQ(manager_->GetLanguageFolder(3), programs_ + QStringLiteral("language/"));
        ASSERT_TRUE(manager_->Load(0, KesSingleLanguageSelection(9), 3)) << qPrintable(manager_->GetLanguageFolder(3));
        texts_.clear();
        const TOstExtLanguage& table = manager_->GetTexts();
        for (int i = 0; i < table.GetCount(); ++i) {
            const TOstExtLanguage::TEntry entry = table.GetEntry(i);
            texts_.insert(entry.Key, entry.Text);
            // The list keeps each entry in table order, repeated keys included, which the map
            // would merge. The check for double keys depends on that.
            keys_ << entry.Key;
        }
    }

    QString LanguageFolder() const { return manager_->GetLanguageFolder(3); }

    // Ends in a slash; empty if the installation failed.
    QString programs_;
    std::unique_ptr<TLxLanguageManager> manager_;
    // Looking up a key that is not there gives an empty string, so the tests treat a missing text
    // and an empty one alike.
    QMap<QString, QString> texts_;
    QStringList keys_;
};

TEST_F(LanguageFilesTest, EnglishIsListedWithAnInstalledFontAndItsTextsLoad)
{
    LoadEnglish();
    TLxLanguageItem* english = manager_->GetCurrentItem();
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->LangId, 9u);
    // A code with a region leads to the same entry as the bare language: en-US and en both give 9.
    EXPECT_EQ(manager_->GetLanguages().FindLangIDByCode(QStringLiteral("en-US")), 9u);
    EXPECT_EQ(manager_->GetLanguages().FindLangIDByCode(QStringLiteral("en")), 9u);
    // A listed font was found; without one the list's sizes would not count.
    EXPECT_TRUE(OstFontExists(english->FontName, 0)) << qPrintable(english->FontName);
    EXPECT_EQ(english->FontSize, 9);
    EXPECT_EQ(manager_->GetUserInterfaceFont().Name, english->FontInfo.FontName);
    EXPECT_EQ(english->OwnName, QStringLiteral("English"));

    // Every line of the table is a key and a text, and no key stands twice (the second
    // would never be found).
    QSet<QString> seen;
    for (const QString& key : keys_) {
        EXPECT_FALSE(key.isEmpty()) << "a line without a key";
        // Keys are compared in capitals, so two that differ only in case count as the same key.
        EXPECT_FALSE(seen.contains(key.toUpper())) << qPrintable(key);
        seen.insert(key.toUpper());
        EXPECT_FALSE(texts_.value(key).isEmpty()) << qPrintable(key);
    }
}

TEST_F(LanguageFilesTest, EveryKeyTheSourcesLookUpHasAnEnglishText)
{
    LoadEnglish();
    const QMap<QString, QString> used = KeysOfTheSources();
    // The viewer's start messages are looked up by literal keys: the scan reached them.
    ASSERT_TRUE(used.contains(QStringLiteral("VIEWER.ERROR.MODULES")));
    for (auto it = used.cbegin(); it != used.cend(); ++it)
        EXPECT_FALSE(texts_.value(it.key()).isEmpty()) << qPrintable(it.key()) << " (" << qPrintable(it.value()) << ")";
}

TEST_F(LanguageFilesTest, EveryListedLanguageHasItsNameAndDocumentClassNames)
{
    LoadEnglish();
    const TLxLanguageCollection& languages = manager_->GetLanguages();
    for (int i = 0; i < languages.GetCount(); ++i) {
        const win::DWORD id = languages.GetItem(i)->LangId;
        EXPECT_FALSE(manager_->GetText(QStringLiteral("LANG.") + KesLangIdToHex(id, true)).isEmpty()) << id;
        // The set reaches six only if all the names differ. A single missing name would still
        // count as one member, so emptiness is checked separately.
        QSet<QString> names;
        for (int kind = 0; kind < 6; ++kind) {
            const QString name = manager_->GetDocClassNames(kind)->FindName(id);
            EXPECT_FALSE(name.isEmpty()) << "class " << kind << " of " << id;
            names.insert(name);
        }
        EXPECT_EQ(names.size(), 6) << "two document classes share a name in " << id;
    }
}

TEST_F(LanguageFilesTest, TextsKeepTheMarkersTheirCallersFill)
{
    LoadEnglish();
    // The texts are looked up by key and searched for the plain marker, so a missing text fails
    // once for each of its markers. Since this is a substring search, "%s" would also be met by
    // "%s1".
    const struct {
        const char* key;
        QStringList markers;
    } cases[] = {
        {"READER.FIND.DEVRANGE", {QStringLiteral("%s1"), QStringLiteral("%s2")}},
        {"READDLG.DATSHA.PRGCOUNT", {QStringLiteral("%s1"), QStringLiteral("%s2")}},
        {"READDLG.DATSHA.PRGPROCES", {QStringLiteral("%s")}},
        {"READDLG.DATSHA.PRGINCDOC", {QStringLiteral("%s")}},
        {"READER.FIND.AIMAI.DBL", {QStringLiteral("%s")}},
        {"READER.FIND.LANG", {QStringLiteral("%s")}},
        {"READER.FIND.LANG.HINT", {QStringLiteral("%s")}},
        {"READER.MANUAL.CHGLANG", {QStringLiteral("%s1"), QStringLiteral("%s2")}},
        {"READER.ILLUST.CHGLANG", {QStringLiteral("%s1"), QStringLiteral("%s2")}},
        {"DOCLIST.ERRLIST", {QStringLiteral("%s1"), QStringLiteral("%s2")}},
        {"READER.MAIN.UNSUP", {QStringLiteral("%m")}},
        {"READER.ILLUST.ERROR", {QStringLiteral("%m")}},
        {"READDLG.ILLUST.NOMANUAL", {QStringLiteral("%s")}},
        {"READER.MAIN.COPYPAGEID", {QStringLiteral("%s")}},
        {"READDLG.DATSHA.MSGBOX10", {QStringLiteral("%s")}},
    };
    for (const auto& c : cases) {
        const QString text = texts_.value(QLatin1String(c.key));
        for (const QString& marker : c.markers)
            EXPECT_TRUE(text.contains(marker)) << c.key << " lacks " << qPrintable(marker) << ": " << qPrintable(text);
    }
    // "\n" in a text comes back as a line break.
    EXPECT_TRUE(manager_->GetText(QStringLiteral("READER.MAIN.DLCLOSE")).contains(QStringLiteral("\r\n")));
}

// The lines between "[begin]" and "[end]" of a language file as it lies on disk, with
// what is wrong with its form; keys in file order.
struct RawLanguageFile {
    // A repeated key is listed here each time it occurs, while texts holds only the last text
    // given for it.
    QStringList keys;
    QMap<QString, QString> texts;
    QStringList faults;
};

// Reads the bytes without the language manager, so the form of the file is judged and not what a
// loader makes of it. An unreadable file or misplaced bracket lines end the reading; after any
// other fault it goes on, so that one run reports them all.
RawLanguageFile ReadRawLanguageFile(const QString& Path)
{
    RawLanguageFile raw;
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        raw.faults << QStringLiteral("cannot be read");
        return raw;
    }
    QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        raw.faults << QStringLiteral("no UTF-8 byte order mark");
    bytes.remove(0, 3);
    // Each CR LF holds one LF, so equal counts mean that no LF stands alone. "a\r\nb\n" has one CR
    // LF against two LFs and is a fault.
    if (bytes.contains('\n') && bytes.count("\r\n") != bytes.count('\n'))
        raw.faults << QStringLiteral("a line does not end in CR LF");
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    const qsizetype begin = lines.indexOf(QStringLiteral("[begin]"));
    const qsizetype end = lines.indexOf(QStringLiteral("[end]"));
    // The first and last positions agree only if the line occurs once. A missing [end] has
    // position -1, which lies before begin and so fails as well.
    if (begin < 0 || end < begin || lines.lastIndexOf(QStringLiteral("[begin]")) != begin ||
        lines.lastIndexOf(QStringLiteral("[end]")) != end) {
        raw.faults << QStringLiteral("not one [begin] before one [end]");
        return raw;
    }
    // A key cannot hold an equals sign, so the line is split at the first one and the text may
    // contain more. An empty text passes here and is left to the test to report.
    const QRegularExpression keyLine(QStringLiteral("^([A-Z0-9_]+(?:\\.[A-Z0-9_]+)+)=(.*)$"));
    for (qsizetype i = begin + 1; i < end; ++i) {
        const QRegularExpressionMatch match = keyLine.match(lines.at(i));
        if (!match.hasMatch()) {
            // The index counts from 0, so 1 is added to name the line as an editor shows it.
            raw.faults << QStringLiteral("line %1 is no KEY=text: %2").arg(i + 1).arg(lines.at(i));
            continue;
        }
        const QString key = match.captured(1);
        if (raw.texts.contains(key))
            raw.faults << QStringLiteral("key twice: ") + key;
        raw.keys << key;
        raw.texts.insert(key, match.captured(2));
    }
    return raw;
}

// The parts of a text that its callers fill or that the table turns into line breaks, in
// order; and the accelerator marks of a menu text ("&&" is a plain ampersand).
QStringList MarkersOf(const QString& Text)
{
    // The optional digit is taken along, so "%s1" is one marker and not "%s" followed by a 1. The
    // last two alternatives match a backslash and a letter, the two characters that stand in the
    // raw file.
    static const QRegularExpression marker(QStringLiteral("%(?:s[12]?|[mhutpc])|\\\\n|\\\\t"));
    QStringList found;
    for (auto match = marker.globalMatch(Text); match.hasNext();)
        found << match.next().captured(0);
    // Sorted because a translation may need another word order: "%s1 of %s2" and "%s2: %s1" give
    // the same list. How often a marker occurs still counts.
    found.sort();
    return found;
}

int AcceleratorsOf(const QString& Text)
{
    // The pairs are removed first, since counting directly would take each as two marks. "A && B
    // &C" has one accelerator, not three.
    QString plain = Text;
    plain.remove(QStringLiteral("&&"));
    return int(plain.count(QLatin1Char('&')));
}

TEST_F(LanguageFilesTest, EveryListedLanguageHasAFileWithTheEnglishKeysAndMarkers)
{
    LoadEnglish();
    const TLxLanguageCollection& languages = manager_->GetLanguages();
    QSet<win::DWORD> ids;
    for (int i = 0; i < languages.GetCount(); ++i)
        ids.insert(languages.GetItem(i)->LangId);
    // Pins the exact languages, so one that is added or dropped has to be changed here as well. As
    // a set it does not depend on their order in the list.
    EXPECT_EQ(ids, (QSet<win::DWORD>{0x0004, 0x0007, 0x0009, 0x0010, 0x0011, 0x0012, 0x0404}));

    const RawLanguageFile english = ReadRawLanguageFile(LanguageFolder() + QStringLiteral("0009.dat"));
    EXPECT_TRUE(english.faults.isEmpty()) << qPrintable(english.faults.join(QLatin1Char('\n')));
    // Without this an empty English file would let the comparisons below pass with nothing to
    // compare.
    ASSERT_GT(english.keys.size(), 100);
    EXPECT_EQ(english.keys.size(), keys_.size()) << "the table reads another number of texts than the file holds";

    for (int i = 0; i < languages.GetCount(); ++i) {
        const TLxLanguageItem* item = languages.GetItem(i);
        const QString name = KesLangIdToHex(item->LangId, false) + QStringLiteral(".dat");
        SCOPED_TRACE(qPrintable(name));
        const RawLanguageFile raw = ReadRawLanguageFile(LanguageFolder() + name);
        EXPECT_TRUE(raw.faults.isEmpty()) << qPrintable(raw.faults.join(QLatin1Char('\n')));

        // The key sets are compared in both directions, so a failure names the missing keys and
        // the surplus ones separately.
        const QSet<QString> have(raw.keys.cbegin(), raw.keys.cend());
        const QSet<QString> want(english.keys.cbegin(), english.keys.cend());
        EXPECT_TRUE((want - have).isEmpty()) << "missing: " << qPrintable(QStringList((want - have).values()).join(u' '));
        EXPECT_TRUE((have - want).isEmpty()) << "extra: " << qPrintable(QStringList((have - want).values()).join(u' '));

        int sameAsEnglish = 0;
        for (const QString& key : english.keys) {
            // Missing keys were already reported together above and would only repeat as empty
            // texts here.
            if (!raw.texts.contains(key))
                continue;
            const QString text = raw.texts.value(key);
            const QString source = english.texts.value(key);
            EXPECT_FALSE(text.trimmed().isEmpty()) << qPrintable(key);
            EXPECT_EQ(MarkersOf(text), MarkersOf(source)) << qPrintable(key) << ": " << qPrintable(text);
            EXPECT_EQ(AcceleratorsOf(text), AcceleratorsOf(source)) << qPrintable(key) << ": " << qPrintable(text);
            // Help context numbers are the same book's pages in every language.
            if (source.startsWith(QLatin1String("HID"))) {
                EXPECT_EQ(text, source) << qPrintable(key);
            } else if (text == source) {
                ++sameAsEnglish;
            }
        }
        // Names of the product and codes stay as they are; everything else is translated.
        if (item->LangId != 9) {
            EXPECT_LT(sameAsEnglish, english.keys.size() / 10) << "texts left in English: " << sameAsEnglish;
        }

        // The language loads from its own file, in a font of its list that is installed.
        TLxLanguageManager language;
        ASSERT_TRUE(language.Load(0, KesSingleLanguageSelection(item->LangId), 3));
        ASSERT_NE(language.GetCurrentItem(), nullptr);
        EXPECT_EQ(language.GetCurrentItem()->LangId, item->LangId);
        // One text must be the same through the manager and in the raw file, which ties the loaded
        // table to this language's own file.
        EXPECT_EQ(language.GetText(QStringLiteral("READER.MENU.ELANG")), raw.texts.value(QStringLiteral("READER.MENU.ELANG")));
        EXPECT_FALSE(item->OwnName.isEmpty());
        // The font list is separated by semicolons, and the chosen font has to be one of its
        // names.
        EXPECT_TRUE(item->FontList.split(QLatin1Char(';')).contains(item->FontName))
            << "no font of \"" << qPrintable(item->FontList) << "\" is installed";
    }
}

TEST_F(LanguageFilesTest, EveryLanguageHasTheUserGuideAtEachTopicItsHelpKeysName)
{
    LoadEnglish();
    QStringList opened;
    // Records the pages instead of showing them. The opener refers to the local list, so the saved
    // one has to go back before that list ends.
    const win::DocumentOpener saved = win::SetDocumentOpener([&](const QString& Path) {
        opened << Path;
        return true;
    });
    const TLxLanguageCollection& languages = manager_->GetLanguages();
    for (int i = 0; i < languages.GetCount(); ++i) {
        const win::DWORD id = languages.GetItem(i)->LangId;
        SCOPED_TRACE(id);
        TLxLanguageManager language;
        ASSERT_TRUE(language.Load(0, KesSingleLanguageSelection(id), 3));
        // The viewer's help file, as the help starter and F1 look for it.
        const QString helpFile = language.GetHelpFile(true);
        const QString book = OstGetHelpBookFolder(helpFile);
        EXPECT_EQ(book, programs_ + QStringLiteral("help/") + KesLangIdToHex(id, false) + QLatin1Char('/'));
        opened.clear();
        // An empty topic asks for the start page, which must be the index page of this language's
        // book.
        EXPECT_TRUE(OstShowHtmlHelpTopic(0, helpFile, QString(), 0));
        EXPECT_EQ(opened, QStringList{book + QStringLiteral("index.htm")});

        // Every help key of the texts opens a page of the book, by its page and by its
        // number, and the number's page is a topic of the guide, not its start page.
        const TOstExtLanguage& table = language.GetTexts();
        int keys = 0;
        for (int k = 0; k < table.GetCount(); ++k) {
            const TOstExtLanguage::TEntry entry = table.GetEntry(k);
            if (!entry.Key.startsWith(QLatin1String("READER.HELP.")))
                continue;
            ++keys;
            // Emptied for each key, so the two calls below leave exactly two paths: the first
            // opened by page, the second by number.
            opened.clear();
            EXPECT_TRUE(OstShowHtmlHelpTopic(0, helpFile, entry.Text, 0)) << qPrintable(entry.Key);
            const int context = language.GetHelpContextID(entry.Key);
            EXPECT_GT(context, 0) << qPrintable(entry.Key);
            EXPECT_TRUE(OstShowHtmlHelpContext(0, helpFile, win::DWORD(context), 0)) << qPrintable(entry.Key);
            // Fatal, because the second path is read next and would be out of range if either call
            // had opened nothing.
            ASSERT_EQ(opened.size(), 2) << qPrintable(entry.Key);
            EXPECT_TRUE(QFile::exists(opened.at(1)));
            if (entry.Key != QLatin1String("READER.HELP.TOPIC")) {
                EXPECT_TRUE(opened.at(1).contains(QLatin1String("/html/"))) << qPrintable(entry.Key);
            }
        }
        // If the key prefix changed, the loop would match nothing and pass without testing a page.
        EXPECT_GT(keys, 30);
    }
    win::SetDocumentOpener(saved);

    // The guide's pages link only to pages it has.
    const QString book = programs_ + QStringLiteral("help/0009/");
    // Takes what follows href= or url=, quoted or not, up to a quote, space or closing bracket.
    // The target is then looked for as a file relative to the page's own folder, so an anchor or a
    // web address in a link would fail the check.
    const QRegularExpression link(QStringLiteral("(?:href|url)=\"?([^\" >]+)"));
    QDirIterator pages(book, {QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    while (pages.hasNext()) {
        const QString page = pages.next();
        ++count;
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        for (auto match = link.globalMatch(html); match.hasNext();) {
            const QString target = match.next().captured(1);
            EXPECT_TRUE(QFileInfo::exists(QFileInfo(page).absolutePath() + QLatin1Char('/') + target))
                << qPrintable(page) << " -> " << qPrintable(target);
        }
    }
    // With a wrong folder there would be no pages to walk, and the link check would pass
    // unnoticed.
    EXPECT_GT(count, 10);
}

TEST_F(LanguageFilesTest, DownloadListAndLanguageMappingReadAsTheirReadersExpect)
{
    LoadEnglish();
    const TLxLanguageCollection& languages = manager_->GetLanguages();

    TOstMLDocumentParser download(true);
    ASSERT_TRUE(download.LoadFromFile(LanguageFolder() + QStringLiteral("download.xml"), 1));
    TOstMLNode* root = download.GetRoot()->FindElement(QStringLiteral("download"));
    ASSERT_NE(root, nullptr);
    int listed = 0;
    for (TOstMLNode* lang = root->GetFirstChild(); lang; lang = lang->GetNextSibling()) {
        // The siblings are not only start tags, so the node type is checked before the name. The
        // name is compared without regard to case.
        if (lang->GetNodeType() != mlntStartTag || lang->GetName().compare(QLatin1String("lang"), Qt::CaseInsensitive) != 0)
            continue;
        win::DWORD id = 0;
        ASSERT_TRUE(KesHexToLangId(lang->GetAttributes()->GetValue(QStringLiteral("langid")), id));
        // A language the list does not know would be dropped with an error.
        EXPECT_NE(languages.FindByLangID(id), nullptr) << id;
        ++listed;
    }
    // An empty list would otherwise pass, since the checks above run only for languages found.
    EXPECT_GT(listed, 0);

    // For this file the test asks only that it can be parsed and has its others element; the
    // entries inside are not examined.
    TOstMLDocumentParser others(true);
    ASSERT_TRUE(others.LoadFromFile(LanguageFolder() + QStringLiteral("others.xml"), 1));
    TOstMLNode* mapping = others.GetRoot()->FindElement(QStringLiteral("others"));
    ASSERT_NE(mapping, nullptr);
}

} // namespace
