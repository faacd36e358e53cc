/*
 * Keeps panels docked side by side in columns, each a stack of rows, with gaps between them that
 * can be dragged. A control owns columns, a column owns rows, and a row and its panel point at
 * each other. Arrange is the centre of it: it drops empty items, fits the widths, has each column
 * fit its heights and place its panels, then records the layout text in a history. Mouse input on
 * a panel is passed on to the dock panel, which tracks the gaps, while the panel runs its own
 * drag. The head panels at the end add a painted title bar with a drop-down list.
 */
#include "OstPanelLayoutCtl.h"

#include "OstStrUtl.h"

#include "VclForms.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdlib>

using namespace vcl;

namespace {

// One counter for the names of columns and rows of every dock panel of the process.
std::uint64_t itemNameCounter = 0;

// Columns and rows draw on the same counter, written in hexadecimal: at 26 a row becomes R1A.
// Layout texts are matched by these names, and a rebuilt item keeps its fresh name instead of
// taking the one in the text.
QString NextItemName(const QString& Prefix)
{
    ++itemNameCounter;
    return Prefix + QString::number(itemNameCounter, 16).toUpper();
}

// Negative values do not survive the round trip: ReadHex gives -1 for what is written here, and
// the item's text then counts as invalid.
QString Hex(int Value)
{
    return QString::number(Value, 16).toUpper();
}

// A hexadecimal number as the text holds it; -1 for anything that is not one.
int ReadHex(const QString& Token)
{
    // Eight digits are enough for an int; the largest value accepted is 7FFFFFFF, and 80000000
    // already gives -1.
    if (Token.isEmpty() || Token.size() > 8)
        return -1;
    // The digits are checked by hand because toLongLong would also take a sign, blanks around the
    // number or a 0x prefix.
    for (QChar c : Token)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return -1;
    bool ok = false;
    const qlonglong v = Token.toLongLong(&ok, 16);
    return ok && v <= INT_MAX ? int(v) : -1;
}

// The split text of a column. The numbers start at -1, which is also what ReadHex returns on
// failure, so Valid covers both missing and malformed values.
struct ColumnHead {
    QString Name;
    int Left = -1;
    int Width = -1;
    QString Rows;
    bool Valid() const { return Left >= 0 && Width >= 0; }
};

// Cuts the text from the left, each call taking one token off rest. "C1:0,64;R2:0,C8,1,Tree" gives
// the name C1, Left 0, Width 100 and "R2:0,C8,1,Tree" as the rows.
ColumnHead ParseColumn(const QString& Text)
{
    ColumnHead h;
    QString rest = Text;
    h.Name = OstFetchToken(rest, QStringLiteral(":"));
    h.Left = ReadHex(OstFetchToken(rest, QStringLiteral(",")));
    h.Width = ReadHex(OstFetchToken(rest, QStringLiteral(";")));
    h.Rows = rest;
    return h;
}

// The split text of a row. An empty Panel is still valid, since a row may be written without one.
struct RowText {
    QString Name;
    int Top = -1;
    int Height = -1;
    int Visible = -1;
    QString Panel;
    bool Valid() const { return Top >= 0 && Height >= 0 && Visible >= 0; }
};

// "R2:0,C8,1,Tree" gives Top 0, Height 200, Visible 1 and the panel Tree. What follows the third
// comma is taken whole as the panel name.
RowText ParseRow(const QString& Text)
{
    RowText r;
    QString rest = Text;
    r.Name = OstFetchToken(rest, QStringLiteral(":"));
    r.Top = ReadHex(OstFetchToken(rest, QStringLiteral(",")));
    r.Height = ReadHex(OstFetchToken(rest, QStringLiteral(",")));
    r.Visible = ReadHex(OstFetchToken(rest, QStringLiteral(",")));
    r.Panel = rest;
    return r;
}

// Min wins when the limits cross: Limit(5, 10, 8) gives 10, so a panel is not pushed under its
// minimum by a small client area.
int Limit(int Value, int Min, int Max)
{
    return std::max(Min, std::min(Value, Max));
}

QList<TOstLayoutColumnItem*> VisibleColumns(const TOstLayoutControl* Control)
{
    QList<TOstLayoutColumnItem*> list;
    for (int i = 0; i < Control->GetCount(); ++i)
        if (Control->GetColumn(i)->IsVisible())
            list.append(Control->GetColumn(i));
    return list;
}

QList<TOstLayoutRowItem*> VisibleRows(const TOstLayoutColumnItem* Column)
{
    QList<TOstLayoutRowItem*> list;
    for (int i = 0; i < Column->GetCount(); ++i)
        if (Column->GetRow(i)->Visible)
            list.append(Column->GetRow(i));
    return list;
}

// Splitters count only between visible columns: three columns of 100 with a splitter of 4 give
// 308.
int VisibleWidth(const TOstLayoutControl* Control)
{
    const QList<TOstLayoutColumnItem*> columns = VisibleColumns(Control);
    int sum = 0;
    for (TOstLayoutColumnItem* c : columns)
        sum += c->Width;
    return sum + Control->SplitterWidth() * std::max(0, int(columns.size()) - 1);
}

int VisibleHeight(const TOstLayoutColumnItem* Column)
{
    const QList<TOstLayoutRowItem*> rows = VisibleRows(Column);
    int sum = 0;
    for (TOstLayoutRowItem* r : rows)
        sum += r->Height;
    return sum + Column->Control->SplitterHeight() * std::max(0, int(rows.size()) - 1);
}

// With WiderThanMinimum only the rows that can still give up height are counted; callers divide a
// shortage by this number and raise it to at least 1 first.
int CountVisibleRows(const TOstLayoutColumnItem* Column, bool WiderThanMinimum)
{
    int n = 0;
    for (TOstLayoutRowItem* r : VisibleRows(Column))
        if (!WiderThanMinimum || r->Height > Column->Control->MinPanelHeight())
            ++n;
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TOstLayoutSplitter

void TOstLayoutSplitter::Reset()
{
    // Kind 0 means that no gap is held. TrackSplitter and TrackRowGap set 1 for a gap between
    // columns and 2 for one between rows, together with the two neighbours.
    Kind = 0;
    LeftColumn = nullptr;
    RightColumn = nullptr;
    UpperRow = nullptr;
    LowerRow = nullptr;
}

// ---------------------------------------------------------------------------------------
// TOstLayoutRowItem

TOstLayoutRowItem::TOstLayoutRowItem(TOstLayoutColumnItem* AColumn, int AHeight) : Column(AColumn)
{
    TOstLayoutControl* c = Column->Control;
    Name = NextItemName(QStringLiteral("R"));
    // The row is not in its column yet, hence the + 1: with 300 pixels and two rows present the
    // share is 100. The minimum is applied last, so it wins over the share, and a height of 0
    // becomes the minimum.
    Height = std::max(std::min(AHeight, c->ClientHeight() / (Column->GetCount() + 1)), c->MinPanelHeight());
}

TOstLayoutRowItem::~TOstLayoutRowItem()
{
    // The panel is released first, so its Row does not point at a freed object; ForgetItem then
    // clears the splitter and dragger links to this row.
    SetPanel(nullptr);
    Column->Control->ForgetItem(this);
}

QString TOstLayoutRowItem::GetLayoutText() const
{
    // The last comma is written even without a panel, so ParseRow finds its separators in either
    // case.
    return Name + QStringLiteral(":") + Hex(Top) + QStringLiteral(",") + Hex(Height) + QStringLiteral(",") +
           (Visible ? QStringLiteral("1,") : QStringLiteral("0,")) + (panel_ ? panel_->GetName() : QString());
}

// In match mode only a row of the same name takes the position and height, and the result tells
// whether its panel is the named one too. Otherwise the row takes over the panel and the
// visibility as well, whatever number its name carries.
bool TOstLayoutRowItem::ApplyLayoutText(const QString& Text, bool MatchMode)
{
    const RowText r = ParseRow(Text);
    if (!r.Valid())
        return false;
    if (MatchMode) {
        if (r.Name != Name)
            return false;
        Top = r.Top;
        Height = r.Height;
        return panel_ && panel_->GetName().compare(r.Panel, Qt::CaseInsensitive) == 0;
    }
    if (!r.Name.startsWith(QLatin1Char('R')))
        return false;
    Top = r.Top;
    Height = r.Height;
    // A panel that the dock panel does not have leaves the row empty; the text still counts as
    // applied, and RemoveEmptyRows drops the row at the next Arrange.
    SetPanel(OstFindLayoutPanel(Column->Control->DockHost, r.Panel));
    Visible = r.Visible != 0;
    return true;
}

// Keeps the links on both sides in step, so that a panel sits in one row at most. Nothing is
// arranged here; that is left to the caller.
void TOstLayoutRowItem::SetPanel(TOstLayoutPanel* APanel)
{
    if (panel_ == APanel)
        return;
    if (panel_)
        panel_->Row = nullptr;
    panel_ = APanel;
    if (panel_) {
        // The panel may come straight from another row. That row lets go of it, or two rows would
        // place the same panel.
        if (panel_->Row)
            panel_->Row->panel_ = nullptr;
        panel_->Row = this;
    }
}

void TOstLayoutRowItem::SetPosition(int ATop, int AHeight, bool AVisible)
{
    Top = ATop;
    Height = AHeight;
    Visible = AVisible;
    PlacePanel();
}

void TOstLayoutRowItem::SetHeight(int Value)
{
    Height = Value;
    Column->Control->Arrange();
}

void TOstLayoutRowItem::SetVisible(bool Value)
{
    // Set before the lookup, because the history key contains the visibility of each row and has
    // to describe the new state.
    Visible = Value;
    // A remembered layout is applied by rebuilding, which frees this row.
    TOstLayoutControl* control = Column->Control;
    if (!control->RestoreRememberedLayout())
        control->Arrange();
}

void TOstLayoutRowItem::PlacePanel()
{
    TOstLayoutControl* c = Column->Control;
    if (!panel_ || c->IsUpdating())
        return;
    // The drag opening is taken off these local copies only. Column and row keep their sizes, so
    // the panels return to their full bounds once the dragger is reset.
    int left = Column->Left;
    int width = Column->Width;
    int top = Top;
    int height = Height;

    // The opening where a dragged panel would drop.
    const TOstLayoutDragger* d = c->Dragger();
    int openH = c->DragDropSpace();
    int openV = c->DragDropSpace();
    if (d->DraggedPanel) {
        // A quarter of the dragged panel, but at least DragDropSpace: a panel 200 wide opens 50.
        openH = std::max(d->DraggedPanel->GetWidth() / 4, c->DragDropSpace());
        openV = std::max(d->DraggedPanel->GetHeight() / 4, c->DragDropSpace());
    }
    // When neighbours on both sides make room, each gives half. With 50 asked, two sides, a size
    // of 100 and a minimum of 80, 50 becomes 25 and then 20, since only 20 lie above the minimum.
    // A size below the minimum gives 0.
    auto opening = [](int Open, bool Halve, int Size, int Min) {
        if (Halve)
            Open /= 2;
        Open = std::min(Open, Size / 2);
        Open = std::min(Open, Size - Min);
        return std::max(Open, 0);
    };
    // The column right of the opening moves its left edge inwards; the one left of it only becomes
    // narrower. The rows below do the same with top and height.
    if (Column == d->RightColumn) {
        const int o = opening(openH, d->LeftColumn != nullptr, width, c->MinPanelWidth());
        left += o;
        width -= o;
    }
    if (Column == d->LeftColumn)
        width -= opening(openH, d->RightColumn != nullptr, width, c->MinPanelWidth());
    if (this == d->LowerRow) {
        const int o = opening(openV, d->UpperRow != nullptr, height, c->MinPanelHeight());
        top += o;
        height -= o;
    }
    if (this == d->UpperRow)
        height -= opening(openV, d->LowerRow != nullptr, height, c->MinPanelHeight());

    // A row being hidden leaves the bounds alone, so the panel still has its last shown place when
    // SavedBounds is taken further down.
    if (Visible)
        panel_->SetBounds(left, top, width, height);
    if (panel_->GetVisible()) {
        if (Visible)
            panel_->ColumnEmptied = false;
        else {
            // Notes whether the whole column disappeared along with this panel. RestoreSizes then
            // does not use the saved height, which belonged to a different stack of rows.
            panel_->ColumnEmptied = !Column->IsVisible();
            panel_->SavedBounds = panel_->BoundsRect();
        }
    }
    // Comes last, because the test above needs the old visibility to notice that the panel is
    // about to be hidden.
    panel_->SetVisible(Visible);
}

// ---------------------------------------------------------------------------------------
// TOstLayoutColumnItem

TOstLayoutColumnItem::TOstLayoutColumnItem(TOstLayoutControl* AControl, int AWidth) : Control(AControl)
{
    Name = NextItemName(QStringLiteral("C"));
    // The same rule as for a row's height: an equal share of the client width with this column
    // counted in, but never less than the minimum.
    Width = std::max(std::min(AWidth, Control->ClientWidth() / (Control->GetCount() + 1)), Control->MinPanelWidth());
}

TOstLayoutColumnItem::~TOstLayoutColumnItem()
{
    BeforeDestruction();
    Control->ForgetItem(this);
}

QString TOstLayoutColumnItem::GetLayoutText() const
{
    QStringList rows;
    for (int i = 0; i < GetCount(); ++i)
        rows.append(GetRow(i)->GetLayoutText());
    return Name + QStringLiteral(":") + Hex(Left) + QStringLiteral(",") + Hex(Width) + QStringLiteral(";") +
           rows.join(QLatin1Char(';'));
}

// In match mode the rows are looked up by name and only their sizes change; a row that is not
// found is passed over. Otherwise the rows are built anew up to the first invalid one. The result
// is true once the column's own head fits, even with no rows, so callers look at RowsTaken for the
// real yield.
bool TOstLayoutColumnItem::ApplyLayoutText(const QString& Text, bool MatchMode, int* RowsTaken)
{
    const ColumnHead h = ParseColumn(Text);
    int taken = 0;
    if (RowsTaken)
        *RowsTaken = 0;
    if (!h.Valid())
        return false;
    if (MatchMode ? h.Name != Name : !h.Name.startsWith(QLatin1Char('C')))
        return false;
    Left = h.Left;
    Width = h.Width;
    QString rest = h.Rows;
    if (!MatchMode)
        Clear();
    while (!rest.isEmpty()) {
        const QString rowText = OstFetchToken(rest, QStringLiteral(";"));
        if (!ParseRow(rowText).Valid())
            break;
        if (MatchMode) {
            for (int i = 0; i < GetCount(); ++i)
                if (GetRow(i)->Name == ParseRow(rowText).Name) {
                    if (GetRow(i)->ApplyLayoutText(rowText, true))
                        ++taken;
                    break;
                }
        } else {
            // Appended with height 0, which the constructor raises to the minimum; the text then
            // sets the real height.
            TOstLayoutRowItem* row = AddRow(-1, 0);
            if (!row->ApplyLayoutText(rowText, false)) {
                // The numbers were checked above, so what can still fail is a name without the
                // leading R. The new row is taken out again.
                Delete(IndexOf(row));
                break;
            }
            ++taken;
        }
    }
    if (RowsTaken)
        *RowsTaken = taken;
    return true;
}

// Makes room before the new row goes in. With 300 pixels, two rows, a splitter of 4 and a full
// column, a row of 100 needs 104. A client row of 180 with a minimum of 50 gives all of it and
// keeps 76.
TOstLayoutRowItem* TOstLayoutColumnItem::AddRow(int Index, int AHeight)
{
    const int n = GetCount();
    if (n > 0) {
        const int ch = Control->ClientHeight();
        const int sh = Control->SplitterHeight();
        const int minH = Control->MinPanelHeight();
        AHeight = std::min(AHeight, ch / (n + 1));
        if (ch < VisibleHeight(this) + AHeight + sh) {
            TOstLayoutRowItem* client = ClientRow();
            if (client && client->Height - AHeight - sh >= minH)
                client->Height -= AHeight + sh;
            else {
                // The client row cannot pay alone, so the rows share the loss: 104 over two rows
                // above the minimum is 104 / 2 + 1 = 53 each. The added 1 makes up for the
                // remainder that the division drops.
                const int k = std::max(1, CountVisibleRows(this, true));
                const int loss = (AHeight + sh) / k + 1;
                for (int i = 0; i < n; ++i)
                    GetRow(i)->Height = std::max(GetRow(i)->Height - loss, minH);
            }
        }
    }
    auto* row = new TOstLayoutRowItem(this, AHeight);
    // A negative index or one past the end appends; any other puts the new row before the row now
    // at that place.
    Insert(Index < 0 || Index >= n ? n : Index, row);
    return row;
}

// Fits the visible rows to the client height: the client row shrinks first, then the rows share
// what is left, and at the end the client row takes the remainder. For 300 available, rows of 200
// and 100, a client of 60 and a minimum of 40, the client gives 20, the others lose 40 / 2 + 1 =
// 21 each, and the client ends at 300 - 179 - 79 = 42.
void TOstLayoutColumnItem::ArrangeRows()
{
    if (Control->IsUpdating() || GetCount() == 0)
        return;
    const QList<TOstLayoutRowItem*> rows = VisibleRows(this);
    const int sh = Control->SplitterHeight();
    const int minH = Control->MinPanelHeight();
    const int avail = Control->ClientHeight() - sh * std::max(0, int(rows.size()) - 1);
    int sum = 0;
    for (TOstLayoutRowItem* r : rows)
        sum += r->Height;
    TOstLayoutRowItem* client = ClientRow();
    if (sum > avail && client) {
        const int give = std::max(0, std::min(sum - avail, client->Height - minH));
        client->Height -= give;
        sum -= give;
    }
    if (sum > avail) {
        const int k = std::max(1, CountVisibleRows(this, true));
        const int loss = (sum - avail) / k + 1;
        for (int i = 0; i < GetCount(); ++i)
            GetRow(i)->Height = std::max(GetRow(i)->Height - loss, minH);
    }
    // This works in both directions: when the dock panel grows, the added height goes to the
    // client row and the others stay as they are.
    if (client) {
        int others = 0;
        for (TOstLayoutRowItem* r : rows)
            if (r != client)
                others += r->Height;
        client->Height = std::max(avail - others, minH);
    }
    int y = Control->DockHost->GetClientRect().Top;
    // Hidden rows pass through SetPosition too, or their panels would stay on screen; they take no
    // space, so y does not move on for them.
    for (int i = 0; i < GetCount(); ++i) {
        TOstLayoutRowItem* r = GetRow(i);
        if (r->Visible) {
            r->SetPosition(y, r->Height, true);
            y += r->Height + sh;
        } else
            r->SetPosition(r->Top, r->Height, false);
    }
}

// Gives the panel a row without arranging, so the caller has to call Arrange afterwards. An empty
// visible row under Y is filled instead of adding another.
void TOstLayoutColumnItem::DropPanel(TOstLayoutPanel* Panel, int Y)
{
    bool newRow = false;
    const int j = RowIndexAt(Y, newRow);
    TOstLayoutRowItem* row = newRow ? AddRow(j, Panel->GetHeight()) : GetRow(j);
    row->SetPanel(Panel);
}

void TOstLayoutColumnItem::RemoveEmptyRows()
{
    // Runs from the end, because Delete moves the later rows down by one.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (!GetRow(i)->GetPanel()) {
            Delete(i);
            Control->Splitter()->Reset();
        }
}

void TOstLayoutColumnItem::SetPosition(int ALeft, int AWidth)
{
    Left = ALeft;
    Width = AWidth;
    ArrangeRows();
}

void TOstLayoutColumnItem::SetWidth(int Value)
{
    Width = Value;
    Control->Arrange();
}

// Finds where a panel dropped at Y belongs: before the first visible row whose middle is not above
// Y. With rows of 100 at 0 and 104, Y 40 gives 0, Y 70 gives 1 and Y 180 gives 2, the end. Hidden
// rows are skipped but still counted in the index, as AddRow expects.
int TOstLayoutColumnItem::RowIndexAt(int Y, bool& NewRow) const
{
    for (int i = 0; i < GetCount(); ++i) {
        const TOstLayoutRowItem* r = GetRow(i);
        if (!r->Visible)
            continue;
        // An empty row accepts the panel itself anywhere down to its bottom edge, so no row is
        // added.
        if (!r->GetPanel() && Y <= r->GetBottom()) {
            NewRow = false;
            return i;
        }
        if (Y <= r->Top + r->Height / 2) {
            NewRow = true;
            return i;
        }
    }
    NewRow = true;
    return GetCount();
}

// Returns 2 when Y lies on a gap between two visible rows, else 0. Without Track nothing is
// stored, so the pointer can change over a gap while no button is down.
int TOstLayoutColumnItem::TrackRowGap(int Y, bool Track)
{
    const QList<TOstLayoutRowItem*> rows = VisibleRows(this);
    if (rows.isEmpty() || Y < 0 || Y > Control->ClientHeight() || Y <= rows.first()->GetBottom())
        return 0;
    for (int i = 1; i < rows.size(); ++i) {
        // The zone reaches two pixels into the row below, so that a narrow gap can still be
        // caught.
        if (Y > rows[i - 1]->GetBottom() - 2 && Y < rows[i]->Top + 2) {
            if (Track) {
                TOstLayoutSplitter* s = Control->Splitter();
                s->Kind = 2;
                s->UpperRow = rows[i - 1];
                s->LowerRow = rows[i];
            }
            return 2;
        }
        // Y is well inside this row, so no gap further down can match.
        if (Y <= rows[i]->GetBottom() - 2)
            return 0;
    }
    return 0;
}

bool TOstLayoutColumnItem::IsVisible() const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetRow(i)->Visible)
            return true;
    return false;
}

