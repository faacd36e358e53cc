// Loading, walking and freeing user-data trees: treeloadbench [flat items...] [-r repeats]
// (default 100000 300000, 3 repeats).
//
// A check-list file of that many entries side by side, as a user's list grows, is
// loaded into the check-list tree, walked item by item in pre-order (as the searches by
// id and the restore of the selection walk it) and freed; a bookmark tree nested to the
// load bound is loaded and freed as well. Median milliseconds of the repeats and
// microseconds per item: equal figures per item for both sizes mean work in proportion
// to the items.

#include "LxUserDataTreeCollection.h"
#include "OstTreeItems.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point From)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - From).count();
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values.at(Values.size() / 2);
}

QByteArray FlatList(int Items)
{
    QByteArray text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<checklist fid=\"F1\">\r\n";
    for (int i = 0; i < Items; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "<item name=\"List " + n + "\" host=\"PC1\" user=\"user\" iid=\"CL" + n
                + "\" time=\"65A0B000\" data=\"65A0B000\" lang=\"0009\" fdr=\"0\" file=\"CL" + n + ".xml\" />\r\n";
    }
    return text + "</checklist>\r\n";
}

QByteArray Nested(int Levels)
{
    QByteArray text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bookmark fid=\"F1\">\r\n";
    for (int i = 0; i < Levels; ++i)
        text += "<item name=\"Folder\" fdr=\"1\">\r\n";
    for (int i = 0; i < Levels; ++i)
        text += "</item>\r\n";
    return text + "</bookmark>\r\n";
}

bool Write(const QString& Name, const QByteArray& Bytes)
{
    QFile file(Name);
    return file.open(QIODevice::WriteOnly) && file.write(Bytes) == Bytes.size();
}

template <class Collection>
void Run(const char* What, const QString& File, const char* Root, int Items, int Repeats)
{
    std::vector<double> load, walk, freed;
    int walked = 0;
    for (int r = 0; r < Repeats; ++r) {
        auto tree = std::make_unique<Collection>(nullptr);
        Clock::time_point start = Clock::now();
        tree->LoadFromFile(File, QString::fromLatin1(Root), true);
        load.push_back(Ms(start));
        start = Clock::now();
        walked = 0;
        for (TOstCustomTreeItem* item = tree->GetFirstItem(); item; item = item->GetNext())
            ++walked;
        walk.push_back(Ms(start));
        start = Clock::now();
        tree.reset();
        freed.push_back(Ms(start));
    }
    const double per = 1000.0 / std::max(1, Items);
    std::printf("%-28s %8d items  load %9.1f ms (%6.2f us/item)  walk %8.1f ms (%6.3f us/item)  free %8.1f ms"
                "  [%d walked]\n",
                What, Items, Median(load), Median(load) * per, Median(walk), Median(walk) * per, Median(freed), walked);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    int repeats = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (std::atoi(argv[i]) > 0)
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {100000, 300000};
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    for (const int items : sizes) {
        const QString file = folder.filePath(QStringLiteral("chklist.xml"));
        if (!Write(file, FlatList(items)))
            return 1;
        Run<TLxCheckListTreeCollection>("check list, side by side", file, "checklist", items, repeats);
    }
    const QString deep = folder.filePath(QStringLiteral("bookmark.xml"));
    if (!Write(deep, Nested(OstTreeMaxLevels)))
        return 1;
    Run<TLxBookmarkTreeCollection>("bookmarks, nested to the bound", deep, "bookmark", OstTreeMaxLevels, repeats);
    return 0;
}
