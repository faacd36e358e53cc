// The manual selection dialog over a small index: the index queries it lists with, the
// lists of its modes in one and two languages, the manual's file line, and the delete
// request with the converter's start, refusal and absence.

#include "FolvaneTest.h"
#include "IOManagerTest.h"
#include "InstalledSuite.h"
#include "SampleLibrary.h"
#include "TestProcess.h"

#include "SelectManUnit.h"
#include "kesLxDBIndexSelect.h"
#include "kesLxManualList.h"

#include "FixtureIndex.h"
#include "LxDBIndexDatabse.h"
#include "LxSelManualCollection.h"
#include "OstRegUtl.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxLanguageMgr.h"
#include "kesLxSettings.h"

#include "VclComCtrls.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinRegistry.h"
#include "WinThreads.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>

namespace {

// The languages as the viewer's language list names them.
constexpr std::uint32_t kEnglish = 0x0009;
constexpr std::uint32_t kJapanese = 0x0011;

// Makes an index entry from an id and a model: model AB gets the display name AB-1 and the title
// "Title AB". Version, status, author and date keep the fixture's defaults, with version A showing
// up in keys such as AB_A. SetUp changes single fields afterwards where a manual has to stand out.
fixture::IndexManual Manual(int Id, const QString& Model, std::uint32_t Lang = kEnglish, int DocClass = 0)
{
    fixture::IndexManual m;
    m.Id = Id;
    m.Model = Model;
    m.Display = Model + QStringLiteral("-1");
    m.Title = QStringLiteral("Title ") + Model;
    m.LangId = Lang;
    m.DocClass = DocClass;
    return m;
}

// Gives each test a program folder with language files, an index of six manuals and a converter
// folder of its own, all under the scratch folder. Dialogs are made by Dialog, which initialises
// them without a modal loop and collects their message texts in messages_. InstallConverter
// supplies a script in place of the converter, so a test can see what was asked of it and choose
// its exit code. The index may be rewritten in the middle of a test by changing library_ and
// calling WriteIndex again.
class ManualSelectionTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        ASSERT_TRUE(KesGetIOManager()->CreateLocalFolders(true, 0));
        const QString app = ScratchFolder() + QStringLiteral("/app/");
        ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("language")));
        for (const char* name : {"language.xml", "0009.dat"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/") + QLatin1String(name),
                                    app + QStringLiteral("language/") + QLatin1String(name)));
        // The language files are looked for beside the program this value names, so it must be set
        // before Load. Just the path matters; no program is created there.
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                      app + QStringLiteral("lxreader")));
        language_ = std::make_unique<TLxLanguageManager>();
        ASSERT_TRUE(language_->Load(0, TLxLanguageSelection{9, 0, 0}, 3));

        // Manual 1 has year, month and book, so its caption shows all the parts: "2021-05_Title AB
        // (Book)".
        fixture::IndexManual dated = Manual(1, QStringLiteral("AB"), kEnglish, 2);
        dated.Book = QStringLiteral("Book");
        dated.IssueYear = QStringLiteral("2021");
        dated.IssueMonth = QStringLiteral("05");
        fixture::IndexManual paired = Manual(2, QStringLiteral("CD"), kEnglish, 1);
        fixture::IndexManual japanese = Manual(3, QStringLiteral("EF"), kJapanese);
        // An id from the custom language range; the title record reports it under the common code
        // F009.
        fixture::IndexManual custom = Manual(4, QStringLiteral("GH"), 0xF123);
        fixture::IndexManual unfinished = Manual(5, QStringLiteral("IJ"));
        // Status 1 keeps this manual out of the enumerated lists, while a lookup by its id still
        // finds it. English therefore lists three manuals: 1, 2 and 6.
        unfinished.Status = 1;
        fixture::IndexManual own = Manual(6, QStringLiteral("KL"), kEnglish, 3);
        own.Author = 1;
        library_.Manuals = {dated, paired, japanese, custom, unfinished, own};
        WriteIndex();

        converterFolder_ = ScratchFolder() + QStringLiteral("/converter/");
        ASSERT_TRUE(QDir().mkpath(converterFolder_));
        // This folder stays empty until InstallConverter puts a script into it, so a test that
        // does not call it finds no converter here. The last test clears the setting to reach the
        // built one.
        KesCompanionSettings().OnDemandFolder = converterFolder_;
        KesCompanionSettings().ConverterMutexWaitMs = 0;
    }

    void TearDown() override
    {
        // The companion settings belong to the whole process. Assigning a default object keeps
        // this test's folder from reaching the next one.
        KesCompanionSettings() = TKesCompanionSettings();
        FolvaneIOManagerTest::TearDown();
    }

    // Writes library_ as a new index file. The old file is removed first, so manuals taken out of
    // library_ are gone from the index as well.
    void WriteIndex()
    {
        const QString file = KesGetIOManager()->GetIndexDatabaseFileName(false, 0);
        QFile::remove(file);
        QString error;
        ASSERT_TRUE(fixture::WriteIndexDatabase(file, library_, &error)) << error.toStdString();
    }

    // A converter that keeps a copy of the requests it is given and answers Exit.
    void InstallConverter(int Exit)
    {
        const QString script = converterFolder_ + QStringLiteral("lxdbconv");
        // %1 is the converter folder, %2 the request folder and %3 the exit code. The copy stays
        // readable whatever happens to the request afterwards, and the file "args" exists only if
        // the script ran, which the tests use as proof of a start.
        WriteFile(script, QStringLiteral("#!/bin/sh\necho \"$@\" > '%1args'\ncp '%2'*.edel '%1' 2>/dev/null\nexit %3\n")
                              .arg(converterFolder_, KesGetIOManager()->GetRegEpubFolder())
                              .arg(Exit)
                              .toUtf8());
        // Without the execute permission the script could not be started as a program.
        ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Lists files ending in .$$$ along with the .edel requests, so an empty result means that
    // neither kind was left behind.
    QStringList Requests(const QString& Folder) const
    {
        return QDir(Folder).entryList({QStringLiteral("*.edel"), QStringLiteral("*.$$$")}, QDir::Files);
    }

    // Modes 0 to 2 are given a Request with manual ids, modes 3 and 4 a Collection. Listed
    // receives the answer of Init, which is false when there is nothing to list. ShowMessage is
    // replaced by a recorder that answers OK, so the delete question counts as agreed to unless a
    // test puts in its own answer.
    std::unique_ptr<TKesLxReaderSelManual> Dialog(int Mode, const TLxLanguageSelection& Selection,
                                                  const TLxSelManualRequest* Request,
                                                  TLxSelManualCollection* Collection = nullptr, bool* Listed = nullptr)
    {
        auto dialog = std::make_unique<TKesLxReaderSelManual>(nullptr);
        const bool listed = dialog->Init(0, language_.get(), Selection, Mode, Request, Collection, 0);
        if (Listed)
            *Listed = listed;
        dialog->ShowMessage = [this](const QString& Text, win::UINT) {
            messages_ << Text;
            return win::IDOK;
        };
        return dialog;
    }

    static QList<bool> Checks(TLxManualList* List)
    {
        QList<bool> checks;
        for (int i = 0; i < List->GetView()->Items()->Count(); ++i)
            checks << List->GetView()->Items()->Item(i)->GetChecked();
        return checks;
    }

    // Expected texts come from the loaded language file, so the tests do not repeat its wording.
    QString L(const char* Key) { return language_->GetText(QLatin1String(Key)); }

    fixture::IndexLibrary library_;
    std::unique_ptr<TLxLanguageManager> language_;
    QString converterFolder_;
    QStringList messages_;
};

