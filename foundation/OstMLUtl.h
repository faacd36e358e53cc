#pragma once

// The markup documents of the suite: a forgiving reader of XML and HTML text that keeps
// every piece of its input as a node (comments, declarations and unknown elements come
// back out as they went in), the writer that renders the tree again, and the entity
// routines. TOstCustomTextContent is the text of one whole file with its code page.

#include "OstListUtl.h"

#include "WinTypes.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// ---------------------------------------------------------------------------------------
// Entities and quoting

// "&", "<", ">" and the double quote as "&amp;", "&lt;", "&gt;" and "&quot;"; the single
// quote stays.
QString OstMLEncode(const QString& Text);
// Named and numeric references to characters. When the text holds an ampersand that
// begins no known reference (as in "AT&T"), only the four basic entities are replaced
// and numeric references stay as written. A numeric reference to no character (0, a
// surrogate, above U+10FFFF) stays as written.
QString OstMLDecode(const QString& Text);
// OstMLEncode (Value) between double quotes.
QString OstMLQuote(const QString& Value);
// Strips one pair of double or single quotes, turns \" into ", then OstMLDecode.
QString OstMLUnquote(const QString& Text);
// "%" and two hexadecimal digits become that byte of the UTF-8 form; any other "%" stays.
QString OstURLDecode(const QString& Text);
// The UTF-8 bytes of Text with every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%"
// and two upper-case hexadecimal digits.
QString OstURLEncode(const QString& Text);

struct TOstML {
    // ' Name="<encoded Value>"', or empty when Value equals Default, so that writers
    // leave out attributes that hold their default value.
    static QString FormatAttribute(const QString& Name, const QString& Value,
                                   const QString& Default = QString());
};

// ---------------------------------------------------------------------------------------
// The text of one whole file

class TOstCustomTextContent : public TObject {
public:
    // Cleared, then code page 65001.
    TOstCustomTextContent();
    ~TOstCustomTextContent() override;

    // The stored text; LineBreaks is for derived contents that render their text.
    virtual QString GetText(bool LineBreaks = false);
    virtual void SetText(const QString& Text);
    // Code page 0, charset and text empty.
    virtual void Clear();

    // Decodes the bytes with the encoding they declare or begin with (code page and
    // charset are set to what was found) and loads the text; without data: Clear, False.
    bool LoadFromBuffer(qint64 Size, const void* Data);
    bool LoadFromBuffer(const QByteArray& Data) { return LoadFromBuffer(Data.size(), Data.constData()); }
    // SetText (Text); True.
    bool LoadFromString(const QString& Text);
    // The bytes a save writes: GetText (LineBreaks) in the code page (taken from the
    // charset first when the code page is 0), without byte-order mark; empty for an
    // empty text.
    QByteArray SaveToBuffer(bool LineBreaks);

    // Files. A file that is not on a fixed disk (a network folder, removable media) is
    // never read or written in place: a private copy in the user's temporary folder is
    // read, or written and then copied over the target.
    //
    // Clears, then reads the whole file and decodes it as LoadFromBuffer does. False
    // for an empty name, a missing or empty file, or a failed read; a failed read asks
    // the retry manager when RetryMode is set.
    bool LoadFromFile(const QString& FileName, win::BYTE RetryMode = 0);
    // Clears, then reads the lines of the file through the text-line stream in Encoding
    // (an ostfe* code; a byte-order mark in the file wins), joined by CR LF, with one
    // more try after 10 ms. No encoding detection; the code page becomes that of the
    // encoding read (1200, 65001, or the 8-bit code page), which a save keeps.
    bool LoadFromTextFile(const QString& FileName, win::BYTE Encoding, win::BYTE RetryMode = 0);
    // Replaces the file's content with SaveToBuffer (LineBreaks). False for an empty
    // name, a missing folder (asked without prompting), an empty text (nothing is
    // written) or a failed write.
    bool SaveToFile(const QString& FileName, bool LineBreaks, win::BYTE RetryMode = 0);
    // How long loads and saves keep trying to open a file held by another handle before
    // the retry manager is asked.
    int OpenTimeoutSeconds = 5;

    // The Windows code page number (65001 UTF-8, 1200 UTF-16LE, ...).
    int GetCodePage() const { return FCodePage; }
    void SetCodePage(int CodePage) { FCodePage = CodePage; }
    const QString& GetCharset() const { return FCharset; }
    // Stores Name; a known Name also sets a code page that is still 0.
    void SetCharset(const QString& Name);
    // Whether the bytes of the last LoadFromBuffer began with a byte-order mark (FF FE or
    // EF BB BF). Saving never writes one.
    bool GetByteOrderMark() const { return FByteOrderMark; }

protected:
    int FCodePage = 0;
    QString FCharset;
    QString FText;
    bool FByteOrderMark = false;
};

