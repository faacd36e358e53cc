/*
 * Builds a row of link buttons from a delimited text and fits it to the width of the bar.
 * SetCrumbs parses the text into items, each owning its button and, after the first, a separator
 * label; the widths and positions are all set in UpdateLayout. Changes of size, font or colour run
 * the same layout, which is held back while an update count is above zero. A click travels from
 * the button through its item to the bar, which raises OnClickItem.
 */
#include "kesLxBreadCrumb.h"

#include <QImage>

using namespace vcl;

namespace {

constexpr TColor crumbButtonColor = TColor(0x333333);
constexpr TColor crumbSeparatorFont = TColor(0x989898);
constexpr TColor crumbBaseColor = TColor(0xC6C6C6);
constexpr TColor crumbEnterColor = TColor(0xE6E6E6);
constexpr TColor crumbClickColor = TColor(0x989898);
// Captions of this length or shorter are left whole, however narrow the bar.
constexpr int minCaptionLength = 10;

QString SeparatorText()
{
    return QStringLiteral(" > ");
}

} // namespace

// ---------------------------------------------------------------------------------------

TLxBreadCrumbItem::TLxBreadCrumbItem(TLxBreadCrumb* Owner, int Index, const QString& ACaption, const QString& ALink)
    : Caption(ACaption), DisplayText(ACaption), Link(ALink), Index(Index), owner_(Owner)
{
    if (Index >= 1) {
        // Created without an owner, like the button below, so the item's destructor has to delete
        // it; SetParent only places it in the bar.
        separator_ = new TLabel(nullptr);
        separator_->SetAutoSize(false);
        separator_->SetCaption(SeparatorText());
        separator_->SetAlign(alNone);
        separator_->SetAlignment(taLeftJustify);
        separator_->SetLayout(tlCenter);
        separator_->SetParent(Owner);
    }
    button_ = new TOstLinkButton(nullptr);
    button_->SetCaption(ACaption);
    // The hint keeps the full caption, which stays readable when the layout shortens the button's
    // text.
    button_->Hint = ACaption;
    button_->SetShowHint(true);
    button_->SetAutoSize(false);
    button_->SetAlign(alNone);
    button_->SetAlignment(taCenter);
    button_->SetLayout(tlCenter);
    button_->SetTransparent(false);
    button_->SetColor(crumbButtonColor);
    button_->SetTabStop(false);
    // OnClick is looked up at the time of the click, because Add assigns it only after the item is
    // constructed.
    button_->OnClick = [this](vcl::TObject*) {
        if (OnClick)
            OnClick(this);
    };
    button_->SetParent(Owner);
}

TLxBreadCrumbItem::~TLxBreadCrumbItem()
{
    delete button_;
    delete separator_;
}

TLxBreadCrumbCollection::~TLxBreadCrumbCollection()
{
    BeforeDestruction();
}

TLxBreadCrumbItem* TLxBreadCrumbCollection::Add(const QString& Caption, const QString& Link)
{
    // GetCount is read before the item is appended, so the first item gets index 0 and therefore
    // no separator.
    auto* item = new TLxBreadCrumbItem(bar_, GetCount(), Caption, Link);
    item->OnClick = [this](TObject* Sender) { bar_->ItemClick(static_cast<TLxBreadCrumbItem*>(Sender)); };
    TOstObjectCollection::Add(item);
    return item;
}

// ---------------------------------------------------------------------------------------

TLxBreadCrumb::TLxBreadCrumb(TComponent* AOwner)
    : TCustomPanel(AOwner), items_(std::make_unique<TLxBreadCrumbCollection>(this))
{
    BevelOuter = bvNone;
    ShowCaption = false;
    SetParentColor(true);
    SetTabStop(false);
}

TLxBreadCrumb::~TLxBreadCrumb()
{
    BeginDestroy();
    // Frees the items while the bar, the parent of their controls, still exists. The pointer is
    // null before the collection is deleted, so a layout triggered meanwhile stops at its test of
    // items_.
    items_.reset();
}

