// Storing manual packages in a window of this process: the register request file, the
// search of a folder and of its sub-folders, the store command from the folder picker to
// the converter's start, files dropped on the window or on a manual page, and the folder
// picker's rules.

#include "MainUnit.h"
#include "OstDialogCtl.h"
#include "StoreUnit.h"
#include "ViewerProgram.h"

#include "kesLxReadManualFrame.h"

#include "WaitUntil.h"

#include "FixtureManual.h"
#include "OstIOUtl.h"
#include "OstWinUtl.h"
#include "kesLxCompanion.h"
#include "kesLxFovIOManager.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclControls.h"
#include "VclDialogs.h"
#include "VclForms.h"
#include "VclMessages.h"

#include "WinMessageBox.h"
#include "WinProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

// Upper case without prefix or padding, so 0x1A2B becomes "1A2B". The tests expect this form in
// the request's first line, in the temporary file name and in the converter's -h: argument.
QString Hex(quint64 Value)
{
    return QString::number(Value, 16).toUpper();
}

// The lines of a request file after its byte-order mark, each ended by CR LF.
QStringList RequestLines(const QByteArray& Bytes)
{
    // Content that fails the check comes back as a single odd line with its first 40 bytes, so a
    // failed comparison shows what the file held.
    if (!Bytes.startsWith("\xEF\xBB\xBF") || !Bytes.endsWith("\r\n"))
        return {QStringLiteral("<not a request: ") + QString::fromUtf8(Bytes.left(40)) + u'>'};
    QStringList lines = QString::fromUtf8(Bytes.mid(3)).split(QStringLiteral("\r\n"));
    // The text ends with CR LF, so the split leaves an empty string at the end:
    // "1A2B\r\n/p/a.fol\r\n" gives three parts, of which two are lines.
    lines.removeLast();
    return lines;
}

} // namespace

