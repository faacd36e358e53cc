#include "OstMLUtl.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <malloc.h>

#include <thread>
#include <vector>

namespace {

QString Str(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

namespace {

// Every node of a document in document order, as "<type>:<markup>".
QStringList Walk(TOstMLDocumentParser& doc)
{
    QStringList out;
    for (TOstMLNode* n = doc.GetRoot()->GetNextNode(); n; n = n->GetNextNode())
        out << QString::number(n->GetNodeType()) + u':' + n->GetText();
    return out;
}

QStringList Children(TOstMLNode* node)
{
    QStringList out;
    for (TOstMLNode* n = node->GetFirstChild(); n; n = n->GetNextSibling())
        out << QString::number(n->GetNodeType()) + u':' + n->GetText();
    return out;
}

// The links of a subtree agree with each other (first/last child, prev/next, parent).
void ExpectConsistent(TOstMLNode* node)
{
    std::vector<TOstMLNode*> stack{node};
    while (!stack.empty()) {
        TOstMLNode* parent = stack.back();
        stack.pop_back();
        TOstMLNode* prev = nullptr;
        for (TOstMLNode* c = parent->GetFirstChild(); c; c = c->GetNextSibling()) {
            ASSERT_EQ(c->GetParent(), parent);
            ASSERT_EQ(c->GetPrevSibling(), prev);
            prev = c;
            stack.push_back(c);
        }
        ASSERT_EQ(parent->GetLastChild(), prev);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Reading and writing

TEST(OstMLUtl, DeclarationAndElementsWriteOneNodeALine)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<?xml version=\"1.0\"?>\n<a x=\"1\"><b/></a>"));
    EXPECT_EQ(doc.GetText(true),
              Str("<?xml version=\"1.0\" ?>\r\n<a x=\"1\">\r\n<b />\r\n</a>"));
    EXPECT_EQ(doc.GetRoot()->GetNodeType(), mlntNone); // parsing cleared the root's type

    // The element's content are its children, its end tag is its next sibling.
    TOstMLNode* a = doc.GetRoot()->FindElement(Str("A"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetNodeType(), mlntStartTag);
    EXPECT_EQ(Children(a), QStringList{Str("7:<b />")});
    ASSERT_NE(a->GetNextSibling(), nullptr);
    EXPECT_EQ(a->GetNextSibling()->GetNodeType(), mlntEndTag);
    EXPECT_EQ(a->GetNextSibling()->GetName(), Str("a"));
    EXPECT_EQ(a->FindEndNode(), a->GetNextSibling());
    // Without line breaks the nodes are joined as they are.
    EXPECT_EQ(doc.GetText(false), Str("<?xml version=\"1.0\" ?><a x=\"1\"><b /></a>"));
}

TEST(OstMLUtl, NodeTypesOfEveryKindOfMarkup)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("lead<?pi a?><!DOCTYPE x><![CDATA[ <in> ]]><!-- c --><e a='1'>t</e><z/>tail"));
    EXPECT_EQ(Walk(doc), (QStringList{
                             Str("0:lead"), Str("1:<?pi a ?>"), Str("2:<!DOCTYPE x>"),
                             Str("3:<![CDATA[ <in> ]]>"), Str("4:<!-- c -->"), Str("5:<e a='1'>"),
                             Str("10:t"), Str("6:</e>"), Str("7:<z />"), Str("0:tail")}));
    int tags = 0;
    for (TOstMLNode* n = doc.GetRoot()->GetNextNode(); n; n = n->GetNextNode())
        tags += n->IsTag();
    EXPECT_EQ(tags, 5);
}

TEST(OstMLUtl, TrimTextDropsBlankTextOnly)
{
    const QString text = Str("<a>\r\n  <b> x </b>\r\n</a>");
    TOstMLDocumentParser trimmed(true);
    trimmed.SetText(text);
    EXPECT_EQ(Walk(trimmed), (QStringList{Str("5:<a>"), Str("5:<b>"), Str("10: x "),
                                          Str("6:</b>"), Str("6:</a>")}));
    TOstMLDocumentParser kept(false);
    kept.SetText(text);
    EXPECT_EQ(kept.GetText(false), text);
    // With line breaks every node is trimmed onto a line of its own; blank text gives no
    // line (an empty one would read back as one more blank node at every load).
    EXPECT_EQ(kept.GetText(true), Str("<a>\r\n<b>\r\nx\r\n</b>\r\n</a>"));
}

TEST(OstMLUtl, LineBreaksBecomeCrLf)
{
    TOstMLDocumentParser doc(false);
    doc.SetText(Str("<a>1\n2\r3\r\n4</a>"));
    TOstMLNode* text = doc.GetRoot()->FindNodeByType(mlntText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), Str("1\r\n2\r\n3\r\n4"));
}

TEST(OstMLUtl, SystemDocumentsRenderBackByteIdentical)
{
    // A document as the suite writes it, read without trimming and rendered without line
    // breaks, comes back as it was; so does one written with line breaks and read again.
    const QString written = Str(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
        "<!DOCTYPE bookmark>\r\n"
        "<bookmark fid=\"F1\" ver=\"2\">\r\n"
        "  <!-- user data -->\r\n"
        "  <item iid=\"1\" name=\"A &amp; B &lt;x&gt;\" note='single' spaced=\"1\">\r\n"
        "    <ext:unknown flag />\r\n"
        "    <![CDATA[ raw <b> & ]]>\r\n"
        "    text &auml; &#12354; stray > sign\r\n"
        "  </item>\r\n"
        "  <script>if (a < b) go();\r\n</script>\r\n"
        "</bookmark>\r\n");
    TOstMLDocumentParser doc(false);
    doc.SetText(written);
    EXPECT_EQ(doc.GetText(false), written);

    TOstMLDocumentParser first(true);
    first.SetText(written);
    const QString lines = first.GetText(true);
    TOstMLDocumentParser second(true);
    second.SetText(lines);
    EXPECT_EQ(second.GetText(true), lines);
    EXPECT_FALSE(lines.endsWith(u'\n'));
    EXPECT_TRUE(lines.contains(Str("\r\n<!-- user data -->\r\n")));
}

