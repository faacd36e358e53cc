// Parse speed and memory of markup documents: ostmlbench [megabytes, default 50] [ours|pugixml]
//
// Builds a user-data document of the given size (items with attributes, entities, notes,
// comments and nested items), then times decoding and parsing its UTF-8 bytes, reading
// every name, attribute and text of the tree, parsing the text alone, rendering it back
// with line breaks, and freeing the tree. When built with pugixml, the same bytes are
// parsed and read by pugixml for comparison. Each side runs in a process of its own, on a
// fresh heap, three times in turn; without a side named the program runs them and prints
// the ratios of the medians.

#include "OstMLUtl.h"

#include <QByteArray>
#include <QString>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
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

// Heap bytes in use by glibc's count. Callers subtract a reading taken just before loading, so the
// source document and the empty parser drop out.
size_t Allocated()
{
    return mallinfo2().uordblks;
}

// Appends whole items until the size is reached, so the result runs over by less than one item
// plus the closing tag; the 4096 spare bytes hold that without a reallocation. Each round adds
// three elements (the item, its note and the nested item) and raises items by one, so 1000 items
// mean 3001 elements with the outer bookmark.
QByteArray MakeDocument(qsizetype bytes, int& items)
{
    QByteArray out;
    out.reserve(bytes + 4096);
    // The document opens with the three-byte UTF-8 byte order mark, which RunOurs cuts off again
    // before it decodes the text itself.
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

// The element counts can be compared between the sides; the character counts cannot, since they
// are UTF-16 units for our tree and UTF-8 bytes for pugixml. The callers print both, so the
// reading has a visible result and cannot be optimised away.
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
    // An explicit stack in place of recursion. Children are pushed last to first, so that the
    // first child is taken next and the walk keeps document order.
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


struct Figures {
    double parse = 0;      // decode + parse
    double total = 0;      // decode + parse + read
    double tree = 0;       // bytes the tree holds
};

// The last line of a side's output carries its figures for the runner.
void Report(const Figures& F)
{
    // RunSide reads this line back with sscanf, so the leading word, the order and the number of
    // fields must change in both places.
    std::printf("figures %.6f %.6f %.0f\n", F.parse, F.total, F.tree);
}

// Measures in three blocks, so that the tree of one is freed before the next begins. Only the
// first block feeds the figures for the comparison; decoding alone and parsing alone are printed
// to show how the first time splits up.
int RunOurs(const QByteArray& bytes, double mb)
{
    Figures f;
    {
        auto doc = std::make_unique<TOstMLDocumentParser>(true);
        // The parser object already exists at this point, so the difference counts just what
        // loading leaves on the heap.
        const size_t before = Allocated();
        const auto start = Clock::now();
        doc->LoadFromBuffer(bytes);
        // The time is taken before the nodes are counted, so that this extra walk stays out of
        // both the load time and the total.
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
        // The total adds two separate spans: 0.50 s of loading and 0.10 s of reading give 0.60 s,
        // which for 50 MB prints as 83.3 MB/s.
        f = {load, load + readSeconds, double(tree)};
        std::printf("read every name, attribute and text: %.3f s  (%ld elements, %lld characters)\n",
                    readSeconds, read.elements, read.characters);
        std::printf("decode + parse + read: %.3f s  %.1f MB/s\n", f.total, mb / f.total);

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
        // Decoded before the clock starts, so that only SetText is timed.
        const QString text = QString::fromUtf8(bytes.mid(3));
        TOstMLDocumentParser doc(true);
        const auto start = Clock::now();
        doc.SetText(text);
        const double parse = Seconds(start);
        std::printf("parse of the text alone: %.3f s  %.1f MB/s\n", parse, mb / parse);
    }
    Report(f);
    return 0;
}

#ifdef OSTML_BENCH_PUGIXML
int RunPugixml(const QByteArray& bytes, double mb)
{
    // The same bytes, copied into the document as our parser keeps its own tree too.
    pugi::xml_document doc;
    const size_t before = Allocated();
    const auto start = Clock::now();
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_auto);
    const double parse = Seconds(start);
    const size_t tree = Allocated() - before;
    // A failed parse leaves no figures line and a non-zero exit status, and RunSide takes either
    // as failure.
    if (!parsed) {
        std::printf("pugixml: %s\n", parsed.description());
        return 1;
    }
    const auto reading = Clock::now();
    const Read read = ReadAll(doc);
    const double readSeconds = Seconds(reading);
    const Figures f{parse, parse + readSeconds, double(tree)};
    std::printf("pugixml parse: %.3f s  %.1f MB/s  tree %.1f MB; read: %.3f s  (%ld elements, %lld UTF-8 bytes)\n",
                parse, mb / parse, tree / 1048576.0, readSeconds, read.elements, read.characters);
    Report(f);
    return 0;
}
#endif

