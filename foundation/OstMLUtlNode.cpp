#include "OstMLUtl.h"

#include "WinLocale.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// The nodes, the document root and the parser of markup documents.
//
// The tree links are plain pointers, and freeing and walking are loops, not recursion:
// an unclosed tag makes every later node its child, so an outside file can nest a
// million levels deep.

namespace {

inline bool IsBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

QStringView TrimView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool AllBlank(QStringView s)
{
    for (QChar c : s)
        if (!IsBlank(c))
            return false;
    return true;
}

bool SameName(const QString& a, const QString& b)
{
    return win::EqualIgnoreCase(a, b);
}

// The markup of the nodes of one parse, copied back to back into a few shared blocks
// instead of a heap block each: every string holds a reference to its block and ends in
// a null character like any other, a change copies it out (the block is shared), and a
// block is freed with the last string that uses it. A block is sized to the text still
// to come, so that a small document holds no large block.
class TMarkupBlocks {
public:
    explicit TMarkupBlocks(const QString& Text) : FEnd(Text.constData() + Text.size()) {}

    QString Copy(QStringView Text)
    {
        const qsizetype n = Text.size();
        if (n == 0)
            return QString();
        if (n >= kLargest)
            return Text.toString();
        if (FUsed + n + 1 > FBlock.size()) {
            const qsizetype ahead = FEnd - Text.data();
            const qsizetype size = std::clamp<qsizetype>(ahead + ahead / 8 + 64, n + 1, kBlockChars);
            FBlock = QString(size, Qt::Uninitialized);
            FUsed = 0;
        }
        // The block's own data pointer: data() would copy a shared block.
        QStringPrivate piece(FBlock.data_ptr());
        char16_t* at = piece.data() + FUsed;
        std::memcpy(at, Text.data(), size_t(n) * sizeof(char16_t));
        at[n] = 0;
        FUsed += n + 1;
        piece.ptr = at;
        piece.size = n;
        return QString(std::move(piece));
    }

private:
    static constexpr qsizetype kBlockChars = 32 * 1024 - 16;
    static constexpr qsizetype kLargest = 1024;

    const QChar* FEnd;
    QString FBlock;
    qsizetype FUsed = 0;
};

// Where the first CR or LF stands, -1 when none. The pieces of a parse are short: one
// pass over the characters costs less than a search for each of the two.
qsizetype FirstLineBreak(QStringView s)
{
    const char16_t* c = s.utf16();
    for (qsizetype i = 0, n = s.size(); i < n; ++i) {
        if (c[i] <= u'\r' && (c[i] == u'\r' || c[i] == u'\n'))
            return i;
    }
    return -1;
}

// CR LF for every CR LF, lone CR and lone LF.
QString NormalizeLineBreaks(QStringView s, TMarkupBlocks* Blocks = nullptr)
{
    // Most pieces hold no line break at all.
    qsizetype i = FirstLineBreak(s);
    if (i < 0)
        return Blocks ? Blocks->Copy(s) : s.toString();
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\n' || (c == u'\r' && (i + 1 >= s.size() || s[i + 1] != u'\n')))
            break;
        if (c == u'\r')
            ++i; // a CR LF pair is already right
    }
    if (i >= s.size())
        return Blocks ? Blocks->Copy(s) : s.toString();
    QString out;
    out.reserve(s.size() + 16);
    out.append(s.left(i));
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\r') {
            out += u"\r\n";
            if (i + 1 < s.size() && s[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            out += u"\r\n";
        } else {
            out += QChar(c);
        }
    }
    return out;
}

// Raw style and script text: every line trimmed, empty lines dropped, CR LF after each.
QString TrimLines(const QString& s)
{
    QString out;
    out.reserve(s.size());
    const QStringView v(s);
    qsizetype start = 0;
    while (start < v.size()) {
        qsizetype end = v.indexOf(u"\r\n", start);
        if (end < 0)
            end = v.size();
        const QStringView line = TrimView(v.mid(start, end - start));
        if (!line.isEmpty()) {
            out += line;
            out += u"\r\n";
        }
        start = end + 2;
    }
    return out;
}

void TrimInPlace(QString& s)
{
    const QStringView v = TrimView(s);
    if (v.size() == s.size())
        return;
    const qsizetype head = v.data() - s.constData();
    const qsizetype size = v.size();
    s.remove(0, head);
    s.truncate(size);
}