TEST(OstMLUtl, CommentsBetweenAndInsideTags)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<p>a<!-- c -->b</p>"));
    TOstMLNode* p = doc.GetRoot()->FindElement(Str("p"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Children(p), (QStringList{Str("10:a"), Str("4:<!-- c -->"), Str("10:b")}));

    // Inside a tag the comment is taken out and follows the tag as its first child.
    doc.SetText(Str("<a <!-- c --> x=\"1\">"));
    TOstMLNode* a = doc.GetRoot()->GetFirstChild();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetNodeType(), mlntStartTag);
    EXPECT_EQ(a->GetName(), Str("a"));
    EXPECT_EQ(a->GetAttributes()->GetValue(Str("x")), Str("1"));
    EXPECT_EQ(Children(a), QStringList{Str("4:<!-- c -->")});
    EXPECT_EQ(a->GetNextSibling(), nullptr);
}

TEST(OstMLUtl, ScriptAndStyleContentIsRaw)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<script>if (a<b) x();</script><STYLE>\n   p { x: 1 }  \n\n\tq {}\n</Style>"));
    EXPECT_EQ(Walk(doc), (QStringList{Str("5:<script>"), Str("9:if (a<b) x();\r\n"),
                                      Str("6:</script>"), Str("5:<STYLE>"),
                                      Str("8:p { x: 1 }\r\nq {}\r\n"), Str("6:</Style>")}));
    // An unclosed script runs to the end of the text.
    doc.SetText(Str("<script>a<b"));
    EXPECT_EQ(Walk(doc), (QStringList{Str("5:<script>"), Str("9:a<b\r\n")}));
}

TEST(OstMLUtl, MalformedInputShapesTheTree)
{
    TOstMLDocumentParser doc(true);
    // A stray end tag at the top level stays with the root.
    doc.SetText(Str("</x><a/>"));
    EXPECT_EQ(Children(doc.GetRoot()), (QStringList{Str("6:</x>"), Str("7:<a />")}));

    // An unclosed tag takes every following node as its child; the next end tag closes it.
    doc.SetText(Str("<p><br>line<i/></p><q/>"));
    TOstMLNode* p = doc.GetRoot()->FindElement(Str("p"));
    TOstMLNode* br = doc.GetRoot()->FindElement(Str("br"));
    ASSERT_TRUE(p && br);
    EXPECT_EQ(br->GetParent(), p);
    EXPECT_EQ(Children(br), (QStringList{Str("10:line"), Str("7:<i />")}));
    EXPECT_EQ(Children(p), (QStringList{Str("5:<br>"), Str("6:</p>"), Str("7:<q />")}));
    EXPECT_EQ(doc.GetText(false), Str("<p><br>line<i /></p><q />"));
    ExpectConsistent(doc.GetRoot());

    // Mismatched names are not compared: the end tag closes the open element.
    doc.SetText(Str("<a><b></a></b>"));
    EXPECT_EQ(Children(doc.GetRoot()), (QStringList{Str("5:<a>"), Str("6:</b>")}));

    // Unclosed comment and CDATA run to the end of the text.
    doc.SetText(Str("<a>x<!-- open"));
    EXPECT_EQ(Walk(doc), (QStringList{Str("5:<a>"), Str("10:x"), Str("4:<!-- open")}));
    doc.SetText(Str("<a><![CDATA[ open"));
    EXPECT_EQ(Walk(doc), (QStringList{Str("5:<a>"), Str("3:<![CDATA[ open")}));

    // A tag cut off by the end of the text is kept as text of type 0.
    doc.SetText(Str("<a><b x=\"1"));
    EXPECT_EQ(Walk(doc), (QStringList{Str("5:<a>"), Str("0:<b x=\"1")}));

    // A stray "<" in text starts a tag; nothing is lost of the text around it.
    doc.SetText(Str("<p>1 < 2</p>"));
    EXPECT_EQ(Walk(doc).first(), Str("5:<p>"));
    EXPECT_EQ(doc.GetRoot()->FindElement(Str("p"))->GetInnerText(), Str("1 "));
    EXPECT_TRUE(doc.GetText(false).startsWith(Str("<p>1 < 2")));
    ExpectConsistent(doc.GetRoot());

    // Pieces of a tag still open at the end of the text are not dropped.
    doc.SetText(Str("<a <!-- c -->"));
    EXPECT_EQ(doc.GetText(false), Str("<a <!-- c -->"));
    doc.SetText(Str("<!-- only a comment -->"));
    EXPECT_EQ(doc.GetText(false), Str("<!-- only a comment -->"));

    // Nothing at all, or nothing but blanks.
    doc.SetText(QString());
    EXPECT_EQ(doc.GetRoot()->GetFirstChild(), nullptr);
    doc.SetText(Str(" \r\n\t "));
    EXPECT_EQ(doc.GetRoot()->GetFirstChild(), nullptr);
    EXPECT_EQ(doc.GetText(true), QString());
}

TEST(OstMLUtl, ByteOrderMarkCharacterIsKeptAsText)
{
    // A mark that reached the text (not taken off by the decoder) stays in front as
    // text; the document behind it reads as usual.
    TOstMLDocumentParser doc(true);
    doc.SetText(QChar(0xFEFF) + Str("<a x=\"1\"/>"));
    EXPECT_EQ(Walk(doc), (QStringList{QStringLiteral("0:") + QChar(0xFEFF), Str("7:<a x=\"1\" />")}));
    EXPECT_NE(doc.GetRoot()->FindElement(Str("a")), nullptr);
}

TEST(OstMLUtl, DeeplyNestedDocumentParsesRendersAndFrees)
{
    // Every unclosed tag nests the rest of the document one level deeper.
    const int depth = 300000;
    QString text;
    text.reserve(depth * 4);
    for (int i = 0; i < depth; ++i)
        text += u"<b>";
    text += u"end";
    auto doc = std::make_unique<TOstMLDocumentParser>(true);
    doc->SetText(text);
    // "end" follows the last ">", so it is of type 0, at the bottom.
    TOstMLNode* deepest = doc->GetRoot()->FindNodeByType(mlntNone);
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->GetText(), Str("end"));
    EXPECT_TRUE(deepest->IsDescendantOf(doc->GetRoot()));
    EXPECT_EQ(doc->GetText(false), text);
    TOstMLNode* first = doc->GetRoot()->GetFirstChild();
    EXPECT_EQ(first->FindElement(Str("missing")), nullptr);
    EXPECT_TRUE(first->GetOuterMarkup(false).endsWith(Str("<b>end")));
    doc.reset(); // freeing must not recurse either
}

