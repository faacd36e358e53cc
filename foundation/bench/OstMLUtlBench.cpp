// Parse speed and memory of markup documents: ostmlbench [megabytes, default 50].
//
// Builds a user-data document of the given size (items with attributes, entities, notes,
// comments and nested items), then times decoding and parsing its UTF-8 bytes, parsing
// the text alone, rendering it back with line breaks, and freeing the tree.

#include "OstMLUtl.h"

#include <QByteArray>
#include <QString>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

size_t Allocated()
{
    return mallinfo2().uordblks;
}

QByteArray MakeDocument(qsizetype bytes, int& items)
{
    QByteArray out;
    out.reserve(bytes + 4096);
    out += "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    out += "<bookmark fid=\"F0123456789ABCDEF\" ver=\"1\">\r\n";
    items = 0;
    while (out.size() < bytes) {
        const QByteArray n = QByteArray::number(items++);
        out += "  <item iid=\"" + n + "\" name=\"Manual " + n
               + " &amp; chapter\" page=\"/MAN" + n + "/p0001.htm\" time=\"2024-01-01 12:00:00\">\r\n";
        out += "    <!-- added by the viewer -->\r\n";
        out += "    <note lang='ja'>\xE3\x83\x9E\xE3\x83\x8B\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB &lt;"
               "remark&gt; caf&eacute; &#12354;</note>\r\n";
        out += "    <item iid=\"" + n + ".1\" name=\"Sub\" />\r\n";
        out += "  </item>\r\n";
    }
    out += "</bookmark>\r\n";
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;
    if (megabytes <= 0) {
        std::fprintf(stderr, "usage: ostmlbench [megabytes]\n");
        return 1;
    }
    int items = 0;
    const QByteArray bytes = MakeDocument(qsizetype(megabytes * 1024 * 1024), items);
    const double mb = double(bytes.size()) / (1024 * 1024);
    std::printf("document: %.1f MB UTF-8, %d items\n", mb, items);

    {
        auto doc = std::make_unique<TOstMLDocumentParser>(true);
        const size_t before = Allocated();
        const auto start = Clock::now();
        doc->LoadFromBuffer(bytes);
        const double load = Seconds(start);
        const size_t tree = Allocated() - before;
        long nodes = 0;
        for (TOstMLNode* n = doc->GetRoot()->GetNextNode(); n; n = n->GetNextNode())
            ++nodes;
        std::printf("decode + parse: %.3f s  %.1f MB/s  %ld nodes  tree %.1f MB (%.2f x the file)\n",
                    load, mb / load, nodes, tree / 1048576.0, double(tree) / bytes.size());

        auto render = Clock::now();
        const QString lines = doc->GetText(true);
        const double rendered = Seconds(render);
        std::printf("render with line breaks: %.3f s  %.1f MB/s (%.1f M characters)\n", rendered,
                    mb / rendered, lines.size() / 1e6);

        auto release = Clock::now();
        doc.reset();
        std::printf("free: %.3f s\n", Seconds(release));
    }
    {
        TOstCustomTextContent content;
        const auto start = Clock::now();
        content.LoadFromBuffer(bytes);
        const double decode = Seconds(start);
        std::printf("decode alone: %.3f s  %.1f MB/s\n", decode, mb / decode);
    }
    {
        const QString text = QString::fromUtf8(bytes.mid(3));
        TOstMLDocumentParser doc(true);
        const auto start = Clock::now();
        doc.SetText(text);
        const double parse = Seconds(start);
        std::printf("parse of the text alone: %.3f s  %.1f MB/s\n", parse, mb / parse);
    }
    return 0;
}