// The items of an attribute text: each ends at a blank, except that a value in quotes
// right after the first "=" runs to its closing quote, blanks and all.
template <class Item>
void SplitAttributes(QStringView s, Item item)
{
    qsizetype i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsBlank(s[i]))
            ++i;
        if (i >= s.size())
            break;
        const qsizetype start = i;
        bool equals = false;
        while (i < s.size() && !IsBlank(s[i])) {
            if (s[i] == u'=' && !equals) {
                equals = true;
                if (i + 1 < s.size() && (s[i + 1] == u'"' || s[i + 1] == u'\'')) {
                    const qsizetype close = s.indexOf(s[i + 1], i + 2);
                    i = close < 0 ? s.size() : close + 1;
                    break;
                }
            }
            ++i;
        }
        item(s.mid(start, i - start));
    }
}

// Where the next "-->" begins at or after From, -1 when none: a quick search for each
// "-" in turn, cheaper than a substring search over a short comment.
qsizetype FindCommentEnd(QStringView s, qsizetype From)
{
    for (qsizetype i = s.indexOf(u'-', From); i >= 0 && i + 2 < s.size(); i = s.indexOf(u'-', i + 1)) {
        if (s[i + 1] == u'-' && s[i + 2] == u'>')
            return i;
    }
    return -1;
}

constexpr int NameCacheSize = 1024;
constexpr int NameCacheLimit = 48;

} // namespace

// A tag name and the number of its holders (tags and the document's name table): a node
// keeps a pointer, not a string of its own.
struct TOstMLName {
    explicit TOstMLName(QStringView Name) : Text(Name.toString()) {}
    std::atomic<int> Refs{1};
    const QString Text;
};

