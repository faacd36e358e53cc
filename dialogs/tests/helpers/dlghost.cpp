// A host of the dialog libraries for the tests: copied under the viewer's name
// ("lxreader") beside lxreadlg.so, it calls the library through the viewer's own
// wrappers and the export frame directly, one command a line:
//   frame APPWND OWNER        the frame's checks  -> "FRAME ran=0|1"
//   throw                     a dialog that raises -> "THROW returned=0|1 app=<restored>"
//   strings ok|cancel [OWNER] the in/out strings with a counting allocator, over the
//                             helper's owner window or OWNER
//                             -> "STRINGS live=N first=<text|null> second=<text|null>"
//   show about|contact|hint|pdf ASK ICON|msglist FLAGS [TAB caption TAB message TAB list]
//                             a dialog of lxreadlg over the helper's owner window;
//                             "SHOWN class left top width height" once it is up, with
//                             "BUTTON name left top width height" for each of its
//                             buttons and boxes (screen coordinates) and "LISTED", then
//                             "DONE result [noagain]"
//   show datashare            the data-share settings; on OK the service is asked to
//                             carry them out, as the viewer does: "DONE 1|0"
//   look CLASS                once a form of CLASS is up: "SHOWN ..." as above
//   state                     the data-share settings as they stand: "STATE ok=1|0
//                             measured=1|0 drives=N edit=1|0" (measured once the
//                             capacity picture is gone, edit while the path can be typed)
//   show font TAB name TAB size the font dialog -> "DONE ok name size"
//   show aimai MODE           the fuzzy-word dialog -> "DONE result value"
//   fontstate                 the font dialog's state -> "FONTSTATE busy index TAB item TAB ..."
//   fontdropped               whether the font list is dropped down -> "DROPPED 0|1"
//   cell COL ROW              a cell of the fuzzy-word grid -> "CELL left top width height text"
//   reloads                   from now on the owner window reloads the fuzzy words as the
//                             viewer's read manager does when told
//                             ("WM_LXREADER_AIMAIUPDATE") -> "RELOADS", then on each
//                             broadcast "RELOADED word,word,..."
//   show impexp MODE          the import (1) or export (0) dialog -> "DONE 0|1"
//   show proxy                the download's proxy question -> "DONE 6|7" (6 Yes)
//   show guide KIND UPDATES INTERVAL  the download guide through the viewer's wrapper
//                             -> "DONE answer interval"
//   impexprows                the check states of its rows -> "ROWS s,s,..."
//   impexpsize                whether its size window is up -> "SIZEWIN 0|1"
//   nested                    the about box, inside it the wait dialog of lxdatdlg
//                             -> "NESTED in-use=1 wait=<answer>", then "DONE" and
//                             "INUSE 0|1" once both are gone
//   show newitem MODE TAB name TAB folder   the new-item dialog over a bookmark tree
//                             (Pumps/Seals, Notes) -> "DONE ok name TAB folder" (folders
//                             joined by "/")
//   show comment MODE TAB title TAB folder TAB text   the comment dialog over a comment
//                             tree (Checks/"Seal check"; mode 1 edits that comment)
//                             -> "DONE ok title TAB folder TAB text" (breaks as "|")
//   show delcmt PAGE CHOICE TAB manual   the delete question -> "DONE ok choice"
//   show download MODE FLAG LANG the download dialog in language LANG (hex) -> "DONE 0|1"
//   dlstate                   its state -> "DLSTATE download=0|1 nolang=0|1 focus=<name> TAB <row>"
// It starts with "READY owner=<window>".

#include "HelperLines.h"

#include "LxDialogExport.h"
#include "LxReadDialogLibrary.h"
#include "LxReadManager.h"

#include "FontsUnit.h"
#include "ProxyErrUnit.h"
#include "kesLxReadAimaiGrid.h"

#include "LxAimaiCompletCollection.h"
#include "LxUserDataTreeView.h"

#include "kesLxDatShareRequest.h"
#include "kesLxMessages.h"

#include "VclComCtrls.h"
#include "VclControls.h"
#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinWindows.h"

#include <QApplication>
#include <QTimer>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

win::HWND gOwner = 0;
std::unique_ptr<TLxReadManager> gReader;
std::map<const char16_t*, QString> gLive;