class Store : public ViewerProgramTest {
public:
    void SetUp() override
    {
        ViewerProgramTest::SetUp();
        // Only the sub-folder question takes questionAnswer_; each other box is answered OK. The
        // handler captures the fixture, so TearDown has to put the previous one back.
        previousBox_ = win::SetMessageBoxHandler([this](win::HWND, const QString& text, const QString&, win::UINT) {
            boxes_ << text;
            return text == QLatin1String("READER.STORE.NOEMAQRY") ? questionAnswer_ : win::IDOK;
        });
        // An empty pickerAnswer_ stands for a cancelled picker. The start folder is recorded even
        // then.
        previousDialog_ = vcl::SetFileDialogHandler([this](const vcl::TFileDialogRequest& Request) {
            pickerStarts_ << Request.InitialDir;
            return pickerAnswer_.isEmpty() ? QStringList() : QStringList{OstExcludeTrailingBackslash(pickerAnswer_)};
        });
        // Without this, a test that opens the picker twice would have to wait out the spacing.
        // TearDown sets 1000 again.
        KesSetFolderPickerSpacing(0);
        // The script copies the request first and gives "args" its name last, by a move. Once
        // "args" exists, both it and the copied request are therefore complete, and
        // WaitForConverter relies on that.
        converter_ = ScratchFolder() + QStringLiteral("/converter/");
        ASSERT_TRUE(QDir().mkpath(converter_));
        // A converter that keeps its arguments and the request it was given.
        WriteFile(converter_ + QStringLiteral("lxdbconv"),
                  QStringLiteral("#!/bin/sh\ncp '%1'*.ereg '%2' 2>/dev/null\necho \"$@\" > '%2args.tmp'\n"
                                 "mv '%2args.tmp' '%2args'\n")
                      .arg(KesGetIOManager()->GetRegEpubFolder(), converter_)
                      .toUtf8());
        ASSERT_TRUE(QFile::setPermissions(converter_ + QStringLiteral("lxdbconv"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Settings of the whole process, read when the store command starts the converter;
        // TearDown replaces them with a default object so that no later test starts this script.
        KesCompanionSettings().OnDemandFolder = converter_;
        KesCompanionSettings().ConverterMutexWaitMs = 0;

        ASSERT_TRUE(KesWriteLanguageSetting(KesSingleLanguageSelection(fixture::LangEnglish)));
        form_ = std::make_unique<TKesLXReader000>(nullptr);
        form_->Loaded();
        manager_ = form_->GetReadManager();
        // Each key is its own text, so boxes_ can be compared with keys whatever the language of
        // the form.
        for (const char* key : {"READER.STORE.MSG", "READER.STORE.NOEMA", "READER.STORE.NOEMAQRY",
                                "READER.STORE.TITLE", "READER.STORE.CANCEL", "READER.STORE.CANCELQRY"})
            manager_->GetTexts().AddEntry(QLatin1String(key), QLatin1String(key), 0);
        // Drops are ignored while this panel is disabled, as the drop test checks.
        form_->pnlENABLED->SetCtrlEnabled(true);
        // The test program's folder is no installed suite: the start checks stop the
        // window before it binds its commands, so the test binds them.
        form_->BindStoreCommands();
        // Replaces the wait for the shared data with an immediate answer. Only the method number
        // is kept; the other three arguments play no part in these tests.
        form_->WaitForSyncAccess = [this](int Method, int, bool, bool) {
            accessAsked_ << Method;
            return accessGranted_;
        };
        // The trailing slash matters: file names are appended directly, and WaitForConverter cuts
        // off exactly this length to get relative names.
        library_ = ScratchFolder() + QStringLiteral("/packages/");
        // What the start checks of a window in this bundle told.
        boxes_.clear();
    }
    void TearDown() override
    {
        form_.reset();
        KesCompanionSettings() = TKesCompanionSettings();
        KesSetFolderPickerSpacing(1000);
        vcl::SetFileDialogHandler(previousDialog_);
        win::SetMessageBoxHandler(previousBox_);
        ViewerProgramTest::TearDown();
    }

    void Make(const QStringList& Files)
    {
        // A name ending in a slash makes a folder, any other a file holding just "PK". A failed
        // assertion here leaves only this helper, so a caller that must stop wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        for (const QString& f : Files) {
            if (f.endsWith(u'/'))
                ASSERT_TRUE(QDir().mkpath(library_ + f));
            else
                WriteFile(library_ + f, "PK");
        }
    }
    QStringList Requests() const
    {
        // Finished and temporary requests are both listed, hidden names included, so an empty
        // result proves that neither kind was left behind.
        return QDir(KesGetIOManager()->GetRegEpubFolder())
            .entryList({QStringLiteral("*.ereg"), QStringLiteral("*.$$$")}, QDir::Files | QDir::Hidden);
    }
    // The converter's arguments and the package lines of the request it took, once it ran.
    bool WaitForConverter(QString& Args, QStringList& Packages)
    {
        // Messages are pumped during the wait, so work the form has posted to itself can go on.
        if (!WaitUntil([&] { return QFile::exists(converter_ + QStringLiteral("args")); }, 20000, WaitPump::Messages))
            return false;
        Args = QString::fromUtf8(ReadFile(converter_ + QStringLiteral("args"))).trimmed();
        const QStringList taken = QDir(converter_).entryList({QStringLiteral("*.ereg")}, QDir::Files);
        // The script copies whatever requests it finds, so one left over from an earlier run would
        // make two here and fail the wait. ResetConverter prevents that between runs in one test.
        if (taken.size() != 1)
            return false;
        const QStringList lines = RequestLines(ReadFile(converter_ + taken.first()));
        // The request has to name this form's window, as the low 32 bits of its handle in
        // hexadecimal.
        if (lines.value(0) != Hex(quint32(form_->Handle())))
            return false;
        Packages = lines.mid(1);
        // Full paths become names relative to the library: the library folder followed by
        // "one/x.fol" turns into "one/x.fol".
        for (QString& p : Packages)
            p = p.mid(library_.size());
        return true;
    }
    // The converter as if it had not run yet.
    void ResetConverter()
    {
        // With the old "args" in place, the next WaitForConverter would return at once with the
        // previous run's result.
        QDir(converter_).remove(QStringLiteral("args"));
        for (const QString& f : QDir(converter_).entryList({QStringLiteral("*.ereg")}))
            QDir(converter_).remove(f);
        // The script copies requests and does not remove them, so the originals have to be cleared
        // here as well.
        for (const QString& f : Requests())
            QFile::remove(KesGetIOManager()->GetRegEpubFolder() + f);
    }
    bool ConverterStarted() const
    {
        // The start is not waited for: a little time for a converter that was started.
        OstProcessMessages(0);
        WaitUntil([&] { return QFile::exists(converter_ + QStringLiteral("args")); }, 1500, WaitPump::Messages);
        // False means only that nothing appeared within the 1.5 seconds, and each check that
        // expects no start spends that time in full.
        return QFile::exists(converter_ + QStringLiteral("args"));
    }

    std::unique_ptr<TKesLXReader000> form_;
    // Belongs to form_ and is valid only as long as the form lives.
    TLxReadManager* manager_ = nullptr;
    QString converter_;
    QString library_;
    QStringList boxes_;
    QStringList pickerStarts_;
    QString pickerAnswer_;
    int questionAnswer_ = win::IDYES;
    QList<int> accessAsked_;
    bool accessGranted_ = true;
    win::MessageBoxHandler previousBox_;
    vcl::TFileDialogHandler previousDialog_;
};

TEST_F(Store, ARequestIsANewPrivateFileMovedToItsNameWhenComplete)
{
    TKesRegisterRequest request(0x1A2B);
    const QString folder = KesGetIOManager()->GetRegEpubFolder();
    // The process id in the name keeps requests of two running processes from sharing a temporary
    // file.
    EXPECT_TRUE(QFileInfo(request.GetTemporaryName()).fileName().contains(
        QStringLiteral("-") + Hex(win::GetCurrentProcessId()) + QStringLiteral(".$$$")));
    EXPECT_TRUE(QFileInfo(request.GetFinalName()).fileName().startsWith(QStringLiteral("REG")));
    EXPECT_TRUE(request.GetFinalName().endsWith(QStringLiteral(".ereg")));

    // A link planted under the temporary name is not written through.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString victim = ScratchFolder() + QStringLiteral("/victim");
    WriteFile(victim, "keep");
    ASSERT_TRUE(QFile::link(victim, request.GetTemporaryName()));

    ASSERT_TRUE(request.Create());
    ASSERT_TRUE(request.WriteLine(QStringLiteral("/p/eins.fol")));
    ASSERT_TRUE(request.WriteLine(QStringLiteral("/p/zwei \u00E9t\u00E9.folpk")));
    EXPECT_EQ(request.GetCount(), 2);
    // Before the commit only the temporary name exists, so a converter looking for *.ereg cannot
    // pick up a half-written request.
    EXPECT_TRUE(Requests() == QStringList{QFileInfo(request.GetTemporaryName()).fileName()});
    ASSERT_TRUE(request.Commit());
    EXPECT_EQ(ReadFile(victim), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(request.GetTemporaryName()));
    const QFileInfo final(request.GetFinalName());
    ASSERT_TRUE(final.isFile());
    EXPECT_FALSE(final.isSymLink());
    // The mask holds the group and other bits for reading and writing; none may be set, while the
    // owner's bits are left open.
    EXPECT_EQ(final.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    // The literal is split after the byte-order mark because a hexadecimal escape takes every hex
    // digit that follows: unsplit, "1A2B" would be read as part of \xBF. The accented letters are
    // expected as UTF-8, C3 A9 each.
    EXPECT_EQ(ReadFile(request.GetFinalName()),
              QByteArray("\xEF\xBB\xBF" "1A2B\r\n/p/eins.fol\r\n/p/zwei \xC3\xA9t\xC3\xA9.folpk\r\n"));

    // One that is not committed leaves nothing.
    {
        TKesRegisterRequest dropped(0x1A2B);
        // The last check wants a folder without any request, so a finished file at this name is
        // removed before the new request starts.
        QFile::remove(dropped.GetFinalName());
        ASSERT_TRUE(dropped.Create());
        // The block ends without Commit, so the destructor has to remove the temporary file.
        dropped.WriteLine(QStringLiteral("/p/drei.fol"));
    }
    EXPECT_TRUE(Requests().isEmpty()) << Requests().join(u' ').toStdString();
}

TEST_F(Store, AFolderListsItsOwnVisiblePackagesOfEitherCaseAndTellsOfRealSubFolders)
{
    // "fol" has no extension and is no package, and "sub/inner.fol" is not listed but makes the
    // folder report a sub-folder.
    Make({QStringLiteral("a.fol"), QStringLiteral("B.FOLPK"), QStringLiteral("c.Fol"), QStringLiteral(".hidden.fol"),
          QStringLiteral("notes.txt"), QStringLiteral("fol"), QStringLiteral("sub/inner.fol")});
    TKesRegisterRequest request(1);
    ASSERT_TRUE(request.Create());
    bool subFolders = false;
    EXPECT_TRUE(KesListPackageFiles(request, library_, subFolders));
    EXPECT_TRUE(subFolders);
    ASSERT_TRUE(request.Commit());
    QStringList lines = RequestLines(ReadFile(request.GetFinalName())).mid(1);
    // The order within a folder is not part of the rule, so the lines are sorted before comparing.
    // Capitals sort before small letters, which puts "B.FOLPK" first.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{library_ + QStringLiteral("B.FOLPK"), library_ + QStringLiteral("a.fol"),
                                  library_ + QStringLiteral("c.Fol")}));

