/*
 * Writes index databases from trees stated in a test and turns the resulting document tree back
 * into text lines for comparison. IndexTest makes the records and the file, TestLanguages supplies
 * predictable class names, and TreeLines walks the finished tree.
 */
#pragma once

// A small index library whose trees the tests state, and the language names they use.

#include "DbTestSupport.h"
#include "FixtureIndex.h"
#include "LxDBIndexCategoryTable.h"
#include "LxDBIndexDatabse.h"

#include <QStringList>

class IndexTest : public DbTest {
protected:
    QString Write(const fixture::IndexLibrary& library)
    {
        const QString file = DbFile(QStringLiteral("folindex.osql"));
        QString error;
        // A failed write is reported without stopping the test, and the path is returned all the
        // same. The file name is fixed, so a second call in one test aims at the same file.
        EXPECT_TRUE(fixture::WriteIndexDatabase(file, library, &error)) << error.toStdString();
        return file;
    }

    static fixture::IndexManual Manual(int id, const QString& model, std::uint32_t lang = fixture::LangEnglish,
                                       int docClass = 0)
    {
        fixture::IndexManual m;
        m.Id = id;
        m.Model = model;
        m.Display = model;
        m.Title = QStringLiteral("Title ") + model;
        m.LangId = lang;
        m.DocClass = docClass;
        // The id is added so that manuals with different ids differ here too: id 5 gives
        // 1600000005.
        m.Made = 1600000000 + id;
        return m;
    }

    static fixture::IndexCategory Category(const QString& product, const QString& series, const QString& unit,
                                           const QString& model, const QString& type)
    {
        return fixture::IndexCategory{product, series, unit, model, type, QString()};
    }
};

// Class names "Class <n>" in English and "分類 <n>" in Japanese.
class TestLanguages : public TLxCategoryLanguages {
public:
    explicit TestLanguages(win::DWORD main = fixture::LangEnglish) : main_(main) {}
    QString GetDocClassName(int DocClass, win::DWORD LangId) const override
    {
        return (LangId == fixture::LangJapanese ? QStringLiteral("分類 ") : QStringLiteral("Class ")) + QString::number(DocClass);
    }
    win::DWORD GetMainLangId() const override { return main_; }

private:
    win::DWORD main_;
};

// One line per item, indented by depth: caption, then "[ids]" of a type's manuals.
inline QStringList TreeLines(const TOstCustomTreeItem* parent, int depth = 0)
{
    QStringList lines;
    for (int i = 0; i < parent->GetCount(); ++i) {
        // The cast is unchecked, so the items below parent must be TLxDocumentTreeItem objects.
        auto* item = static_cast<TLxDocumentTreeItem*>(parent->GetChild(i));
        QString line = QString(depth * 2, QLatin1Char(' ')) + item->Text;
        // Items of these two levels must have type info with an id list, as neither is tested for
        // null. A type without manuals prints "[]".
        if (item->Level == 7 || item->Level == 6) {
            QStringList ids;
            const TLxDBRecordIDList* list = item->GetTypeInfo()->GetManualIDs();
            for (int n = 0; n < list->GetCount(); ++n)
                ids << QString::number(list->GetItem(n));
            line += QStringLiteral(" [") + ids.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        lines << line;
        // Children follow their parent directly, two spaces deeper, so line order shows the tree
        // order.
        lines << TreeLines(item, depth + 1);
    }
    return lines;
}