char16_t* CountingAlloc(const char16_t* Text, std::uint32_t Duplicate)
{
    if (Duplicate & 0xFF) {
        if (!Text || !*Text)
            return nullptr;
        const QString text = QString::fromUtf16(Text);
        auto* block = new char16_t[text.size() + 1];
        std::copy(text.utf16(), text.utf16() + text.size() + 1, block);
        gLive[block] = text;
        return block;
    }
    if (Text) {
        gLive.erase(Text);
        delete[] Text;
    }
    return nullptr;
}

QString Described(const char16_t* Text)
{
    return Text ? QString::fromUtf16(Text) : QStringLiteral("null");
}

TLxDialogExportCall CallOf(win::HWND App, win::HWND Owner)
{
    TLxDialogExportCall call;
    call.Export = "test";
    call.AppWnd = App;
    call.Owner = Owner;
    return call;
}

vcl::TCustomForm* VisibleForm(const QString& ClassName)
{
    for (int i = 0; i < vcl::Screen->FormCount(); ++i) {
        vcl::TCustomForm* form = vcl::Screen->Forms(i);
        if (form && form->GetVisible() && form->ClassName().startsWith(ClassName, Qt::CaseInsensitive))
            return form;
    }
    return nullptr;
}

// Reports the first dialog form of the class (or class prefix) that shows up, with its
// buttons, boxes, edits and lists.
void ReportShown(const QString& ClassName = QStringLiteral("TKesLx"))
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, ClassName] {
        if (vcl::TCustomForm* form = VisibleForm(ClassName)) {
            vcl::TRect r;
            vcl::GetWindowRect(form->WindowHandle(), &r);
            HelperSay(QStringLiteral("SHOWN %1 %2 %3 %4 %5").arg(form->ClassName()).arg(r.Left).arg(r.Top)
                          .arg(r.Width()).arg(r.Height()));
            for (int c = 0; c < form->ComponentCount(); ++c) {
                auto* control = dynamic_cast<vcl::TWinControl*>(form->Components(c));
                const QString name = control ? control->GetName() : QString();
                if (!control || !control->GetVisible() ||
                    !(name.startsWith(QLatin1String("btn")) || name.startsWith(QLatin1String("chk")) ||
                      name.startsWith(QLatin1String("grp")) || name.startsWith(QLatin1String("edt")) ||
                      name.startsWith(QLatin1String("lst")) || name.startsWith(QLatin1String("grd")) ||
                      name.startsWith(QLatin1String("rad"))))
                    continue;
                const vcl::TPoint at = control->ClientToScreen(vcl::TPoint{0, 0});
                HelperSay(QStringLiteral("BUTTON %1 %2 %3 %4 %5").arg(control->GetName()).arg(at.X).arg(at.Y)
                              .arg(control->GetWidth()).arg(control->GetHeight()));
            }
            HelperSay(QStringLiteral("LISTED"));
            // Inside a nested modal loop the deletion waits for that loop's end.
            poll->stop();
            poll->deleteLater();
            return;
        }
    });
    poll->start(20);
}

QString Shown(QString Text)
{
    return Text.replace(QChar(3), u'/').replace(QStringLiteral("\r\n"), QStringLiteral("|"));
}