    // A link to a folder is no sub-folder; a missing folder lists nothing.
    const QString linked = ScratchFolder() + QStringLiteral("/linked/");
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QFile::link(library_, linked + QStringLiteral("back")));
    TKesRegisterRequest other(1);
    ASSERT_TRUE(other.Create());
    EXPECT_FALSE(KesListPackageFiles(other, linked, subFolders));
    // The flag was still true from the first call, so this also shows that the function clears it.
    EXPECT_FALSE(subFolders);
    EXPECT_FALSE(KesListPackageFiles(other, ScratchFolder() + QStringLiteral("/none"), subFolders));
    other.Discard();
}

TEST_F(Store, SubFoldersAreSearchedAfterTheQuestionEachFolderBeforeItsOwnSubFoldersAndNoLinkFollowed)
{
    Make({QStringLiteral("one/x.fol"), QStringLiteral("one/deep/y.folpk"), QStringLiteral("one/deep/deeper/w.fol"),
          QStringLiteral("two/Z.FOL"), QStringLiteral("two/readme.txt"), QStringLiteral(".hidden/h.fol"),
          QStringLiteral("empty/")});
    // A link back up the tree: followed, the search would never end.
    ASSERT_TRUE(QFile::link(library_, library_ + QStringLiteral("one/deep/loop")));
    QStringList entered;
    form_->OnStoreWindow = [&](TKesLxReaderStore* Window) {
        // The inner handler runs after the outer one has returned, so it takes Window by value; a
        // reference to the outer parameter would dangle by then.
        Window->OnFolder = [&, Window](const QString& Folder) {
            entered << Folder.mid(Window->GetRootFolder().size());
        };
    };
    pickerAnswer_ = library_;
    form_->mnuSTORE->Click();

    QString args;
    QStringList packages;
    ASSERT_TRUE(WaitForConverter(args, packages));
    EXPECT_EQ(args, QStringLiteral("-h:") + Hex(quint32(form_->Handle())) + QStringLiteral(" -m:regepub"));
    // The library's own level has no package, so the question comes up, and just once for the
    // whole tree.
    EXPECT_EQ(boxes_, QStringList{QStringLiteral("READER.STORE.NOEMAQRY")});
    // x.fol, y.folpk, w.fol and Z.FOL; the hidden folder and the text file add nothing. The count
    // also guards the order checks below, as indexOf gives -1 for a missing name and -1 would
    // count as earlier.
    ASSERT_EQ(packages.size(), 4) << packages.join(u' ').toStdString();
    EXPECT_LT(packages.indexOf(QStringLiteral("one/x.fol")), packages.indexOf(QStringLiteral("one/deep/y.folpk")));
    EXPECT_LT(packages.indexOf(QStringLiteral("one/deep/y.folpk")),
              packages.indexOf(QStringLiteral("one/deep/deeper/w.fol")));
    // Only its presence is checked, since the order of the sibling folders "one" and "two" is left
    // open.
    EXPECT_GE(packages.indexOf(QStringLiteral("two/Z.FOL")), 0);
    EXPECT_EQ(entered.count(QStringLiteral("one/deep/")), 1) << entered.join(u' ').toStdString();
    EXPECT_FALSE(entered.contains(QStringLiteral(".hidden/")));
    EXPECT_EQ(accessAsked_, QList<int>{1});
    EXPECT_TRUE(QDir(KesGetIOManager()->GetRegEpubFolder()).entryList({QStringLiteral("*.$$$")}).isEmpty());

    // The next store starts where this one chose.
    EXPECT_EQ(form_->GetStoreFolder(), OstExcludeTrailingBackslash(library_));
    // The second picker is cancelled; this click only serves to read the folder it was opened
    // with.
    pickerAnswer_.clear();
    form_->mnuSTORE->Click();
    ASSERT_EQ(pickerStarts_.size(), 2);
    EXPECT_EQ(pickerStarts_[1], OstExcludeTrailingBackslash(library_));
}