// ---------------------------------------------------------------------------------------
// Attributes

TEST(OstMLUtl, AttributeValuesAndUpdate)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<a x=1 y=\"&lt;\">"));
    TOstMLNode* a = doc.GetRoot()->GetFirstChild();
    TOstMLAttributes* attrs = a->GetAttributes();
    ASSERT_EQ(attrs->GetCount(), 2);
    EXPECT_EQ(attrs->GetValue(Str("y")), Str("<"));
    EXPECT_EQ(attrs->GetValue(Str("x")), Str("1"));
    attrs->SetValue(Str("x"), Str("2"));
    EXPECT_EQ(a->GetText(), Str("<a x=\"2\" y=\"&lt;\">")); // the list is what is written
    attrs->UpdateNode(false);
    EXPECT_EQ(a->GetText(), Str("<a x=\"2\" y=\"&lt;\">"));
    // UpdateNode replaced the attribute objects.
    EXPECT_EQ(a->GetAttributes()->GetValue(Str("X")), Str("2"));

    // Appending, deleting by an empty value, and values that need quoting.
    attrs = a->GetAttributes();
    attrs->SetValue(Str("z"), Str("say \"hi\" & go"));
    attrs->SetValue(Str("y"), QString());
    attrs->SetValue(Str("missing"), QString());
    attrs->UpdateNode(false);
    EXPECT_EQ(a->GetText(), Str("<a x=\"2\" z=\"say &quot;hi&quot; &amp; go\">"));
    EXPECT_EQ(a->GetAttributes()->GetValue(Str("z")), Str("say \"hi\" & go"));
}

TEST(OstMLUtl, AttributeTextStaysAsReadUntilParsed)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<a x='1 2' y='3'  checked b = \"c\">"));
    TOstMLNode* a = doc.GetRoot()->GetFirstChild();
    // Written back one blank apart, each attribute as it was read.
    EXPECT_EQ(a->GetText(), Str("<a x='1 2' y='3' checked b = \"c\">"));
    TOstMLAttributes* attrs = a->GetAttributes();
    // Blanks inside quotes belong to the value; blanks around "=" split the item.
    QStringList items;
    for (int i = 0; i < attrs->GetCount(); ++i)
        items << attrs->GetItem(i)->GetText();
    EXPECT_EQ(items, (QStringList{Str("x='1 2'"), Str("y='3'"), Str("checked"), Str("b"),
                                  Str("="), Str("\"c\"")}));
    EXPECT_EQ(attrs->GetItem(-1), nullptr);
    EXPECT_EQ(attrs->GetItem(attrs->GetCount()), nullptr);
    // Only the parsed attribute is rewritten with double quotes.
    EXPECT_EQ(attrs->GetValue(Str("x")), Str("1 2"));
    attrs->UpdateNode(false);
    EXPECT_EQ(a->GetText(), Str("<a x=\"1 2\" y='3' checked b = \"c\">"));
    a->GetAttributes()->UpdateNode(true);
    EXPECT_EQ(a->GetText(), Str("<a x=\"1 2\" y=\"3\" checked b =\"\" \"c\">"));
}

TEST(OstMLUtl, AttributeListOperations)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<a x=\"1\" y=\"2\"/><b/>"));
    TOstMLNode* a = doc.GetRoot()->GetFirstChild();
    TOstMLAttributes* attrs = a->GetAttributes();
    TOstMLAttribute* x = attrs->Find(Str("X"));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetText(), Str("x=\"1\""));
    EXPECT_EQ(attrs->Find(QString()), nullptr);
    EXPECT_EQ(attrs->IndexOf(x), 0);
    EXPECT_FALSE(attrs->Delete(5));
    EXPECT_TRUE(attrs->Remove(x));
    EXPECT_FALSE(attrs->Remove(nullptr));
    EXPECT_EQ(attrs->GetCount(), 1);

    // A tag without attributes still answers a list, and it is kept.
    TOstMLNode* b = a->GetNextSibling();
    TOstMLAttributes* none = b->GetAttributes();
    EXPECT_EQ(none->GetCount(), 0);
    EXPECT_EQ(b->GetAttributes(), none);
    none->Assign(attrs);
    none->UpdateNode(false);
    EXPECT_EQ(b->GetText(), Str("<b y=\"2\" />"));

    // Setting the same value changes nothing; a different one rebuilds the text.
    TOstMLAttribute attribute(Str("k='v'"));
    attribute.SetValue(Str("v"));
    EXPECT_EQ(attribute.GetText(), Str("k=\"v\""));
    attribute.SetValue(Str("w"));
    EXPECT_EQ(attribute.GetText(), Str("k=\"w\""));
    TOstMLAttribute flag(Str(" selected "));
    EXPECT_EQ(flag.GetName(), Str("selected"));
    EXPECT_FALSE(flag.GetHasEquals());
    EXPECT_EQ(flag.GetText(), Str("selected"));
    TOstMLAttribute empty(Str("e="));
    EXPECT_EQ(empty.GetValue(), QString());
    EXPECT_EQ(empty.GetText(), Str("e=\"\""));
}