// The tree dialogs over trees of the helper's making, through the viewer's wrappers.
bool ShowTreeDialog(const QString& What, const QStringList& Words, const QStringList& Fields)
{
    if (What == QLatin1String("newitem")) {
        TLxBookmarkTreeView tree(nullptr);
        TLxBookmarkTreeCollection* c = tree.GetCollection();
        TLxBookmarkTreeItem* pumps = c->AddBookmarkItem(nullptr, 9, true, QString(), QString(), QStringLiteral("Pumps"));
        c->AddBookmarkItem(pumps, 9, true, QString(), QString(), QStringLiteral("Seals"));
        c->AddBookmarkItem(nullptr, 9, false, QStringLiteral("a.bmp"), QStringLiteral("FV-1"), QStringLiteral("Notes"));
        c->UpdateView();
        QString name = Fields.value(1), folder = Fields.value(2);
        const bool ok = KesShowNewTreeItemDialog(gOwner, nullptr, win::BYTE(Words.value(2).toInt()), &tree, 0, name,
                                                 folder);
        HelperSay(QStringLiteral("DONE %1 %2\t%3").arg(ok ? 1 : 0).arg(name, Shown(folder)));
        return true;
    }
    if (What == QLatin1String("comment")) {
        TLxCommentTreeView tree(nullptr);
        TLxCommentTreeCollection* c = tree.GetCollection();
        TLxCommentTreeItem* checks = c->AddCommentItem(nullptr, 9, true, QString(), QStringLiteral("Checks"));
        TLxCommentTreeItem* seal = c->AddCommentItem(checks, 9, false, QStringLiteral("ME1"), QStringLiteral("Seal check"));
        c->UpdateView();
        const bool edit = Words.value(2).toInt() != 0;
        auto node = [](TLxCustomTreeItem* Item) {
            return reinterpret_cast<std::intptr_t>(dynamic_cast<vcl::TTreeNode*>(Item->Node));
        };
        QString title = Fields.value(1), folder = Fields.value(2), text = Fields.value(3);
        const bool ok = KesShowCommentDialog(gOwner, nullptr, win::BYTE(edit ? 1 : 0), text, folder, title,
                                             edit ? node(checks) : 0, edit ? node(seal) : 0, &tree);
        HelperSay(QStringLiteral("DONE %1 %2\t%3\t%4").arg(ok ? 1 : 0).arg(title, Shown(folder), Shown(text)));
        return true;
    }
    if (What == QLatin1String("delcmt")) {
        std::int32_t choice = Words.value(3).toInt();
        const bool ok = KesShowDelCommentDialog(gOwner, nullptr, QStringLiteral("FV-100"), Fields.value(1),
                                                win::BYTE(Words.value(2).toInt()), choice);
        HelperSay(QStringLiteral("DONE %1 %2").arg(ok ? 1 : 0).arg(choice));
        return true;
    }
    return false;
}

void Show(const QStringList& Words, const QStringList& Fields)
{
    const QString what = Words.value(1);
    ReportShown();
    if (ShowTreeDialog(what, Words, Fields))
        return;
    if (what == QLatin1String("about")) {
        KesShowAboutDialog(gOwner, nullptr);
        HelperSay(QStringLiteral("DONE 0"));
    } else if (what == QLatin1String("contact")) {
        KesShowContactDialog(gOwner, nullptr);
        HelperSay(QStringLiteral("DONE 0"));
    } else if (what == QLatin1String("hint")) {
        bool done = false;
        KesShowHintBalloon(gOwner, nullptr, TLxDialogRect{}, done, 0);
        HelperSay(QStringLiteral("DONE %1").arg(done ? 1 : 0));
    } else if (what == QLatin1String("pdf")) {
        bool noAgain = true;
        const int result = KesShowMessagePDFDialog(gOwner, nullptr, Fields.value(1), noAgain, Words.value(2) == u'1',
                                                   Words.value(3).toUInt(), Fields.value(2));
        HelperSay(QStringLiteral("DONE %1 %2").arg(result).arg(noAgain ? 1 : 0));
    } else if (what == QLatin1String("datashare")) {
        const bool done = KesShowDataShareDialog(gOwner, nullptr);
        if (done) {
            KesDatShareSendMessage(0, KesDatSrvReqMainLanguage, 9, false, false);
            KesDatShareSendMessage(0, KesDatSrvReqUpdateRefer, win::LPARAM(gOwner), false, false);
        }
        HelperSay(QStringLiteral("DONE %1").arg(done ? 1 : 0));
    } else if (what == QLatin1String("font")) {
        QString name = Fields.value(1);
        std::int32_t size = Fields.value(2).toInt();
        const bool ok = KesShowFontDialog(gOwner, nullptr, name, size);
        HelperSay(QStringLiteral("DONE %1 %2 %3").arg(ok ? 1 : 0).arg(name).arg(size));
    } else if (what == QLatin1String("aimai")) {
        std::int32_t value = Words.value(2).toInt();
        const int result = KesShowAimaiDialog(gOwner, nullptr, value);
        HelperSay(QStringLiteral("DONE %1 %2").arg(result).arg(value));
    } else if (what == QLatin1String("proxy")) {
        // The download's proxy question, as the library's download dialog asks it.
        int result = 0;
        KesRunDialogExport(CallOf(gOwner, gOwner),
                           [&](TLxLanguageManager* Language) { result = KesShowProxyErrorDialog(gOwner, Language); });
        HelperSay(QStringLiteral("DONE %1").arg(result));
    } else if (what == QLatin1String("guide")) {
        std::int32_t interval = Words.value(4).toInt();
        const int answer = KesShowDownloadGuideDialog(gOwner, nullptr, Words.value(2).toInt(), interval,
                                                      win::BYTE(Words.value(3).toInt()));
        HelperSay(QStringLiteral("DONE %1 %2").arg(answer).arg(interval));
    } else if (what == QLatin1String("download")) {
        // The download dialog for a viewer reading in LANG (hex): new manuals (MODE 1) or
        // updates, FLAG 1 of the whole library.
        TLxReadManager reader(nullptr);
        TLxLanguageSelection selection;
        selection.Main = Words.value(4).toUInt(nullptr, 16);
        reader.Load(gOwner, selection, 0);
        const bool done = KesShowDownloadDialog(gOwner, &reader, win::BYTE(Words.value(2).toUInt()), nullptr,
                                                win::BYTE(Words.value(3).toUInt()));
        HelperSay(QStringLiteral("DONE %1").arg(done ? 1 : 0));
    } else if (what == QLatin1String("impexp")) {
        const bool done = KesShowImportExportDialog(gOwner, nullptr, win::BYTE(Words.value(2).toUInt()), nullptr);
        HelperSay(QStringLiteral("DONE %1").arg(done ? 1 : 0));
    } else if (what == QLatin1String("msglist")) {
        const int result = KesShowMessageListDialog(gOwner, nullptr, Fields.value(1), Fields.value(2),
                                                    QString(Fields.value(3)).replace(u'|', QStringLiteral("\r\n")),
                                                    Words.value(2).toUInt());
        HelperSay(QStringLiteral("DONE %1").arg(result));
    }
}