// Every byte of a file (at most 2 GB), waiting up to TimeoutSeconds for a file opened
// without sharing; 0, or the error number of the failed step.
win::DWORD OstReadAllBytes(const QString& FileName, int TimeoutSeconds, QByteArray& Bytes);

// The drive kind (as OstGetDriveKind) by which text contents decide whether a file is
// read or written through a private copy. OstGetDriveKind unless set; a test sets it to
// treat a local folder as a network folder. An empty function restores the default.
void OstSetTextContentDriveKind(std::function<int(const QString& Path)> DriveKind);

// ---------------------------------------------------------------------------------------
// Markup documents

using TOstMLNodeType = std::uint8_t;
constexpr TOstMLNodeType mlntNone = 0;        // also text before the first and after the last tag
constexpr TOstMLNodeType mlntProcessing = 1;  // <? ... ?>
constexpr TOstMLNodeType mlntDeclaration = 2; // <! ... >
constexpr TOstMLNodeType mlntCData = 3;       // <![CDATA[ ... ]]>
constexpr TOstMLNodeType mlntComment = 4;     // <!-- ... -->
constexpr TOstMLNodeType mlntStartTag = 5;    // <name ...>
constexpr TOstMLNodeType mlntEndTag = 6;      // </name>
constexpr TOstMLNodeType mlntEmptyTag = 7;    // <name ... />
constexpr TOstMLNodeType mlntStyle = 8;       // raw content of a style element
constexpr TOstMLNodeType mlntScript = 9;      // raw content of a script element
constexpr TOstMLNodeType mlntText = 10;       // text between tags
constexpr TOstMLNodeType mlntDocument = 11;   // a document root before its first parse

class TOstMLNode;
class TOstMLDocumentRoot;
class TOstMLDocumentParser;
class TOstMLAttributes;
class TOstMLScanner;
struct TOstMLName;

// Makes the nodes of a document (a parser's node class).
using TOstMLNodeClass = TOstMLNode* (*)(TOstMLDocumentRoot* Root);

// One attribute of a tag: its text as read until its name or value is asked for, then
// rebuilt from name and value ('name="value"').
class TOstMLAttribute : public TObject {
public:
    explicit TOstMLAttribute(const QString& Text);

    const QString& GetName();
    const QString& GetValue();
    const QString& GetText();
    // A different Value (exact comparison) is stored and the text rebuilt.
    void SetValue(const QString& Value);
    bool GetHasEquals();

private:
    void Parse();
    void Rebuild();

    QString FText;
    QString FName;
    QString FValue;
    bool FHasEquals = false;
    bool FParsed = false;
};

// The attributes of one tag in document order. Changes reach the tag's markup only
// through UpdateNode.
class TOstMLAttributes : public TObject {
public:
    explicit TOstMLAttributes(TOstMLNode* Owner);
    ~TOstMLAttributes() override;

    TOstMLNode* GetOwner() const { return FOwner; }
    // Appends an attribute with that text as read.
    TOstMLAttribute* Add(const QString& Text);
    void Clear();
    int GetCount() const { return FItems.GetCount(); }
    // Null outside 0..Count-1.
    TOstMLAttribute* GetItem(int Index) const;
    // The first attribute whose name equals Name ignoring case; null for an empty Name.
    TOstMLAttribute* Find(const QString& Name);
    QString GetValue(const QString& Name);
    // A non-empty Value replaces or appends, an empty Value deletes.
    void SetValue(const QString& Name, const QString& Value);
    // Writes the list back into the owner's markup (with Reformat every attribute is
    // rebuilt from name and value first) and parses the tag again; this list is then
    // replaced by a new one.
    void UpdateNode(bool Reformat = false);
    void Assign(TOstMLAttributes* Source);
    int IndexOf(const TOstMLAttribute* Attribute) const;
    bool Delete(int Index);
    bool Remove(TOstMLAttribute* Attribute);

private:
    TOstMLNode* FOwner;
    TOstObjectCollection FItems;
};

// A node of a document. A node owns its children; the end-tag node of an element is the
// element's next sibling, the nodes between them are its children.
class TOstMLNode : public TObject {
public:
    explicit TOstMLNode(TOstMLDocumentRoot* Root);
    // Frees the children and leaves the tree.
    ~TOstMLNode() override;
    TOstMLNode(const TOstMLNode&) = delete;
    TOstMLNode& operator=(const TOstMLNode&) = delete;

    // The node class of TOstMLNode.
    static TOstMLNode* CreateInstance(TOstMLDocumentRoot* Root);

    // Nodes of this size are made side by side in slabs shared by the nodes a thread
    // makes, each freed with the last of its nodes; others come from the heap.
    static void* operator new(std::size_t Size);
    static void operator delete(void* Node, std::size_t Size);