// The viewer's buffer: the count, then the ids.
struct IdBuffer {
    // IdBuffer{1, 2, 6} holds 3, 1, 2, 6. The braces around the size make one element with that
    // value; parentheses would make that many zeros.
    explicit IdBuffer(std::initializer_list<std::int32_t> Ids) : Data{std::int32_t(Ids.size())}
    {
        Data.insert(Data.end(), Ids);
    }
    // A request takes a plain pointer into this vector, so the buffer has to live as long as the
    // request is used.
    std::vector<std::int32_t> Data;
};

} // namespace

TEST_F(ManualSelectionTest, SelecterQueriesOfTheIndex)
{
    TLxDBIndexDatabseSelecter selecter(KesGetIOManager()->GetIndexDatabaseFileName(false, 0));
    TLxDBIndexManualTableSelecter* table = selecter.GetManualTable();
    QString record;
    table->GetManualTitleFile(1, QLatin1Char('|'), record);
    // Language, model, version and display name come first, the document class 2 stands seventh
    // and the caption last.
    EXPECT_EQ(record, QStringLiteral("0009|AB|A|AB-1||0|2|0|2021-05_Title AB (Book)"));
    table->GetManualTitleFile(4, QLatin1Char('|'), record);
    EXPECT_TRUE(record.startsWith(QStringLiteral("F009|GH|"))) << record.toStdString();
    // Any status above 0 for one manual; nothing for ids that cannot be one.
    table->GetManualTitleFile(5, QLatin1Char('|'), record);
    EXPECT_TRUE(record.startsWith(QStringLiteral("0009|IJ|")));
    QString key;
    table->GetManualDBFile(5, key);
    // The key is the model and the version joined by an underscore.
    EXPECT_EQ(key, QStringLiteral("IJ_A"));
    // Zero, a negative id and an unknown id. Both strings still hold the result of an earlier call
    // here, so finding them empty shows that the lookups clear their output.
    for (std::int32_t id : {0, -3, 77}) {
        table->GetManualTitleFile(id, QLatin1Char('|'), record);
        table->GetManualDBFile(id, key);
        EXPECT_TRUE(record.isEmpty() && key.isEmpty()) << id;
    }

    // Enumerating takes the listed statuses and the mask's classes, by model.
    TLxSelManualCollection manuals;
    // A mask of 0 takes all classes. Manuals 3 and 4 are in other languages and manual 5 is
    // unfinished, which leaves AB, CD and KL.
    EXPECT_EQ(table->EnumAllManuals({kEnglish, 0, 0}, &manuals, 0), 3);
    ASSERT_EQ(manuals.GetCount(), 3);
    EXPECT_EQ(manuals.GetItem(0)->Model, QStringLiteral("AB"));
    EXPECT_EQ(manuals.GetItem(0)->Caption, QStringLiteral("2021-05_Title AB (Book)"));
    EXPECT_EQ(manuals.GetItem(2)->AuthorKind, 1);
    EXPECT_EQ(manuals.GetClassCount(4), 1) << "class 1 counts in the slot of its pair";
    // In this query bit 1 means document class 1, so CD alone is found. The collection is filled
    // anew and not added to.
    EXPECT_EQ(table->EnumAllManuals({kEnglish, 0, 0}, &manuals, 1u << 1), 1);
    EXPECT_EQ(manuals.GetItem(0)->Model, QStringLiteral("CD"));
    TLxSelManualCollection copies;
    // AssignFiltered reads its mask as slots and not as classes. The same 1u << 1 that found CD in
    // the query finds nothing here.
    copies.AssignFiltered(&manuals, 1u << 1);
    EXPECT_EQ(copies.GetCount(), 0) << "the slot of class 1 is 4";
    // With KesTwoLanguageId in front, the next two fields name the languages: three English
    // manuals and one Japanese make 4.
    EXPECT_EQ(table->EnumAllManuals({KesTwoLanguageId, kEnglish, kJapanese}, &manuals, 0), 4);
    // Without a leading language id nothing matches, even though the second field names English,
    // and the earlier contents are dropped.
    EXPECT_EQ(table->EnumAllManuals({0, kEnglish, 0}, &manuals, 0), 0);
    EXPECT_EQ(manuals.GetCount(), 0);

    // An index file that does not exist gives an empty result like any other query without a
    // match.
    TLxDBIndexDatabseSelecter missing(ScratchFolder() + QStringLiteral("/none.osql"));
    EXPECT_EQ(missing.GetManualTable()->EnumAllManuals({kEnglish, 0, 0}, &manuals, 0), 0);
}

