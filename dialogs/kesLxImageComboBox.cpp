/*
 * Paints the entries of an owner-drawn combo box through one routine, DrawItem, for the drop-down
 * rows and for the closed box alike. CreateHostedWidget hooks two helpers onto the Qt combo box: a
 * delegate that paints the rows and an event filter that paints the face. Both wrap the QPainter
 * at hand in a short-lived TCanvas and pass an index, a rectangle and state flags to DrawItem. A
 * TAB in the entry's text decides there about indent and picture.
 */
#include "kesLxImageComboBox.h"

#include "VclGraphics.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

using namespace vcl;

namespace {

// The drop-down list's rows, drawn by the box.
class ImageComboDelegate : public QStyledItemDelegate {
public:
    ImageComboDelegate(TLxImageComboBox* Box, QObject* Parent) : QStyledItemDelegate(Parent), box_(Box) {}
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        TCanvas canvas;
        canvas.SetHandle(Painter);
        const QRect r = Option.rect;
        const TOwnerDrawState state = (Option.state & QStyle::State_Selected) ? TOwnerDrawState(odSelected) : 0u;
        // QRect's right() and bottom() name the last pixel inside, while TRect ends one past it: a
        // row from x 0 with width 100 has right() 99 and needs Right 100.
        box_->DrawItem(&canvas, Index.row(), TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, state);
        canvas.SetHandle(nullptr);
    }
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(Option, Index);
        size.setHeight(box_->GetItemHeight());
        return size;
    }

private:
    TLxImageComboBox* box_;
};

// The closed box: the frame and arrow of the style, the chosen entry drawn by the box.
class ImageComboFace : public QObject {
public:
    ImageComboFace(TLxImageComboBox* Box, QObject* Parent) : QObject(Parent), box_(Box) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        auto* combo = qobject_cast<QComboBox*>(Watched);
        // Returning true for a paint event keeps QComboBox from painting itself over the result;
        // other events pass through untouched.
        if (!combo || Event->type() != QEvent::Paint)
            return false;
        QStylePainter painter(combo);
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.frame = true;
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        TCanvas canvas;
        canvas.SetHandle(&painter);
        // The highlight follows the keyboard focus, and odComboBoxEdit makes DrawItem leave out
        // the indent.
        const TOwnerDrawState state = odComboBoxEdit | (combo->hasFocus() ? TOwnerDrawState(odSelected | odFocused) : 0u);
        box_->DrawItem(&canvas, box_->GetItemIndex(),
                       TRect{field.left(), field.top(), field.right() + 1, field.bottom() + 1}, state);
        canvas.SetHandle(nullptr);
        return true;
    }

private:
    TLxImageComboBox* box_;
};

} // namespace

TLxImageComboBox::TLxImageComboBox(TComponent* AOwner) : TComboBox(AOwner), FPicture(std::make_unique<TPicture>())
{
    SetStyle(csOwnerDrawFixed);
    FPicture->OnChange = [this](TObject*) { Invalidate(); };
}

TLxImageComboBox::~TLxImageComboBox() = default;

QString TLxImageComboBox::ClassName() const
{
    return QStringLiteral("TLxImageComboBox");
}

void TLxImageComboBox::SetPicture(TPicture* Value)
{
    // Only the graphic is exchanged. The FPicture object stays, and with it the OnChange handler
    // set in the constructor.
    FPicture->SetGraphic(Value ? Value->GetGraphic() : nullptr);
    Invalidate();
}

int TLxImageComboBox::GetItemHeight() const
{
    const int picture = FPicture->GetHeight();
    // With FItemHeight 17, a picture 16 high gives rows of 20, while one 12 high leaves them at
    // 17.
    return picture > 0 ? std::max(FItemHeight, picture + 4) : FItemHeight;
}

void TLxImageComboBox::SetItemHeight(int Value)
{
    FItemHeight = std::max(Value, 1);
    Invalidate();
}

void TLxImageComboBox::CreateHostedWidget()
{
    // The base call comes first because it makes the widget that ComboBox() returns. Both helpers
    // get the box as parent, so Qt deletes them with it.
    TComboBox::CreateHostedWidget();
    QComboBox* box = ComboBox();
    if (!box)
        return;
    box->setItemDelegate(new ImageComboDelegate(this, box));
    box->installEventFilter(new ImageComboFace(this, box));
}

void TLxImageComboBox::DrawItem(TCanvas* Canvas, int Index, TRect Rect, TOwnerDrawState State)
{
    if (!Canvas || Index < 0 || Index >= Items()->Count()) {
        if (Canvas) {
            Canvas->GetBrush()->SetColor(clWindow);
            Canvas->FillRect(Rect);
        }
        return;
    }
    Canvas->SetFont(Font());
    const bool selected = (State & odSelected) != 0;
    Canvas->GetBrush()->SetColor(selected ? clHighlight : clWindow);
    Canvas->GetFont()->SetColor(selected ? clHighlightText : clWindowText);
    Canvas->FillRect(Rect);

    QString text = Items()->Strings(Index);
    const int tab = int(text.indexOf(u'\t'));
    int offset = 2;
    if (tab >= 0) {
        // The TAB's position is the number of indent characters: two of them in a row 20 high put
        // the picture at 2 * 20 + 2 = 42.
        if (!(State & odComboBoxEdit))
            offset = tab * (Rect.Bottom - Rect.Top) + 2;
        text = text.mid(tab + 1);
    }
    int x = offset + 4;
    TGraphic* picture = FPicture->GetGraphic();
    if (picture && tab >= 0) {
        Canvas->Draw(Rect.Left + offset, Rect.Top + (Rect.Bottom - Rect.Top - picture->GetHeight()) / 2, picture);
        // The name starts 6 pixels after the picture; an entry without a TAB gets no picture and
        // starts at 6.
        x = offset + picture->GetWidth() + 6;
    }
    Canvas->GetBrush()->SetStyle(bsClear);
    Canvas->TextOut(Rect.Left + x, Rect.Top + (Rect.Bottom - Rect.Top - Canvas->TextHeight(text)) / 2, text);
}
