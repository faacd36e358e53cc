/*
 * Writes a document list file by hand, loads it into a tree, saves it again and compares the
 * bytes. Apart from the file id, which saving renews, nothing may change.
 */
#include "IOManagerTest.h"

#include "LxDocumentTreeCollection.h"

#include "kesLxFovIOManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
class DocumentListFileTest : public FolvaneIOManagerTest {};
} // namespace

TEST_F(DocumentListFileTest, AListFileOfAnotherPcComesBackByteForByte)
{
    const QByteArray head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    const QByteArray content = "<products fid=\"FID\">\r\n"
                               "<item text=\"Pumps &amp; &quot;Co&quot;\">\r\n<item text=\"Manual &lt;2&gt;\" />\r\n</item>\r\n"
                               "<item text=\"Valves\" />\r\n</products>\r\n";
    // Index 0 stands for product.xml and 1 for usrdoc.xml; both use the same format.
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        const QString name = KesGetIOManager()->GetUserLanguageFolder(KesSingleLanguageSelection(0x409))
            + (index == 0 ? QStringLiteral("product.xml") : QStringLiteral("usrdoc.xml"));
        QDir().mkpath(QFileInfo(name).path());
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(head + content);
        // Closing flushes the bytes before the tree opens the file by itself.
        out.close();

        TLxDocumentTreeCollection tree;
        tree.SetLanguageId(0x409);
        ASSERT_TRUE(tree.LoadFromUserFile(index));
        // Counts the top level alone; "Manual <2>" lies below the first item.
        ASSERT_EQ(tree.GetCount(), 2);
        EXPECT_EQ(static_cast<TLxDocumentTreeItem*>(tree.GetItem(0))->Text, QStringLiteral("Pumps & \"Co\""));
        ASSERT_TRUE(tree.SaveToUserFile(index));

        QFile in(name);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        QString text = QString::fromUtf8(bytes.mid(3));
        EXPECT_EQ(text.count(QStringLiteral("fid=\"FID\"")), 0); // a new file id
        // Puts the fixed id back, so that the rest, including line ends and escapes, can be
        // compared exactly. The three bytes cut off before are the byte order mark.
        text.replace(QRegularExpression(QStringLiteral("fid=\"[^\"]*\"")), QStringLiteral("fid=\"FID\""));
        EXPECT_EQ(text, QString::fromUtf8(head.mid(3) + content));
    }
}