TEST(OstMLUtl, TagNamesAndRebuiltForms)
{
    struct Case {
        TOstMLNodeType type;
        const char* markup;
        const char* name;
        const char* rebuilt;
    };
    const Case cases[] = {
        {mlntProcessing, "<?xml version=\"1.0\"?>", "xml", "<?xml version=\"1.0\" ?>"},
        {mlntDeclaration, "<!DOCTYPE  html >", "DOCTYPE", "<!DOCTYPE html>"},
        {mlntStartTag, "<a\r\n  x=\"1\"\r\n>", "a", "<a x=\"1\">"},
        {mlntStartTag, "<a\tx=\"1\"\r\n\ty='2 3'   z>", "a", "<a x=\"1\" y='2 3' z>"},
        {mlntEndTag, "</a >", "a", "</a>"},
        {mlntEmptyTag, "<b/>", "b", "<b />"},
        {mlntEmptyTag, "<b  c=\"d\"  />", "b", "<b c=\"d\" />"},
        {mlntStartTag, "< a>", " a", "< a>"},
        {mlntStartTag, "<>", "", "<>"},
        {mlntText, "<not a tag>", "", "<not a tag>"},
    };
    TOstMLDocumentParser doc(true);
    for (const Case& c : cases) {
        TOstMLNode* node = doc.GetRoot()->CreateNode(c.type, Str(c.markup));
        EXPECT_EQ(node->GetName(), Str(c.name)) << c.markup;
        EXPECT_EQ(node->GetText(), Str(c.rebuilt)) << c.markup;
        EXPECT_EQ(node->GetParent(), nullptr);
        delete node;
    }
}

namespace {

// What a document renders to after one more reading and writing; empty when that is the
// same as its first rendering.
QString Unsettled(const QString& text, bool trim, bool lineBreaks)
{
    TOstMLDocumentParser doc(trim);
    doc.SetText(text);
    const QString first = doc.GetText(lineBreaks);
    doc.SetText(first);
    const QString second = doc.GetText(lineBreaks);
    return first == second ? QString() : first + QStringLiteral(" -> ") + second;
}

} // namespace

TEST(OstMLUtl, RenderingSettlesAfterOneReading)
{
    const char* malformed[] = {
        "<?\?>", "< />", "<a/ >", "<?  ?>", "<  />", "< >", "</ >", "<! >", "<!a!>", "<a!>", "<a?>", "</a/>",
        "<a x=1/ >", "<a / >", "<a//>", "<?a?\?>", "<a x=\"/\"/ >", "<  a/ >", "<\r\n/>", "<?\t?>",
    };
    for (const char* text : malformed)
        for (bool trim : {true, false})
            for (bool lineBreaks : {false, true})
                EXPECT_EQ(Unsettled(Str(text), trim, lineBreaks), QString()) << text;
    // The tags that do read back stay as they were read.
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<a/ ><?\?>"));
    EXPECT_EQ(Walk(doc), (QStringList{Str("5:<a/ >"), Str("1:<? ?>")}));

    // Random texts of the characters that make tags, and of line breaks.
    const QString alphabet = QStringLiteral("<<>>//?\?!!  a=\"'-[]\r\nC");
    quint32 seed = 20261215;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int unsettled = 0;
    for (int round = 0; round < 20000 && unsettled < 5; ++round) {
        QString text;
        const int length = int(next() % 24);
        for (int i = 0; i < length; ++i)
            text += alphabet[int(next() % alphabet.size())];
        const QString result = Unsettled(text, round % 2 == 0, round % 3 == 0);
        if (!result.isEmpty()) {
            ++unsettled;
            auto shown = [](QString t) {
                return t.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n")).toStdString();
            };
            ADD_FAILURE() << "[" << shown(text) << "] trim " << (round % 2 == 0) << " breaks " << (round % 3 == 0)
                          << ": [" << shown(result) << "]";
        }
    }
}

// ---------------------------------------------------------------------------------------
// Searching and editing

TEST(OstMLUtl, FindingElements)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<r><item id=\"1\"><item id=\"2\"/></item><Item id=\"3\" name=\"Abc\"/>"
                    "<other/></r><item id=\"4\"/>"));
    TOstMLDocumentRoot* root = doc.GetRoot();
    TOstMLNode* r = root->FindElement(Str("r"));
    ASSERT_NE(r, nullptr);

    // In document order end tags are tags as well.
    QStringList seen;
    for (TOstMLNode* n = root->FindElement(Str("ITEM")); n; n = root->FindElement(Str("item"), n))
        seen << QString::number(n->GetNodeType()) + n->GetAttributes()->GetValue(Str("id"));
    EXPECT_EQ(seen, (QStringList{Str("51"), Str("72"), Str("6"), Str("73"), Str("74")}));

    // Below a node only; among the children only.
    seen.clear();
    for (TOstMLNode* n = r->FindElement(Str("item")); n; n = r->FindElement(Str("item"), false, n))
        seen << n->GetAttributes()->GetValue(Str("id"));
    EXPECT_EQ(seen, (QStringList{Str("1"), Str("2"), QString(), Str("3")}));
    seen.clear();
    for (TOstMLNode* n = r->FindElement(Str("item"), true); n; n = r->FindElement(Str("item"), true, n))
        seen << QString::number(n->GetNodeType()) + n->GetAttributes()->GetValue(Str("id"));
    EXPECT_EQ(seen, (QStringList{Str("51"), Str("6"), Str("73")}));

    TOstMLNode* three = r->FindElementByAttribute(Str("item"), Str("NAME"), Str("abc"));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->GetAttributes()->GetValue(Str("id")), Str("3"));
    EXPECT_EQ(r->FindElementByAttribute(Str("item"), Str("id"), Str("2"), true), nullptr);
    EXPECT_NE(r->FindElementByAttribute(Str("item"), Str("id"), Str("2"), false), nullptr);
    EXPECT_EQ(r->FindElementByAttribute(Str("item"), Str("id"), Str("4")), nullptr);
    EXPECT_EQ(r->FindNodeByType(mlntEmptyTag, true)->GetName(), Str("Item"));
    // After must lie below the node searched.
    EXPECT_EQ(r->FindElement(Str("item"), false, root->FindElement(Str("item"), three->GetNextSibling())), nullptr);
}

TEST(OstMLUtl, EndNodeSkipsNestedSameNames)
{
    TOstMLDocumentParser doc(true);
    TOstMLDocumentRoot* root = doc.GetRoot();
    // A flat run as a writer may build it: <a> <a> </a> </a>
    TOstMLNode* outer = root->CreateNode(mlntStartTag, Str("<a>"));
    TOstMLNode* inner = root->CreateNode(mlntStartTag, Str("<A>"));
    TOstMLNode* innerEnd = root->CreateNode(mlntEndTag, Str("</a>"));
    TOstMLNode* outerEnd = root->CreateNode(mlntEndTag, Str("</a>"));
    for (TOstMLNode* n : {outer, inner, innerEnd, outerEnd})
        ASSERT_TRUE(root->AppendChild(n));
    EXPECT_EQ(outer->FindEndNode(), outerEnd);
    EXPECT_EQ(inner->FindEndNode(), innerEnd);
    EXPECT_EQ(innerEnd->FindEndNode(), nullptr);
    outerEnd->Unlink();
    delete outerEnd;
    EXPECT_EQ(outer->FindEndNode(), nullptr);
}