// Picks the row that absorbs spare height: the lowest ClientLevel above 0, the upper one on a tie.
// Levels 0, 2 and 1 choose the third row. With no level set it is the last visible row, and null
// when none is visible.
TOstLayoutRowItem* TOstLayoutColumnItem::ClientRow() const
{
    TOstLayoutRowItem* best = nullptr;
    TOstLayoutRowItem* last = nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        TOstLayoutRowItem* r = GetRow(i);
        if (!r->Visible)
            continue;
        last = r;
        const int level = r->GetPanel() ? r->GetPanel()->ClientLevel : 0;
        // best is taken only from a row with a positive level, which implies a panel, so its panel
        // can be read without a null test.
        if (level > 0 && (!best || level < best->GetPanel()->ClientLevel))
            best = r;
    }
    return best ? best : last;
}

int TOstLayoutColumnItem::ClientLevel() const
{
    const TOstLayoutRowItem* r = ClientRow();
    return r && r->GetPanel() ? r->GetPanel()->ClientLevel : 0;
}

// ---------------------------------------------------------------------------------------
// FOstLayoutHistoryCollection

void FOstLayoutHistoryCollection::Add(const QString& Key, const QString& Value)
{
    if (Key.isEmpty())
        return;
    // An older entry under the same key is removed first, so each key occurs once and the latest
    // stands at the front. Keys differ by more than letter case.
    for (int i = GetCount() - 1; i >= 0; --i)
        if (GetItem(i)->Key.compare(Key, Qt::CaseInsensitive) == 0)
            Delete(i);
    auto* item = new FOstLayoutHistoryItem;
    item->Key = Key;
    item->Value = Value;
    Insert(0, item);
}

