// A memo of the user's, moved on its page: the frame is dragged with the mouse, and after
// the viewer was closed and started again it stands where the user left it.

#include "JourneyFixture.h"

#include "FolPackage.h"
#include "LxCategoryTypeInfo.h"
#include "LxUserDataTreeCollection.h"
#include "kesLxFovIOManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr int kManualsRow = 1;
// The server's sheet: a memo's marked words and its frame.
const QRgb kAnchorColor = qRgb(0xFF, 0xF3, 0xA0);
const QRgb kFrameColor = qRgb(0xFF, 0xFB, 0xD6);

class MemoJourney : public JourneyTest {
protected:
    // The user's data as the viewer keeps it: a memo on the first two words of the first
    // paragraph of the operation manual's first page, in the comment tree and in its element
    // file, at the frame's default place.
    void WriteMemo()
    {
        const folpack::Package manual = folpack::SampleManuals().first();
        const QRegularExpression paragraph(QStringLiteral("<p id=\"([^\"]+)\">([^<]+)"));
        const QRegularExpressionMatch m = paragraph.match(manual.Pages.first().Html);
        ASSERT_TRUE(m.hasMatch());
        const QString id = m.captured(1);
        const QString text = m.captured(2).trimmed();
        const QString words = text.section(u' ', 0, 1);

        TLxCommentElementRec rec;
        rec.Placement = LxDefaultMemoPlacement;
        rec.MarkupText = words;
        rec.MarkupOffset = 0;
        rec.MarkName = rec.NaviName = QStringLiteral("p");
        rec.MarkId = rec.NaviIdAttr = id;
        rec.MarkText = rec.NaviText = text;
        rec.EnumType = 0;
        const QString memoId = QStringLiteral("ME-JOURNEY-1");
        TLxFovIOManager* io = KesGetIOManager();
        ASSERT_NE(io, nullptr);
        const QString file = io->GetMemoDataFileName(memoId + QStringLiteral(".memo"), true, 0);
        ASSERT_FALSE(file.isEmpty());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        ASSERT_TRUE(KesWriteMemoElement(file, rec));
        memoFile_ = file;
        memoWritten_ = FileBytes(file);

        TLxCommentTreeCollection comments;
        TLxCommentTreeItem* item = comments.AddCommentItem(nullptr, manual.LangId, false, memoId, words);
        item->Comment = QStringLiteral("Check the seal first.");
        item->NaviId = id;
        item->ManualParam.Manual = manual.Model;
        item->ManualParam.DocId = id;
        item->ManualParam.Mark = words;
        ASSERT_TRUE(comments.SaveToFile());
    }

    static QByteArray FileBytes(const QString& Path)
    {
        QFile file(Path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString memoFile_;
    QByteArray memoWritten_;

    // The memo's frame and its anchor on the page, in client coordinates.
    struct Memo {
        QRect Frame, Anchor;
    };
    bool WaitForMemo(Memo& Found)
    {
        const QRect page = PageArea();
        return WaitForPixels(page, [&](const QImage& Image) {
            Found.Frame = Bounds(Image, kFrameColor).translated(page.topLeft());
            Found.Anchor = Bounds(Image, kAnchorColor).translated(page.topLeft());
            return Found.Frame.width() > 50 && !Found.Anchor.isEmpty();
        });
    }
};

} // namespace

TEST_F(MemoJourney, AMovedMemoFrameIsWhereTheUserLeftItAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(WriteMemo());
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_TRUE(OpenManualFromTree(kManualsRow));
    Memo placed;
    ASSERT_TRUE(WaitForMemo(placed)) << "the page shows no memo";

    // Taken by its middle and moved up and to the right.
    const QPoint by(40, -90);
    desktop.Drag(At(placed.Frame.center()), At(placed.Frame.center() + by));
    Memo moved;
    ASSERT_TRUE(WaitUntil(
        [&] { return WaitForMemo(moved) && moved.Frame.topLeft() != placed.Frame.topLeft(); }, 15000,
        WaitPump::Messages))
        << "the frame does not follow the mouse";
    const QPoint offset = moved.Frame.topLeft() - moved.Anchor.topLeft();
    EXPECT_NEAR(moved.Frame.top() - placed.Frame.top(), by.y(), 4);
    // The frame follows the pointer while the button is held; its place is kept once it is
    // let go, before the user closes the viewer.
    ASSERT_TRUE(WaitUntil([&] { return FileBytes(memoFile_) != memoWritten_; }, 15000, WaitPump::Messages))
        << "the moved place is not saved";

    CloseViewer();
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_TRUE(OpenManualFromTree(kManualsRow));
    Memo again;
    ASSERT_TRUE(WaitForMemo(again)) << "the memo is gone after the restart";
    const QPoint now = again.Frame.topLeft() - again.Anchor.topLeft();
    EXPECT_LE((now - offset).manhattanLength(), 3)
        << "the frame stands at " << now.x() << "," << now.y() << " from its words, left at " << offset.x() << ","
        << offset.y();
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    SaveEnd(QStringLiteral("memo-moved"));
}