TEST_F(Store, WhatTheStoreCommandDoesWithTheFolderChosen)
{
    // "boxes" lists the expected message keys in order and "packages" the expected names relative
    // to the library; no packages means that the converter must not start at all.
    const struct Case {
        const char* name;
        QStringList files;
        int answer;
        bool chooseMissing;
        bool granted;
        QStringList boxes;
        QStringList packages;
    } cases[] = {
        {"an empty folder", {QStringLiteral("readme.txt"), QStringLiteral(".hidden/a.fol")}, win::IDYES, false, true,
         {QStringLiteral("READER.STORE.NOEMA")}, {}},
        {"sub-folders, the question answered No", {QStringLiteral("sub/a.fol")}, win::IDNO, false, true,
         {QStringLiteral("READER.STORE.NOEMAQRY")}, {}},
        {"sub-folders without packages", {QStringLiteral("sub/a.txt")}, win::IDYES, false, true,
         {QStringLiteral("READER.STORE.NOEMAQRY"), QStringLiteral("READER.STORE.NOEMA")}, {}},
        {"own packages: sub-folders are not searched", {QStringLiteral("own.fol"), QStringLiteral("sub/a.fol")},
         win::IDYES, false, true, {}, {QStringLiteral("own.fol")}},
        {"a folder that went away", {}, win::IDYES, true, true, {QStringLiteral("READER.STORE.NOEMA")}, {}},
        {"no access to the shared data", {QStringLiteral("own.fol")}, win::IDYES, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty library; a package left from the case before would change
        // which way the command takes.
        QDir(library_).removeRecursively();
        ResetConverter();
        ASSERT_NO_FATAL_FAILURE(Make(c.files));
        boxes_.clear();
        pickerStarts_.clear();
        questionAnswer_ = c.answer;
        accessGranted_ = c.granted;
        // "gone" is never created, so the picker returns a folder that does not exist.
        pickerAnswer_ = c.chooseMissing ? library_ + QStringLiteral("gone") : library_;
        form_->mnuSTORE->Click();
        EXPECT_EQ(boxes_, c.boxes);
        // Access is asked for before the picker opens, so a refusal means no picker.
        EXPECT_EQ(pickerStarts_.size(), c.granted ? 1 : 0);
        if (c.packages.isEmpty()) {
            EXPECT_FALSE(ConverterStarted());
            EXPECT_TRUE(Requests().isEmpty()) << Requests().join(u' ').toStdString();
        } else {
            QString args;
            QStringList packages;
            ASSERT_TRUE(WaitForConverter(args, packages));
            EXPECT_EQ(packages, c.packages);
        }
    }
    // A picker cancelled asks nothing more.
    boxes_.clear();
    pickerAnswer_.clear();
    // Access is granted again and own.fol still lies in the library from the last case, so the
    // silence can only come from the cancelled picker.
    accessGranted_ = true;
    form_->mnuSTORE->Click();
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(Store, ASearchCancelledAfterPackagesWereFoundLeavesNoRequestAndNoMessage)
{
    Make({QStringLiteral("a/one.fol"), QStringLiteral("b/two.fol"), QStringLiteral("c/three.fol")});
    QStringList asked;
    bool cancelledBeforeEnd = false;
    int folders = 0;
    form_->OnStoreWindow = [&](TKesLxReaderStore* Window) {
        // The window's own question goes to this handler and not to the message box, so it shows
        // up in "asked" and not in boxes_.
        Window->AskQuestion = [&](const QString& Text, const QString&) {
            asked << Text;
            return win::IDYES;
        };
        // The user presses Cancel as the search enters its second sub-folder.
        Window->OnFolder = [&, Window](const QString&) {
            // The chosen folder itself is the first call and the first sub-folder the second, so
            // the third call comes when one package has already been found.
            if (++folders == 3) {
                EXPECT_TRUE(Window->GetScanning());
                Window->btnCANCEL->Click();
                // The click asks and handles the answer before it returns, so the state can be
                // read straight away.
                cancelledBeforeEnd = Window->GetCancelled();
            }
        };
    };
    pickerAnswer_ = library_;
    form_->mnuSTORE->Click();
    EXPECT_TRUE(cancelledBeforeEnd);
    EXPECT_EQ(asked, QStringList{QStringLiteral("READER.STORE.CANCELQRY")});
    // The fourth folder would have raised the count to 4.
    EXPECT_EQ(folders, 3) << "the search went on after the cancel";
    EXPECT_EQ(boxes_, QStringList{QStringLiteral("READER.STORE.NOEMAQRY")});
    EXPECT_FALSE(ConverterStarted());
    EXPECT_TRUE(Requests().isEmpty()) << Requests().join(u' ').toStdString();
}

TEST_F(Store, TheViewerClosingItsDialogsStopsTheSearch)
{
    Make({QStringLiteral("a/one.fol"), QStringLiteral("b/two.fol")});
    form_->OnStoreWindow = [&](TKesLxReaderStore* Window) {
        Window->OnFolder = [&, Window](const QString&) {
            // Sent and not posted, so the window handles it before the search goes on from its
            // first folder.
            win::SendMessage(Window->Handle(), KesMsgLxReaderShowWindow(), 100, win::LPARAM(form_->Handle()));
        };
    };
    pickerAnswer_ = library_;
    form_->mnuSTORE->Click();
    // Closing this way asks no cancel question and reports no missing packages; the sub-folder
    // question is the only box.
    EXPECT_EQ(boxes_, QStringList{QStringLiteral("READER.STORE.NOEMAQRY")});
    EXPECT_FALSE(ConverterStarted());
    EXPECT_TRUE(Requests().isEmpty());
}

TEST_F(Store, OnlyExistingPackageFilesOfADropAreRegistered)
{
    // "folder.fol" is a folder despite its name, and the file with a line break would turn into
    // two lines of the request, so both have to be left out.
    Make({QStringLiteral("drop/pack.fol"), QStringLiteral("drop/notes.txt"), QStringLiteral("drop/UPPER.FOLPK"),
          QStringLiteral("drop/folder.fol/"), QStringLiteral("drop/line\nbreak.fol")});
    const QString d = library_ + QStringLiteral("drop/");
    const QStringList dropped{d + QStringLiteral("pack.fol"), d + QStringLiteral("notes.txt"),
                              d + QStringLiteral("missing.fol"), d + QStringLiteral("folder.fol"),
                              d + QStringLiteral("line\nbreak.fol"), d + QStringLiteral("UPPER.FOLPK")};

    // A drop on the window arrives as the desktop's message.
    const vcl::HDROP drop = vcl::NewDrop(dropped, vcl::Point(5, 5));
    win::PostMessage(form_->Handle(), vcl::WM_DROPFILES, win::WPARAM(drop), 0);
    OstProcessMessages(0);
    QString args;
    QStringList packages;
    ASSERT_TRUE(WaitForConverter(args, packages));
    // The order of the drop is kept; sorted by character, "UPPER.FOLPK" would come first.
    EXPECT_EQ(packages, (QStringList{QStringLiteral("drop/pack.fol"), QStringLiteral("drop/UPPER.FOLPK")}));
    EXPECT_TRUE(args.endsWith(QStringLiteral("-m:regepub")));
    EXPECT_EQ(accessAsked_, QList<int>{1});

    // A drop on a manual page takes the same way; nothing happens without a package, or
    // while the window is disabled.
    ResetConverter();
    // The form owns the frame and deletes it.
    auto* frame = new TLxReadManualFrame(form_.get());
    form_->BindFrameDrop(frame);
    ASSERT_TRUE(frame->OnDropFiles);
    vcl::TStrings files;
    files.SetStringList({d + QStringLiteral("notes.txt")});
    frame->OnDropFiles(frame, &files);
    // Still the one request for access from the window drop: a list without a package ends before
    // access is asked for.
    EXPECT_EQ(accessAsked_.size(), 1);
    form_->pnlENABLED->SetCtrlEnabled(false);
    files.SetStringList({d + QStringLiteral("pack.fol")});
    frame->OnDropFiles(frame, &files);
    EXPECT_EQ(accessAsked_.size(), 1);
    form_->pnlENABLED->SetCtrlEnabled(true);
    // The same list as in the refused call, so only the panel's state makes the difference.
    frame->OnDropFiles(frame, &files);
    ASSERT_TRUE(WaitForConverter(args, packages));
    EXPECT_EQ(packages, QStringList{QStringLiteral("drop/pack.fol")});
}

TEST(FolderPicker, FolderNameAndShowFilesFollowTheirRules)
{
    TOstFolderOpenDialog dialog(nullptr);
    EXPECT_FALSE(dialog.GetShowFiles());
    EXPECT_EQ(dialog.GetFolderName(), QString());
    // The trailing slash is dropped, and one call sets both the start folder and the name field.
    dialog.SetFolderName(QStringLiteral("/data/manuals/"));
    EXPECT_EQ(dialog.InitialDir, QStringLiteral("/data/manuals"));
    EXPECT_EQ(dialog.FileName, QStringLiteral("/data/manuals"));
    EXPECT_EQ(dialog.GetFolderName(), QStringLiteral("/data/manuals"));

    dialog.FileNameLabel = QStringLiteral("Folder:");
    dialog.SetShowFiles(true);
    EXPECT_FALSE(dialog.GetOptions() & fdoPickFolders);
    // The caller's label is blanked while files are shown but remembered, so switching back at the
    // end brings "Folder:" again.
    EXPECT_EQ(dialog.FileNameLabel, QStringLiteral(" "));
    dialog.SetShowFilesDefaultName(QStringLiteral("   "));
    // A name of spaces alone counts as none, and the built-in text takes its place.
    EXPECT_EQ(dialog.GetShowFilesDefaultName(), QStringLiteral("It can not be selected."));
    dialog.SetFolderName(QStringLiteral("/data/other/"));
    // While files are shown, the name field gets the default name and only InitialDir carries the
    // folder.
    EXPECT_EQ(dialog.FileName, QStringLiteral("It can not be selected."));
    EXPECT_EQ(dialog.InitialDir, QStringLiteral("/data/other"));
    dialog.FileName = QStringLiteral("/data/other/pack.fol");
    // With a file in the name field the result is the folder that holds it: "/data/other/pack.fol"
    // gives "/data/other".
    EXPECT_EQ(dialog.GetFolderName(), QStringLiteral("/data/other"));
    dialog.SetShowFiles(false);
    EXPECT_TRUE(dialog.GetOptions() & fdoPickFolders);
    EXPECT_EQ(dialog.FileNameLabel, QStringLiteral("Folder:"));
}

TEST(FolderPicker, OneAtATimeAndNeverTwoWithinTheSpacing)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kSpacingMs = 400;
    KesSetFolderPickerSpacing(kSpacingMs);
    // There is no fixture to clean up here, and a failed ASSERT returns early. The guard runs in
    // either case and removes the handler, which refers to locals of this test.
    const auto restore = qScopeGuard([] {
        KesSetFolderPickerSpacing(1000);
        vcl::SetFileDialogHandler(nullptr);
    });
    QList<Clock::time_point> opened;
    QList<bool> nested;
    vcl::SetFileDialogHandler([&](const vcl::TFileDialogRequest& Request) {
        opened << Clock::now();
        EXPECT_EQ(Request.Kind, vcl::TFileDialogKind::Folder);
        // A second picker asked for while this one is open is refused at once.
        QString other = QStringLiteral("/tmp");
        // If this call were let through, the handler would be entered again from within itself and
        // "opened" would grow past two.
        nested << KesSelectFolder(nullptr, QStringLiteral("nested"), other, false, KesFolderBrowseFlags,
                                  KesFolderDialogOptions);
        return QStringList{Request.InitialDir + QStringLiteral("/chosen")};
    });
    QString folder = QStringLiteral("/start/");
    ASSERT_TRUE(KesSelectFolder(nullptr, QStringLiteral("Pick"), folder, false, KesFolderBrowseFlags,
                                KesFolderDialogOptions));
    EXPECT_EQ(folder, QStringLiteral("/start/chosen"));
    const Clock::time_point closed = Clock::now();
    ASSERT_TRUE(KesSelectFolder(nullptr, QStringLiteral("Pick"), folder, false, KesFolderBrowseFlags,
                                KesFolderDialogOptions));
    ASSERT_EQ(opened.size(), 2);
    // The spacing counts from the close of one picker to the opening of the next, not from opening
    // to opening.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(opened[1] - closed).count(), kSpacingMs);
    // One refused attempt for each of the two pickers that did open.
    EXPECT_EQ(nested, (QList<bool>{false, false}));
}

TEST(ShortenPath, APathTooWideKeepsItsLastNameAndTheLeadingNamesThatFit)
{
    vcl::TForm form(nullptr);
    vcl::TCanvas* canvas = form.Canvas();
    const QString path = QStringLiteral("alpha/beta/gamma/delta/");
    // Widths are measured on the same canvas, so the cases hold for any font. The full text is
    // measured without the final slash, which the result drops too.
    const int full = canvas->TextWidth(QStringLiteral("alpha/beta/gamma/delta"));
    const int alphaTail = canvas->TextWidth(QStringLiteral("alpha/.../delta"));
    const int tail = canvas->TextWidth(QStringLiteral(".../delta"));
    // A text exactly as wide as the limit still fits. One pixel less replaces "gamma" with "...",
    // and narrower limits drop "beta" and then "alpha". The last name stays even at width 1, where
    // it cannot fit.
    const struct {
        int width;
        const char* expected;
    } cases[] = {
        {full, "alpha/beta/gamma/delta"},
        {full - 1, "alpha/beta/.../delta"},
        {alphaTail + 1, "alpha/.../delta"},
        {tail + 1, ".../delta"},
        {tail, ".../delta"},
        {1, ".../delta"},
    };
    for (const auto& c : cases) {
        QString text;
        KesShortenPathForWidth(path, c.width, canvas, text);
        EXPECT_EQ(text, QLatin1String(c.expected)) << "width " << c.width;
    }
}

TEST_F(Store, TheUpdateDownloadWithoutManualsSaysSoAndNothingStartsWithoutAccess)
{
    // SetUp registers only the keys of the store command, so this one is added here.
    manager_->GetTexts().AddEntry(QStringLiteral("READER.SELECT.ALLUPD.NOMANS"),
                                  QStringLiteral("READER.SELECT.ALLUPD.NOMANS"), 0);
    accessGranted_ = false;
    form_->mnuUPDATEDOWN->Click();
    EXPECT_TRUE(boxes_.isEmpty());
    accessGranted_ = true;
    form_->mnuUPDATEDOWN->Click();
    EXPECT_EQ(boxes_, QStringList{QStringLiteral("READER.SELECT.ALLUPD.NOMANS")});
    // One entry for the refused click and one for the granted one: access is asked for each time,
    // and a refusal is not remembered.
    EXPECT_EQ(accessAsked_, (QList<int>{1, 1}));
    EXPECT_FALSE(manager_->HasOpenDialog());
}