bool FOstLayoutHistoryCollection::Find(const QString& Key, QString& Value) const
{
    // Cleared at once, so a failed search does not leave the caller with an old text.
    Value.clear();
    if (Key.isEmpty())
        return false;
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Key.compare(Key, Qt::CaseInsensitive) == 0) {
            Value = GetItem(i)->Value;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------------------
// TOstLayoutControl

TOstLayoutControl::TOstLayoutControl(TOstLayoutDockPanel* ADockHost)
    : DockHost(ADockHost), dragger_(std::make_unique<TOstLayoutDragger>(this)),
      splitter_(std::make_unique<TOstLayoutSplitter>(this)),
      history_(std::make_unique<FOstLayoutHistoryCollection>())
{
}

TOstLayoutControl::~TOstLayoutControl()
{
    BeforeDestruction();
}

// These are read from the dock panel at each call, not stored, so a changed setting takes effect
// at the next Arrange.
int TOstLayoutControl::ClientWidth() const { return DockHost->ClientWidth(); }
int TOstLayoutControl::ClientHeight() const { return DockHost->ClientHeight(); }
int TOstLayoutControl::SplitterWidth() const { return DockHost->GetSplitterWidth(); }
int TOstLayoutControl::SplitterHeight() const { return DockHost->GetSplitterHeight(); }
int TOstLayoutControl::MinPanelWidth() const { return DockHost->GetMinPanelWidth(); }
int TOstLayoutControl::MinPanelHeight() const { return DockHost->GetMinPanelHeight(); }
int TOstLayoutControl::DragDropSpace() const { return DockHost->DragDropSpace; }

void TOstLayoutControl::BeginUpdate()
{
    // Calls nest. While the count is above 0, Arrange, ArrangeRows and PlacePanel return at once,
    // so several changes lead to one pass.
    ++updateCount_;
}

void TOstLayoutControl::EndUpdate()
{
    // An inner EndUpdate reaches Arrange too, but that returns while an outer update is open. A
    // surplus call stays at 0 instead of going negative.
    updateCount_ = std::max(0, updateCount_ - 1);
    Arrange();
}

// Writes one of two forms. With NoName it holds just the order, visibility and panel names, as in
// "C:R:1,Tree;R:0,List/C:R:1,Log", and serves as the history key. Without it the item names,
// positions and sizes are included and the dock panel's name goes in front. The separators nest: /
// between columns, ; between rows, and commas inside a row.
void TOstLayoutControl::GetLayoutText(bool NoName, QString& Text) const
{
    QStringList columns;
    for (int i = 0; i < GetCount(); ++i) {
        const TOstLayoutColumnItem* c = GetColumn(i);
        if (!NoName) {
            columns.append(c->GetLayoutText());
            continue;
        }
        QStringList rows;
        for (int j = 0; j < c->GetCount(); ++j) {
            const TOstLayoutRowItem* r = c->GetRow(j);
            QString row = r->Visible ? QStringLiteral("R:1,") : QStringLiteral("R:0,");
            if (r->GetPanel())
                row += r->GetPanel()->GetName();
            rows.append(row);
        }
        columns.append(QStringLiteral("C:") + rows.join(QLatin1Char(';')));
    }
    Text = columns.join(QLatin1Char('/'));
    if (!NoName)
        Text = DockHost->GetName() + QStringLiteral(":") + Text;
}

QString TOstLayoutControl::GetLayoutText(bool NoName) const
{
    QString text;
    GetLayoutText(NoName, text);
    return text;
}

// Applies a full layout text written for this dock panel. Match mode keeps the columns and rows
// and only sets sizes by name; otherwise all are freed and built again, so pointers to them are
// invalid afterwards. The result is true if at least one row was applied with its panel matching,
// or was rebuilt.
bool TOstLayoutControl::ApplyLayoutText(const QString& Text, bool MatchMode, bool KeepSizes)
{
    QString rest = Text;
    if (OstFetchToken(rest, QStringLiteral(":")).compare(DockHost->GetName(), Qt::CaseInsensitive) != 0)
        return false;
    int rows = 0;
    BeginUpdate();
    if (MatchMode) {
        while (!rest.isEmpty()) {
            const QString columnText = OstFetchToken(rest, QStringLiteral("/"));
            if (!ParseColumn(columnText).Valid())
                break;
            for (int i = 0; i < GetCount(); ++i) {
                int n = 0;
                // The column text is tried on each column until one has the same name; a text
                // without a counterpart changes nothing.
                if (GetColumn(i)->ApplyLayoutText(columnText, true, &n)) {
                    rows += n;
                    break;
                }
            }
        }
    } else {
        // The panels are reached through the rows, so their state has to be saved before Clear
        // frees those.
        if (!KeepSizes)
            SavePanelStates();
        Clear();
        splitter_->Reset();
        while (!rest.isEmpty()) {
            const QString columnText = OstFetchToken(rest, QStringLiteral("/"));
            TOstLayoutColumnItem* column = AddColumn(-1, 0);
            int n = 0;
            if (!column->ApplyLayoutText(columnText, false, &n)) {
                Delete(IndexOf(column));
                break;
            }
            rows += n;
        }
        // Panels that the text does not place have no row after Clear; they are docked where they
        // stand. This follows the rebuilding, because the drop place is found from the new
        // columns.
        DockLoosePanels();
        // Without KeepSizes the sizes in the text are only a fallback; what the panels last had on
        // screen comes first.
        if (!KeepSizes)
            RestoreSizes();
    }
    EndUpdate();
    return rows > 0;
}

void TOstLayoutControl::SavePanelStates()
{
    for (int i = 0; i < GetCount(); ++i)
        for (int j = 0; j < GetColumn(i)->GetCount(); ++j)
            if (TOstLayoutPanel* p = GetColumn(i)->GetRow(j)->GetPanel()) {
                // Bounds are taken from visible panels only. A hidden one keeps those that
                // PlacePanel saved when it disappeared.
                p->SavedVisible = p->GetVisible();
                if (p->SavedVisible)
                    p->SavedBounds = p->BoundsRect();
            }
}

// Sets aside the minimum for each item, then hands out the rest in order. For 600 pixels, three
// columns, a minimum of 50 and a splitter of 4, free is 600 - 150 - 8 = 442. A wish for 300 is met
// and leaves 192, a wish for 400 gets 192 + 50 = 242, and the last column is left with its 50.
void TOstLayoutControl::RestoreSizes()
{
    const int minW = MinPanelWidth();
    const int minH = MinPanelHeight();

    // The order in which the items get their wanted sizes: the newly shown one first,
    // the client one last.
    auto ordered = [](QList<TObject*> items, TObject* fresh, TObject* client) {
        QList<TObject*> order;
        if (fresh)
            order.append(fresh);
        for (TObject* o : items)
            if (o != fresh && o != client)
                order.append(o);
        if (client && client != fresh)
            order.append(client);
        return order;
    };

    QList<TObject*> columns;
    TOstLayoutColumnItem* freshColumn = nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        TOstLayoutColumnItem* c = GetColumn(i);
        columns.append(c);
        bool anyVisible = false;
        for (int j = 0; j < c->GetCount(); ++j)
            if (c->GetRow(j)->GetPanel() && c->GetRow(j)->GetPanel()->SavedVisible)
                anyVisible = true;
        // A column in which no panel was visible before the rebuild is taken as the newly shown
        // one and so chooses its width first.
        if (!anyVisible && !freshColumn)
            freshColumn = c;
    }
    const int visibleCount = int(VisibleColumns(this).size());
    int free = ClientWidth() - GetCount() * minW - SplitterWidth() * std::max(0, visibleCount - 1);
    for (TObject* o : ordered(columns, freshColumn, ClientColumn())) {
        auto* c = static_cast<TOstLayoutColumnItem*>(o);
        int shown = 0;
        int other = 0;
        // Collects the widest saved width separately for panels that were shown and those that
        // were not. The shown ones count first; with neither, the width from the text stays.
        for (int j = 0; j < c->GetCount(); ++j)
            if (const TOstLayoutPanel* p = c->GetRow(j)->GetPanel())
                (p->SavedVisible ? shown : other) = std::max(p->SavedVisible ? shown : other, p->SavedBounds.Width());
        const int saved = shown > 0 ? shown : other;
        const int w = std::min(saved > 0 ? saved : c->Width, free + minW);
        c->Width = w;
        free = free + minW - w;
    }

    for (int i = 0; i < GetCount(); ++i) {
        TOstLayoutColumnItem* c = GetColumn(i);
        QList<TObject*> rows;
        TOstLayoutRowItem* freshRow = nullptr;
        for (int j = 0; j < c->GetCount(); ++j) {
            TOstLayoutRowItem* r = c->GetRow(j);
            rows.append(r);
            if (!freshRow && !(r->GetPanel() && r->GetPanel()->SavedVisible))
                freshRow = r;
        }
        const int visibleRows = int(VisibleRows(c).size());
        // The same sharing as for the widths, now for the rows of each column.
        int freeH = ClientHeight() - c->GetCount() * minH - SplitterHeight() * std::max(0, visibleRows - 1);
        for (TObject* o : ordered(rows, freshRow, c->ClientRow())) {
            auto* r = static_cast<TOstLayoutRowItem*>(o);
            const TOstLayoutPanel* p = r->GetPanel();
            int wanted = r->Height;
            // A saved height counts only if the panel did not disappear together with its column;
            // otherwise the height from the text is used.
            if (p && !p->ColumnEmptied && p->SavedBounds.Height() > 0)
                wanted = p->SavedBounds.Height();
            const int h = std::min(wanted, freeH + minH);
            r->Height = h;
            freeH = freeH + minH - h;
        }
    }
}