    // FreeChildren, then ResetContent.
    virtual void Clear();
    // Type 0, markup empty, ClearParsed.
    virtual void ResetContent();
    // Forgets name, attribute text and attributes.
    virtual void ClearParsed();
    using TOstMLFreeCallback = std::function<void(TOstMLNode* Parent, TOstMLNode* Child)>;
    // Frees the children depth-first; Callback is called before each node is freed.
    virtual void FreeChildren(const TOstMLFreeCallback& Callback = TOstMLFreeCallback());

    void SetTypeAndText(TOstMLNodeType NodeType, const QString& Text);
    // Stores the markup and, for tags, parses name and attribute text.
    void SetText(const QString& Text);
    // The markup; a tag is rebuilt from its name and attributes first.
    QString GetText();
    // With LineBreaks a markup is trimmed and followed by CR LF; blank markup gives none.
    QString GetMarkup(bool LineBreaks);
    QString GetDecodedText() { return OstMLDecode(GetText()); }
    // The tag name (empty for other nodes).
    const QString& GetName() const;
    // Types 1, 2, 5, 6 and 7.
    bool IsTag() const;
    static bool IsTagType(TOstMLNodeType NodeType);
    // Never null: an empty list is made when the tag has no attributes.
    TOstMLAttributes* GetAttributes();
    // A blank before each attribute text.
    QString GetAttributesText();
    // The markup of the nodes below this one (in document order), concatenated.
    QString GetChildrenMarkup(bool LineBreaks);
    // Own markup and that of the nodes below, trimmed.
    QString GetOuterMarkup(bool LineBreaks);
    // The decoded texts of the text nodes below this one.
    QString GetInnerText();

    // Document order: first child, next sibling, the parent's next sibling, none.
    TOstMLNode* GetNextNode() const;
    bool IsDescendantOf(const TOstMLNode* Ancestor) const;

    // The next tag named Name (ignoring case) after After (from the first child when
    // After is null): among the direct children, or anywhere below this node.
    TOstMLNode* FindElement(const QString& Name, bool ChildrenOnly = false,
                            TOstMLNode* After = nullptr);
    TOstMLNode* FindNodeByType(TOstMLNodeType NodeType, bool ChildrenOnly = false,
                               TOstMLNode* After = nullptr);
    // A tag ElementName whose attribute AttrName has the value AttrValue, all ignoring case.
    TOstMLNode* FindElementByAttribute(const QString& ElementName, const QString& AttrName,
                                       const QString& AttrValue, bool ChildrenOnly = false,
                                       TOstMLNode* After = nullptr);
    // For a start tag, its end-tag node among the following siblings (nested start tags
    // of the same name skip as many end tags).
    TOstMLNode* FindEndNode() const;

    // Makes Child the last child; False for null, for this node and for an ancestor.
    bool AppendChild(TOstMLNode* Child);
    // Leaves parent and siblings; the node is then owned by the caller.
    void Unlink();
    // Puts Node right after (After) or right before Reference under Reference's parent.
    // False when either is null, Reference has no parent, or Node is Reference or one of
    // its ancestors.
    static bool InsertSibling(TOstMLNode* Reference, TOstMLNode* Node, bool After);
    // Node right after this node; False when Node is null or this node has no parent.
    bool InsertAfter(TOstMLNode* Node);
    // Moves the children into the parent: before this node, or with AfterEndTag (for a
    // start tag) behind its end tag.
    bool MoveChildrenUp(bool AfterEndTag);
    // Rebuilds the markup and parses it again (the attribute objects are replaced).
    void Refresh();

    TOstMLDocumentRoot* GetRoot() const { return FRoot; }
    TOstMLNode* GetParent() const { return FParent; }
    TOstMLNode* GetPrevSibling() const { return FParent && FParent->FFirstChild != this ? FPrev : nullptr; }
    TOstMLNode* GetNextSibling() const { return FNext; }
    TOstMLNode* GetFirstChild() const { return FFirstChild; }
    TOstMLNode* GetLastChild() const { return FFirstChild ? FFirstChild->FPrev : nullptr; }
    TOstMLNodeType GetNodeType() const { return FNodeType; }

private:
    friend class TOstMLDocumentParser;
    friend class TOstMLAttributes;
    friend class TOstMLScanner;

    // The attribute list and the markup of a node that has one.
    struct TExtra;