void Run(const QString& Line)
{
    const QStringList fields = Line.split(u'\t');
    const QStringList words = fields.value(0).split(u' ', Qt::SkipEmptyParts);
    const QString command = words.value(0);
    if (command == QLatin1String("frame")) {
        bool ran = false;
        KesRunDialogExport(CallOf(words.value(1).toUInt(nullptr, 16), words.value(2).toUInt(nullptr, 16)),
                           [&](TLxLanguageManager*) { ran = true; });
        HelperSay(QStringLiteral("FRAME ran=%1").arg(ran ? 1 : 0));
    } else if (command == QLatin1String("throw")) {
        const win::HWND before = vcl::Application->Handle();
        const bool returned = KesRunDialogExport(CallOf(gOwner, gOwner), [](TLxLanguageManager*) {
            throw std::runtime_error("the dialog failed");
        });
        HelperSay(QStringLiteral("THROW returned=%1 app=%2")
                      .arg(returned ? 1 : 0)
                      .arg(vcl::Application->Handle() == before ? 1 : 0));
    } else if (command == QLatin1String("strings")) {
        char16_t* first = CountingAlloc(u"Bookmarks", 1);
        char16_t* second = CountingAlloc(u"Folder", 1);
        const bool ok = words.value(1) == QLatin1String("ok");
        const win::HWND owner = words.size() > 2 ? win::HWND(words.value(2).toUInt(nullptr, 16)) : gOwner;
        KesRunDialogExport(CallOf(gOwner, owner), [&](TLxLanguageManager*) {
            TLxHostStrings strings(&CountingAlloc, {&first, &second});
            strings.Take();
            if (!ok)
                return;
            strings.Text(0) += QStringLiteral(" 2");
            strings.Text(1).clear();
            strings.GiveBack();
        });
        HelperSay(QStringLiteral("STRINGS live=%1 first=%2 second=%3")
                      .arg(gLive.size())
                      .arg(Described(first), Described(second)));
        CountingAlloc(first, 0);
        CountingAlloc(second, 0);
    } else if (command == QLatin1String("fontstate")) {
        for (int i = 0; i < vcl::Screen->FormCount(); ++i)
            if (auto* fonts = dynamic_cast<TKesLXReaderFonts*>(vcl::Screen->Forms(i))) {
                QStringList items;
                for (int j = 0; j < fonts->lstFONT->Items()->Count(); ++j)
                    items << fonts->lstFONT->Items()->Strings(j);
                HelperSay(QStringLiteral("FONTSTATE %1 %2\t").arg(fonts->IsBusy() ? 1 : 0)
                              .arg(fonts->lstFONT->GetItemIndex()) + items.join(u'\t'));
                return;
            }
        HelperSay(QStringLiteral("FONTSTATE none"));
    } else if (command == QLatin1String("fontdropped")) {
        bool dropped = false;
        for (int i = 0; i < vcl::Screen->FormCount(); ++i)
            if (auto* fonts = dynamic_cast<TKesLXReaderFonts*>(vcl::Screen->Forms(i)))
                dropped = fonts->lstFONT->GetDroppedDown();
        HelperSay(QStringLiteral("DROPPED %1").arg(dropped ? 1 : 0));
    } else if (command == QLatin1String("cell")) {
        for (int i = 0; i < vcl::Screen->FormCount(); ++i)
            if (auto* grid = dynamic_cast<TLxAimaiGrid*>(vcl::Screen->Forms(i)->FindComponent(QStringLiteral("grdAIMAI")))) {
                const vcl::TRect r = grid->CellRect(words.value(1).toInt(), words.value(2).toInt());
                const vcl::TPoint at = grid->ClientToScreen(vcl::TPoint{r.Left, r.Top});
                HelperSay(QStringLiteral("CELL %1 %2 %3 %4 %5")
                              .arg(at.X)
                              .arg(at.Y)
                              .arg(r.Width())
                              .arg(r.Height())
                              .arg(grid->Cells(words.value(1).toInt(), words.value(2).toInt())));
                return;
            }
        HelperSay(QStringLiteral("CELL none"));
    } else if (command == QLatin1String("reloads")) {
        gReader = std::make_unique<TLxReadManager>(nullptr);
        TLxLanguageSelection selection;
        selection.Main = 9;
        gReader->Load(gOwner, selection, 0);
        HelperSay(QStringLiteral("RELOADS"));
    } else if (command == QLatin1String("show")) {
        Show(words, fields);
    } else if (command == QLatin1String("look")) {
        ReportShown(words.value(1));
    } else if (command == QLatin1String("state")) {
        vcl::TCustomForm* form = VisibleForm(QStringLiteral("TKesLXReaderDataShare"));
        auto* ok = form ? dynamic_cast<vcl::TWinControl*>(form->FindComponent(QStringLiteral("btnOK"))) : nullptr;
        auto* capa = form ? dynamic_cast<vcl::TControl*>(form->FindComponent(QStringLiteral("imgCAPA"))) : nullptr;
        auto* drives = form ? dynamic_cast<vcl::TComboBox*>(form->FindComponent(QStringLiteral("lstDRIVE"))) : nullptr;
        auto* edit = form ? dynamic_cast<vcl::TWinControl*>(form->FindComponent(QStringLiteral("edtSHARE"))) : nullptr;
        HelperSay(QStringLiteral("STATE ok=%1 measured=%2 drives=%3 edit=%4")
                      .arg(ok && ok->GetEnabled() ? 1 : 0)
                      .arg(capa && !capa->GetVisible() ? 1 : 0)
                      .arg(drives ? drives->Items()->Count() : 0)
                      .arg(edit && edit->GetEnabled() ? 1 : 0));
    } else if (command == QLatin1String("dlstate")) {
        // The download dialog as it stands: the focused control (with its selected row when
        // it is a list), whether Download may be pressed and the no-language text is up.
        vcl::TCustomForm* form = VisibleForm(QStringLiteral("TKesLxReaderDownload"));
        auto* download = form ? dynamic_cast<vcl::TWinControl*>(form->FindComponent(QStringLiteral("btnDOWNLOAD"))) : nullptr;
        auto* nolang = form ? dynamic_cast<vcl::TControl*>(form->FindComponent(QStringLiteral("lblNOLANG"))) : nullptr;
        vcl::TWinControl* focused = form ? form->FocusedControl() : nullptr;
        QString selected;
        if (auto* list = dynamic_cast<vcl::TCustomListView*>(focused); list && list->GetItemIndex() >= 0)
            selected = list->Items()->Item(list->GetItemIndex())->Caption;
        HelperSay(QStringLiteral("DLSTATE download=%1 nolang=%2 focus=%3\t%4")
                      .arg(download && download->GetEnabled() ? 1 : 0)
                      .arg(nolang && nolang->GetVisible() ? 1 : 0)
                      .arg(focused ? focused->GetName() : QStringLiteral("none"), selected));
    } else if (command == QLatin1String("impexprows")) {
        // The dialog's classes are the library's own: the list is read as the class
        // library's, whose item flags hold the state.
        vcl::TCustomForm* form = VisibleForm(QStringLiteral("TKesLxReaderImpExp"));
        auto* list = form ? dynamic_cast<vcl::TCustomListBox*>(form->FindComponent(QStringLiteral("lstITEMS"))) : nullptr;
        QStringList states;
        for (int i = 0; list && i < list->Count(); ++i)
            states << QString::number(list->Items()->ItemFlags(i) & 0x3);
        HelperSay(QStringLiteral("ROWS ") + states.join(u','));
    } else if (command == QLatin1String("selmanrows")) {
        // The manual selection dialog's rows, ticked (+) or not (-), of both lists.
        vcl::TCustomForm* form = VisibleForm(QStringLiteral("TKesLxReaderSelManual"));
        QStringList rows;
        for (const char* name : {"lstSMAN", "lstMMAN"}) {
            vcl::TComponent* list = form ? form->FindComponent(QLatin1String(name)) : nullptr;
            auto* view = list ? dynamic_cast<vcl::TCustomListView*>(list->FindComponent(QStringLiteral("lvwMAN")))
                              : nullptr;
            for (int i = 0; view && view->GetVisible() && i < view->Items()->Count(); ++i) {
                const vcl::TListItem* item = view->Items()->Item(i);
                rows << (item->GetChecked() ? u'+' : u'-') + item->Caption;
            }
        }
        HelperSay(QStringLiteral("SELMAN ") + rows.join(u','));
    } else if (command == QLatin1String("impexpsize")) {
        HelperSay(QStringLiteral("SIZEWIN %1").arg(VisibleForm(QStringLiteral("TKesLxReaderExpSize")) ? 1 : 0));
    } else if (command == QLatin1String("nested")) {
        QTimer::singleShot(50, [] {
            const win::BYTE wait = KesShowQueryWaitDialog(gOwner, nullptr, 0, 5, false, false);
            HelperSay(QStringLiteral("NESTED in-use=%1 wait=%2").arg(KesIsDialogLibraryInUse() ? 1 : 0).arg(wait));
            // The about box goes as the viewer closes its dialogs.
            win::SendMessage(gOwner, KesMsgLxReaderShowWindow(), 7, 0);
        });
        KesShowAboutDialog(gOwner, nullptr);
        HelperSay(QStringLiteral("DONE 0"));
        HelperSay(QStringLiteral("INUSE %1").arg(KesIsDialogLibraryInUse() ? 1 : 0));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The owner viewer window: it answers the wait dialog's check as ready, and sends
    // its dialogs the close request when told (WM_LXREADER_SHOWWINDOW 7).
    QList<win::HWND> dialogs;
    win::WindowParams params;
    params.className = QStringLiteral("TKesLXReader000");
    params.title = QStringLiteral("Folvane Viewer");
    params.visible = true;
    params.proc = [&](const win::WindowMessage& m) -> win::LRESULT {
        if (m.msg == KesMsgQueryWaitCheckStatus())
            return 100;
        if (m.msg == KesMsgLxReaderAimaiUpdate() && gReader) {
            gReader->ReloadAimaiWords();
            const TLxAimaiCompletCollection* words = gReader->GetAimaiWords()->GetDictionary();
            QStringList texts;
            for (int i = 0; i < words->GetCount(); ++i)
                if (words->GetItem(i)->Kind == 0)
                    texts << words->GetItem(i)->GetText();
            HelperSay(QStringLiteral("RELOADED ") + texts.join(u','));
            return 0;
        }
        if (m.msg == KesMsgLxReaderShowWindow()) {
            if (m.wParam == 0 || m.wParam == 10)
                dialogs << win::HWND(m.lParam);
            else if (m.wParam == 1)
                dialogs.removeAll(win::HWND(m.lParam));
            else if (m.wParam == 7)
                for (const win::HWND dialog : dialogs)
                    win::PostMessage(dialog, KesMsgLxReaderShowWindow(), 100, win::LPARAM(gOwner));
            return 0;
        }
        return win::DefWindowProc(m);
    };
    gOwner = win::CreateWindow(params);
    win::SetWindowPos(gOwner, 0, 100, 100, 800, 600, win::SWP_NOZORDER);
    HelperSay(QStringLiteral("READY owner=%1").arg(gOwner, 0, 16));
    HelperServeLines(&Run);
    return app.exec();
}