void TLxBreadCrumb::SetCrumbs(const QString& Text)
{
    if (Text == crumbs_)
        return;
    crumbs_ = Text;
    // Holds the layout back until the whole row is built, so it is computed once and not for each
    // new item.
    BeginUpdate();
    try {
        items_->Clear();
        QString rest = Text;
        // Cuts off the text up to the delimiter and drops the delimiter, or takes all that is left
        // if there is none. "Home", tab, "a", CR, "Part", tab, "b" gives Home with a, then Part
        // with b. An entry needs its tab even with an empty link, or its caption would run on into
        // the next entry.
        auto take = [&rest](QChar delimiter) {
            const int at = rest.indexOf(delimiter);
            QString part = at < 0 ? rest : rest.left(at);
            rest = at < 0 ? QString() : rest.mid(at + 1);
            return part;
        };
        while (!rest.isEmpty()) {
            const QString caption = take(u'\t');
            const QString link = take(u'\r');
            if (!caption.isEmpty())
                items_->Add(caption, link);
        }
    } catch (...) {
        // The count must come down on failure as well; otherwise each later layout would return at
        // once.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TLxBreadCrumb::BeginUpdate()
{
    ++updateCount_;
}

// Pairs may be nested: UpdateLayout returns early until the outermost call brings the count to 0.
// A surplus call leaves the count at 0 and just lays the row out again.
void TLxBreadCrumb::EndUpdate()
{
    if (updateCount_ > 0)
        --updateCount_;
    UpdateLayout();
}

int TLxBreadCrumb::MeasureText(const QString& Text, bool IsCaption)
{
    // The one-pixel image only gives the canvas something to stand on for measuring; nothing is
    // drawn on it.
    QImage scratch(1, 1, QImage::Format_RGB32);
    TCanvas canvas(&scratch);
    canvas.SetFont(Font());
    return canvas.TextWidth(Text) + (IsCaption ? 4 : 0);
}

void TLxBreadCrumb::ItemClick(TLxBreadCrumbItem* Item)
{
    if (OnClickItem)
        OnClickItem(this, Item);
}

void TLxBreadCrumb::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // The base class goes first, so that the layout reads the new client size.
    TCustomPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
    UpdateLayout();
}

void TLxBreadCrumb::CMFontChanged(TMessage& M)
{
    TCustomPanel::CMFontChanged(M);
    UpdateLayout();
}

void TLxBreadCrumb::CMColorChanged(TMessage& M)
{
    TCustomPanel::CMColorChanged(M);
    // The separators take their background from the bar's colour, which the layout hands on to
    // them.
    UpdateLayout();
}

// Runs in three passes: measure everything at full length, shorten captions if the sum is too
// wide, then place the controls from left to right.
void TLxBreadCrumb::UpdateLayout()
{
    if (updateCount_ > 0 || !items_ || items_->GetCount() == 0)
        return;
    const int count = items_->GetCount();
    const int left = Padding()->Left();
    const int right = ClientWidth() - Padding()->Right();
    int separators = 0, buttons = 0;
    for (int i = 0; i < count; ++i) {
        TLxBreadCrumbItem* item = items_->Items(i);
        if (TLabel* sep = item->Separator()) {
            sep->SetColor(GetColor());
            sep->SetFont(Font());
            sep->Font()->SetColor(crumbSeparatorFont);
            item->SeparatorWidth = MeasureText(sep->GetCaption(), false);
        } else {
            item->SeparatorWidth = 0;
        }
        // Starts again from the full caption each time, so shortened texts grow back when the bar
        // gets wider.
        item->DisplayText = item->Caption;
        TOstLinkButton* b = item->Button();
        b->SetColor(crumbButtonColor);
        b->SetFont(Font());
        b->Font()->SetColor(crumbBaseColor);
        b->SetBaseColor(crumbBaseColor);
        b->SetEnterColor(crumbEnterColor);
        b->SetClickColor(crumbClickColor);
        item->ButtonWidth = MeasureText(item->DisplayText, true);
        separators += item->SeparatorWidth;
        buttons += item->ButtonWidth;
    }
    int available = right - left - separators;
    if (available < buttons) {
        // Buttons within an equal share keep their width, and the others divide the rest. With 300
        // available and widths of 50, 200 and 200, the share is 100; the first button leaves 250,
        // so the other two get 125 each.
        int share = available / count;
        QList<TLxBreadCrumbItem*> selected;
        for (int i = 0; i < count; ++i) {
            TLxBreadCrumbItem* item = items_->Items(i);
            if (item->ButtonWidth > share)
                selected << item;
            else
                available -= item->ButtonWidth;
        }
        if (!selected.isEmpty()) {
            share = available / int(selected.size());
            const QString dots = QStringLiteral("...");
            for (TLxBreadCrumbItem* item : selected) {
                QString cut = item->Caption;
                int width = item->ButtonWidth;
                bool shortened = false;
                // Drops one character at a time until the text with its dots fits the share or
                // only ten characters remain. In the latter case the button stays wider than its
                // share and pushes the following ones to the right.
                while (cut.size() > minCaptionLength) {
                    cut.chop(1);
                    shortened = true;
                    width = MeasureText(cut + dots, true);
                    if (width <= share)
                        break;
                }
                if (shortened) {
                    item->DisplayText = cut + dots;
                    item->ButtonWidth = width;
                }
            }
        }
    }
    int x = left;
    const int top = Padding()->Top();
    const int height = ClientHeight() - Padding()->Bottom() - Padding()->Top();
    for (int i = 0; i < count; ++i) {
        TLxBreadCrumbItem* item = items_->Items(i);
        // Only the starting point is tested. With the right edge at 300, an item starting at 290
        // is shown even if it runs past the edge. Once an item is hidden x no longer moves, so all
        // later ones are hidden too.
        const bool visible = x < right;
        if (TLabel* sep = item->Separator()) {
            sep->SetVisible(visible);
            if (visible) {
                sep->SetBounds(x, top, item->SeparatorWidth, height);
                x += item->SeparatorWidth;
            }
        }
        TOstLinkButton* b = item->Button();
        b->SetVisible(visible);
        if (visible) {
            b->SetCaption(item->DisplayText);
            b->SetBounds(x, top, item->ButtonWidth, height);
            x += item->ButtonWidth;
        }
    }
}