namespace {

TOstMLName* AcquireName(TOstMLName* Name)
{
    if (Name)
        Name->Refs.fetch_add(1, std::memory_order_relaxed);
    return Name;
}

void ReleaseName(TOstMLName* Name)
{
    if (Name && Name->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete Name;
}

const QString& NoName()
{
    static const QString none;
    return none;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TOstMLNode

// A new node is already empty: no children, no markup, nothing parsed.
TOstMLNode::TOstMLNode(TOstMLDocumentRoot* Root) : FRoot(Root) {}

TOstMLNode::~TOstMLNode()
{
    TOstMLNode::Clear();
    Unlink();
}

TOstMLNode* TOstMLNode::CreateInstance(TOstMLDocumentRoot* Root)
{
    return new TOstMLNode(Root);
}

void TOstMLNode::Clear()
{
    FreeChildren();
    ResetContent();
}

void TOstMLNode::ResetContent()
{
    FNodeType = mlntNone;
    FMarkup.clear();
    ClearParsed();
}

const QString& TOstMLNode::GetName() const
{
    return FName ? FName->Text : NoName();
}

void TOstMLNode::ClearParsed()
{
    ReleaseName(FName);
    FName = nullptr;
    FAttrStart = -1;
    OstFreeAndNil(FAttributes);
    FNameParsed = false;
    FAttributesParsed = false;
}

void TOstMLNode::FreeChildren(const TOstMLFreeCallback& Callback)
{
    // Depth-first without recursion: go down to a leaf, free it, carry on from its parent.
    TOstMLNode* node = this;
    while (true) {
        if (node->FFirstChild) {
            node = node->FFirstChild;
            continue;
        }
        if (node == this)
            break;
        TOstMLNode* parent = node->FParent;
        if (Callback)
            Callback(parent, node);
        node->Unlink();
        delete node;
        node = parent;
    }
}

bool TOstMLNode::IsTagType(TOstMLNodeType NodeType)
{
    return NodeType == mlntProcessing || NodeType == mlntDeclaration || NodeType == mlntStartTag
        || NodeType == mlntEndTag || NodeType == mlntEmptyTag;
}

bool TOstMLNode::IsTag() const
{
    return IsTagType(FNodeType);
}

void TOstMLNode::SetTypeAndText(TOstMLNodeType NodeType, const QString& Text)
{
    ResetContent();
    FNodeType = NodeType;
    SetText(Text);
}

void TOstMLNode::SetText(const QString& Text)
{
    ClearParsed();
    FMarkup = Text;
    if (IsTag())
        ParseTag();
}

// The part of a tag's markup between its opening "<" (with "!", "/" or "?") and its
// closing ">" (with "!", "/" or "?" before it).
void TOstMLNode::TagInner(QStringView Markup, qsizetype& Begin, qsizetype& End)
{
    const QStringView m = Markup;
    qsizetype b = 0, e = m.size();
    if (b < e && m[b] == u'<') {
        ++b;
        if (b < e && (m[b] == u'!' || m[b] == u'/' || m[b] == u'?'))
            ++b;
    }
    if (e > b && m[e - 1] == u'>') {
        --e;
        if (e > b && (m[e - 1] == u'!' || m[e - 1] == u'/' || m[e - 1] == u'?'))
            --e;
    }
    Begin = b;
    End = e;
}

int TOstMLNode::AttributesLength() const
{
    // The attribute text ends where the tag's inner part does, less its blanks: worked
    // out when asked rather than kept in every node.
    if (!FNameParsed || FAttrStart < 0)
        return 0;
    qsizetype b = 0, e = 0;
    TagInner(FMarkup, b, e);
    while (e > FAttrStart && IsBlank(FMarkup.at(e - 1)))
        --e;
    return e > FAttrStart ? int(e - FAttrStart) : 0;
}

void TOstMLNode::ParseTag()
{
    const QStringView m(FMarkup);
    qsizetype b = 0, e = 0;
    TagInner(m, b, e);
    // Blanks in front of the name belong to it; it ends at the first blank after it.
    qsizetype i = b;
    while (i < e && IsBlank(m[i]))
        ++i;
    while (i < e && !IsBlank(m[i]))
        ++i;
    const QStringView name = m.mid(b, i - b);
    ReleaseName(FName);
    FName = FRoot ? FRoot->InternTagName(name) : name.isEmpty() ? nullptr : new TOstMLName(name);
    const QStringView rest = TrimView(m.mid(i, e - i));
    FAttrStart = int(rest.data() - m.data());
    FNameParsed = true;
}

void TOstMLNode::ParseAttributes()
{
    FAttributesParsed = true;
    const int length = IsTag() ? AttributesLength() : 0;
    if (length == 0)
        return;
    FAttributes = new TOstMLAttributes(this);
    SplitAttributes(QStringView(FMarkup).mid(FAttrStart, length),
                    [this](QStringView item) { FAttributes->Add(item.toString()); });
}

TOstMLAttributes* TOstMLNode::GetAttributes()
{
    if (!FAttributesParsed)
        ParseAttributes();
    if (!FAttributes)
        FAttributes = new TOstMLAttributes(this);
    return FAttributes;
}

void TOstMLNode::AppendAttributesText(QString& Out)
{
    if (FAttributesParsed) {
        if (!FAttributes)
            return;
        for (int i = 0; i < FAttributes->GetCount(); ++i) {
            const QStringView text = TrimView(FAttributes->GetItem(i)->GetText());
            if (!text.isEmpty()) {
                Out += u' ';
                Out += text;
            }
        }
    } else if (const int length = AttributesLength(); length > 0) {
        // The attributes as their objects would give them, without making them.
        SplitAttributes(QStringView(FMarkup).mid(FAttrStart, length), [&Out](QStringView item) {
            Out += u' ';
            Out += item;
        });
    }
}

QString TOstMLNode::GetAttributesText()
{
    QString out;
    AppendAttributesText(out);
    return out;
}

QStringView TOstMLNode::RenderedName() const
{
    // A name of blanks only would take in the blank of a closing " ?>" or " />" at the
    // next reading, and grow by one at every save.
    const QString& name = GetName();
    for (QChar c : name)
        if (!IsBlank(c))
            return name;
    return QStringView();
}

void TOstMLNode::BuildTag(QString& Out, QStringView AttributesText) const
{
    switch (FNodeType) {
    case mlntProcessing: Out += u"<?"; break;
    case mlntDeclaration: Out += u"<!"; break;
    case mlntEndTag: Out += u"</"; break;
    default: Out += u'<';
    }
    const qsizetype inner = Out.size();
    Out += RenderedName();
    Out += AttributesText;
    // A tag whose text ends in "/", "!" or "?" before its ">" would read back as "/>",
    // "!>" or "?>": another kind of tag, or a shorter name.
    if (FNodeType != mlntProcessing && FNodeType != mlntEmptyTag && Out.size() > inner
        && (Out.back() == u'/' || Out.back() == u'!' || Out.back() == u'?'))
        Out += u' ';
    switch (FNodeType) {
    case mlntProcessing: Out += u" ?>"; break;
    case mlntEmptyTag: Out += u" />"; break;
    default: Out += u'>';
    }
}

void TOstMLNode::Rebuild()
{
    // Most tags already read as they are rebuilt; they keep their markup untouched.
    thread_local QString buffer;
    thread_local QString attributes;
    attributes.resize(0);
    AppendAttributesText(attributes);
    buffer.resize(0);
    BuildTag(buffer, attributes);
    if (buffer == FMarkup)
        return;
    FMarkup = QString(buffer.constData(), buffer.size());
    const qsizetype prefix =
        FNodeType == mlntProcessing || FNodeType == mlntDeclaration || FNodeType == mlntEndTag ? 2 : 1;
    FAttrStart = attributes.isEmpty() ? -1 : int(prefix + RenderedName().size() + 1);
    if (buffer.capacity() > 65536)
        buffer = QString();
}

void TOstMLNode::ApplyAttributesText(const QString& Text)
{
    if (IsTag()) {
        QString markup;
        BuildTag(markup, Text.isEmpty() ? QString() : u' ' + Text);
        SetText(markup);
    } else {
        Refresh();
    }
}

const QString& TOstMLNode::GetText()
{
    if (FNameParsed && IsTag())
        Rebuild();
    return FMarkup;
}

// With line breaks a node of nothing but blanks gives no line: an empty line would come
// back as one more blank text node at the next reading, and the file grow at every save.
QString TOstMLNode::GetMarkup(bool LineBreaks)
{
    const QString& text = GetText();
    if (!LineBreaks)
        return text;
    const QStringView trimmed = TrimView(text);
    return trimmed.isEmpty() ? QString() : trimmed + u"\r\n";
}

void TOstMLNode::AppendMarkup(QString& Out, TOstMLNode* Node, bool LineBreaks)
{
    const QString& text = Node->GetText();
    if (!LineBreaks) {
        Out += text;
        return;
    }
    const QStringView trimmed = TrimView(text);
    if (!trimmed.isEmpty()) {
        Out += trimmed;
        Out += u"\r\n";
    }
}

TOstMLNode* TOstMLNode::NextBelow(const TOstMLNode* Node, int& Depth)
{
    if (Node->FFirstChild) {
        ++Depth;
        return Node->FFirstChild;
    }
    if (Node->FNext)
        return Depth > 0 ? Node->FNext : nullptr;
    if (Node->FParent && Node->FParent->FNext) {
        --Depth;
        return Depth > 0 ? Node->FParent->FNext : nullptr;
    }
    return nullptr;
}

QString TOstMLNode::GetChildrenMarkup(bool LineBreaks)
{
    QString out;
    int depth = 0;
    for (TOstMLNode* node = NextBelow(this, depth); node; node = NextBelow(node, depth))
        AppendMarkup(out, node, LineBreaks);
    return out;
}

QString TOstMLNode::GetOuterMarkup(bool LineBreaks)
{
    QString out;
    AppendMarkup(out, this, LineBreaks);
    int depth = 0;
    for (TOstMLNode* node = NextBelow(this, depth); node; node = NextBelow(node, depth))
        AppendMarkup(out, node, LineBreaks);
    TrimInPlace(out);
    return out;
}

QString TOstMLNode::GetInnerText()
{
    QString out;
    int depth = 0;
    for (TOstMLNode* node = NextBelow(this, depth); node; node = NextBelow(node, depth))
        if (node->FNodeType == mlntText)
            out += OstMLDecode(node->FMarkup);
    return out;
}

TOstMLNode* TOstMLNode::GetNextNode() const
{
    if (FFirstChild)
        return FFirstChild;
    if (FNext)
        return FNext;
    return FParent ? FParent->FNext : nullptr;
}

bool TOstMLNode::IsDescendantOf(const TOstMLNode* Ancestor) const
{
    if (!Ancestor)
        return false;
    for (const TOstMLNode* node = FParent; node; node = node->FParent)
        if (node == Ancestor)
            return true;
    return false;
}

bool TOstMLNode::IsAncestorOf(const TOstMLNode* Node) const
{
    // A node without children is nobody's ancestor: new nodes are appended at no cost.
    return FFirstChild && Node && Node->IsDescendantOf(this);
}

template <class Match>
TOstMLNode* TOstMLNode::FindBelow(bool ChildrenOnly, TOstMLNode* After, Match match)
{
    if (ChildrenOnly) {
        if (After && After->FParent != this)
            return nullptr;
        for (TOstMLNode* node = After ? After->FNext : FFirstChild; node; node = node->FNext)
            if (match(node))
                return node;
        return nullptr;
    }
    int depth = 0;
    const TOstMLNode* from = this;
    if (After && After != this) {
        for (const TOstMLNode* node = After; node != this; node = node->FParent) {
            if (!node)
                return nullptr; // After is not below this node
            ++depth;
        }
        from = After;
    }
    for (TOstMLNode* node = NextBelow(from, depth); node; node = NextBelow(node, depth))
        if (match(node))
            return node;
    return nullptr;
}

TOstMLNode* TOstMLNode::FindElement(const QString& Name, bool ChildrenOnly, TOstMLNode* After)
{
    return FindBelow(ChildrenOnly, After,
                     [&](TOstMLNode* node) { return node->IsTag() && SameName(node->GetName(), Name); });
}

TOstMLNode* TOstMLNode::FindNodeByType(TOstMLNodeType NodeType, bool ChildrenOnly, TOstMLNode* After)
{
    return FindBelow(ChildrenOnly, After,
                     [&](TOstMLNode* node) { return node->FNodeType == NodeType; });
}

TOstMLNode* TOstMLNode::FindElementByAttribute(const QString& ElementName, const QString& AttrName,
                                               const QString& AttrValue, bool ChildrenOnly,
                                               TOstMLNode* After)
{
    return FindBelow(ChildrenOnly, After, [&](TOstMLNode* node) {
        if (!node->IsTag() || !SameName(node->GetName(), ElementName))
            return false;
        TOstMLAttribute* attribute = node->GetAttributes()->Find(AttrName);
        return attribute && SameName(attribute->GetValue(), AttrValue);
    });
}

TOstMLNode* TOstMLNode::FindEndNode() const
{
    if (FNodeType != mlntStartTag)
        return nullptr;
    int nested = 0;
    for (TOstMLNode* node = FNext; node; node = node->FNext) {
        if (node->FNodeType == mlntStartTag && SameName(node->GetName(), GetName())) {
            ++nested;
        } else if (node->FNodeType == mlntEndTag && SameName(node->GetName(), GetName())) {
            if (nested == 0)
                return node;
            --nested;
        }
    }
    return nullptr;
}

void TOstMLNode::LinkLast(TOstMLNode* Child)
{
    Child->FParent = this;
    Child->FPrev = FLastChild;
    Child->FNext = nullptr;
    if (FLastChild)
        FLastChild->FNext = Child;
    else
        FFirstChild = Child;
    FLastChild = Child;
}

void TOstMLNode::LinkBefore(TOstMLNode* Reference)
{
    TOstMLNode* parent = Reference->FParent;
    FParent = parent;
    FNext = Reference;
    FPrev = Reference->FPrev;
    if (FPrev)
        FPrev->FNext = this;
    else if (parent)
        parent->FFirstChild = this;
    Reference->FPrev = this;
}

void TOstMLNode::LinkAfter(TOstMLNode* Reference)
{
    TOstMLNode* parent = Reference->FParent;
    FParent = parent;
    FPrev = Reference;
    FNext = Reference->FNext;
    if (FNext)
        FNext->FPrev = this;
    else if (parent)
        parent->FLastChild = this;
    Reference->FNext = this;
}

bool TOstMLNode::AppendChild(TOstMLNode* Child)
{
    if (!Child || Child == this || Child->IsAncestorOf(this))
        return false;
    Child->Unlink();
    LinkLast(Child);
    return true;
}

void TOstMLNode::Unlink()
{
    if (FPrev)
        FPrev->FNext = FNext;
    else if (FParent && FParent->FFirstChild == this)
        FParent->FFirstChild = FNext;
    if (FNext)
        FNext->FPrev = FPrev;
    else if (FParent && FParent->FLastChild == this)
        FParent->FLastChild = FPrev;
    FParent = nullptr;
    FPrev = nullptr;
    FNext = nullptr;
}

bool TOstMLNode::InsertSibling(TOstMLNode* Reference, TOstMLNode* Node, bool After)
{
    // A node outside any parent would belong to nobody, and a node inserted beside its
    // own descendant would cut its subtree off the document.
    if (!Reference || !Node || !Reference->FParent || Node == Reference
        || Node->IsAncestorOf(Reference))
        return false;
    Node->Unlink();
    if (After)
        Node->LinkAfter(Reference);
    else
        Node->LinkBefore(Reference);
    return true;
}

bool TOstMLNode::InsertAfter(TOstMLNode* Node)
{
    if (!Node || !FParent)
        return false;
    return InsertSibling(this, Node, true);
}

bool TOstMLNode::MoveChildrenUp(bool AfterEndTag)
{
    if (!FParent || !FFirstChild)
        return false;
    if (!AfterEndTag || FNodeType != mlntStartTag) {
        while (TOstMLNode* child = FFirstChild) {
            child->Unlink();
            child->LinkBefore(this);
        }
        return true;
    }
    TOstMLNode* end = FindEndNode();
    if (!end || !end->FNext) {
        while (TOstMLNode* child = FFirstChild) {
            child->Unlink();
            FParent->LinkLast(child);
        }
        return true;
    }
    TOstMLNode* reference = end;
    while (TOstMLNode* child = FFirstChild) {
        child->Unlink();
        child->LinkAfter(reference);
        reference = child;
    }
    return true;
}

void TOstMLNode::Refresh()
{
    const QString text = GetText();
    SetText(text);
}

TOstMLNode* OstMLDeleteNode(TOstMLNode* Node, bool WithChildren)
{
    // A document root belongs to its parser, not to a document.
    if (!Node || Node == Node->GetRoot())
        return nullptr;
    TOstMLNode* end = Node->FindEndNode();
    TOstMLNode* moved = nullptr;
    if (!WithChildren && Node->GetFirstChild() && Node->GetParent()) {
        moved = Node->GetFirstChild();
        Node->MoveChildrenUp(false);
    }
    const TOstMLNode* last = end ? end : Node;
    TOstMLNode* following = last->GetNextSibling();
    if (!following && last->GetParent())
        following = last->GetParent()->GetNextSibling();
    delete end;
    delete Node;
    return moved ? moved : following;
}

// ---------------------------------------------------------------------------------------
// TOstMLDocumentRoot

TOstMLDocumentRoot::TOstMLDocumentRoot(TOstMLDocumentParser* Parser, TOstMLNodeType NodeType)
    : TOstMLNode(this), FParser(Parser)
{
    SetTypeAndText(NodeType, QString());
}

TOstMLDocumentRoot::~TOstMLDocumentRoot()
{
    if (FNames) {
        for (int i = 0; i < NameCacheSize; ++i)
            ReleaseName(FNames[i]);
    }
}

TOstMLNode* TOstMLDocumentRoot::CreateNode(TOstMLNodeType NodeType, const QString& Text)
{
    TOstMLNodeClass nodeClass = FParser ? FParser->NodeClass() : &TOstMLNode::CreateInstance;
    TOstMLNode* node = nodeClass(this);
    node->SetTypeAndText(NodeType, Text);
    return node;
}

TOstMLName*& TOstMLDocumentRoot::NameSlot(QStringView Name)
{
    if (!FNames) {
        FNames.reset(new TOstMLName*[NameCacheSize]);
        std::fill_n(FNames.get(), NameCacheSize, nullptr);
    }
    TOstMLName*& slot = FNames[qHash(Name) & (NameCacheSize - 1)];
    if (!slot || slot->Text != Name) {
        ReleaseName(slot);
        slot = new TOstMLName(Name);
    }
    return slot;
}

QString TOstMLDocumentRoot::InternName(QStringView Name)
{
    if (Name.isEmpty())
        return QString();
    if (Name.size() > NameCacheLimit)
        return Name.toString();
    return NameSlot(Name)->Text;
}

TOstMLName* TOstMLDocumentRoot::InternTagName(QStringView Name)
{
    if (Name.isEmpty())
        return nullptr;
    if (Name.size() > NameCacheLimit)
        return new TOstMLName(Name);
    return AcquireName(NameSlot(Name));
}

// ---------------------------------------------------------------------------------------
// TOstMLDocumentParser

TOstMLDocumentParser::TOstMLDocumentParser(bool TrimText)
    : TrimText(TrimText), FRoot(std::make_unique<TOstMLDocumentRoot>(this, mlntDocument))
{
    FCharset = QStringLiteral("utf-8");
    FCodePage = 65001;
}

TOstMLDocumentParser::~TOstMLDocumentParser()
{
    FRoot.reset();
}

TOstMLNodeClass TOstMLDocumentParser::GetNodeClass()
{
    return &TOstMLNode::CreateInstance;
}

TOstMLNodeClass TOstMLDocumentParser::NodeClass()
{
    // Asked on first use: a derived parser's answer is not there yet during construction.
    if (!FNodeClass)
        FNodeClass = GetNodeClass();
    return FNodeClass;
}

void TOstMLDocumentParser::SetText(const QString& Text)
{
    // The tree is the text; the base class keeps no copy of it.
    if (FRoot)
        Parse(FRoot.get(), Text);
}

QString TOstMLDocumentParser::GetText(bool LineBreaks)
{
    if (!FRoot)
        return QString();
    QString out;
    TOstMLNode::AppendMarkup(out, FRoot.get(), LineBreaks);
    int depth = 0;
    for (TOstMLNode* node = TOstMLNode::NextBelow(FRoot.get(), depth); node;
         node = TOstMLNode::NextBelow(node, depth))
        TOstMLNode::AppendMarkup(out, node, LineBreaks);
    if (LineBreaks)
        TrimInPlace(out);
    return out;
}

namespace {

// One run of the parser over a text.
class TOstMLScanner {
public:
    TOstMLScanner(TOstMLDocumentRoot* Document, TOstMLNode* Root, bool TrimText, const QString& Text)
        : FDocument(Document), FTop(Root), FParent(Root), FTrimText(TrimText), FBlocks(Text)
    {
    }

    TOstMLNode* Emit(TOstMLNodeType NodeType, QStringView Segment);
    // What is still pending at the end of the text.
    void Flush();

    QString FPrefix;
    QString FComment;
    TOstMLNode* FFirst = nullptr;

private:
    void Append(TOstMLNode* Node);

    TOstMLDocumentRoot* FDocument;
    TOstMLNode* FTop;
    TOstMLNode* FParent;
    bool FTrimText;
    TMarkupBlocks FBlocks;
};

void TOstMLScanner::Append(TOstMLNode* Node)
{
    FParent->AppendChild(Node);
    if (!FFirst)
        FFirst = Node;
}

TOstMLNode* TOstMLScanner::Emit(TOstMLNodeType NodeType, QStringView Segment)
{
    if (Segment.isEmpty())
        return nullptr;
    if (FTrimText && AllBlank(Segment))
        return nullptr;
    // End tags repeat the same few texts: they share them.
    QString text = NodeType == mlntEndTag && FPrefix.isEmpty() && FirstLineBreak(Segment) < 0
                       ? FDocument->InternName(Segment)
                       : NormalizeLineBreaks(Segment, &FBlocks);
    if (!FPrefix.isEmpty()) {
        text.prepend(FPrefix);
        FPrefix.clear();
    }
    if (NodeType == mlntStyle || NodeType == mlntScript)
        text = TrimLines(text);
    TOstMLNode* node = FDocument->CreateNode(NodeType, text);
    if (NodeType == mlntEndTag) {
        // An end tag closes whatever element is open, whatever its name; it never
        // climbs out of the node the text is parsed into.
        if (FParent != FTop && FParent->GetParent())
            FParent = FParent->GetParent();
        Append(node);
    } else {
        Append(node);
        if (NodeType == mlntStartTag)
            FParent = node;
    }
    if (!FComment.isEmpty()) {
        Append(FDocument->CreateNode(mlntComment, FComment));
        FComment.clear();
    }
    return node;
}

void TOstMLScanner::Flush()
{
    // A text that ends inside a tag or before its first tag keeps what it held there.
    if (!FPrefix.isEmpty() && !(FTrimText && AllBlank(FPrefix)))
        Append(FDocument->CreateNode(mlntNone, NormalizeLineBreaks(FPrefix)));
    FPrefix.clear();
    if (!FComment.isEmpty())
        Append(FDocument->CreateNode(mlntComment, FComment));
    FComment.clear();
}

} // namespace

TOstMLNode* TOstMLDocumentParser::Parse(TOstMLNode* Root, const QString& Text)
{
    if (!Root)
        return nullptr;
    if (Root == FRoot.get())
        Root->Clear();
    TOstMLScanner scanner(FRoot.get(), Root, TrimText, Text);
    const QStringView s(Text);
    const qsizetype n = s.size();
    const char16_t* c = reinterpret_cast<const char16_t*>(s.data());
    TOstMLNodeType state = FInitialState;
    qsizetype segment = 0;
    qsizetype i = 0;
    auto piece = [&](qsizetype from, qsizetype to) { return s.mid(from, to - from); };
    // The next "<" and ">" at or after some earlier position: only they end a piece.
    qsizetype nextOpen = -1;
    qsizetype nextClose = -1;
    while (i < n) {
        if (c[i] != u'<' && c[i] != u'>') {
            if (nextOpen < i) {
                nextOpen = s.indexOf(u'<', i);
                if (nextOpen < 0)
                    nextOpen = n;
            }
            if (nextClose < i) {
                nextClose = s.indexOf(u'>', i);
                if (nextClose < 0)
                    nextClose = n;
            }
            i = std::min(nextOpen, nextClose);
            if (i >= n)
                break;
        }
        const char16_t ch = c[i];
        if (ch == u'<') {
            if (i + 3 < n && c[i + 1] == u'!' && c[i + 2] == u'-' && c[i + 3] == u'-') {
                qsizetype end = FindCommentEnd(s, i + 4);
                end = end < 0 ? n : end + 3;
                if (state == mlntText) {
                    scanner.Emit(mlntText, piece(segment, i));
                    scanner.Emit(mlntComment, piece(i, end));
                } else {
                    // A comment inside a tag (or before the first tag) waits for the
                    // next node; the tag text around it is joined.
                    scanner.FPrefix += piece(segment, i);
                    scanner.FComment += piece(i, end);
                }
                i = segment = end;
                continue;
            }
            scanner.Emit(state, piece(segment, i));
            segment = i;
            const char16_t next = i + 1 < n ? c[i + 1] : 0;
            if (next == u'?') {
                state = mlntProcessing;
            } else if (next == u'!') {
                if (s.mid(i).startsWith(u"<![CDATA[")) {
                    qsizetype end = s.indexOf(u"]]>", i + 4);
                    end = end < 0 ? n : end + 3;
                    scanner.Emit(mlntCData, piece(i, end));
                    i = segment = end;
                    continue;
                }
                state = mlntDeclaration;
            } else if (next == u'/') {
                state = mlntEndTag;
            } else {
                state = mlntStartTag;
            }
            ++i;
            continue;
        }
        // ch is ">": a "/" right before it in a start tag makes an empty-element tag.
        {
            if (state == mlntStartTag && i - 1 >= segment && c[i - 1] == u'/')
                state = mlntEmptyTag;
            TOstMLNode* node = scanner.Emit(state, piece(segment, i + 1));
            segment = ++i;
            state = mlntText;
            if (node && node->GetNodeType() == mlntStartTag) {
                TOstMLNodeType raw = mlntNone;
                QStringView close;
                if (SameName(node->GetName(), QStringLiteral("style"))) {
                    raw = mlntStyle;
                    close = u"</style>";
                } else if (SameName(node->GetName(), QStringLiteral("script"))) {
                    raw = mlntScript;
                    close = u"</script>";
                }
                if (raw != mlntNone) {
                    qsizetype end = s.indexOf(close, i, Qt::CaseInsensitive);
                    if (end < 0)
                        end = n;
                    scanner.Emit(raw, piece(i, end));
                    i = segment = end;
                }
            }
        }
    }
    if (segment < n)
        scanner.Emit(FInitialState, piece(segment, n));
    scanner.Flush();
    return scanner.FFirst;
}