TEST_F(ManualSelectionTest, ModesCheckRowsAndEnableTheButtonAsTheyMust)
{
    IdBuffer ids{1, 2, 6};
    const TLxSelManualRequest request{3, 0, ids.Data.data()};
    TLxSelManualCollection job;
    TLxDBIndexDatabseSelecter selecter(KesGetIOManager()->GetIndexDatabaseFileName(false, 0));
    selecter.GetManualTable()->EnumAllManuals({kEnglish, 0, 0}, &job, 0);
    // Marks CD, the second by model, as the job's one selected manual; modes 3 and 4 have to start
    // from this.
    job.GetItem(1)->Selected = true;
    struct Case {
        int Mode;
        QList<bool> Checked;
        bool Enabled;
    };
    // Mode 0 starts with nothing ticked and the button off, modes 1 and 2 with everything ticked.
    // Modes 3 and 4 take over the ticks of the job, so just the middle row is checked.
    for (const Case& c : {Case{0, {false, false, false}, false}, Case{1, {true, true, true}, true},
                          Case{2, {true, true, true}, true}, Case{3, {false, true, false}, true},
                          Case{4, {false, true, false}, true}}) {
        auto dialog = Dialog(c.Mode, {9, 0, 0}, c.Mode <= 2 ? &request : nullptr, c.Mode <= 2 ? nullptr : &job);
        EXPECT_EQ(dialog->GetCount(), 3) << c.Mode;
        EXPECT_EQ(Checks(dialog->lstMMAN), c.Checked) << c.Mode;
        EXPECT_EQ(dialog->btnDELETE->GetEnabled(), c.Enabled) << c.Mode;
        EXPECT_FALSE(dialog->lstSMAN->GetVisible());
        EXPECT_TRUE(dialog->btnALLCHK->GetVisible());
    }

    // Ticking a row in mode 0 enables the button, unticking all disables it again.
    auto dialog = Dialog(0, {9, 0, 0}, &request);
    dialog->lstMMAN->GetView()->Items()->Item(2)->SetChecked(true);
    EXPECT_TRUE(dialog->btnDELETE->GetEnabled());
    // One handler serves the buttons and the menu items and tells them apart by the sender passed
    // in: this button and mnuALLUNCHK below both clear all ticks.
    dialog->mnuPopupMenuClick(dialog->btnALLUNCHK);
    EXPECT_FALSE(dialog->btnDELETE->GetEnabled());

    // OK with nothing ticked in the export mode leaves every manual of the job unselected.
    auto exporting = Dialog(3, {9, 0, 0}, nullptr, &job);
    exporting->mnuPopupMenuClick(exporting->mnuALLUNCHK);
    // The job went in with CD selected, so finding nothing selected afterwards shows that OK
    // writes the ticks back into the caller's collection. This mode asks no question.
    exporting->btnDELETEClick(exporting->btnDELETE);
    EXPECT_EQ(exporting->GetModalResult(), vcl::mrOk);
    for (int i = 0; i < job.GetCount(); ++i)
        EXPECT_FALSE(job.GetItem(i)->Selected) << i;
    EXPECT_EQ(job.GetSelectedClassCount(4), 0);
    EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(ManualSelectionTest, TwoLanguagesListEachLanguageAndCountOnlyListedManuals)
{
    IdBuffer ids{1, 3, 2};
    // 2 and 1 are the numbers of manuals in the first and the second language. The ids come mixed,
    // and the dialog sorts them by the language in the index: 1 and 2 go to the first list, 3 to
    // the second.
    const TLxSelManualRequest request{2, 1, ids.Data.data()};
    auto dialog = Dialog(1, {KesTwoLanguageId, 9, 0x11}, &request);
    EXPECT_TRUE(dialog->lstSMAN->GetVisible());
    EXPECT_FALSE(dialog->btnALLCHK->GetVisible());
    EXPECT_EQ(dialog->GetCount(), 3);
    EXPECT_EQ(dialog->lstMMAN->GetView()->Items()->Count(), 2);
    EXPECT_EQ(dialog->lstSMAN->GetView()->Items()->Item(0)->Caption, QStringLiteral("EF-1"));
    EXPECT_EQ(dialog->lstSMAN->GetLangTitleCaption(), QStringLiteral("  ") + L("LANG.0011"));
    EXPECT_TRUE(dialog->lstSMAN->GetCheckStripVisible());
    // The message above the lists gives the total of both, 2 + 1 = 3.
    EXPECT_TRUE(dialog->lblTOPMSG->GetCaption().contains(QStringLiteral("(3 "))) << dialog->lblTOPMSG->GetCaption().toStdString();

    // Manuals of the first language only: the second list shows the message row, takes
    // no input and counts nothing; in mode 1 with stored manuals the row is blank.
    IdBuffer english{1, 2};
    const struct {
        int Mode;
        int SecondCount;
        const char* Message;
    } cases[] = {{1, 0, "READDLG.DELMAN.NOSTORE"}, {2, 5, "READDLG.DELMAN.NOSTORE"}, {1, 5, nullptr}};
    for (const auto& c : cases) {
        // The request may claim five manuals for the second language while the buffer names
        // English ids alone. The dialog's count stays at 2 because it goes by the rows listed.
        const TLxSelManualRequest only{2, c.SecondCount, english.Data.data()};
        auto two = Dialog(c.Mode, {KesTwoLanguageId, 9, 0x11}, &only);
        EXPECT_EQ(two->GetCount(), 2) << c.Mode;
        EXPECT_TRUE(two->lstSMAN->IsMessageState());
        EXPECT_FALSE(two->lstSMAN->GetView()->GetEnabled());
        ASSERT_EQ(two->lstSMAN->GetView()->Items()->Count(), 1);
        EXPECT_EQ(two->lstSMAN->GetView()->Items()->Item(0)->SubItems()->Strings(0),
                  c.Message ? L(c.Message) : QString())
            << c.Mode << " " << c.SecondCount;
        // The message row is no manual, so there is nothing to store and the answer is false.
        EXPECT_FALSE(two->lstSMAN->StoreChecked(false));
    }

    // One language without a manual: nothing is listed and the dialog does not open.
    IdBuffer none{99};
    // Id 99 is not in the index, so the lookup yields no row.
    const TLxSelManualRequest empty{0, 0, none.Data.data()};
    // Starts as true, so that the false checked below must come from Init.
    bool listed = true;
    auto single = Dialog(0, {9, 0, 0}, &empty, nullptr, &listed);
    EXPECT_FALSE(listed);
    EXPECT_EQ(single->GetCount(), 0);
    EXPECT_TRUE(single->lstMMAN->IsMessageState());
    // The call has to return false before it enters its modal loop, as nobody is there to close
    // the dialog. The next line expects the same without a request.
    EXPECT_FALSE(KesRunSelManualDialog(0, language_.get(), {9, 0, 0}, 0, &empty, nullptr, 0));
    EXPECT_FALSE(KesRunSelManualDialog(0, language_.get(), {9, 0, 0}, 0, nullptr, nullptr, 0));
}

TEST_F(ManualSelectionTest, TheFileLineShowsThePathOutsideTheDataRootOnly)
{
    // Neither ids nor a job are needed, since the test calls the selection handler directly with
    // items of its own.
    auto dialog = Dialog(3, {9, 0, 0}, nullptr, nullptr);
    const QString root = KesGetDataRootFolder();
    // A path outside the data root is shown unchanged. Inside it, the name is made from the
    // letters and digits of the display name in lower case plus the file's extension: "AB-1 (x)"
    // becomes ab1x.osql. The root is recognised in upper case too, and a display name without
    // letters or digits falls back to the file's own name.
    const struct {
        QString Path;
        QString Display;
        QString Shown;
    } cases[] = {
        {QStringLiteral("/media/manuals/AB-1.fol"), QStringLiteral("AB-1"), QStringLiteral("/media/manuals/AB-1.fol")},
        {root + QStringLiteral("database/AB_A/AB_A-T.osql"), QStringLiteral("AB-1 (x)"), QStringLiteral("ab1x.osql")},
        {root.toUpper() + QStringLiteral("database/Ab.PDF"), QStringLiteral("Ab/9"), QStringLiteral("ab9.pdf")},
        {QStringLiteral("Plain.FOL"), QStringLiteral("--"), QStringLiteral("plain.fol")},
    };
    TLxSelManualCollection items;
    for (const auto& c : cases) {
        TLxSelManualItem* item = items.Add(1, 9, QStringLiteral("AB"), QStringLiteral("A"), c.Display,
                                           QStringLiteral("Title"), c.Path, 0, 0, 0);
        dialog->ManualListSelected(nullptr, item, 0);
        EXPECT_EQ(dialog->edtFILE->GetText(), c.Shown) << c.Path.toStdString();
        EXPECT_EQ(dialog->edtMAN->GetText(), QStringLiteral("[AB] Title"));
        EXPECT_TRUE(dialog->edtFILE->GetVisible());
    }
    // A null item with index -1 stands for no selection, which empties and hides the line.
    dialog->ManualListSelected(nullptr, nullptr, -1);
    EXPECT_FALSE(dialog->edtFILE->GetVisible());
    EXPECT_TRUE(dialog->edtFILE->GetText().isEmpty());
}

TEST_F(ManualSelectionTest, TheDeleteRequestOfOneManualAndTheConverterStart)
{
    InstallConverter(0);
    IdBuffer ids{1, 2};
    const TLxSelManualRequest request{2, 0, ids.Data.data()};
    auto dialog = Dialog(1, {9, 0, 0}, &request);
    // Mode 1 starts with all rows ticked, so this leaves manual 2 as the one to delete.
    dialog->lstMMAN->GetView()->Items()->Item(0)->SetChecked(false);
    // The question, the request file and the converter's run are all over when this returns, so
    // the results can be checked without waiting.
    dialog->btnDELETEClick(dialog->btnDELETE);
    EXPECT_EQ(messages_, QStringList{L("READDLG.DELMAN.QUERY")});
    EXPECT_EQ(dialog->GetModalResult(), vcl::mrOk);

    // The name is DEL, 14 digits, a hyphen and this process's id in upper-case hexadecimal:
    // process 6699 would give -1A2B.edel.
    const QString name = QFileInfo(dialog->GetRequestFileName()).fileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^DEL\\d{14}-%1\\.edel$")
                                       .arg(QString::number(win::GetCurrentProcessId(), 16).toUpper()))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    QFile copy(converterFolder_ + name);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << "the converter saw the request";
    // The request starts with the UTF-8 byte order mark and the dialog's window handle in
    // hexadecimal. Then comes a line with id and key for the ticked manual; the unticked manual 1
    // does not appear.
    const QByteArray expected = "\xEF\xBB\xBF" + QString::number(dialog->WindowHandle(), 16).toUpper().toLatin1()
                                + "\r\n2,CD_A\r\n";
    EXPECT_EQ(copy.readAll(), expected);
    QFile args(converterFolder_ + QStringLiteral("args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_TRUE(args.readAll().contains("-m:delepub"));
}

TEST_F(ManualSelectionTest, AFailedRequestLeavesNoFileAndRunsNoConverter)
{
    const QString requests = KesGetIOManager()->GetRegEpubFolder();
    IdBuffer ids{1, 2};
    const TLxSelManualRequest request{2, 0, ids.Data.data()};

    // A ticked manual that vanished from the index fails the whole request.
    InstallConverter(0);
    // The dialog has to list both manuals before the index is rewritten. Its row for CD then stays
    // ticked while the record behind it is gone.
    auto vanished = Dialog(1, {9, 0, 0}, &request);
    library_.Manuals.removeAt(1);
    WriteIndex();
    vanished->btnDELETEClick(vanished->btnDELETE);
    EXPECT_EQ(messages_, (QStringList{L("READDLG.DELMAN.QUERY"), L("READDLG.DELMAN.ERRDEL")}));
    EXPECT_EQ(vanished->GetModalResult(), vcl::mrOk) << "the viewer reloads its trees all the same";
    EXPECT_TRUE(Requests(requests).isEmpty());
    // The script writes this file as its first act, so its absence shows that the converter was
    // not started.
    EXPECT_FALSE(QFile::exists(converterFolder_ + QStringLiteral("args")));

    // A converter that is not there: the request it was meant for is taken back.
    QFile::remove(converterFolder_ + QStringLiteral("lxdbconv"));
    messages_.clear();
    // The index still lacks manual 2, so this dialog lists manual 1 alone and can write its
    // request. What fails now is the start of the converter.
    auto missing = Dialog(1, {9, 0, 0}, &request);
    missing->btnDELETEClick(missing->btnDELETE);
    // The first message is the question and the second the error; value returns an empty text if
    // the second never came.
    EXPECT_EQ(messages_.value(1), L("READDLG.DELMAN.ERRDEL"));
    EXPECT_TRUE(Requests(requests).isEmpty());

    // A converter that fails: its request stays for its next run.
    InstallConverter(112);
    messages_.clear();
    auto failing = Dialog(1, {9, 0, 0}, &request);
    failing->btnDELETEClick(failing->btnDELETE);
    EXPECT_EQ(messages_.value(1), L("READDLG.DELMAN.ERRDEL"));
    EXPECT_TRUE(QFile::exists(converterFolder_ + QFileInfo(failing->GetRequestFileName()).fileName()));

    // Cancelled at the question: nothing happens and the dialog stays open.
    messages_.clear();
    auto asked = Dialog(1, {9, 0, 0}, &request);
    // Takes the place of the recorder and answers the delete question with Cancel.
    asked->ShowMessage = [](const QString&, win::UINT) { return win::IDCANCEL; };
    asked->btnDELETEClick(asked->btnDELETE);
    EXPECT_EQ(asked->GetModalResult(), vcl::mrNone);
    EXPECT_TRUE(asked->btnCANCEL->GetEnabled());
}

TEST_F(ManualSelectionTest, TheConverterDeletesTheTickedManualAndItsProgressMovesTheBar)
{
    MarkSuiteInstalled();
    // The converter of the build, beside this program.
    KesCompanionSettings().OnDemandFolder.clear();
    // The small index of SetUp has to go first, because the sample library is registered in an
    // index at this same path.
    QFile::remove(KesGetIOManager()->GetIndexDatabaseFileName(false, 0));
    // A fatal failure inside a helper ends just the helper; the macro makes it end the test too.
    ASSERT_NO_FATAL_FAILURE(RegisterSampleLibrary(ScratchFolder() + QStringLiteral("/samples")));
    TestProcess dataShare;
    ASSERT_TRUE(dataShare.Start(TestProcess::ProgramPath(QStringLiteral("datsrvstandin")), {}));
    // The helper process has started but may not be able to serve yet. Waiting for its line keeps
    // the converter from running ahead of it.
    ASSERT_FALSE(dataShare.WaitForLine(QStringLiteral("ready")).isEmpty());

    TLxSelManualCollection stored;
    TLxDBIndexDatabseSelecter selecter(KesGetIOManager()->GetIndexDatabaseFileName(false, 0));
    ASSERT_GE(selecter.GetManualTable()->EnumAllManuals({kEnglish, 0, 0}, &stored, 0), 2);
    // Both pointers lead into stored, so that collection must not be filled again while they are
    // in use.
    const TLxSelManualItem* gone = stored.GetItem(0);
    const TLxSelManualItem* kept = stored.GetItem(1);
    IdBuffer ids{gone->ManualId, kept->ManualId};
    const TLxSelManualRequest request{2, 0, ids.Data.data()};
    auto dialog = Dialog(1, {9, 0, 0}, &request);
    // Relies on the rows standing in the order of the enumeration, so that row 1 is the manual to
    // keep.
    dialog->lstMMAN->GetView()->Items()->Item(1)->SetChecked(false);
    // Shown, as the converter's progress goes to windows of the desktop.
    dialog->Show();
    dialog->btnDELETEClick(dialog->btnDELETE);

    EXPECT_EQ(messages_, QStringList{L("READDLG.DELMAN.QUERY")}) << "no failure is reported";
    // Rows 2, the request written: 1 + 2 + 1; the converter's one line adds the last step.
    EXPECT_EQ(dialog->barPROG->GetMax(), 2 * 2 + 4);
    // Four steps made by the dialog and one by the converter give 5 of 8; the bar need not be full
    // when the delete has succeeded.
    EXPECT_EQ(dialog->barPROG->GetPosition(), 5) << "the converter's progress did not reach the bar";
    QString key;
    // The selecter was made before the delete, so its answer here has to reflect what the
    // converter has since changed in the index.
    selecter.GetManualTable()->GetManualDBFile(gone->ManualId, key);
    EXPECT_TRUE(key.isEmpty()) << "the ticked manual is still stored";
    selecter.GetManualTable()->GetManualDBFile(kept->ManualId, key);
    // The unticked manual must still have its key, which shows that the converter removed no more
    // than it was asked to.
    EXPECT_EQ(key, KesBuildManualKey(kept->Model, kept->Version));
    EXPECT_TRUE(Requests(KesGetIOManager()->GetRegEpubFolder()).isEmpty()) << "the converter took its request";
}
