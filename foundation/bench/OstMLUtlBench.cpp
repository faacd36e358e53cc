// Parse speed and memory of markup documents: ostmlbench [megabytes, default 50].
//
// Builds a user-data document of the given size (items with attributes, entities, notes,
// comments and nested items), then times decoding and parsing its UTF-8 bytes, reading
// every name, attribute and text of the tree, parsing the text alone, rendering it back
// with line breaks, and freeing the tree. When built with pugixml, the same bytes are
// parsed and read by pugixml in the same run, for comparison.

#include "OstMLUtl.h"

#include <QByteArray>
#include <QString>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#ifdef OSTML_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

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

struct Read {
    long elements = 0;
    long long characters = 0;
};

// Every tag name, attribute name and value, and decoded text of the tree.
Read ReadAll(TOstMLDocumentParser& doc)
{
    Read r;
    for (TOstMLNode* n = doc.GetRoot()->GetNextNode(); n; n = n->GetNextNode()) {
        const TOstMLNodeType type = n->GetNodeType();
        if (type == mlntStartTag || type == mlntEmptyTag) {
            ++r.elements;
            r.characters += n->GetName().size();
            TOstMLAttributes* attributes = n->GetAttributes();
            for (int i = 0; i < attributes->GetCount(); ++i) {
                TOstMLAttribute* a = attributes->GetItem(i);
                r.characters += a->GetName().size() + a->GetValue().size();
            }
        } else if (type == mlntText) {
            r.characters += n->GetDecodedText().size();
        }
    }
    return r;
}

#ifdef OSTML_BENCH_PUGIXML
Read ReadAll(const pugi::xml_document& doc)
{
    Read r;
    std::vector<pugi::xml_node> stack{doc};
    while (!stack.empty()) {
        const pugi::xml_node node = stack.back();
        stack.pop_back();
        if (node.type() == pugi::node_element) {
            ++r.elements;
            r.characters += long(std::strlen(node.name()));
            for (const pugi::xml_attribute a : node.attributes())
                r.characters += long(std::strlen(a.name()) + std::strlen(a.value()));
        } else if (node.type() == pugi::node_pcdata) {
            r.characters += long(std::strlen(node.value()));
        }
        for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling())
            stack.push_back(child);
    }
    return r;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;
    if (megabytes <= 0) {
        std::fprintf(stderr, "usage: ostmlbench [megabytes]\n");
        return 1;
    }
    int items = 0;
    double ours = 0;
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
        const auto reading = Clock::now();
        const Read read = ReadAll(*doc);
        const double readSeconds = Seconds(reading);
        ours = load + readSeconds;
        std::printf("read every name, attribute and text: %.3f s  (%ld elements, %lld characters)\n",
                    readSeconds, read.elements, read.characters);
        std::printf("decode + parse + read: %.3f s  %.1f MB/s\n", ours, mb / ours);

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
#ifdef OSTML_BENCH_PUGIXML
    {
        // The same bytes, parsed in place from a copy as pugixml does, and read the same way.
        QByteArray copy = bytes;
        pugi::xml_document doc;
        const auto start = Clock::now();
        const pugi::xml_parse_result parsed =
            doc.load_buffer_inplace(copy.data(), size_t(copy.size()), pugi::parse_default, pugi::encoding_auto);
        const double parse = Seconds(start);
        if (!parsed) {
            std::printf("pugixml: %s\n", parsed.description());
            return 1;
        }
        const auto reading = Clock::now();
        const Read read = ReadAll(doc);
        const double readSeconds = Seconds(reading);
        const double total = parse + readSeconds;
        std::printf("pugixml parse: %.3f s  %.1f MB/s; read: %.3f s  (%ld elements, %lld UTF-8 bytes)\n", parse,
                    mb / parse, readSeconds, read.elements, read.characters);
        std::printf("pugixml parse + read: %.3f s  %.1f MB/s; ours takes %.2f x as long\n", total, mb / total,
                    ours / total);
    }
#else
    std::printf("pugixml: not built in (libpugixml-dev), no comparison\n");
#endif
    return 0;
}
