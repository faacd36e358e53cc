#pragma once

// Message boxes. A box is a top-level window of class "#32770" with the caption as its
// title, owned by the owner's top-level window. While it is up an owner of this program
// is disabled (with MB_TASKMODAL every top-level window of the calling thread), the box
// has the keyboard focus and, when the calling program is in front or MB_SETFOREGROUND
// asks for it, it is the foreground window. Afterwards those windows are enabled again,
// the owner comes back to the front and, when it is the calling thread's, gets the focus.
//
// Who answers, in this order:
//   1. the handler set with SetMessageBoxHandler (tests in the same program);
//   2. the script named by FOLVANE_MSGBOX_SCRIPT: a file of answers, one a line ("IDYES",
//      "yes" or "6"; blank lines and lines starting with '#' are skipped), that the boxes
//      of every program with that variable take in turn, each removing the line it took;
//      with no answer left a box answers its default button;
//   3. on a desktop (a program that links the desktop library windesktop, with a
//      QApplication on a real screen), the user, in a modal Qt message box that keeps
//      answering window messages;
//   4. otherwise (headless programs) the default button.
// An answer that is not one of the box's buttons counts as the default button.
//
// A program without windows whose boxes are for a user all the same calls
// UseMessageBoxProgram. While a display is named (DISPLAY or WAYLAND_DISPLAY) its boxes
// that no handler answers are then answered by the desktop side's box program, started
// from this program's folder: it takes the script's answer (2.) or shows the desktop's
// box (3.), while the box window stays here and the calling thread keeps handling its
// messages, sent and posted. Where the box program cannot be started, 2. and 4. apply
// here as in any headless program; a box program that gives no answer (it was killed,
// or WM_QUIT came meanwhile, which is posted again afterwards) gives the default button.
//
// Every box appends one line to the log named by FOLVANE_MSGBOX_LOG, else, when a
// script is set, to "<script>.log"; a headless box without either writes the line to
// standard error. The line holds tab-separated fields: process id, flags ("0x%08X"),
// caption, text (backslash, tab, CR and LF written as \\ \t \r \n), the answer's name
// ("IDYES"), and who answered ("handler", "script", "desktop", "default").

#include "WinTypes.h"

#include <QString>

#include <functional>
#include <vector>

namespace win {

// Buttons
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
// Icons
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x000000F0;
// The default button; one past the last button means the first.
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFBUTTON4 = 0x00000300;
constexpr UINT MB_DEFMASK = 0x00000F00;
// Modality
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
// Placement
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;

// Answers
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a modal box and returns the button chosen; 0 when owner is neither 0 nor a
// window (ERROR_INVALID_WINDOW_HANDLE) or the button set is unknown
// (ERROR_INVALID_PARAMETER). A null caption shows "Error".
int MessageBox(HWND owner, const QString& text, const QString& caption, UINT flags);

// Answers every box of this program (on the thread that shows it, while the box
// window exists); an empty handler removes it. Returns the handler it replaces.
using MessageBoxHandler =
    std::function<int(HWND owner, const QString& text, const QString& caption, UINT flags)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The buttons of flags in the order they show (none for an unknown set), and the
// answer of its default button.
std::vector<int> MessageBoxButtons(UINT flags);
int MessageBoxDefaultAnswer(UINT flags);

// The desktop's box, installed by the desktop library in the programs that link it. It
// answers 0 where there is no desktop to show it on.
using DesktopMessageBoxProc = int (*)(const QString& text, const QString& caption, UINT flags);
void SetDesktopMessageBox(DesktopMessageBoxProc proc);

// Has the boxes of this program without windows answered by the box program (see
// above); displayName is the program's name as its windows would show it.
void UseMessageBoxProgram(const QString& displayName);

// The box program, built with the desktop library and installed beside the programs:
//   winmsgbox <flags, hexadecimal> <caption> <text> <application name> <display name>
// Its arguments are the box's, taken as they are, and the name under which the calling
// program's windows would appear. MessageBoxProgramStatus is the answer of the box
// program's box, as its exit status: 16 + the answer when the script gave it, 32 + the
// answer when the desktop's box did, 0 for the default button.
inline constexpr char messageBoxProgram[] = "winmsgbox";
int MessageBoxProgramStatus(UINT flags, const QString& caption, const QString& text);

} // namespace win