// Brings the layout into its final form after a change. It frees rows without a panel and columns
// without rows, so a caller must not use pointers to such items afterwards. Widths are then fitted
// as ArrangeRows fits heights.
void TOstLayoutControl::Arrange()
{
    if (IsUpdating())
        return;
    RemoveEmptyItems();
    if (GetCount() == 0)
        return;
    const QList<TOstLayoutColumnItem*> columns = VisibleColumns(this);
    const int sw = SplitterWidth();
    const int minW = MinPanelWidth();
    const int avail = ClientWidth() - sw * std::max(0, int(columns.size()) - 1);
    int sum = 0;
    for (TOstLayoutColumnItem* c : columns)
        sum += c->Width;
    TOstLayoutColumnItem* client = ClientColumn();
    // The client column gives way first, down to its minimum. What is still missing is then shared
    // out among the columns.
    if (sum > avail && client) {
        const int give = std::max(0, std::min(sum - avail, client->Width - minW));
        client->Width -= give;
        sum -= give;
    }
    if (sum > avail) {
        const int k = std::max(1, CountVisibleColumns(true));
        const int loss = (sum - avail) / k + 1;
        for (int i = 0; i < GetCount(); ++i)
            GetColumn(i)->Width = std::max(GetColumn(i)->Width - loss, minW);
    }
    // The client column takes up what the others leave, so a wider dock panel widens this one
    // alone.
    if (client) {
        int others = 0;
        for (TOstLayoutColumnItem* c : columns)
            if (c != client)
                others += c->Width;
        client->Width = std::max(avail - others, minW);
    }
    int x = DockHost->GetClientRect().Left;
    for (int i = 0; i < GetCount(); ++i) {
        TOstLayoutColumnItem* c = GetColumn(i);
        if (c->IsVisible()) {
            // SetPosition goes on to ArrangeRows and from there to the panels. Hidden columns are
            // passed as well, to hide their panels, but x stays where it is.
            c->SetPosition(x, c->Width);
            x += c->Width + sw;
        } else
            c->SetPosition(c->Left, c->Width);
    }
    DockHost->Invalidate();
    // Records each finished arrangement, so the history holds the latest sizes for this set of
    // visible panels.
    RememberLayout();
}

// The sideways counterpart of AddRow: the width is limited to an equal share, then the client
// column makes room if it can stay above its minimum, else the columns share the loss.
TOstLayoutColumnItem* TOstLayoutControl::AddColumn(int Index, int AWidth)
{
    const int n = GetCount();
    if (n > 0) {
        const int cw = ClientWidth();
        const int sw = SplitterWidth();
        const int minW = MinPanelWidth();
        AWidth = std::min(AWidth, cw / (n + 1));
        if (cw < VisibleWidth(this) + AWidth + sw) {
            TOstLayoutColumnItem* client = ClientColumn();
            if (client && client->Width - AWidth - sw >= minW)
                client->Width -= AWidth + sw;
            else {
                const int k = std::max(1, CountVisibleColumns(true));
                const int loss = (AWidth + sw) / k + 1;
                for (int i = 0; i < n; ++i)
                    GetColumn(i)->Width = std::max(GetColumn(i)->Width - loss, minW);
            }
        }
    }
    auto* column = new TOstLayoutColumnItem(this, AWidth);
    Insert(Index < 0 || Index >= n ? n : Index, column);
    return column;
}

// X chooses the column and Y the row in it. Nothing is arranged, so many panels can be dropped in
// a loop before one Arrange; a new column gets a row at once.
void TOstLayoutControl::DropPanel(TOstLayoutPanel* Panel, int X, int Y)
{
    if (!Panel)
        return;
    bool newColumn = false;
    const int i = ColumnIndexAt(X, newColumn);
    TOstLayoutColumnItem* column = newColumn ? AddColumn(i, Panel->GetWidth()) : GetColumn(i);
    column->DropPanel(Panel, Y);
}

void TOstLayoutControl::DockPanelAtCentre(TOstLayoutPanel* Panel)
{
    if (Panel)
        DropPanel(Panel, Panel->GetLeft() + Panel->GetWidth() / 2, Panel->GetTop() + Panel->GetHeight() / 2);
}

void TOstLayoutControl::DockLoosePanels()
{
    // A panel without a Row is one that no column holds yet.
    for (int i = 0; i < DockHost->ControlCount(); ++i)
        if (auto* p = dynamic_cast<TOstLayoutPanel*>(DockHost->Controls(i)); p && !p->Row)
            DockPanelAtCentre(p);
}

void TOstLayoutControl::RemoveEmptyItems()
{
    for (int i = GetCount() - 1; i >= 0; --i) {
        TOstLayoutColumnItem* c = GetColumn(i);
        c->RemoveEmptyRows();
        if (c->GetCount() == 0) {
            Delete(i);
            splitter_->Reset();
        }
    }
}

void TOstLayoutControl::RememberLayout()
{
    // The arrangement without sizes is the key and the full text the value, so the same panels
    // shown again find their former sizes.
    history_->Add(GetLayoutText(true), GetLayoutText(false));
}

// Called after a visibility change. A hit rebuilds the layout, freeing the present columns and
// rows; on a miss the current state is recorded and the caller arranges as usual.
bool TOstLayoutControl::RestoreRememberedLayout()
{
    const QString key = GetLayoutText(true);
    QString value;
    if (history_->Find(key, value)) {
        ApplyLayoutText(value, false, false);
        // Stored again under the key taken before the rebuild, since the new items have other
        // names and perhaps other sizes than the old text.
        history_->Add(key, GetLayoutText(false));
        return true;
    }
    history_->Add(key, GetLayoutText(false));
    return false;
}

void TOstLayoutControl::ClearHistory()
{
    history_->Clear();
}