TEST(OstMLUtl, LinkingAndUnlinking)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<r><a/><b/><c/></r>"));
    TOstMLDocumentRoot* root = doc.GetRoot();
    TOstMLNode* r = root->FindElement(Str("r"));
    TOstMLNode* a = root->FindElement(Str("a"));
    TOstMLNode* b = root->FindElement(Str("b"));
    TOstMLNode* c = root->FindElement(Str("c"));

    b->Unlink();
    EXPECT_EQ(Children(r), (QStringList{Str("7:<a />"), Str("7:<c />")}));
    EXPECT_TRUE(TOstMLNode::InsertSibling(a, b, false));
    EXPECT_EQ(r->GetFirstChild(), b);
    EXPECT_TRUE(c->InsertAfter(a));
    EXPECT_EQ(r->GetLastChild(), a);
    EXPECT_EQ(Children(r), (QStringList{Str("7:<b />"), Str("7:<c />"), Str("7:<a />")}));
    ExpectConsistent(root);

    // No node can be put inside itself, or beside or under its own descendants.
    EXPECT_FALSE(b->AppendChild(r));
    EXPECT_FALSE(b->AppendChild(b));
    EXPECT_FALSE(b->AppendChild(nullptr));
    EXPECT_FALSE(TOstMLNode::InsertSibling(b, r, true));
    EXPECT_FALSE(TOstMLNode::InsertSibling(b, b, true));
    EXPECT_FALSE(TOstMLNode::InsertSibling(root, b, true)); // the root has no parent
    EXPECT_FALSE(root->InsertAfter(b));
    EXPECT_FALSE(a->InsertAfter(nullptr));
    ExpectConsistent(root);

    EXPECT_TRUE(b->AppendChild(c));
    EXPECT_EQ(c->GetParent(), b);
    EXPECT_TRUE(c->IsDescendantOf(r));
    EXPECT_FALSE(r->IsDescendantOf(c));
    EXPECT_FALSE(c->IsDescendantOf(nullptr));
    ExpectConsistent(root);
}

TEST(OstMLUtl, MovingChildrenUp)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<r><a><c/>t</a><b/></r>"));
    TOstMLNode* a = doc.GetRoot()->FindElement(Str("a"));
    TOstMLNode* r = a->GetParent();
    ASSERT_TRUE(a->MoveChildrenUp(true));
    EXPECT_EQ(Children(r), (QStringList{Str("5:<a>"), Str("6:</a>"), Str("7:<c />"),
                                        Str("10:t"), Str("7:<b />")}));
    EXPECT_FALSE(a->MoveChildrenUp(true)); // no children left

    doc.SetText(Str("<r><a><c/>t</a><b/></r>"));
    a = doc.GetRoot()->FindElement(Str("a"));
    ASSERT_TRUE(a->MoveChildrenUp(false));
    EXPECT_EQ(Children(a->GetParent()), (QStringList{Str("7:<c />"), Str("10:t"), Str("5:<a>"),
                                                     Str("6:</a>"), Str("7:<b />")}));

    // An element whose end tag is missing gives its children to the end of the parent.
    doc.SetText(Str("<r><a><c/>"));
    a = doc.GetRoot()->FindElement(Str("a"));
    ASSERT_TRUE(a->MoveChildrenUp(true));
    EXPECT_EQ(Children(a->GetParent()), (QStringList{Str("5:<a>"), Str("7:<c />")}));
    ExpectConsistent(doc.GetRoot());
}

TEST(OstMLUtl, DeletingElements)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<r><a></a><b/></r>"));
    TOstMLNode* a = doc.GetRoot()->FindElement(Str("a"));
    TOstMLNode* next = OstMLDeleteNode(a, false);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetText(), Str("<b />"));
    EXPECT_EQ(doc.GetText(false), Str("<r><b /></r>"));

    doc.SetText(Str("<r><a><c/>t</a><b/></r>"));
    next = OstMLDeleteNode(doc.GetRoot()->FindElement(Str("a")), false);
    EXPECT_EQ(next->GetText(), Str("<c />"));
    EXPECT_EQ(doc.GetText(false), Str("<r><c />t<b /></r>"));

    doc.SetText(Str("<r><a><c/>t</a><b/></r>"));
    next = OstMLDeleteNode(doc.GetRoot()->FindElement(Str("a")), true);
    EXPECT_EQ(next->GetText(), Str("<b />"));
    EXPECT_EQ(doc.GetText(false), Str("<r><b /></r>"));

    // The last element of its parent: what follows is the parent's end tag.
    next = OstMLDeleteNode(doc.GetRoot()->FindElement(Str("b")), true);
    EXPECT_EQ(next->GetText(), Str("</r>"));
    next = OstMLDeleteNode(doc.GetRoot()->FindElement(Str("r")), true);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(doc.GetText(false), QString());

    EXPECT_EQ(OstMLDeleteNode(nullptr, true), nullptr);
    EXPECT_EQ(OstMLDeleteNode(doc.GetRoot(), true), nullptr); // the root stays
    ExpectConsistent(doc.GetRoot());
}

TEST(OstMLUtl, MarkupOfParts)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<r><p id=\"1\">a &amp; <b>b</b> c</p><q/></r>"));
    TOstMLNode* p = doc.GetRoot()->FindElement(Str("p"));
    EXPECT_EQ(p->GetInnerText(), Str("a & b c"));
    EXPECT_EQ(p->GetChildrenMarkup(false), Str("a &amp; <b>b</b> c"));
    EXPECT_EQ(p->GetOuterMarkup(false), Str("<p id=\"1\">a &amp; <b>b</b> c"));
    EXPECT_EQ(p->GetOuterMarkup(true), Str("<p id=\"1\">\r\na &amp;\r\n<b>\r\nb\r\n</b>\r\nc"));
    EXPECT_EQ(p->GetAttributesText(), Str(" id=\"1\""));
    EXPECT_EQ(p->FindNodeByType(mlntText)->GetDecodedText(), Str("a & "));
    EXPECT_EQ(p->FindNodeByType(mlntText)->GetMarkup(true), Str("a &amp;\r\n"));
}

