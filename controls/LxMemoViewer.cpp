/*
 * Places memos in a loaded HTML page and finds them again. A memo is an anchor span around the
 * marked text plus a frame span in a container div, tied together by the memo id. For a marked
 * element, CollectNaviIds picks a nearby element with an id, and GetNaviRelation records how the
 * two lie to each other as a kind and a path of tag names. LocateMarkedElement follows such a path
 * back, and InsertMemoAnchor then wraps the text. Inserting or removing an anchor rewrites inner
 * markup, so anchors are looked up by id each time instead of being kept.
 */
#include "LxMemoViewer.h"

#include "LxDisplayScaleView.h"
#include "LxUserDataTreeCollection.h"
#include "OstHTMLDocument.h"
#include "OstIEHtmlUtl.h"
#include "OstMLUtl.h"
#include "kesLxFovIOManager.h"

#include "VclControls.h"

#include <QStringView>

#include <algorithm>
#include <vector>

namespace {

// These two ids mark the end of the usable page. GetNaviId and GetPageIds pass over them, and
// CollectNaviIds stops at the first one it meets, so no element behind it becomes a landmark
// there.
const QString kEndOfPage = QStringLiteral("foleop");
const QString kEndOfText = QStringLiteral("foleot");

bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool IsEndAnchorId(const QString& id) { return Same(id, kEndOfPage) || Same(id, kEndOfText); }

QString ClassOf(const web::Element* e) { return e ? e->className() : QString(); }

// The first ";"-entry of a path and the rest after it.
QString FirstEntry(const QString& path) { return path.section(QLatin1Char(';'), 0, 0); }
// "DIV;P;LI" leaves "P;LI", and a single entry leaves an empty string. An empty first entry is
// legal: ";P" yields "" and then "P", which in a downward path stands for a level without elder
// siblings.
QString RestEntries(const QString& path)
{
    const int at = path.indexOf(QLatin1Char(';'));
    return at < 0 ? QString() : path.mid(at + 1);
}

void AppendEntry(QString& list, const QString& entry, QChar sep = QLatin1Char(';'))
{
    if (!list.isEmpty())
        list += sep;
    list += entry;
}

// Makes a CR LF pair count as one character, so "a", CR, LF, "b" shrinks from 4 to 3. Stored text,
// page text and token text are compared by offset, so all of them must pass through here, or
// positions drift by one for each line break.
QString BreaksAsCr(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\r")); }

// Tag name and whole class name of an opening tag; false for any other token.
bool TokenTagAndClass(const TOstIEHtmlElement* token, QString& tag, QString& cls)
{
    if (!token || !token->IsOpenTag())
        return false;
    tag = token->Name;
    token->ReadAttribute(QStringLiteral("class"), cls, true);
    // The attribute arrives as written in the markup, so character references are resolved before
    // the class is compared.
    cls = OstMLDecode(cls);
    return true;
}

QString JoinSlots(const TLxIdSlots& slots)
{
    QString out;
    for (const QString& s : slots)
        if (!s.isEmpty())
            AppendEntry(out, s);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The base

TLxCustomMemoViewer::TLxCustomMemoViewer(TLxDisplayScaleView* AContentView)
    : ContentView(AContentView), Language(KesClearLanguageSelection())
{
}

TLxCustomMemoViewer::~TLxCustomMemoViewer() { Comments = nullptr; }

void TLxCustomMemoViewer::SetMemosVisible(bool Visible)
{
    // The flag is stored before the page is touched: ShowMemos gives up quietly when no page is
    // ready, and the flag still holds what was asked for.
    MemosVisible = Visible;
    ShowMemos(Visible);
}

TOstHTMLDocument* TLxCustomMemoViewer::GetDocument() const { return ContentView ? ContentView->HTMLDocument() : nullptr; }

// The gate for work on the page. It gives null while the control is missing, being destroyed or
// without a document, and with NeedReady also while the page is not ready. A non-null result has a
// non-null GetDocument(), so callers use that without testing it again.
TOstHTMLDocument* TLxCustomMemoViewer::UsableDocument(bool NeedReady) const
{
    TOstHTMLDocument* d = GetDocument();
    if (!d || d->Destroying() || !d->HasDocument() || (NeedReady && !d->Ready()))
        return nullptr;
    return d->GetDocument() ? d : nullptr;
}

void TLxCustomMemoViewer::HookElementEvents()
{
    if (OnHookElementEvents)
        OnHookElementEvents();
}

// Returns -1 and leaves List as it was when there is no list or no ready page, so 0 really means a
// page without ids. Ids keep their spelling and duplicates stay in, unlike in GetPageMemoIds.
int TLxCustomMemoViewer::GetPageIds(QStringList* List)
{
    if (!List)
        return -1;
    TOstHTMLDocument* d = UsableDocument(true);
    if (!d)
        return -1;
    List->clear();
    for (web::Element* e : d->GetBodyAll()) {
        const QString id = e->id();
        if (!id.isEmpty() && !IsEndAnchorId(id))
            List->append(id);
    }
    return int(List->size());
}

// ---------------------------------------------------------------------------------------
// Vocabulary

bool TLxMemoFunctionViewer::IsMemoAnchorTag(const QString& Tag, const QString& ClassName)
{
    // The whole class value is compared, ignoring case, so a span with a second class beside memo
    // does not count. InsertMemoAnchor must therefore write exactly this one class, or its own
    // anchor would not be found afterwards.
    return Same(Tag, QStringLiteral("span")) && Same(ClassName, QStringLiteral("memo"));
}

bool TLxMemoFunctionViewer::IsMemoAnchor(const web::Element* Element)
{
    return Element && IsMemoAnchorTag(Element->tagName(), Element->className());
}

bool TLxMemoFunctionViewer::IsMemoAnchorToken(const TOstIEHtmlElement* Token)
{
    QString tag, cls;
    return TokenTagAndClass(Token, tag, cls) && IsMemoAnchorTag(tag, cls);
}

bool TLxMemoFunctionViewer::IsMemoFrameToken(const TOstIEHtmlElement* Token)
{
    QString tag, cls;
    return TokenTagAndClass(Token, tag, cls) && IsMemoFrameTag(tag, cls);
}

bool TLxMemoFunctionViewer::IsHideBoxToken(const TOstIEHtmlElement* Token)
{
    QString tag, cls;
    return TokenTagAndClass(Token, tag, cls) && IsHideBoxTag(tag, cls);
}

bool TLxMemoFunctionViewer::IsBlockToken(const TOstIEHtmlElement* Token) { return Token && IsBlockTag(Token->Name); }

bool TLxMemoFunctionViewer::IsMemoFrameTag(const QString& Tag, const QString& ClassName)
{
    return Same(Tag, QStringLiteral("span"))
           && (Same(ClassName, QStringLiteral("mmfrmnml")) || Same(ClassName, QStringLiteral("mmfrmsel"))
               || Same(ClassName, QStringLiteral("mmfrmerr")));
}

bool TLxMemoFunctionViewer::IsMemoFrame(const web::Element* Element)
{
    return Element && IsMemoFrameTag(Element->tagName(), Element->className());
}

bool TLxMemoFunctionViewer::IsHideBoxTag(const QString& Tag, const QString& ClassName)
{
    return Same(Tag, QStringLiteral("div")) && Same(ClassName, QStringLiteral("hidebox"));
}

bool TLxMemoFunctionViewer::IsHideBox(const web::Element* Element)
{
    return Element && IsHideBoxTag(Element->tagName(), Element->className());
}

bool TLxMemoFunctionViewer::IsBlockTag(const QString& Tag)
{
    static const QStringList blocks{QStringLiteral("DIV"), QStringLiteral("P"),  QStringLiteral("H1"),
                                    QStringLiteral("H2"),  QStringLiteral("H3"), QStringLiteral("H4"),
                                    QStringLiteral("H5"),  QStringLiteral("H6"), QStringLiteral("LI"),
                                    QStringLiteral("TD")};
    // The lookup in the list is case-sensitive and the list is in upper case, hence the
    // conversion.
    return blocks.contains(Tag.toUpper());
}

// The path builders leave these elements out of the tag names they record. Memo anchors and frames
// belong here, so a memo standing between two blocks adds no entry to a path.
bool TLxMemoFunctionViewer::IsInlineTag(const QString& Tag, const QString& ClassName)
{
    static const QStringList inlines{QStringLiteral("A"),   QStringLiteral("FONT"), QStringLiteral("STRONG"),
                                     QStringLiteral("BR"),  QStringLiteral("SUB"),  QStringLiteral("SUP"),
                                     QStringLiteral("B"),   QStringLiteral("I"),    QStringLiteral("U")};
    return inlines.contains(Tag.toUpper()) || IsMemoAnchorTag(Tag, ClassName) || IsMemoFrameTag(Tag, ClassName);
}

bool TLxMemoFunctionViewer::IsInlineElement(const web::Element* Element)
{
    return Element && IsInlineTag(Element->tagName(), Element->className());
}

// Id comes back in upper case, so ids gathered from different elements can be joined into lists
// and compared there directly. It is left empty when the result is false.
bool TLxMemoFunctionViewer::GetNaviId(const web::Element* Element, QString& Id)
{
    Id.clear();
    if (!Element)
        return false;
    const QString id = Element->id();
    if (id.isEmpty() || IsEndAnchorId(id))
        return false;
    Id = id.toUpper();
    return true;
}

// FileName stays empty when the id is empty or no manager exists, so callers test the name instead
// of a result. An id of "A1" asks the manager for "A1.memo".
void TLxMemoFunctionViewer::GetMemoFileName(const QString& MemoId, bool NoFallback, QString& FileName)
{
    FileName.clear();
    if (MemoId.isEmpty())
        return;
    // The manager refuses a name that is not a plain file name.
    if (TLxFovIOManager* io = KesGetIOManager())
        FileName = io->GetMemoDataFileName(MemoId + QStringLiteral(".memo"), NoFallback, 0);
}

// ---------------------------------------------------------------------------------------
// Page queries

void TLxMemoFunctionViewer::ShowMemos(bool Visible)
{
    TOstHTMLDocument* d = UsableDocument(true);
    if (!d)
        return;
    const QList<web::StyleSheet*> sheets = d->GetStyleSheets();
    web::StyleSheet* sheet = nullptr;
    // Searched from the back, so the last matching sheet is the one changed. Null entries are
    // skipped.
    for (auto it = sheets.crbegin(); it != sheets.crend() && !sheet; ++it) {
        if (!*it)
            continue;
        // The address as the page writes it, as the control reports a sheet's href.
        const web::Element* owner = (*it)->owningElement();
        const QString href = owner && owner->hasAttribute(QStringLiteral("href"))
                                 ? owner->getAttribute(QStringLiteral("href"))
                                 : (*it)->href();
        if (Same(href, QStringLiteral("/_lxserver.css")) || Same(href, QStringLiteral("/_lxprint.css")))
            sheet = *it;
    }
    if (!sheet)
        return;
    const QString value = Visible ? QStringLiteral("visible") : QStringLiteral("hidden");
    // Finds the first rule whose complete selector text equals one of the given ones, ignoring
    // case and outer blanks. A rule with a grouped selector such as "span.a, span.b" is not
    // matched by either part.
    auto first = [&](const QStringList& selectors) -> web::StyleRule* {
        for (int i = 0; i < sheet->ruleCount(); ++i)
            if (web::StyleRule* r = sheet->rule(i))
                for (const QString& s : selectors)
                    if (Same(r->selectorText.trimmed(), s))
                        return r;
        return nullptr;
    };
    // Changing the rule reaches the frames through the style sheet without a walk over the
    // elements. Visibility, unlike display, keeps the space of a hidden box, so the layout does
    // not move.
    if (web::StyleRule* r = first({QStringLiteral("span.mmfrmnml"), QStringLiteral("span.mmfrmerr")}))
        r->style().setVisibility(value);
    if (web::StyleRule* r = first({QStringLiteral("span.mmfrmerr")}))
        r->style().setVisibility(value);
}

// Anchors carry the memo id in mmid, frames in mmref. An id found in both, or twice in different
// case, is listed once, in the spelling met first. The result is 0 both for a page without memos
// and for no usable page; in the latter case List is not cleared.
int TLxMemoFunctionViewer::GetPageMemoIds(QStringList* List, bool Anchors, bool Frames)
{
    if (!List)
        return 0;
    TOstHTMLDocument* d = UsableDocument(false);
    if (!d)
        return 0;
    List->clear();
    for (web::Element* e : d->GetDocument()->getElementsByTagName(QStringLiteral("span"))) {
        QString id;
        if (Anchors && IsMemoAnchor(e))
            id = e->getAttribute(QStringLiteral("mmid"));
        else if (Frames && IsMemoFrame(e))
            id = e->getAttribute(QStringLiteral("mmref"));
        if (!id.isEmpty() && !List->contains(id, Qt::CaseInsensitive))
            List->append(id);
    }
    return int(List->size());
}

bool TLxMemoFunctionViewer::HasMemos()
{
    TOstHTMLDocument* d = UsableDocument(true);
    if (!d)
        return false;
    // An anchor counts only with an id, while a frame counts even without one.
    for (web::Element* e : d->GetDocument()->getElementsByTagName(QStringLiteral("span")))
        if ((IsMemoAnchor(e) && !e->getAttribute(QStringLiteral("mmid")).isEmpty()) || IsMemoFrame(e))
            return true;
    return false;
}

void TLxMemoFunctionViewer::UpdateCaptions()
{
    // Comments is only a condition here: without it the captions stay as they are.
    if (!Comments || !UsableDocument(true))
        return;
    QStringList ids;
    GetPageMemoIds(&ids, false, true);
    for (const QString& id : ids) {
        web::Element* frame = FindMemoFrame(id);
        if (!frame)
            continue;
        for (web::Element* c : frame->children()) {
            if (!Same(c->className(), QStringLiteral("mmabtn")))
                continue;
            // The target of the link decides which button it is, not its current text, so captions
            // can be replaced repeatedly, for instance after a change of language.
            const QString href = c->getAttribute(QStringLiteral("href"));
            if (href.contains(QStringLiteral("mm.del:")))
                c->setInnerText(DeleteCaption);
            else if (href.contains(QStringLiteral("mm.edt:")))
                c->setInnerText(EditCaption);
        }
    }
}

web::Element* TLxMemoFunctionViewer::FindMemoContainer()
{
    TOstHTMLDocument* d = UsableDocument(false);
    if (!d)
        return nullptr;
    const QList<web::Element*> divs = d->GetDocument()->getElementsByTagName(QStringLiteral("div"));
    // Taken from the back: when several boxes carry the name, the last one in the document holds
    // the memos.
    for (auto it = divs.crbegin(); it != divs.crend(); ++it)
        if (IsHideBox(*it) && Same((*it)->getAttribute(QStringLiteral("name")), QStringLiteral("memos")))
            return *it;
    return nullptr;
}

// Looks only at direct children of the container, so a frame elsewhere in the page is not found
// even though GetPageMemoIds lists it. Without a Container argument the page's own container is
// used.
web::Element* TLxMemoFunctionViewer::FindMemoFrame(const QString& MemoId, web::Element* Container)
{
    if (MemoId.isEmpty() || !UsableDocument(false))
        return nullptr;
    if (!Container)
        Container = FindMemoContainer();
    if (!Container)
        return nullptr;
    for (web::Element* c : Container->children())
        if (IsMemoFrame(c) && Same(c->getAttribute(QStringLiteral("mmref")), MemoId))
            return c;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Location

QList<web::Element*> TLxMemoFunctionViewer::BodyElements()
{
    TOstHTMLDocument* d = UsableDocument(false);
    return d ? d->GetBodyAll() : QList<web::Element*>();
}

// Walks the body in document order. Navi becomes the last element with an id before Marked or, if
// there is none, the first one after it. Earlier ids with a dot go to PrevIds, those without to
// HeadIds, both nearest first; later ids go to NextIds in page order. With 1, 1.2 and 1.3 before
// the mark and 1.4 after it, HeadIds is "1", PrevIds "1.3;1.2", NextIds "1.4", and Navi is the
// element 1.3.
bool TLxMemoFunctionViewer::CollectNaviIds(web::Element* Marked, web::Element*& Navi, TLxEnumNaviIDRec& Ids,
                                           QString& NaviId)
{
    Navi = nullptr;
    NaviId.clear();
    Ids = TLxEnumNaviIDRec{};
    if (!Marked)
        return false;
    TLxIdSlots head, prev, next;
    bool passed = false;
    for (web::Element* e : BodyElements()) {
        if (IsEndAnchorId(e->id()))
            break;
        // Marked itself is stepped over, so its own id enters none of the lists. GetNaviRelation
        // handles that case as kind 0.
        if (!passed && e == Marked) {
            passed = true;
            continue;
        }
        QString id;
        if (!GetNaviId(e, id))
            continue;
        if (passed) {
            if (!Navi) {
                Navi = e;
                NaviId = id;
            }
            // The value 4 means that no slot was free. By then Navi is certainly set, so the rest
            // of the page need not be read.
            if (KesPushIdSlot(id, true, next) == 4)
                break;
        } else {
            // Overwritten by each earlier id, so the nearest one before the mark remains.
            Navi = e;
            NaviId = id;
            KesPushIdSlot(id, false, id.contains(QLatin1Char('.')) ? prev : head);
        }
    }
    Ids.HeadIds = JoinSlots(head);
    Ids.PrevIds = JoinSlots(prev);
    Ids.NextIds = JoinSlots(next);
    if (!Navi)
        return false;
    // Has to run after the three lists are joined, because it also takes the ancestors' ids out of
    // them.
    CollectAncestorIds(Marked, Ids);
    return true;
}

// Lists the ids of the enclosing elements from the inside out and strikes each from the other
// lists, so an id appears either as a parent or as a neighbour. If element 1 encloses the mark,
// "1" moves from HeadIds to ParentIds.
void TLxMemoFunctionViewer::CollectAncestorIds(web::Element* Marked, TLxEnumNaviIDRec& Ids)
{
    Ids.ParentIds.clear();
    for (web::Element* e = Marked ? Marked->parentElement() : nullptr; e; e = e->parentElement()) {
        QString id;
        if (!GetNaviId(e, id))
            continue;
        AppendEntry(Ids.ParentIds, id);
        for (QString* list : {&Ids.HeadIds, &Ids.PrevIds, &Ids.NextIds}) {
            QString out;
            KesRemoveIdFromList(*list, id, out);
            *list = out;
        }
    }
}

// Tries the closest relation first: the element's own id (0), a direct child with an id (1), Navi
// around the element (2), Navi's parent around it (3), and else Navi somewhere before it (4).
// LocateMarkedElement reads the same numbers in EnumType, so the two must change together. The
// passed Navi and NaviIdIn count only for kinds 2 to 4. On a false result Kind may already be set.
bool TLxMemoFunctionViewer::GetNaviRelation(web::Element* Marked, web::Element* Navi, QString& Path, QString& NaviId,
                                            int& Kind, web::Element*& NaviElement, const QString& NaviIdIn)
{
    Path.clear();
    NaviId.clear();
    NaviElement = nullptr;
    Kind = -1;
    if (!Marked)
        return false;
    QString id;
    web::Element* child = nullptr;
    bool built = true;
    if (GetNaviId(Marked, id)) {
        Kind = 0;
        NaviElement = Marked;
        NaviId = id;
    } else if (FindChildNaviElement(Marked, child, id)) {
        Kind = 1;
        NaviElement = child;
        NaviId = id;
        built = GetChildPath(child, Marked, Path);
    } else {
        NaviElement = Navi;
        NaviId = NaviIdIn;
        if (!Navi) {
            built = false;
        } else if (IsAncestorOf(Navi, Marked, false)) {
            Kind = 2;
            built = GetDescendantPath(Navi, Marked, Path);
        } else if (Navi->parentElement() && IsAncestorOf(Navi->parentElement(), Marked, false)) {
            Kind = 3;
            built = GetDescendantPathFromParent(Navi, Marked, Path);
        } else {
            Kind = 4;
            built = GetFollowingPath(Navi, Marked, Path);
        }
    }
    return built && NaviElement && !NaviId.isEmpty();
}

// Direct children only; an id deeper inside does not make kind 1.
bool TLxMemoFunctionViewer::FindChildNaviElement(web::Element* Element, web::Element*& Child, QString& Id)
{
    Child = nullptr;
    Id.clear();
    if (!Element)
        return false;
    for (web::Element* c : Element->children())
        if (GetNaviId(c, Id)) {
            Child = c;
            return true;
        }
    return false;
}

// An element is not its own ancestor. With ParentOnly the loop ends after the first step, so only
// the direct parent can match.
bool TLxMemoFunctionViewer::IsAncestorOf(const web::Element* Ancestor, const web::Element* Element, bool ParentOnly)
{
    if (!Ancestor || !Element)
        return false;
    for (const web::Element* e = Element->parentElement(); e; e = e->parentElement()) {
        if (e == Ancestor)
            return true;
        if (ParentOnly)
            return false;
    }
    return false;
}

// Writes the tags between Child and Element from the inside out, the order in which LocateUpward
// uses them up. For a direct child nothing lies between, and the path is empty while the result is
// true.
bool TLxMemoFunctionViewer::GetChildPath(web::Element* Child, web::Element* Element, QString& Path)
{
    Path.clear();
    if (!Child || !Element)
        return false;
    for (web::Element* e = Child->parentElement(); e; e = e->parentElement()) {
        if (e == Element)
            return true;
        if (!IsInlineElement(e))
            AppendEntry(Path, e->tagName());
    }
    return false;
}

// Records, for each level from Navi down to Marked, the elder siblings to pass. Levels are
// separated by ";" with the outermost first, siblings by ",". If Marked is the second P in a DIV
// that follows an H1 inside Navi, the inner level gives "P", the outer one "H1", and the path is
// "H1;P".
bool TLxMemoFunctionViewer::GetDescendantPath(web::Element* Navi, web::Element* Marked, QString& Path)
{
    Path.clear();
    if (!Navi || !Marked)
        return false;
    web::Element* current = Marked;
    for (web::Element* level = Marked->parentElement(); level; level = level->parentElement()) {
        QString text;
        for (web::Element* c : level->children()) {
            if (c == current)
                break;
            if (!IsInlineElement(c))
                AppendEntry(text, c->tagName(), QLatin1Char(','));
        }
        // The climb runs from the inside out, so each level is put in front. While the path is
        // still empty no separator is written, so innermost levels without elder siblings leave no
        // trace.
        Path = Path.isEmpty() ? text : text + QLatin1Char(';') + Path;
        if (level == Navi)
            return true;
        current = level;
    }
    return false;
}

// Navi is a neighbour here, not an ancestor, so the path starts at its parent. LocateMarkedElement
// must start kind 3 at the parent as well.
bool TLxMemoFunctionViewer::GetDescendantPathFromParent(web::Element* Navi, web::Element* Marked, QString& Path)
{
    Path.clear();
    if (!Navi || !Navi->parentElement())
        return false;
    return GetDescendantPath(Navi->parentElement(), Marked, Path);
}

// Records the tags of the block-like elements between Navi and Marked in document order, at
// whatever depth they lie. If Marked never follows Navi, the collected tags are worthless, so the
// path is emptied and the result is false.
bool TLxMemoFunctionViewer::GetFollowingPath(web::Element* Navi, web::Element* Marked, QString& Path)
{
    Path.clear();
    if (!Navi || !Marked)
        return false;
    bool after = false;
    for (web::Element* e : BodyElements()) {
        if (!after) {
            after = e == Navi;
            continue;
        }
        if (e == Marked)
            return true;
        if (!IsInlineElement(e))
            AppendEntry(Path, e->tagName());
    }
    Path.clear();
    return false;
}

// An id alone is not enough: the page may have changed since the memo was stored, so tag and class
// must agree too.
bool TLxMemoFunctionViewer::MatchesNaviElement(const web::Element* Element, const TLxCommentElementRec& Rec)
{
    return Element && Same(Element->tagName(), Rec.NaviName) && Same(ClassOf(Element), Rec.NaviClass)
           && Same(Element->id(), Rec.NaviIdAttr);
}

// Besides tag, class and id the element must still contain the marked text, compared with case.
// This keeps a path that leads to a similar element from being accepted.
bool TLxMemoFunctionViewer::MatchesMarkedElement(const web::Element* Element, const TLxCommentElementRec& Rec)
{
    return Element && Same(Element->tagName(), Rec.MarkName) && Same(ClassOf(Element), Rec.MarkClass)
           && Same(Element->id(), Rec.MarkId) && Element->innerText().contains(Rec.MarkupText);
}

web::Element* TLxMemoFunctionViewer::LocateMarkedElement(web::Element* NaviElement, const TLxCommentElementRec& Rec)
{
    if (!UsableDocument(false) || !MatchesNaviElement(NaviElement, Rec))
        return nullptr;
    // Each kind is undone by the walk that mirrors its path builder. An unknown kind finds
    // nothing.
    switch (Rec.EnumType) {
    case 0:
        return NaviElement;
    case 1:
        return LocateUpward(NaviElement, Rec.EnumText, Rec);
    case 2:
        return LocateDownward(NaviElement, Rec.EnumText, Rec);
    case 3:
        return LocateDownward(NaviElement->parentElement(), Rec.EnumText, Rec);
    case 4:
        return LocateForward(NaviElement, Rec.EnumText, Rec);
    default:
        return nullptr;
    }
}

web::Element* TLxMemoFunctionViewer::LocateUpward(web::Element* Element, const QString& Path,
                                                  const TLxCommentElementRec& Rec)
{
    QString path = Path;
    for (web::Element* parent = Element ? Element->parentElement() : nullptr; parent;
         parent = parent->parentElement()) {
        // Candidates are tested only once the path is used up; until then a parent can merely
        // consume the next entry. Parents whose tag differs from that entry are passed without
        // losing it.
        if (path.isEmpty() && MatchesMarkedElement(parent, Rec))
            return parent;
        if (!IsInlineElement(parent) && !path.isEmpty() && Same(FirstEntry(path), parent->tagName()))
            path = RestEntries(path);
    }
    return nullptr;
}

// Undoes GetDescendantPath level by level. With "H1;P" the H1 is passed as an elder sibling, the
// next child is entered with "P", its first P is passed, and the second P is compared with the
// record. Children are compared only when neither siblings nor deeper levels remain in the path.
web::Element* TLxMemoFunctionViewer::LocateDownward(web::Element* Element, const QString& Path,
                                                    const TLxCommentElementRec& Rec)
{
    if (!Element)
        return nullptr;
    QStringList segment = FirstEntry(Path).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString rest = RestEntries(Path);
    for (web::Element* child : Element->children()) {
        if (segment.isEmpty() && rest.isEmpty() && MatchesMarkedElement(child, Rec))
            return child;
        const QString entry = segment.isEmpty() ? QString() : segment.takeFirst();
        if (!entry.isEmpty() && Same(entry, child->tagName()))
            continue; // an elder sibling on the way
        // If a branch gives nothing, the loop goes on with the next sibling, so a failed descent
        // does not end the search.
        if (web::Element* found = LocateDownward(child, rest, Rec))
            return found;
    }
    return nullptr;
}

web::Element* TLxMemoFunctionViewer::LocateForward(web::Element* Element, const QString& Path,
                                                   const TLxCommentElementRec& Rec)
{
    if (!Element)
        return nullptr;
    QString path = Path;
    bool after = false;
    for (web::Element* e : BodyElements()) {
        if (!after) {
            after = e == Element;
            continue;
        }
        // The element that uses up the last entry is not itself a candidate; testing starts with
        // the one after it. An element whose tag does not fit the next entry is passed over and
        // the entry kept, so added elements do not break the search.
        if (path.isEmpty()) {
            if (MatchesMarkedElement(e, Rec))
                return e;
        } else if (!IsInlineElement(e) && Same(FirstEntry(path), e->tagName())) {
            path = RestEntries(path);
        }
    }
    return nullptr;
}

web::Element* TLxMemoFunctionViewer::FindElement(const QString& Id)
{
    TOstHTMLDocument* d = UsableDocument(false);
    return d && !Id.isEmpty() ? d->FindElementById(Id) : nullptr;
}

// Id works both ways. If it is set, only that id is tried. If it is empty, the record's own
// landmark, then its parents, then its heads are tried, and Id returns the one that exists in the
// page.
web::Element* TLxMemoFunctionViewer::FindMemoTarget(QString& Id, const TLxCommentElementRec& Rec)
{
    if (!UsableDocument(false))
        return nullptr;
    if (!Id.isEmpty())
        return FindElement(Id);
    QStringList candidates;
    for (const QString* list : {&Rec.NaviIdAttr, &Rec.ParentId, &Rec.HeadId})
        candidates += list->split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& c : candidates)
        if (web::Element* e = FindElement(c)) {
            Id = c;
            return e;
        }
    return nullptr;
}

web::Element* TLxMemoFunctionViewer::FindMemoTargetById(const QString& MemoId, QString& Id)
{
    QString file;
    GetMemoFileName(MemoId, false, file);
    TLxCommentElementRec rec;
    KesInitCommentElementRec(rec);
    // The memo file must be readable even when the caller already passes an Id.
    if (file.isEmpty() || !KesReadMemoElement(file, rec, false))
        return nullptr;
    return FindMemoTarget(Id, rec);
}

// ---------------------------------------------------------------------------------------
// Anchors

web::Element* TLxMemoFunctionViewer::FindMemoAnchor(const QString& MemoId)
{
    TOstHTMLDocument* d = MemoId.isEmpty() ? nullptr : UsableDocument(false);
    if (!d)
        return nullptr;
    for (web::Element* e : d->GetDocument()->getElementsByTagName(QStringLiteral("span")))
        if (IsMemoAnchor(e) && Same(e->getAttribute(QStringLiteral("mmid")), MemoId))
            return e;
    return nullptr;
}

// Wraps the marked text in a span and returns that span. It can be called repeatedly: an anchor
// already in the page is returned unchanged. Null means that the element or the text was not
// found, or that the new markup did not yield the anchor.
web::Element* TLxMemoFunctionViewer::InsertMemoAnchor(const QString& MemoId, const QString& NaviId,
                                                      const TLxCommentElementRec& Rec)
{
    if (web::Element* anchor = FindMemoAnchor(MemoId))
        return anchor;
    TOstHTMLDocument* d = MemoId.isEmpty() ? nullptr : UsableDocument(false);
    if (!d)
        return nullptr;
    web::Element* marked = LocateMarkedElement(d->FindElementById(NaviId), Rec);
    if (!marked)
        return nullptr;
    const QString html = marked->innerHTML();
    if (html.isEmpty())
        return nullptr;
    // The markup is cut as the engine wrote it: the normal form would drop the quotes of
    // a class of several words and rewrite relative links, and the engine's form is clean.
    TOstIEHtmlElementCollection tokens;
    if (!tokens.Parse(html, false, QString(), false))
        return nullptr;
    QString text;
    tokens.GetText(false, text);
    text = BreaksAsCr(text);
    const QString markup = BreaksAsCr(Rec.MarkupText);
    int position = -1;
    // A negative RangeOffset means that there is no surrounding text, so the marked text itself is
    // sought. Otherwise the range text is found first and the mark keeps its distance from it:
    // with RangeOffset 40, MarkupOffset 46 and the range now at 43, the mark is expected at 49.
    if (Rec.RangeOffset < 0) {
        position = KesFindTextNear(markup, text, Rec.MarkupOffset, 10);
    } else {
        position = KesFindTextNear(BreaksAsCr(Rec.RangeText), text, Rec.RangeOffset, 10);
        if (position >= 0)
            position += Rec.MarkupOffset - Rec.RangeOffset;
    }
    if (position < 0)
        return nullptr;
    QString before, inside, after;
    if (!SplitAtText(&tokens, markup, position, before, inside, after))
        return nullptr;
    // The id goes into an attribute value: encoded, so that no quote in it ends the value.
    const QString open = QStringLiteral("<SPAN class=") + QStringLiteral("memo") + QStringLiteral(" ")
                         + QStringLiteral("mmid") + QStringLiteral("=\"") + OstMLEncode(MemoId)
                         + QStringLiteral("\">");
    if (!OstSetInnerHtml(marked, before + open + inside + QStringLiteral("</SPAN>") + after))
        return nullptr;
    // The write counts only if the anchor can be found afterwards. If not, the saved markup is put
    // back.
    if (web::Element* anchor = FindMemoAnchor(MemoId))
        return anchor;
    OstSetInnerHtml(marked, html);
    return nullptr;
}

// Cuts the markup into three strings around Text, so that a tag can be put before and after
// Marked. In "Hello <b>world</b>" the text "lo wo" gives Before "Hel" and Marked "lo
// <b>world</b>": the end lies deeper than the start, so the whole element is taken in.
bool TLxMemoFunctionViewer::SplitAtText(TOstIEHtmlElementCollection* Tokens, const QString& Text, int Position,
                                        QString& Before, QString& Marked, QString& After)
{
    Before.clear();
    Marked.clear();
    After.clear();
    if (!Tokens || Tokens->Count() == 0)
        return false;
    enum : int { NewToken = -1, BeforeText = 1, Inside = 2, AfterText = 3 };
    struct TokenMark {
        int State = NewToken;
        int Start = -1;
        int Length = -1;
        int Depth = 0;
    };
    const int count = Tokens->Count();
    std::vector<TokenMark> marks(static_cast<size_t>(count));
    std::vector<QString> texts(static_cast<size_t>(count));
    QString full;
    int depth = 0;
    for (int i = 0; i < count; ++i) {
        TOstIEHtmlElement* t = Tokens->GetItem(i);
        TokenMark& m = marks[size_t(i)];
        // Depth is lowered before it is stored for an end tag and raised after it is stored for a
        // start tag. Both tags therefore have the depth of the element's siblings, and only the
        // content lies one deeper, which the widening below relies on.
        if (t->Kind == TOstIEHtmlElement::EndTag && t->IsLinkedElement())
            depth = std::max(0, depth - 1);
        m.Depth = depth;
        // A start tag without its end tag (a line break, an image) holds nothing.
        if (t->HasEndTag())
            ++depth;
        if (t->Kind == TOstIEHtmlElement::TextToken) {
            QString s;
            t->ReadText(s);
            texts[size_t(i)] = BreaksAsCr(s);
            full += texts[size_t(i)];
        }
    }
    const QString s = BreaksAsCr(Text);
    if (s.isEmpty())
        return false;
    // Takes the first occurrence at or after Position, else the last one before it, so a position
    // that is slightly off still finds the text.
    int at = full.indexOf(s, std::max(0, Position));
    if (at < 0)
        at = Position > 0 ? full.lastIndexOf(s, Position - 1) : -1;
    if (at < 0)
        return false;
    // From here positions count from 1 and end is inclusive: a match of 5 characters at index 3
    // gives start 4 and end 8.
    const int start = at + 1;
    const int end = start + int(s.size()) - 1;

    int first = -1, last = -1;
    int seen = 0;
    for (int i = 0; i < count; ++i) {
        TokenMark& m = marks[size_t(i)];
        if (last >= 0) {
            m.State = AfterText;
            continue;
        }
        if (Tokens->GetItem(i)->Kind != TOstIEHtmlElement::TextToken) {
            m.State = first < 0 ? BeforeText : Inside;
            continue;
        }
        const int length = int(texts[size_t(i)].size());
        // A token that ends just before the match stays outside: with start 4, a token covering
        // characters 1 to 3 gives 3 < 4. An empty text token in front of the match is left out the
        // same way.
        if (seen + length < start) {
            m.State = BeforeText;
        } else {
            m.State = Inside;
            if (first < 0) {
                first = i;
                m.Start = start - seen;
            }
            if (seen + length >= end) {
                last = i;
                // Within a single token Length counts from Start; when the match began in an
                // earlier token it counts from the beginning of this one. The cut below tells the
                // cases apart by cutStart.
                m.Length = first == i ? end - start + 1 : end - seen;
            }
        }
        seen += length;
    }
    if (first < 0 || last < 0)
        return false;

    // The marked part begins and ends at the same depth: it grows to take in the
    // element that one of its ends lies in.
    const int firstDepth = marks[size_t(first)].Depth;
    const int lastDepth = marks[size_t(last)].Depth;
    if (lastDepth < firstDepth) {
        // Goes back to the start tag that lies at the depth of the end. Without it Marked would
        // hold an end tag whose start tag is in Before, and the span would cross the element.
        for (int i = first - 1; i >= 0 && marks[size_t(i)].Depth >= lastDepth; --i) {
            marks[size_t(i)].State = Inside;
            if (marks[size_t(i)].Depth == lastDepth)
                break;
        }
        marks[size_t(first)].Start = -1; // taken whole
    } else if (lastDepth > firstDepth) {
        for (int i = last + 1; i < count && marks[size_t(i)].Depth >= firstDepth; ++i) {
            marks[size_t(i)].State = Inside;
            if (marks[size_t(i)].Depth == firstDepth)
                break;
        }
        marks[size_t(last)].Length = -1; // taken whole
    }

    QString plain;
    for (int i = 0; i < count; ++i) {
        const TokenMark& m = marks[size_t(i)];
        TOstIEHtmlElement* t = Tokens->GetItem(i);
        const QString& text = texts[size_t(i)];
        const bool isText = t->Kind == TOstIEHtmlElement::TextToken;
        // Only the first and the last text token can be cut. A value of -1 set by the widening
        // turns the cut off, and the token goes over whole with its own markup.
        const bool cutStart = isText && i == first && m.Start > 0;
        const bool cutEnd = isText && i == last && m.Length >= 0;
        if (m.State != Inside || (!cutStart && !cutEnd)) {
            QString& out = m.State == Inside ? Marked : m.State == AfterText ? After : Before;
            out += t->GetMarkupText();
            if (m.State == Inside && isText)
                plain += text;
            continue;
        }
        const int from = cutStart ? m.Start - 1 : 0;
        const int upTo = cutEnd ? (cutStart ? from + m.Length : m.Length) : int(text.size());
        const QString head = text.left(from);
        const QString middle = text.mid(from, upTo - from);
        const QString tail = text.mid(upTo);
        // The pieces come from the text read out of the token, not from its markup, so they are
        // encoded again before they join the output.
        if (!head.isEmpty())
            Before += OstMLEncode(head);
        Marked += OstMLEncode(middle);
        plain += middle;
        if (!tail.isEmpty())
            After += OstMLEncode(tail);
    }
    if (Marked.isEmpty())
        return false;
    // Checks the result against the request. Widening may add text, so a longer result must
    // contain the request; a shorter one must be part of it; equal lengths are compared ignoring
    // case.
    if (plain.size() > s.size())
        return plain.contains(s);
    if (plain.size() < s.size())
        return s.contains(plain);
    return Same(plain, s);
}

// Takes the two tags out of the parent's markup and writes it back, so the text inside the anchor
// stays. False means that nothing was written or that the write failed.
bool TLxMemoFunctionViewer::RemoveMemoAnchor(web::Element* Anchor)
{
    if (!Anchor || !UsableDocument(false))
        return false;
    const QString id = Anchor->getAttribute(QStringLiteral("mmid"));
    web::Element* parent = Anchor->parentElement();
    if (id.isEmpty() || !parent)
        return false;
    TOstIEHtmlElementCollection tokens;
    if (!tokens.Parse(parent->innerHTML(), false, QString(), false))
        return false;
    for (int i = 0; i < tokens.Count(); ++i) {
        TOstIEHtmlElement* t = tokens.GetItem(i);
        if (t->Kind != TOstIEHtmlElement::StartTag || !Same(t->Name, QStringLiteral("span")) || !t->HasEndTag())
            continue;
        QString value;
        t->ReadAttribute(QStringLiteral("mmid"), value, true);
        // The value as written in the markup, its references still in it.
        if (!Same(OstMLDecode(value), id))
            continue;
        // The end tag goes first. It stands behind the start tag, so removing it leaves index i
        // valid; in the other order its index would have to be read again.
        tokens.Delete(t->GetEndTag()->GetIndex());
        tokens.Delete(i);
        QString html;
        tokens.GetAllHtml(false, false, QString(), html);
        return OstSetInnerHtml(parent, html);
    }
    return false;
}

// Empties the container of frames first, then removes the anchors one by one. HookElementEvents is
// called at the end even without a usable page, so the callback must cope with that.
void TLxMemoFunctionViewer::ClearPageMemos()
{
    if (UsableDocument(true)) {
        if (web::Element* container = FindMemoContainer())
            OstSetInnerHtml(container, QString());
        QStringList ids;
        GetPageMemoIds(&ids, true, false);
        // The ids are collected beforehand and each anchor is looked up anew, because every
        // removal rewrites its parent's content and a kept pointer could refer to a replaced
        // element. If the cut fails, the element is unwrapped directly.
        for (const QString& id : ids)
            if (web::Element* anchor = FindMemoAnchor(id))
                if (!RemoveMemoAnchor(anchor))
                    OstUnwrapElement(anchor, true);
    }
    HookElementEvents();
}

// ---------------------------------------------------------------------------------------
// Standalone routines

void KesGetPageExtent(TLxDisplayScaleView* View, int& Width, int& Height)
{
    Width = 0;
    Height = 0;
    if (!View)
        return;
    const vcl::TPoint size = View->GetScrollSize();
    const vcl::TRect scroll = View->GetScrollRect();
    Width = size.X;
    Height = std::max(size.Y, scroll.Top + scroll.Bottom);
    // Guards the division below. A client height of 600 at zoom 150 covers 400 units of the page;
    // added to the scroll position it gives the lowest visible point, so Height reaches at least
    // that far.
    const int zoom = View->EffectiveZoom() > 0 ? View->EffectiveZoom() : 100;
    Height = std::max(Height, View->GetClientRect().Height() * 100 / zoom + scroll.Top);
}

// "12.3" becomes "12.3;12", the exact id first and the part before the first dot as a substitute.
// An id without a dot stands alone.
void KesExpandSectionId(const QString& Id, QString& Candidates)
{
    const int dot = Id.indexOf(QLatin1Char('.'));
    Candidates = dot < 0 ? Id : Id + QLatin1Char(';') + Id.left(dot);
}

// A sub-section counts as present when its section is: "12.3" is accepted if the page has only
// "12". Case is ignored.
bool KesIsIdInPage(const QString& Id, const QStringList& PageIds)
{
    if (Id.isEmpty())
        return false;
    QString candidates;
    KesExpandSectionId(Id, candidates);
    for (const QString& c : candidates.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (PageIds.contains(c, Qt::CaseInsensitive))
            return true;
    return false;
}

// With Append the id goes into the first free slot, and its index is returned, or 4 if none is
// free and the id is dropped. Otherwise the id goes in front, the others move back and the last
// one falls out; the result is then the highest slot in use before the move.
int KesPushIdSlot(const QString& Id, bool Append, TLxIdSlots& Slots)
{
    if (Append) {
        for (int i = 0; i < int(Slots.size()); ++i)
            if (Slots[size_t(i)].isEmpty()) {
                Slots[size_t(i)] = Id;
                return i;
            }
        return 4;
    }
    int last = 0;
    for (int i = 1; i < int(Slots.size()); ++i)
        if (!Slots[size_t(i)].isEmpty())
            last = i;
    // Runs from the back so that each slot is copied before it is overwritten.
    for (size_t i = Slots.size() - 1; i > 0; --i)
        Slots[i] = Slots[i - 1];
    Slots[0] = Id;
    return last;
}

void KesRemoveIdFromList(const QString& List, const QString& Id, QString& Result)
{
    // The separators around list and id make only whole entries match: "1.2" is not found in
    // "11.2;3". This test respects case, which suits the upper-case ids of GetNaviId.
    const QString wrapped = QLatin1Char(';') + List + QLatin1Char(';');
    if (!wrapped.contains(QLatin1Char(';') + Id + QLatin1Char(';'))) {
        Result = List;
        return;
    }
    QStringList kept;
    for (const QString& entry : List.split(QLatin1Char(';')))
        if (!Same(entry, Id))
            kept.append(entry);
    Result = kept.join(QLatin1Char(';'));
}

// Returns the index of Text near Offset, or -1. With Offset 50 and Window 10, hits from 40 to 59
// are accepted. The first pass looks forward from 50; each further pass starts one character
// earlier, so a hit at 59 wins over one at 49.
int KesFindTextNear(const QString& Text, const QString& InText, int Offset, int Window)
{
    // Gives up early when Text would not fit even at the leftmost permitted place, Offset minus
    // Window. The sum is made in qsizetype so that a large Offset does not overflow int.
    if (Window < 0 || InText.size() < Text.size() || InText.size() < qsizetype(Offset) + Text.size() - Window)
        return -1;
    const int offset = std::clamp(Offset, 0, int(InText.size()));
    QString head = InText.left(offset);
    QString tail = InText.mid(offset);
    for (int pass = 0; pass <= Window; ++pass) {
        const int at = int(tail.indexOf(Text));
        // The limit grows with each pass because the tail grows at its front by one character, so
        // the rightmost accepted place in InText stays the same.
        if (at >= 0 && at + 1 <= Window + pass)
            return int(head.size()) + at;
        if (head.isEmpty())
            return -1;
        tail.prepend(head.back());
        head.chop(1);
    }
    return -1;
}