// Works in two stages. A call with Down on a gap stores its kind and neighbours; later calls with
// Down move that gap, and Allowed no longer matters for them. A call with Down false releases it.
// The result is the kind of gap, 0 for none.
int TOstLayoutControl::TrackSplitter(int X, int Y, bool Down, bool Allowed)
{
    TOstLayoutSplitter* s = splitter_.get();
    if (Down && s->Kind != 0) {
        if (dragger_->DraggedPanel)
            return 0;
        // Copied because the Arrange inside EndUpdate can free items and so reset the splitter
        // before the value is returned.
        const int kind = s->Kind;
        BeginUpdate();
        if (kind == 1 && s->LeftColumn && s->RightColumn) {
            TOstLayoutColumnItem* l = s->LeftColumn;
            TOstLayoutColumnItem* r = s->RightColumn;
            const int minW = MinPanelWidth();
            // Both neighbours must keep their minimum; a pointer beyond that leaves the widths as
            // they are.
            if (X > l->Left + minW && X < r->GetRight() - minW) {
                const int right = r->GetRight();
                // The outer edges stay fixed. With Left 0, right edge 204, a splitter of 4 and X
                // at 72, the left gets 72 - 2 = 70 and the right 204 - 70 - 4 = 130, which adds up
                // to 204 again.
                const int lw = Limit(X - l->Left - SplitterWidth() / 2, minW, ClientWidth());
                const int rw = Limit(right - l->Left - lw - SplitterWidth(), minW, ClientWidth());
                l->Width = lw;
                r->Width = rw;
            }
        } else if (kind == 2 && s->UpperRow && s->LowerRow) {
            TOstLayoutRowItem* u = s->UpperRow;
            TOstLayoutRowItem* d = s->LowerRow;
            const int minH = MinPanelHeight();
            if (Y > u->Top + minH && Y < d->GetBottom() - minH) {
                const int bottom = d->GetBottom();
                const int uh = Limit(Y - u->Top - SplitterHeight() / 2, minH, ClientHeight());
                const int dh = Limit(bottom - u->Top - uh - SplitterHeight(), minH, ClientHeight());
                u->Height = uh;
                d->Height = dh;
            }
        }
        EndUpdate();
        return kind;
    }

    // Each fresh search starts from nothing held, so the neighbours of an earlier gap cannot be
    // moved by mistake.
    s->Reset();
    if (!Allowed || dragger_->DraggedPanel || X < 0 || Y < 0 || X > ClientWidth() || Y > ClientHeight())
        return 0;
    int result = 0;
    const QList<TOstLayoutColumnItem*> columns = VisibleColumns(this);
    if (!columns.isEmpty()) {
        if (X <= columns.first()->GetRight() - 2)
            result = columns.first()->TrackRowGap(Y, Down);
        else
            for (int i = 1; i < columns.size(); ++i) {
                // The columns run from left to right, so the first whose left edge lies beyond X
                // has the gap before it. Two pixels inside either neighbour count as gap too.
                if (X < columns[i]->Left + 2) {
                    if (Down) {
                        s->Kind = 1;
                        s->LeftColumn = columns[i - 1];
                        s->RightColumn = columns[i];
                    }
                    result = 1;
                    break;
                }
                if (X <= columns[i]->GetRight() - 2) {
                    result = columns[i]->TrackRowGap(Y, Down);
                    break;
                }
            }
    }
    // Runs for plain pointer moves as well, which is how the pointer shows that a gap can be
    // dragged.
    DockHost->SetCursorAll(result == 1 ? crHSplit : result == 2 ? crVSplit : crDefault);
    return result;
}

// The left quarter of a column means a new column before it, the middle half means into it, and
// the right quarter passes on to the next column. For Left 0 and Width 200, X 40 gives a new
// column at 0, X 100 the column itself, and X 180 goes on to the next or to the end. The index
// counts hidden columns too.
int TOstLayoutControl::ColumnIndexAt(int X, bool& NewColumn) const
{
    for (int i = 0; i < GetCount(); ++i) {
        const TOstLayoutColumnItem* c = GetColumn(i);
        if (!c->IsVisible())
            continue;
        if (X < c->Left + c->Width / 4) {
            NewColumn = true;
            return i;
        }
        if (X <= c->Left + c->Width * 3 / 4) {
            NewColumn = false;
            return i;
        }
    }
    NewColumn = true;
    return GetCount();
}

int TOstLayoutControl::CountVisibleColumns(bool WiderThanMinimum) const
{
    int n = 0;
    for (TOstLayoutColumnItem* c : VisibleColumns(this))
        if (!WiderThanMinimum || c->Width > MinPanelWidth())
            ++n;
    return n;
}

// Each column is rated by the level of its client row: the lowest level above 0 wins, then the
// last visible column, and null when none is visible.
TOstLayoutColumnItem* TOstLayoutControl::ClientColumn() const
{
    TOstLayoutColumnItem* best = nullptr;
    TOstLayoutColumnItem* last = nullptr;
    for (TOstLayoutColumnItem* c : VisibleColumns(this)) {
        last = c;
        const int level = c->ClientLevel();
        if (level > 0 && (!best || level < best->ClientLevel()))
            best = c;
    }
    return best ? best : last;
}

// Called from the destructors of rows and columns, so Item is only compared by address and not
// read.
void TOstLayoutControl::ForgetItem(const TObject* Item)
{
    // A gap with a side gone cannot be dragged on.
    if (splitter_->LeftColumn == Item || splitter_->RightColumn == Item || splitter_->UpperRow == Item ||
        splitter_->LowerRow == Item)
        splitter_->Reset();
    // The drop place only loses that side: the opening goes where the item was.
    TOstLayoutDragger* d = dragger_.get();
    if (d->LeftColumn == Item)
        d->LeftColumn = nullptr;
    if (d->RightColumn == Item)
        d->RightColumn = nullptr;
    if (d->UpperRow == Item)
        d->UpperRow = nullptr;
    if (d->LowerRow == Item)
        d->LowerRow = nullptr;
}

// ---------------------------------------------------------------------------------------
// TOstLayoutPanel

int TOstLayoutPanel::DragDelayMs = 200;

TOstLayoutPanel::TOstLayoutPanel(TComponent* AOwner) : TOstCustomPaintPanel(AOwner)
{
    // The layout places the panel through SetBounds; an alignment to the parent would compete with
    // it.
    SetAlign(alNone);
    Alignment = taLeftJustify;
    VerticalAlignment = taVerticalCenter;
    BevelOuter = bvNone;
    ShowCaption = false;
    Padding()->SetBounds(1, 1, 1, 1);
}

TOstLayoutPanel::~TOstLayoutPanel()
{
    // The dragger and the row hold plain pointers to this panel, so both are cleared here. The
    // emptied row stays until the next Arrange.
    if (TOstLayoutDockPanel* dock = DockParent())
        if (dock->Layout()->Dragger()->DraggedPanel == this)
            dock->Layout()->Dragger()->DraggedPanel = nullptr;
    if (Row)
        Row->SetPanel(nullptr);
}

TOstLayoutDockPanel* TOstLayoutPanel::DockParent() const
{
    return dynamic_cast<TOstLayoutDockPanel*>(GetParent());
}

// Undocks while the old parent is still set and docks once the new one is, since docking uses the
// panel's place in its parent. Setting the same parent again leaves the layout alone.
void TOstLayoutPanel::SetParent(TWinControl* AParent)
{
    TWinControl* old = GetParent();
    if (old != AParent)
        if (auto* dock = dynamic_cast<TOstLayoutDockPanel*>(old))
            dock->UndockPanel(this);
    TOstCustomPaintPanel::SetParent(AParent);
    if (old != AParent)
        if (auto* dock = dynamic_cast<TOstLayoutDockPanel*>(AParent))
            dock->DockPanel(this);
}

TRect TOstLayoutPanel::GetDragArea()
{
    TRect r = GetClientRect();
    r.Left += Padding()->Left();
    r.Top += Padding()->Top();
    r.Right -= Padding()->Right();
    r.Bottom -= Padding()->Bottom();
    return r;
}

void TOstLayoutPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    inDragArea_ = false;
    dragging_ = false;
    dropped_ = false;
    if (TOstLayoutDockPanel* dock = DockParent()) {
        // The dock panel hears of the press first, in its own coordinates: a panel at Left 100
        // passes X 5 on as 105.
        dock->MouseDown(Button, Shift, X + GetLeft(), Y + GetTop());
        // The press began a splitter drag: the panel takes no part in it.
        if (dock->Layout()->Splitter()->Kind != 0)
            return;
    }
    // Only a plain left press can start a drag; with any state besides the left button and the
    // double click, such as Ctrl, it does not.
    leftPressed_ = Button == mbLeft && (Shift & ~(ssLeft | ssDouble)) == 0;
    pressPoint_ = Point(X, Y);
    // The drag waits for this moment, so a short click with a slight movement does not pull the
    // panel out of its row.
    dragStartTime_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(DragDelayMs);
    if (leftPressed_ && CanDrag) {
        const TRect r = GetDragArea();
        inDragArea_ = X >= r.Left && X <= r.Right && Y >= r.Top && Y <= r.Bottom;
    }
    TOstCustomPaintPanel::MouseDown(Button, Shift, X, Y);
}

void TOstLayoutPanel::MouseMove(TShiftState Shift, int X, int Y)
{
    // Passed on first, so that a splitter drag goes on while the pointer is over a panel.
    if (TOstLayoutDockPanel* dock = DockParent())
        dock->MouseMove(Shift, X + GetLeft(), Y + GetTop());
    TOstCustomPaintPanel::MouseMove(Shift, X, Y);
    if (!leftPressed_ || !CanDrag)
        return;
    if (dragging_)
        DragPanelTo(X, Y);
    else if (inDragArea_ && std::chrono::steady_clock::now() >= dragStartTime_) {
        dragging_ = true;
        dropped_ = false;
        // Starts from the point of the press, not from the present one, because the pointer may
        // have moved during the delay.
        BeginDragPanel(pressPoint_.X, pressPoint_.Y);
    }
}

void TOstLayoutPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (dragging_) {
        // The drop is finished before the dock panel gets the release, since its MouseUp records
        // the layout.
        EndDragPanel(X, Y);
        dropped_ = true;
    }
    TOstCustomPaintPanel::MouseUp(Button, Shift, X, Y);
    dragging_ = false;
    leftPressed_ = false;
    if (TOstLayoutDockPanel* dock = DockParent())
        dock->MouseUp(Button, Shift, X + GetLeft(), Y + GetTop());
    Invalidate();
}

