/*
 * Checks the clipboard's formats and the file dialogs without a user. Several formats put between
 * Open and Close live side by side, while a put outside that bracket starts afresh. Dialog answers
 * come from an installed handler or, once that is removed, from a script file named by an
 * environment variable.
 */
#include "FolvaneTest.h"

#include "VclClipbrd.h"
#include "VclDialogs.h"

#include <QFile>

using namespace vcl;

TEST_F(FolvaneTest, ClipboardKeepsTextAndNamedFormatsTogether)
{
    const UINT labels = RegisterClipboardFormat(QStringLiteral("FolvaneLabels"));
    ASSERT_NE(labels, 0u);
    // Names match regardless of case, so the second registration returns the first id.
    EXPECT_EQ(RegisterClipboardFormat(QStringLiteral("folvanelabels")), labels);
    EXPECT_EQ(GetClipboardFormatName(labels), QStringLiteral("FolvaneLabels"));
    EXPECT_EQ(RegisterClipboardFormat(QString()), 0u);

    TClipboard* cb = Clipboard();
    cb->Open();
    cb->Clear();
    cb->SetAsText(QStringLiteral("page 12 \u00e9"));
    // The length is given because the block holds zero bytes: 4 + 7 = 11.
    const QByteArray block("\x01\x00\x00\x00payload", 11);
    cb->SetData(labels, block);
    cb->Close();
    EXPECT_EQ(cb->GetAsText(), QStringLiteral("page 12 \u00e9"));
    EXPECT_TRUE(cb->HasFormat(labels));
    EXPECT_EQ(cb->GetData(labels), block);
    EXPECT_TRUE(cb->HasFormat(CF_TEXT));
    // Nine characters and a terminating zero, two bytes each: 20 bytes.
    EXPECT_EQ(cb->GetData(CF_UNICODETEXT).size(), (QStringLiteral("page 12 \u00e9").size() + 1) * 2);
    QList<UINT> formats;
    for (int i = 0; i < cb->FormatCount(); ++i)
        formats << cb->Formats(i);
    EXPECT_TRUE(formats.contains(labels));
    EXPECT_TRUE(formats.contains(CF_UNICODETEXT));

    // A put outside Open replaces everything.
    cb->SetAsText(QStringLiteral("only text"));
    EXPECT_FALSE(cb->HasFormat(labels));
}

TEST_F(FolvaneTest, FileDialogsAnswerFromTheHandlerOrTheScript)
{
    TFileDialogRequest seen;
    SetFileDialogHandler([&](const TFileDialogRequest& r) {
        seen = r;
        // The answer has no extension, so DefaultExt has to supply ".pdf".
        return QStringList{Root() + QStringLiteral("/report")};
    });
    TSaveDialog save(nullptr);
    save.Filter = QStringLiteral("PDF files|*.pdf|All files|*.*");
    save.DefaultExt = QStringLiteral("pdf");
    save.Title = QStringLiteral("Save as");
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName, Root() + QStringLiteral("/report.pdf"));
    EXPECT_EQ(seen.Kind, TFileDialogKind::Save);
    EXPECT_EQ(FilterToNameFilters(seen.Filter),
              (QStringList{QStringLiteral("PDF files (*.pdf)"), QStringLiteral("All files (*.*)")}));
    // The handler refers to the local request, so it must not outlive this test; removing it also
    // lets the script answer.
    SetFileDialogHandler(nullptr);

    // The script: a multiple selection, a cancel, then nothing left.
    const QString script = Root() + QStringLiteral("/answers.txt");
    // The "#" line is skipped. Each later line answers one dialog, with "|" between the files of a
    // multiple selection.
    WriteFile(script, "# answers\n/x/a.txt|/x/b.txt\ncancel\n");
    ScopedEnv env("FOLVANE_FILEDLG_SCRIPT", QFile::encodeName(script));
    TOpenDialog open(nullptr);
    open.Options |= ofAllowMultiSelect;
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(open.Files()->ToStringList(), (QStringList{QStringLiteral("/x/a.txt"), QStringLiteral("/x/b.txt")}));
    EXPECT_EQ(open.FileName, QStringLiteral("/x/a.txt"));
    QString folder = QStringLiteral("/start");
    EXPECT_FALSE(SelectDirectory(QStringLiteral("Pick"), QString(), folder));
    // A cancelled choice leaves the caller's folder as it was.
    EXPECT_EQ(folder, QStringLiteral("/start"));
    EXPECT_FALSE(open.Execute());
    // Headless without a script the dialog is cancelled.
    qunsetenv("FOLVANE_FILEDLG_SCRIPT");
    EXPECT_FALSE(open.Execute());
}