TEST(OstMLUtl, ParsingIntoANode)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<r><a/></r>"));
    TOstMLNode* r = doc.GetRoot()->FindElement(Str("r"));
    TOstMLNode* first = doc.Parse(r, Str("<c x=\"1\">t</c></stray><d/>"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetText(), Str("<c x=\"1\">"));
    // The nodes land under r, a stray end tag included; nothing climbs out of it.
    EXPECT_EQ(Children(r), (QStringList{Str("7:<a />"), Str("5:<c x=\"1\">"), Str("6:</c>"),
                                        Str("6:</stray>"), Str("7:<d />")}));
    EXPECT_EQ(doc.GetText(false), Str("<r><a /><c x=\"1\">t</c></stray><d /></r>"));
    EXPECT_EQ(doc.Parse(nullptr, Str("<x/>")), nullptr);
}

TEST(OstMLUtl, RefreshAndFreeChildren)
{
    TOstMLDocumentParser doc(true);
    doc.SetText(Str("<r x='1'><a><b/></a><c/></r>"));
    TOstMLNode* r = doc.GetRoot()->FindElement(Str("r"));
    r->GetAttributes()->Find(Str("x"));
    r->Refresh();
    EXPECT_EQ(r->GetText(), Str("<r x=\"1\">"));

    QStringList order;
    r->FreeChildren([&](TOstMLNode* parent, TOstMLNode* child) {
        order << parent->GetName() + u'>' + child->GetName();
    });
    EXPECT_EQ(order, (QStringList{Str("a>b"), Str("r>a"), Str("r>a"), Str("r>c")}));
    EXPECT_EQ(r->GetFirstChild(), nullptr);
    EXPECT_EQ(r->GetLastChild(), nullptr);

    r->Clear();
    EXPECT_EQ(r->GetNodeType(), mlntNone);
    EXPECT_EQ(r->GetText(), QString());
    EXPECT_EQ(r->GetName(), QString());
}

namespace {

class TTestNode : public TOstMLNode {
public:
    using TOstMLNode::TOstMLNode;
    static TOstMLNode* Make(TOstMLDocumentRoot* Root) { return new TTestNode(Root); }
};

class TTestParser : public TOstMLDocumentParser {
public:
    TTestParser() : TOstMLDocumentParser(true) {}
    TOstMLNodeClass GetNodeClass() override { return &TTestNode::Make; }
};

} // namespace