void TOstLayoutPanel::BeginDragPanel(int X, int Y)
{
    TOstLayoutDockPanel* dock = DockParent();
    if (!dock)
        return;
    TOstLayoutControl* layout = dock->Layout();
    BringToFront();
    // Taking the panel out leaves its row empty; the Arrange in DragPanelTo removes that row and
    // lets the others fill the space.
    if (Row)
        Row->SetPanel(nullptr);
    layout->Dragger()->Reset();
    layout->Dragger()->DraggedPanel = this;

    // While dragged, the panel is no wider than a new column's share: 600 pixels and two visible
    // columns allow 200. The height is limited to half the client area.
    const int maxW = std::max(dock->ClientWidth() / (layout->CountVisibleColumns(false) + 1), dock->GetMinPanelWidth());
    const int maxH = std::max(dock->ClientHeight() / 2, dock->GetMinPanelHeight());
    const int w = std::min(GetWidth(), maxW);
    const int h = std::min(GetHeight(), maxH);
    const int lostW = GetWidth() - w;
    const int lostH = GetHeight() - h;
    int left = GetLeft();
    int top = GetTop();
    // If the press was in the part that is cut off, the panel moves over by the lost width.
    // Shrinking from 300 to 200 with X at 250 shifts it by 100, so it stays under the pointer.
    if (lostW > 0 && X >= w)
        left += lostW;
    if (lostH > 0 && Y >= h)
        top += lostH;
    SetBounds(left, top, w, h);

    const TRect area = GetDragArea();
    grabOffset_ = area.IsEmpty() ? Point(X, Y) : Point((area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2);
    grabOffset_.X -= lostW;
    DragPanelTo(grabOffset_.X, grabOffset_.Y);
    Invalidate();
}

void TOstLayoutPanel::MoveByGrab(int X, int Y)
{
    // X and Y are relative to the panel, so their distance from the grab point is the movement:
    // Left 100, X 30 and a grab point of 10 give 120.
    SetBounds(GetLeft() + X - grabOffset_.X, GetTop() + Y - grabOffset_.Y, GetWidth(), GetHeight());
}

// Looks up the place by the panel's middle and the grab height, as EndDragPanel does when
// dropping, so the opening shown is where the panel will land. The panel must have a dock parent.
void TOstLayoutPanel::FindDropPlace(int CursorY)
{
    TOstLayoutControl* layout = DockParent()->Layout();
    TOstLayoutDragger* d = layout->Dragger();
    d->Reset();
    if (layout->GetCount() == 0)
        return;
    const QList<TOstLayoutColumnItem*> columns = VisibleColumns(layout);
    bool newColumn = false;
    const int i = layout->ColumnIndexAt(GetLeft() + GetWidth() / 2, newColumn);
    if (newColumn) {
        d->Kind = 1;
        // Past the last column there is only a left neighbour, which makes the opening alone.
        if (i >= layout->GetCount())
            d->LeftColumn = columns.isEmpty() ? nullptr : columns.last();
        else {
            TOstLayoutColumnItem* right = layout->GetColumn(i);
            // The index from ColumnIndexAt counts hidden columns, so the left neighbour is
            // searched in the visible list.
            const int k = int(columns.indexOf(right));
            d->LeftColumn = k > 0 ? columns[k - 1] : nullptr;
            d->RightColumn = right;
        }
        return;
    }
    TOstLayoutColumnItem* column = layout->GetColumn(i);
    const QList<TOstLayoutRowItem*> rows = VisibleRows(column);
    bool newRow = false;
    const int j = column->RowIndexAt(CursorY, newRow);
    // An empty row will take the panel, so no neighbour has to make room.
    if (!newRow)
        return;
    d->Kind = 2;
    if (j >= column->GetCount())
        d->UpperRow = rows.isEmpty() ? nullptr : rows.last();
    else {
        TOstLayoutRowItem* lower = column->GetRow(j);
        const int k = int(rows.indexOf(lower));
        d->UpperRow = k > 0 ? rows[k - 1] : nullptr;
        d->LowerRow = lower;
    }
}

void TOstLayoutPanel::DragPanelTo(int X, int Y)
{
    TOstLayoutDockPanel* dock = DockParent();
    if (!dock)
        return;
    // The order matters: the panel moves, the drop place follows from its new bounds, and Arrange
    // then opens the gap there. The dragged panel has no row, so Arrange does not move it.
    MoveByGrab(X, Y);
    FindDropPlace(GetTop() + grabOffset_.Y);
    dock->Layout()->Arrange();
    dock->Invalidate();
}

void TOstLayoutPanel::EndDragPanel(int X, int Y)
{
    TOstLayoutDockPanel* dock = DockParent();
    if (!dock)
        return;
    MoveByGrab(X, Y);
    TOstLayoutControl* layout = dock->Layout();
    // The dragger is emptied before the drop, or PlacePanel would go on cutting the opening out of
    // the neighbours.
    layout->Dragger()->Reset();
    layout->Dragger()->DraggedPanel = nullptr;
    layout->DropPanel(this, GetLeft() + GetWidth() / 2, GetTop() + grabOffset_.Y);
    layout->Arrange();
    dock->Invalidate();
}

void TOstLayoutPanel::DoPaint()
{
    TOstCustomPaintPanel::DoPaint();
    if (dragging_) {
        Canvas()->GetBrush()->SetColor(clBtnShadow);
        Canvas()->FrameRect(GetClientRect());
    }
}

TOstLayoutPanel* OstFindLayoutPanel(TWinControl* Container, const QString& Name)
{
    // An empty name finds nothing, so a row stored without a panel does not pick up an unnamed
    // one.
    if (!Container || Name.isEmpty())
        return nullptr;
    for (int i = 0; i < Container->ControlCount(); ++i)
        if (auto* p = dynamic_cast<TOstLayoutPanel*>(Container->Controls(i));
            p && p->GetName().compare(Name, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// TOstLayoutDockPanel

TOstLayoutDockPanel::TOstLayoutDockPanel(TComponent* AOwner)
    : TOstCustomPaintPanel(AOwner), layout_(std::make_unique<TOstLayoutControl>(this))
{
    ShowCaption = false;
}

TOstLayoutDockPanel::~TOstLayoutDockPanel()
{
    // The timer goes first, so that no tick reaches the layout while it is being cleared.
    timer_.reset();
    // The panels may outlive the dock panel: none keeps a link to a row.
    layout_->Dragger()->DraggedPanel = nullptr;
    layout_->Clear();
}

// Docks the panels where they stand, then lets the stored text adjust the sizes of items with the
// same names, and arranges once at EndUpdate. Until isLoaded_ is set, the setters, SetBounds and
// DockPanel do no layout work.
void TOstLayoutDockPanel::Loaded()
{
    isLoaded_ = true;
    layout_->BeginUpdate();
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* p = dynamic_cast<TOstLayoutPanel*>(Controls(i)))
            layout_->DockPanelAtCentre(p);
    if (!LayoutText.isEmpty())
        layout_->ApplyLayoutText(LayoutText, true, false);
    layout_->EndUpdate();
    LayoutText = layout_->GetLayoutText(false);
}

void TOstLayoutDockPanel::WriteState()
{
    LayoutText = layout_->GetLayoutText(false);
}

void TOstLayoutDockPanel::SetSplitterWidth(int Value)
{
    // Negative values are refused, and an unchanged value causes no new arrangement.
    if (Value < 0 || Value == splitterWidth_)
        return;
    splitterWidth_ = Value;
    if (isLoaded_)
        layout_->Arrange();
}

void TOstLayoutDockPanel::SetSplitterHeight(int Value)
{
    if (Value < 0 || Value == splitterHeight_)
        return;
    splitterHeight_ = Value;
    if (isLoaded_)
        layout_->Arrange();
}

void TOstLayoutDockPanel::SetMinPanelWidth(int Value)
{
    if (Value < 0 || Value == minPanelWidth_)
        return;
    minPanelWidth_ = Value;
    if (isLoaded_)
        layout_->Arrange();
}

void TOstLayoutDockPanel::SetMinPanelHeight(int Value)
{
    if (Value < 0 || Value == minPanelHeight_)
        return;
    minPanelHeight_ = Value;
    if (isLoaded_)
        layout_->Arrange();
}

void TOstLayoutDockPanel::DockPanel(TOstLayoutPanel* Panel)
{
    if (!isLoaded_ || !Panel)
        return;
    // A panel still held by a row is released through the dock panel that owns that row, so the
    // old layout closes the gap.
    if (Panel->Row)
        Panel->Row->Column->Control->DockHost->UndockPanel(Panel);
    layout_->DockPanelAtCentre(Panel);
    layout_->Arrange();
}

void TOstLayoutDockPanel::UndockPanel(TOstLayoutPanel* Panel)
{
    if (!Panel || !Panel->Row)
        return;
    // Taken from the panel's row, which may belong to another dock panel, and read before SetPanel
    // clears that link.
    TOstLayoutControl* layout = Panel->Row->Column->Control;
    Panel->Row->SetPanel(nullptr);
    layout->Arrange();
}

void TOstLayoutDockPanel::SetCursorAll(TCursor Value)
{
    if (Value == GetCursor())
        return;
    SetCursor(Value);
    // The panels get the pointer too, because the zone of a gap reaches two pixels into them.
    for (int i = 0; i < ControlCount(); ++i)
        Controls(i)->SetCursor(Value);
}

void TOstLayoutDockPanel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // The new size is set first, since Arrange reads the client area.
    TOstCustomPaintPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (isLoaded_)
        layout_->Arrange();
}

void TOstLayoutDockPanel::CreateWnd()
{
    TOstCustomPaintPanel::CreateWnd();
    // A checkerboard of single pixels for showing a held gap. It is kept when the window is
    // created again, while the timer is made new each time.
    if (!pattern_) {
        pattern_ = std::make_unique<TBitmap>(8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                pattern_->GetCanvas()->SetPixel(x, y, (x + y) % 2 ? clWhite : clBlack);
    }
    timer_ = std::make_unique<TTimer>(nullptr);
    timer_->SetInterval(200);
    timer_->SetOnTimer([this](TObject*) { TimerTick(); });
}

void TOstLayoutDockPanel::DestroyWnd()
{
    timer_.reset();
    TOstCustomPaintPanel::DestroyWnd();
}

// Tells whether a gap may be caught at this point. Bare dock panel and the surface of a panel
// qualify; a window nested inside a panel keeps its own mouse input.
bool TOstLayoutDockPanel::PointAllowed(int X, int Y) const
{
    if (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight())
        return false;
    // A window inside one of the panels (a tree, a list) is not the dock panel's.
    TControl* child = ControlAtPos(Point(X, Y), true, true);
    auto* win = dynamic_cast<TWinControl*>(child);
    if (!win)
        return true;
    return !dynamic_cast<TWinControl*>(win->ControlAtPos(Point(X - win->GetLeft(), Y - win->GetTop()), true, true));
}

// Asks for the pointer every 200 ms, so the gap state also follows it where no mouse message
// reaches the dock panel. With a gap held it moves the splitter as MouseMove does; a new gap is
// caught only while the form is active.
void TOstLayoutDockPanel::TimerTick()
{
    if (!Showing() || !HandleAllocated())
        return;
    TPoint p;
    if (!GetCursorPos(&p))
        return;
    p = ScreenToClient(p);
    TCustomForm* form = GetParentForm();
    const bool allowed = form && form->Active() && PointAllowed(p.X, p.Y);
    layout_->TrackSplitter(p.X, p.Y, mouseIsDown_, allowed);
}

void TOstLayoutDockPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    mouseIsDown_ = true;
    TOstCustomPaintPanel::MouseDown(Button, Shift, X, Y);
    // This call only catches a gap; the following moves shift it. Panels pass their presses here
    // and check Kind afterwards to see whether one was caught.
    layout_->TrackSplitter(X, Y, true, PointAllowed(X, Y));
}

void TOstLayoutDockPanel::MouseMove(TShiftState Shift, int X, int Y)
{
    TOstCustomPaintPanel::MouseMove(Shift, X, Y);
    layout_->TrackSplitter(X, Y, mouseIsDown_, PointAllowed(X, Y));
    if (mouseIsDown_)
        Invalidate();
}

void TOstLayoutDockPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    Invalidate();
    // Down is false, so the held gap is released. The layout is recorded after that, with the
    // sizes the drag ended on.
    layout_->TrackSplitter(X, Y, false, false);
    TOstCustomPaintPanel::MouseUp(Button, Shift, X, Y);
    layout_->RememberLayout();
    mouseIsDown_ = false;
}

// The area to mark while a gap is held. With the left column ending at 100 and the right one
// starting at 104 it runs from 100 to 104; where a neighbour is missing, the client edge less one
// pixel is used.
bool TOstLayoutDockPanel::SplitterGapRect(TRect& R) const
{
    const TOstLayoutSplitter* s = layout_->Splitter();
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    if (s->Kind == 1) {
        R = Rect(s->LeftColumn ? s->LeftColumn->GetRight() : 1, 1, s->RightColumn ? s->RightColumn->Left : cw - 1,
                 ch - 1);
        return true;
    }
    if (s->Kind == 2 && (s->UpperRow || s->LowerRow)) {
        const TOstLayoutColumnItem* c = s->UpperRow ? s->UpperRow->Column : s->LowerRow->Column;
        R = Rect(c->Left, s->UpperRow ? s->UpperRow->GetBottom() : 1, c->GetRight(),
                 s->LowerRow ? s->LowerRow->Top : ch - 1);
        return true;
    }
    return false;
}

void TOstLayoutDockPanel::DoPaint()
{
    TOstCustomPaintPanel::DoPaint();
    TCanvas* canvas = Canvas();
    canvas->GetBrush()->SetColor(GetColor());
    canvas->FillRect(GetClientRect());
    TRect gap;
    if (SplitterGapRect(gap) && pattern_) {
        canvas->GetBrush()->SetBitmap(pattern_.get());
        // Inverts the background through the pattern, so the gap stands out on any panel colour.
        // The brush lets go of the bitmap afterwards, as later drawing must not use it.
        canvas->PatBlt(gap, PATINVERT);
        canvas->GetBrush()->SetBitmap(nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// TOstLayoutComboBoxHeadPanel

QString OstLayoutFitTitle(TCanvas* Canvas, const QString& Title, int Width)
{
    // Shortens the title letter by letter until it fits together with the dots. With Width 50 and
    // dots 9 wide, the text gets 41. If not even the dots fit, the title is cut without them and
    // may end up empty.
    if (Canvas->TextWidth(Title) <= Width)
        return Title;
    const QString dots = QStringLiteral("...");
    const int dotsWidth = Canvas->TextWidth(dots);
    const bool withDots = dotsWidth <= Width;
    const int room = withDots ? Width - dotsWidth : Width;
    QString text = Title;
    while (!text.isEmpty() && Canvas->TextWidth(text) > room)
        text.chop(1);
    return withDots ? text + dots : text;
}

TOstLayoutComboBoxHeadPanel::TOstLayoutComboBoxHeadPanel(TComponent* AOwner)
    : TOstLayoutPanel(AOwner), headPicture_(std::make_unique<TPicture>()), head_(std::make_unique<TBitmap>())
{
}

TOstLayoutComboBoxHeadPanel::~TOstLayoutComboBoxHeadPanel() = default;

void TOstLayoutComboBoxHeadPanel::SetHeadPicture(TPicture* Value)
{
    headPicture_->Assign(Value);
    source_.reset();
    // The picture is redrawn into a bitmap, since RebuildHead copies pixel columns from it.
    // Without a usable picture headBuilt_ is false, so no head is painted and the whole panel
    // serves as drag area.
    if (headPicture_->GetGraphic() && headPicture_->GetWidth() > 0 && headPicture_->GetHeight() > 0) {
        source_ = std::make_unique<TBitmap>(headPicture_->GetWidth(), headPicture_->GetHeight());
        source_->GetCanvas()->Draw(0, 0, headPicture_->GetGraphic());
    } else
        headBuilt_ = false;
    RebuildHead(true);
    Invalidate();
}

void TOstLayoutComboBoxHeadPanel::SetTitleColor(TColor Value)
{
    titleColor_ = Value;
    Invalidate();
}

void TOstLayoutComboBoxHeadPanel::SetFrameLeftColor(TColor Value)
{
    frameLeftColor_ = Value;
    Invalidate();
}

void TOstLayoutComboBoxHeadPanel::SetFrameRightBottomColor(TColor Value)
{
    frameRightBottomColor_ = Value;
    Invalidate();
}

void TOstLayoutComboBoxHeadPanel::SetHeadRightDragWidth(int Value)
{
    dragWidth_ = Value;
    // Forced, because RebuildHead otherwise compares only sizes and would not notice a changed
    // part width.
    RebuildHead(true);
    Invalidate();
}

void TOstLayoutComboBoxHeadPanel::SetHeadRightArrowWidth(int Value)
{
    arrowWidth_ = Value;
    RebuildHead(true);
    Invalidate();
}

void TOstLayoutComboBoxHeadPanel::SetHeadRightShadowWidth(int Value)
{
    shadowWidth_ = Value;
    RebuildHead(true);
    Invalidate();
}

void TOstLayoutComboBoxHeadPanel::SetHeadComboBoxType(bool Value)
{
    comboBoxType_ = Value;
    // MouseUp clears the pressed state only for the combo box type, so it has to be dropped here
    // or the head would stay pressed.
    if (!Value)
        pressed_ = false;
    RebuildHead(true);
    Invalidate();
}

void TOstLayoutComboBoxHeadPanel::SetTitleMargins(int ALeft, int ATop, int ARight, int ABottom)
{
    titleMargins_ = Rect(ALeft, ATop, ARight, ABottom);
    Invalidate();
}

void TOstLayoutComboBoxHeadPanel::SetHintComboBox(const QString& Value)
{
    hintComboBox_ = Value;
    // The hint on screen shows the former text; the next mouse move brings up the new one.
    HideHeadHint();
}

void TOstLayoutComboBoxHeadPanel::SetHintDragArea(const QString& Value)
{
    hintDragArea_ = Value;
    HideHeadHint();
}

// Composes the head bitmap for the present width. The picture holds two heads one above the other,
// normal and pressed, so a head is half its height, and both are built together. Without Force
// nothing happens while the sizes are unchanged.
void TOstLayoutComboBoxHeadPanel::RebuildHead(bool Force)
{
    if (!source_ || !head_)
        return;
    const int w = GetWidth() - 2;
    const int ph = source_->GetHeight();
    const int pw = source_->GetWidth();
    if (!Force && headBuilt_ && w == headWidth_ && GetHeight() - 2 == innerHeight_ && ph / 2 == headHeight_)
        return;
    headWidth_ = w;
    innerHeight_ = GetHeight() - 2;
    headHeight_ = ph / 2;
    if (w <= 0) {
        headBuilt_ = false;
        return;
    }
    head_->SetSize(w, ph);
    TCanvas* c = head_->GetCanvas();
    // For a width of 200, drag 10, arrow 15 and shadow 3, the right part takes 28 pixels and the
    // title ends at 172. The second pixel column of the picture is stretched over the middle, and
    // its last 28 columns are copied unchanged.
    const int right = dragWidth_ + (comboBoxType_ ? arrowWidth_ : 0) + shadowWidth_;
    titleRight_ = w - right;
    // The middle first, so that the right part and the left edge stay whole.
    if (pw > 1)
        c->CopyRect(Rect(1, 0, titleRight_ + 1, ph), source_->GetCanvas(), Rect(1, 0, 2, ph));
    c->CopyRect(Rect(titleRight_, 0, w, ph), source_->GetCanvas(), Rect(pw - right, 0, pw, ph));
    c->CopyRect(Rect(0, 0, 1, ph), source_->GetCanvas(), Rect(0, 0, 1, ph));
    head_->GetCanvas()->FreeHandle();
    headBuilt_ = true;
    // The top padding starts below the head, so the area inside the padding does not overlap it.
    Padding()->SetBounds(2, headHeight_ + 1, 2, 2);
}

// Returns 0 outside the head, 1 on the title and arrow, and 2 on the drag strip with its shadow.
// With width 200, drag 10 and shadow 3 the change is at X 187.
int TOstLayoutComboBoxHeadPanel::HeadHitTest(int X, int Y) const
{
    if (!headBuilt_ || X < 1 || X > headWidth_ - 1 || Y < 1 || Y > headHeight_ - 1)
        return 0;
    return X < headWidth_ - dragWidth_ - shadowWidth_ ? 1 : 2;
}

TRect TOstLayoutComboBoxHeadPanel::GetDragArea()
{
    if (!headBuilt_)
        return TOstLayoutPanel::GetDragArea();
    // Only the strip at the right of the head starts a drag, so presses on the title are free for
    // the drop-down list.
    return Rect(headWidth_ - dragWidth_, 1, headWidth_ - 1, headHeight_ - 1);
}

void TOstLayoutComboBoxHeadPanel::GetTitle(QString& Text)
{
    Text.clear();
}

void TOstLayoutComboBoxHeadPanel::UpdateTitle()
{
    QString title;
    GetTitle(title);
    SetHintComboBox(title);
}

void TOstLayoutComboBoxHeadPanel::DoPaint()
{
    // The width may have changed since the last paint, so the head is checked before anything uses
    // its measures.
    RebuildHead(false);
    TOstLayoutPanel::DoPaint();
    TCanvas* c = Canvas();
    TPen* pen = c->GetPen();
    pen->SetStyle(psSolid);
    pen->SetWidth(1);
    pen->SetColor(frameLeftColor_);
    c->MoveTo(1, headHeight_ + 1);
    c->LineTo(1, innerHeight_);
    pen->SetColor(frameRightBottomColor_);
    c->LineTo(headWidth_, innerHeight_);
    c->LineTo(headWidth_, headHeight_);
    if (headBuilt_) {
        // The pressed look is the lower half of the bitmap.
        const int top = pressed_ ? headHeight_ : 0;
        c->CopyRect(Bounds(1, 1, headWidth_, headHeight_), head_->GetCanvas(), Bounds(0, top, headWidth_, headHeight_));
        PaintTitle();
    }
}

void TOstLayoutComboBoxHeadPanel::PaintTitle()
{
    QString title;
    GetTitle(title);
    if (title.isEmpty() || titleRight_ <= 0)
        return;
    const TRect r = Rect(titleMargins_.Left + 1, titleMargins_.Top + 1, titleRight_ - titleMargins_.Right + 1,
                         headHeight_ - titleMargins_.Bottom + 1);
    if (r.IsEmpty())
        return;
    TCanvas* c = Canvas();
    c->SetFont(Font());
    c->GetFont()->SetColor(titleColor_);
    c->GetBrush()->SetStyle(bsClear);
    // The added letters give the height of tall and low strokes, so titles without them sit on the
    // same line.
    const int h = c->TextHeight(QStringLiteral("Hgyl") + title);
    int y = r.Top + (r.Height() - h) / 2;
    // A font whose line is more than 3 pixels higher than its letters would look too low: with a
    // line of 16 and a font height of 11 the text moves up by one.
    if (h - std::abs(Font()->GetHeight()) > 3)
        --y;
    c->TextRect(r, r.Left, y, OstLayoutFitTitle(c, title, r.Width()));
    c->GetBrush()->SetStyle(bsSolid);
}

void TOstLayoutComboBoxHeadPanel::DoClickComboBox()
{
    // The rectangle is the part that HeadHitTest reports as 1, so a handler can line up its own
    // window with it.
    if (OnClickComboBox)
        OnClickComboBox(this, Rect(1, 1, headWidth_ - dragWidth_ - shadowWidth_, headHeight_ - 1));
}

void TOstLayoutComboBoxHeadPanel::HideHeadHint()
{
    SetShowHint(false);
    Application->CancelHint();
    Hint.clear();
}

void TOstLayoutComboBoxHeadPanel::SetHeadHint(const QString& Text)
{
    // The pointer moving about in one part asks for the same text again and again; returning here
    // keeps the hint from flickering.
    if (Text == Hint)
        return;
    HideHeadHint();
    Hint = Text;
    if (!Text.isEmpty()) {
        SetShowHint(true);
        TPoint p;
        GetCursorPos(&p);
        Application->ActivateHint(p);
    }
}

void TOstLayoutComboBoxHeadPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    HideHeadHint();
    TOstLayoutPanel::MouseDown(Button, Shift, X, Y);
    // Comes after the base class has had the press, and only the title and arrow part can look
    // pressed; the strip beside it is for dragging.
    if (comboBoxType_ && Button == mbLeft && HeadHitTest(X, Y) == 1) {
        pressed_ = true;
        Invalidate();
    }
}

void TOstLayoutComboBoxHeadPanel::MouseMove(TShiftState Shift, int X, int Y)
{
    TOstLayoutPanel::MouseMove(Shift, X, Y);
    // No hint appears while the button is held on the title.
    if (pressed_)
        return;
    switch (HeadHitTest(X, Y)) {
    case 1:
        SetHeadHint(hintComboBox_);
        break;
    case 2:
        SetHeadHint(hintDragArea_);
        break;
    default:
        SetHeadHint(QString());
        break;
    }
}

void TOstLayoutComboBoxHeadPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TOstLayoutPanel::MouseUp(Button, Shift, X, Y);
    if (comboBoxType_ && pressed_) {
        // Cleared before the click is reported, so the head is already released when a handler or
        // the menu runs. Letting go outside the title part gives up the click.
        pressed_ = false;
        Invalidate();
        if (HeadHitTest(X, Y) == 1)
            DoClickComboBox();
    }
}

void TOstLayoutComboBoxHeadPanel::CMMouseLeave(TMessage& Message)
{
    TOstLayoutPanel::CMMouseLeave(Message);
    HideHeadHint();
    // Leaving the panel cancels the press, so a later release opens nothing.
    if (pressed_) {
        pressed_ = false;
        Invalidate();
    }
}

// ---------------------------------------------------------------------------------------
// TOstLayoutComboBoxHeadCollection

TOstLayoutComboBoxHeadCollection::TOstLayoutComboBoxHeadCollection(TOstLayoutComboBoxHeadPopupPanel* APanel)
    : Panel(APanel)
{
}

TOstLayoutComboBoxHeadCollection::~TOstLayoutComboBoxHeadCollection()
{
    BeforeDestruction();
}

TOstLayoutComboBoxHeadItem* TOstLayoutComboBoxHeadCollection::Add(const QString& Caption, const QString& Data,
                                                                   bool Enabled)
{
    auto* item = new TOstLayoutComboBoxHeadItem;
    // The fields are filled before the item joins the collection, so whatever the adding sets off
    // sees it complete.
    item->Caption = Caption;
    item->Data = Data;
    item->Enabled = Enabled;
    TOstObjectCollection::Add(item);
    return item;
}

void TOstLayoutComboBoxHeadCollection::Changed()
{
    TOstObjectCollection::Changed();
    // The panel is told only while it can still act on it: not after it has cleared its pointer,
    // nor while the collection is being destroyed.
    if (Panel && !IsDestroying())
        Panel->ItemsChanged();
}

// ---------------------------------------------------------------------------------------
// TOstLayoutComboBoxHeadPopupPanel

TOstLayoutComboBoxHeadPopupPanel::TOstLayoutComboBoxHeadPopupPanel(TComponent* AOwner)
    : TOstLayoutComboBoxHeadPanel(AOwner), items_(std::make_unique<TOstLayoutComboBoxHeadCollection>(this)),
      menu_(std::make_unique<TPopupMenu>(nullptr))
{
    menu_->Alignment = paRight;
}

TOstLayoutComboBoxHeadPopupPanel::~TOstLayoutComboBoxHeadPopupPanel()
{
    // Cut before the members are destroyed, so emptying the collection does not call back into a
    // panel that is half gone.
    items_->Panel = nullptr;
}

void TOstLayoutComboBoxHeadPopupPanel::EndUpdate()
{
    // A surplus call stays at 0. Repainting is what waits for the outermost EndUpdate; an index
    // past the end is corrected at once in ItemsChanged.
    updateCount_ = std::max(0, updateCount_ - 1);
    if (updateCount_ == 0)
        Invalidate();
}

void TOstLayoutComboBoxHeadPopupPanel::GetTitle(QString& Text)
{
    // Any index outside the list, -1 included, gives an empty title.
    Text = itemIndex_ >= 0 && itemIndex_ < items_->GetCount() ? items_->GetItem(itemIndex_)->Caption : QString();
}

// OnChanging gets the new index while itemIndex_ still holds the old one; OnChange runs when
// title, hint and index are already new. Setting the same index again raises no event.
void TOstLayoutComboBoxHeadPopupPanel::SetItemIndex(int Index)
{
    if (Index < 0)
        SetHintComboBox(QString());
    if (Index == itemIndex_)
        return;
    if (OnChanging)
        OnChanging(this, Index);
    itemIndex_ = Index;
    QString title;
    GetTitle(title);
    SetHintComboBox(title);
    Invalidate();
    if (OnChange)
        OnChange(this);
}

void TOstLayoutComboBoxHeadPopupPanel::ItemsChanged()
{
    // After removals an index past the end moves to the last item: with index 2 of three items and
    // one removed it becomes 1, and with an empty list -1.
    if (itemIndex_ >= items_->GetCount())
        SetItemIndex(items_->GetCount() - 1);
    if (updateCount_ == 0)
        Invalidate();
}

void TOstLayoutComboBoxHeadPopupPanel::DoClickComboBox()
{
    // The base class raises OnClickComboBox first, so a handler can still fill the items before
    // the menu is built from them.
    TOstLayoutComboBoxHeadPanel::DoClickComboBox();
    TMenuItem* root = menu_->Items();
    root->Clear();
    for (int i = 0; i < items_->GetCount(); ++i) {
        const TOstLayoutComboBoxHeadItem* item = items_->GetItem(i);
        if (!item->Enabled)
            continue;
        auto* entry = new TMenuItem(menu_.get());
        entry->Caption = item->Caption;
        entry->Checked = i == itemIndex_;
        // Disabled items are left out, so the place in the menu differs from the index. With the
        // second of three items disabled, the third is the second entry and carries Tag 2.
        entry->Tag = i;
        entry->OnClick = [this](TObject* Sender) {
            const auto tag = static_cast<TMenuItem*>(Sender)->Tag;
            // Checked at the click, because the list may have become shorter since the menu was
            // built.
            if (tag >= 0 && tag < items_->GetCount())
                SetItemIndex(int(tag));
        };
        root->Add(entry);
    }
    if (root->Count() == 0)
        return;
    // The menu is aligned to the right, so this point, at the end of the arrow part just under the
    // head, is its upper right corner.
    const TPoint p = ClientToScreen(Point(GetWidth() - GetHeadRightDragWidth() - GetHeadRightShadowWidth(),
                                          GetHeadHeight() + 1));
    menu_->Popup(p.X, p.Y);
}
