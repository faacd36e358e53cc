// A registering program for the index writer tests:
//   indexwriter_helper <index file> <description file>
// opens the index for writing, begins the rows of the described manual in one bracket,
// writes its manual, category and joins rows, prints "MIDDLE <manual id>" and then
// waits, in the middle of that manual, to be killed. The end of its input ends it
// without finishing the manual.
#include "../DescriptionFixture.h"

#include "LxDBIndexDatabseConv.h"
#include "LxTarnixXml.h"

#include "HelperLines.h"

#include <QString>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    TLxDBIndexDatabseConv db(QString::fromLocal8Bit(argv[1]));
    TLxTarnixXml xml;
    if (!FillFromDescription(xml, QString::fromLocal8Bit(argv[2])) || !db.OpenWrite(false))
        return 2;
    // A small page cache, so that pages of the open transaction reach the file itself.
    db.GetSQLite()->Exec(QStringLiteral("PRAGMA cache_size=2;"));
    if (!db.BeginManualRows() || !xml.InsertManual(&db, 0, 0) || !xml.InsertCategories(&db) || !xml.InsertJoins(&db))
        return 3;
    HelperSay(QStringLiteral("MIDDLE %1").arg(xml.ManualID));
    QString line;
    while (HelperReadLine(line)) {
    }
    return 4;
}