    // The stored markup: UTF-8 bytes in a text block of the document or of its own.
    const char* Chars() const;
    void SetChars(const char* Chars);
    TOstMLAttributes* Attributes() const;
    void SetAttributesList(TOstMLAttributes* Attributes);
    // The markup as stored (an implied end tag is built from its name).
    QString StoredText() const;
    void StoreText(QStringView Text);
    void ReleaseText();
    bool StoredEquals(QStringView Text) const;
    // Where the attribute text begins in the stored markup and its length in bytes.
    void AttributesSpan(qsizetype& Start, qsizetype& Length) const;
    int AttributesLength() const;
    void ParseTag();
    void ParseAttributes();
    void AppendAttributesText(QString& Out);
    QStringView RenderedName() const;
    void BuildTag(QString& Out, QStringView AttributesText) const;
    void Rebuild();
    void ApplyAttributesText(const QString& Text);
    void LinkLast(TOstMLNode* Child);
    void LinkBefore(TOstMLNode* Reference);
    void LinkAfter(TOstMLNode* Reference);
    bool IsAncestorOf(const TOstMLNode* Node) const;
    // The walk in document order that stays below a node; Depth counts the levels below it.
    static TOstMLNode* NextBelow(const TOstMLNode* Node, int& Depth);
    static void AppendMarkup(QString& Out, TOstMLNode* Node, bool LineBreaks);
    void AppendStored(QString& Out, bool Trimmed) const;
    template <class Match>
    TOstMLNode* FindBelow(bool ChildrenOnly, TOstMLNode* After, Match match);

    // A large document holds a million nodes: a node keeps what every node needs and no
    // more. The attribute list, made on first use, hangs off an extra record.
    TOstMLDocumentRoot* FRoot;
    TOstMLNode* FParent = nullptr;
    // The previous sibling; the first child's is the last child of the parent.
    TOstMLNode* FPrev = nullptr;
    TOstMLNode* FNext = nullptr;
    TOstMLNode* FFirstChild = nullptr;
    // Shared with the other tags of the document that carry the same name; null for none.
    TOstMLName* FName = nullptr;
    union {
        const char* FChars = nullptr;
        TExtra* FExtra;
    };
    std::uint32_t FLength = 0;
    TOstMLNodeType FNodeType = mlntNone;
    std::uint8_t FFlags = 0;
};

// Removes an element (and its end-tag node) from its document and frees it; without
// WithChildren its children take its place. Returns the node that now stands where the
// element was: its first moved child, else the node that followed it, else null.
TOstMLNode* OstMLDeleteNode(TOstMLNode* Node, bool WithChildren);

class TOstMLDocumentRoot : public TOstMLNode {
public:
    TOstMLDocumentRoot(TOstMLDocumentParser* Parser, TOstMLNodeType NodeType);
    ~TOstMLDocumentRoot() override;

    TOstMLDocumentParser* GetParser() const { return FParser; }
    // A new, unlinked node of the parser's node class in this document.
    TOstMLNode* CreateNode(TOstMLNodeType NodeType, const QString& Text);
    // The next tag named Name (ignoring case) in the whole document after After.
    TOstMLNode* FindElement(const QString& Name, TOstMLNode* After = nullptr)
    {
        return TOstMLNode::FindElement(Name, false, After);
    }

    // One shared copy per tag name, so that a large document holds each name once.
    QString InternName(QStringView Name);

private:
    friend class TOstMLNode;
    friend class TOstMLScanner;

    // The shared name Name (a reference of the caller's own); null for an empty Name.
    TOstMLName* InternTagName(QStringView Name);
    TOstMLName*& NameSlot(QStringView Name);

    TOstMLDocumentParser* FParser;
    std::unique_ptr<TOstMLName*[]> FNames;
};

// A text content whose text is a node tree: SetText parses, GetText renders.
class TOstMLDocumentParser : public TOstCustomTextContent {
public:
    // TrimText drops text between tags that holds only blanks and control characters.
    explicit TOstMLDocumentParser(bool TrimText = true);
    ~TOstMLDocumentParser() override;

    // Renders the tree: every node in document order; with LineBreaks one trimmed node a
    // line, no final line break.
    QString GetText(bool LineBreaks = false) override;
    // Parses Text into the root, replacing the tree.
    void SetText(const QString& Text) override;
    virtual TOstMLNodeClass GetNodeClass();

    // Builds the nodes of Text under Root (the parser's own root is cleared first);
    // returns the first node added.
    TOstMLNode* Parse(TOstMLNode* Root, const QString& Text);

    TOstMLDocumentRoot* GetRoot() const { return FRoot.get(); }
    TOstMLNodeClass NodeClass();

    bool TrimText;

protected:
    TOstMLNodeType FInitialState = mlntNone;

private:
    std::unique_ptr<TOstMLDocumentRoot> FRoot;
    TOstMLNodeClass FNodeClass = nullptr;
};

// Whether the first element of a markup file has child elements. Empty starts True;
// the file is read as UTF-8 text lines into a parser that keeps blank text. The first
// child of the root that is a start tag is taken (an empty-element tag met first means
// there is none); Empty becomes False when that element has a start-tag or empty-element
// child. Returns whether the file was read (False for a missing file).
bool OstCheckMLFileEmpty(const QString& FileName, bool& Empty, win::BYTE RetryMode = 0);