// Runs one side in a child process, passing its output on; false when it failed.
bool RunSide(const std::string& Self, double Megabytes, const char* Side, Figures& F)
{
    // The quotes keep a path with spaces in one piece. Naming the side makes the child measure
    // instead of starting children of its own.
    const std::string command = "'" + Self + "' " + std::to_string(Megabytes) + " " + Side;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child)
        return false;
    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof line, child)) {
        if (std::sscanf(line, "figures %lf %lf %lf", &F.parse, &F.total, &F.tree) == 3)
            found = true;
        else
            std::printf("  %s: %s", Side, line);
    }
    // pclose comes first in the test, so the pipe is closed and the child waited for even when no
    // figures were found.
    return ::pclose(child) == 0 && found;
}

double Median(std::vector<double> Values)
{
    // Sorts its own copy. Three runs of 0.5, 0.3 and 0.4 give index 1 and so 0.4; an empty list
    // has no middle and must not be passed.
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;
    const char* side = argc > 2 ? argv[2] : nullptr;
    if (megabytes <= 0 || (side && std::strcmp(side, "ours") != 0 && std::strcmp(side, "pugixml") != 0)) {
        std::fprintf(stderr, "usage: ostmlbench [megabytes] [ours|pugixml]\n");
        return 1;
    }
    if (!side) {
#ifdef OSTML_BENCH_PUGIXML
        char self[4096];
        // Finds the running program however it was started. readlink writes no terminating zero,
        // hence the byte kept free here and the zero set below.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return 1;
        self[n] = 0;
        constexpr int kRuns = 3;
        std::vector<double> parse[2], total[2], tree[2];
        const char* sides[2] = {"ours", "pugixml"};
        for (int run = 0; run < kRuns; ++run) {
            // The sides take turns within each run, so that a slow spell of the machine is less
            // likely to fall on one side alone.
            for (int s = 0; s < 2; ++s) {
                Figures f;
                if (!RunSide(self, megabytes, sides[s], f)) {
                    std::fprintf(stderr, "ostmlbench: the %s side failed\n", sides[s]);
                    return 1;
                }
                parse[s].push_back(f.parse);
                total[s].push_back(f.total);
                tree[s].push_back(f.tree);
            }
        }
        // The ratios are ours divided by pugixml: 0.6 s against 0.4 s prints 1.50 x, so above 1
        // ours is slower or larger.
        std::printf("medians of %d runs, each side in a fresh process:\n", kRuns);
        std::printf("  parse: ours %.3f s, pugixml %.3f s: %.2f x\n", Median(parse[0]), Median(parse[1]),
                    Median(parse[0]) / Median(parse[1]));
        std::printf("  parse + read: ours %.3f s, pugixml %.3f s: %.2f x\n", Median(total[0]), Median(total[1]),
                    Median(total[0]) / Median(total[1]));
        std::printf("  tree: ours %.1f MB, pugixml %.1f MB: %.2f x\n", Median(tree[0]) / 1048576.0,
                    Median(tree[1]) / 1048576.0, Median(tree[0]) / Median(tree[1]));
        return 0;
#else
        side = "ours";
        std::printf("pugixml: not built in (libpugixml-dev), no comparison\n");
#endif
    }
    int items = 0;
    const QByteArray bytes = MakeDocument(qsizetype(megabytes * 1024 * 1024), items);
    // Speeds use the size actually built, not the size asked for.
    const double mb = double(bytes.size()) / (1024 * 1024);
    std::printf("document: %.1f MB UTF-8, %d items\n", mb, items);
#ifdef OSTML_BENCH_PUGIXML
    if (std::strcmp(side, "pugixml") == 0)
        return RunPugixml(bytes, mb);
#endif
    return RunOurs(bytes, mb);
}