TEST(OstMLUtl, EveryTextComesBackAsItWentInAndTagsFollowTheirAttributes)
{
    // Texts outside ASCII, a character beyond the BMP, and a lone surrogate.
    const QString wide = Str("<a t='\xC3\xA9\xE3\x83\x9E'>caf\xC3\xA9 \xF0\x9F\x98\x80 ") + QChar(0xD800)
                         + Str(" end</a>");
    TOstMLDocumentParser doc(true);
    doc.SetText(wide);
    EXPECT_EQ(doc.GetText(false), wide);
    TOstMLNode* a = doc.GetRoot()->FindElement(Str("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetAttributes()->GetValue(Str("t")), Str("\xC3\xA9\xE3\x83\x9E"));
    const qsizetype text = wide.indexOf(u'>') + 1;
    EXPECT_EQ(a->GetFirstChild()->GetText(), wide.mid(text, wide.size() - text - 4));
    TOstMLNode* end = a->GetNextSibling();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->GetName(), Str("a"));
    // An end tag forgets its name, not its markup.
    end->ClearParsed();
    EXPECT_EQ(end->GetName(), QString());
    EXPECT_EQ(end->GetText(), Str("</a>"));

    // Line breaks of every kind, wherever they fall.
    for (const char* head : {"", "x", "xy", "xyz"}) {
        doc.SetText(Str("<a>") + Str(head) + Str("abc\ndefg\rhij\r\nklmno\n\rp</a>"));
        EXPECT_EQ(doc.GetText(false), Str("<a>") + Str(head) + Str("abc\r\ndefg\r\nhij\r\nklmno\r\n\r\np</a>")) << head;
    }

    // A tag read once, then changed through its attribute objects alone.
    doc.SetText(Str("<p  x=\"1\"   y=2 >t</p>"));
    TOstMLNode* p = doc.GetRoot()->FindElement(Str("p"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetText(), Str("<p x=\"1\" y=2>"));
    EXPECT_EQ(p->GetText(), Str("<p x=\"1\" y=2>"));
    p->GetAttributes()->GetItem(0)->SetValue(Str("\xE3\x83\x9E"));
    EXPECT_EQ(p->GetText(), Str("<p x=\"\xE3\x83\x9E\" y=2>"));
    EXPECT_EQ(doc.GetText(true), Str("<p x=\"\xE3\x83\x9E\" y=2>\r\nt\r\n</p>"));
    p->GetAttributes()->UpdateNode();
    EXPECT_EQ(p->GetAttributes()->GetValue(Str("x")), Str("\xE3\x83\x9E"));
    EXPECT_EQ(doc.GetText(false), Str("<p x=\"\xE3\x83\x9E\" y=2>t</p>"));
}

TEST(OstMLUtl, NodesOutliveTheThreadAndTheDocumentThatMadeThem)
{
    TOstMLNode* kept = nullptr;
    std::thread maker([&kept] {
        TOstMLDocumentParser doc(true);
        doc.SetText(Str("<list><item n=\"1\">one</item><item n=\"2\">two</item></list>"));
        kept = doc.GetRoot()->FindElement(Str("item"));
        ASSERT_NE(kept, nullptr);
        kept->Unlink();
    });
    maker.join();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetText(), Str("<item n=\"1\">"));
    EXPECT_EQ(kept->GetInnerText(), Str("one"));
    EXPECT_EQ(kept->GetAttributes()->GetValue(Str("n")), Str("1"));
    delete kept;
}

TEST(OstMLUtl, ParserMakesNodesOfItsNodeClass)
{
    TTestParser doc;
    doc.SetText(Str("<a><!-- c --><b/></a>"));
    int nodes = 0;
    for (TOstMLNode* n = doc.GetRoot()->GetNextNode(); n; n = n->GetNextNode()) {
        EXPECT_NE(dynamic_cast<TTestNode*>(n), nullptr);
        ++nodes;
    }
    EXPECT_EQ(nodes, 4);
    TOstMLNode* made = doc.GetRoot()->CreateNode(mlntText, Str("t"));
    EXPECT_NE(dynamic_cast<TTestNode*>(made), nullptr);
    EXPECT_EQ(made->GetRoot(), doc.GetRoot());
    delete made;
}

// ---------------------------------------------------------------------------------------
// Entities and quoting

TEST(OstMLUtl, DecodingReferences)
{
    struct Case {
        const char* text;
        const char* decoded;
    };
    const Case cases[] = {
        {"AT&T &lt; &#65;", "AT&T < &#65;"},
        {"&auml; &lt; &#65;", "ä < A"},
        {"a&nbsp;b", "a b"},
        {"&amp;lt; &quot;q&quot; &gt;", "&lt; \"q\" >"},
        {"&iexcl;&yuml;&fnof;&thetasym;&diams;&OElig;&lsaquo;", "¡ÿƒϑ♦Œ‹"},
        {"&Auml;&auml;", "Ää"},
        // Unknown names, rsaquo and euro among them, fall back to the basic four.
        {"&euro; &lt; &auml;", "&euro; < &#228;"},
        {"&rsaquo;&amp;", "&rsaquo;&"},
        {"&AUML; &gt;", "&AUML; >"},
        {"a & b", "a & b"},
        {"end &", "end &"},
        {"&#x41; &lt;", "&#x41; <"},
        {"&#; &lt;", "&#; <"},
        {"&#65", "&#65"},
        // References to no character stay as written; the others are still decoded.
        {"&#0;&#65;", "&#0;A"},
        {"&#55296;&#57343;", "&#55296;&#57343;"},
        {"&#1114112;&#99999999999999999999;", "&#1114112;&#99999999999999999999;"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},
        {"&#128512; &#00065;", "\xF0\x9F\x98\x80 A"},
        {"no references", "no references"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OstMLDecode(Str(c.text)), Str(c.decoded)) << c.text;
    const QString pair = OstMLDecode(Str("&#128512;"));
    ASSERT_EQ(pair.size(), 2);
    EXPECT_TRUE(pair[0].isHighSurrogate() && pair[1].isLowSurrogate());
}

TEST(OstMLUtl, EncodingAndQuoting)
{
    EXPECT_EQ(OstMLEncode(Str("a&b<c>d\"e'f")), Str("a&amp;b&lt;c&gt;d&quot;e'f"));
    EXPECT_EQ(OstMLEncode(Str("&amp;")), Str("&amp;amp;"));
    EXPECT_EQ(OstMLQuote(Str("x<\"y\"")), Str("\"x&lt;&quot;y&quot;\""));
    EXPECT_EQ(OstMLUnquote(Str("\"a \\\"b\\\" &amp; c\"")), Str("a \"b\" & c"));
    EXPECT_EQ(OstMLUnquote(Str("'it&lt;'")), Str("it<"));
    EXPECT_EQ(OstMLUnquote(Str("bare")), Str("bare"));
    EXPECT_EQ(OstMLUnquote(Str("\"")), Str("\""));
    for (const char* v : {"plain", "a&b", "<tag attr=\"v\">", "it's", "&amp;"})
        EXPECT_EQ(OstMLUnquote(OstMLQuote(Str(v))), Str(v)) << v;

    EXPECT_EQ(TOstML::FormatAttribute(Str("ver"), Str("1"), QString()), Str(" ver=\"1\""));
    EXPECT_EQ(TOstML::FormatAttribute(Str("path"), QString(), QString()), QString());
    EXPECT_EQ(TOstML::FormatAttribute(Str("sync"), Str("0"), Str("0")), QString());
    EXPECT_EQ(TOstML::FormatAttribute(Str("a"), Str("A"), Str("a")), Str(" a=\"A\""));
    EXPECT_EQ(TOstML::FormatAttribute(Str("v"), Str("x<\"y\">&"), QString()),
              Str(" v=\"x&lt;&quot;y&quot;&gt;&amp;\""));

    // Built markup parses back to the values put in.
    TOstMLDocumentParser doc(true);
    doc.SetText(u"<e" + TOstML::FormatAttribute(Str("p"), Str("C:\\A \"B\" <&>"), QString()) + u" />");
    EXPECT_EQ(doc.GetRoot()->FindElement(Str("e"))->GetAttributes()->GetValue(Str("p")),
              Str("C:\\A \"B\" <&>"));
}

TEST(OstMLUtl, UrlDecoding)
{
    EXPECT_EQ(OstURLDecode(Str("a%20b%2fc")), Str("a b/c"));
    EXPECT_EQ(OstURLDecode(Str("%E3%81%82%41")), Str("あA"));
    EXPECT_EQ(OstURLDecode(Str("100%")), Str("100%"));
    EXPECT_EQ(OstURLDecode(Str("%4")), Str("%4"));
    EXPECT_EQ(OstURLDecode(Str("%zz%%41")), Str("%zz%A"));
    EXPECT_EQ(OstURLDecode(Str("ä+%C3%A4")), Str("ä+ä"));
}

// ---------------------------------------------------------------------------------------
// The text content

TEST(OstMLUtl, NewContentsHoldUtf8)
{
    TOstCustomTextContent content;
    EXPECT_EQ(content.GetCodePage(), 65001);
    EXPECT_EQ(content.GetCharset(), QString());
    EXPECT_TRUE(content.LoadFromString(Str("a\r\nä")));
    EXPECT_EQ(content.GetText(true), Str("a\r\nä"));
    EXPECT_EQ(content.SaveToBuffer(false), QByteArray("a\r\n\xC3\xA4"));

    TOstMLDocumentParser doc(true);
    EXPECT_EQ(doc.GetCodePage(), 65001);
    EXPECT_EQ(doc.GetCharset(), Str("utf-8"));
    EXPECT_EQ(doc.GetRoot()->GetNodeType(), mlntDocument);
    EXPECT_EQ(doc.SaveToBuffer(true), QByteArray()); // nothing to write
    EXPECT_TRUE(doc.LoadFromString(Str("<a x=\"ä\"/>")));
    // No byte-order mark is written.
    EXPECT_EQ(doc.SaveToBuffer(true), QByteArray("<a x=\"\xC3\xA4\" />"));
}

TEST(OstMLUtl, CharsetSetsOnlyAMissingCodePage)
{
    TOstCustomTextContent content;
    content.SetCharset(Str("Shift_JIS"));
    EXPECT_EQ(content.GetCharset(), Str("Shift_JIS"));
    EXPECT_EQ(content.GetCodePage(), 65001);
    content.SetCodePage(0);
    content.SetCharset(Str("Shift_JIS"));
    EXPECT_EQ(content.GetCodePage(), 932);
    content.SetCodePage(0);
    content.SetCharset(Str("no-such-charset"));
    EXPECT_EQ(content.GetCodePage(), 0);
    content.SetCharset(QString());
    EXPECT_EQ(content.GetCodePage(), 0);

    // A save with code page 0 takes the code page of the charset.
    content.SetCharset(Str("windows-1252"));
    content.SetCodePage(0);
    content.SetText(Str("é"));
    EXPECT_EQ(content.SaveToBuffer(false), QByteArray("\xE9"));
    EXPECT_EQ(content.GetCodePage(), 1252);
}

TEST(OstMLUtl, LoadingBytesDetectsTheirEncoding)
{
    TOstMLDocumentParser doc(true);
    // UTF-8 with byte-order mark: the mark is not part of the text, and is not written back.
    const QByteArray utf8 = "\xEF\xBB\xBF<a x=\"\xC3\xA4\"/>";
    ASSERT_TRUE(doc.LoadFromBuffer(utf8));
    EXPECT_EQ(doc.GetCodePage(), 65001);
    EXPECT_TRUE(doc.GetByteOrderMark());
    EXPECT_EQ(doc.GetRoot()->GetFirstChild()->GetAttributes()->GetValue(Str("x")), Str("ä"));
    EXPECT_EQ(doc.SaveToBuffer(false), utf8.mid(3).replace("\"/>", "\" />"));

    // UTF-16LE with byte-order mark.
    QByteArray utf16("\xFF\xFE", 2);
    const QString text = Str("<b>\xE3\x81\x82</b>");
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    ASSERT_TRUE(doc.LoadFromBuffer(utf16));
    EXPECT_EQ(doc.GetCodePage(), 1200);
    EXPECT_TRUE(doc.GetByteOrderMark());
    EXPECT_EQ(doc.GetRoot()->GetInnerText(), Str("\xE3\x81\x82"));
    EXPECT_EQ(doc.SaveToBuffer(false), utf16.mid(2));

    // A declared charset: read in it, and saved in it again.
    const QByteArray sjis = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><t>\x82\xA0</t>";
    ASSERT_TRUE(doc.LoadFromBuffer(sjis));
    EXPECT_EQ(doc.GetCodePage(), 932);
    EXPECT_EQ(doc.GetCharset(), Str("Shift_JIS"));
    EXPECT_FALSE(doc.GetByteOrderMark());
    EXPECT_EQ(doc.GetRoot()->FindElement(Str("t"))->GetInnerText(), Str("\xE3\x81\x82"));
    EXPECT_EQ(doc.SaveToBuffer(false),
              QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?><t>\x82\xA0</t>"));

    // A canonical UTF-8 file without mark comes back byte for byte.
    const QByteArray plain = "<?xml version=\"1.0\" ?>\r\n<r a=\"1\">\r\n<!-- \xE2\x82\xAC -->\r\n</r>";
    TOstMLDocumentParser same(false);
    ASSERT_TRUE(same.LoadFromBuffer(plain));
    EXPECT_EQ(same.SaveToBuffer(false), plain);

    // Nothing to load clears the content.
    EXPECT_FALSE(doc.LoadFromBuffer(0, nullptr));
    EXPECT_EQ(doc.GetCodePage(), 0);
    EXPECT_EQ(doc.GetCharset(), QString());
    EXPECT_FALSE(doc.GetByteOrderMark());
    EXPECT_EQ(doc.GetRoot()->GetFirstChild(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Size

TEST(OstMLUtl, FiftyMegabyteDocumentInBoundedMemory)
{
    // User-data files grow with the user's items; a large one must parse in memory
    // proportional to its size, without holding extra copies of its text.
    QString text;
    text.reserve(52 * 1024 * 1024);
    text += u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bookmark fid=\"F\">\r\n";
    int items = 0;
    while (text.size() < 50 * 1024 * 1024) {
        text += u"<item iid=\"";
        text += QString::number(items++);
        text += u"\" name=\"Manual &amp; page\" page=\"p/0001.htm\" time=\"20240101\">"
                u"Some note text</item>\r\n";
    }
    text += u"</bookmark>\r\n";
    const qsizetype size = text.size();

    TOstMLDocumentParser doc(true);
    const size_t before = mallinfo2().uordblks;
    doc.SetText(text);
    const size_t grown = mallinfo2().uordblks - before;

    // Three nodes an item (start tag, text, end tag). The tree takes about 7 bytes for
    // each character of markup (the text itself is UTF-16, two bytes a character); one
    // more copy of the text held anywhere would pass 8.
    int nodes = 0;
    for (TOstMLNode* n = doc.GetRoot()->GetNextNode(); n; n = n->GetNextNode())
        ++nodes;
    EXPECT_EQ(nodes, 3 * items + 3);
    EXPECT_LT(double(grown) / double(size), 8.0);

    TOstMLNode* last = doc.GetRoot()->FindElementByAttribute(
        Str("item"), Str("iid"), QString::number(items - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetInnerText(), Str("Some note text"));
    // Rendered back: the blank line ends are gone, the declaration gains its blank.
    EXPECT_EQ(doc.GetText(false).size(), size + 1 - 2 * (items + 3));
}
