/*
 * Checks where MessageBox gets its answer and what it leaves behind. The answer comes from an
 * installed handler, from a script file that several programs share, from a Qt box on a desktop,
 * or else from the default button, which also steps in when a handler or script names a button the
 * box lacks. The tests choose the source by handler or environment variable and then read the log,
 * whose fields are pid, flags, caption, text, answer and source. WinBoxHelper is a second program
 * that puts up boxes on command.
 */
#include "FolvaneTest.h"
#include "WinBoxHelper.h"

#include "WinDesktop.h"
#include "WinError.h"
#include "WinMessageBox.h"
#include "WinMessages.h"
#include "WinThreads.h"
#include "WinUniqueFd.h"
#include "WinWindows.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace win;

namespace {

// Installs a handler for the scope.
struct ScopedHandler {
    explicit ScopedHandler(MessageBoxHandler handler) { SetMessageBoxHandler(std::move(handler)); }
    // The handlers capture locals of the test by reference, so they must be gone before those
    // locals are.
    ~ScopedHandler() { SetMessageBoxHandler(nullptr); }
};

// The log's lines, split into their fields.
QList<QStringList> LogLines(const QByteArray& content)
{
    QList<QStringList> lines;
    // Tabs and line breaks inside a text are logged as escapes, so splitting at the raw characters
    // keeps every field whole.
    for (const QString& line : QString::fromUtf8(content).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append(line.split(QLatin1Char('\t')));
    return lines;
}

QMessageBox* ShownBox()
{
    // Gives the first visible message box, or null. The check for visibility passes over a box
    // that is closed but not yet deleted.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

QString Pid(DWORD pid)
{
    return QString::number(pid);
}

// Where the box program finds a display, though under the tests' off-screen platform it
// opens none.
const QString someDisplay = QStringLiteral("DISPLAY=:95");

} // namespace

class WinMessageBoxTest : public FolvaneTest {};

TEST_F(WinMessageBoxTest, AHandlerAnswersWhileTheBoxIsUp)
{
    const QString log = ScratchFolder() + QStringLiteral("/boxes.log");
    ScopedEnv logEnv("FOLVANE_MSGBOX_LOG", QFile::encodeName(log));
    const TestWindow owner(QStringLiteral("FvtOwner"));
    const TestWindow edit(QStringLiteral("FvtEdit"), owner);
    const TestWindow other(QStringLiteral("FvtOther"));
    // The owner must be in front with the focus inside it, so that the checks after the box can
    // tell what is given back.
    ASSERT_TRUE(SetForegroundWindow(owner));
    SetFocus(edit);

    struct Seen {
        HWND owner = 0, box = 0, boxOwner = 0, focus = 0, foreground = 0;
        QString text, caption;
        UINT flags = 0;
        bool ownerEnabled = true, otherEnabled = true;
    } seen;
    int calls = 0;
    int reply = IDYES;
    // Runs inside MessageBox while the box is up. The box and the disabled owner can only be seen
    // from here, so the handler notes everything and the checks follow after the call.
    ScopedHandler handler([&](HWND o, const QString& text, const QString& caption, UINT flags) {
        ++calls;
        seen.owner = o;
        seen.text = text;
        seen.caption = caption;
        seen.flags = flags;
        // A box with a null caption is titled Error, so it has to be looked for under that name.
        seen.box = FindWindow(QStringLiteral("#32770"), caption.isNull() ? QStringLiteral("Error") : caption);
        seen.boxOwner = GetWindow(seen.box, GW_OWNER);
        seen.focus = GetFocus();
        seen.foreground = GetForegroundWindow();
        seen.ownerEnabled = IsWindowEnabled(owner);
        seen.otherEnabled = IsWindowEnabled(other);
        // Read anew at each call, so the test can change the answer between boxes.
        return reply;
    });

    const QString text = QStringLiteral("Delete the manual?\nIt cannot be undone.");
    const UINT flags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
    // The second button, No, is the default here, so IDYES can only have come from the handler.
    EXPECT_EQ(MessageBox(edit, text, QStringLiteral("Folvane Viewer"), flags), IDYES);
    EXPECT_EQ(seen.owner, edit);
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.flags, flags);
    ASSERT_NE(seen.box, 0u);
    EXPECT_EQ(seen.boxOwner, owner); // the owner's top-level window
    EXPECT_EQ(seen.focus, seen.box);
    EXPECT_EQ(seen.foreground, seen.box);
    EXPECT_FALSE(seen.ownerEnabled);
    // Without MB_TASKMODAL only the owner is disabled; the thread's other window stays usable.
    EXPECT_TRUE(seen.otherEnabled);
    // Afterwards the owner is back, in front and focused (not the edit: the box does not
    // remember it).
    EXPECT_FALSE(IsWindow(seen.box));
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetForegroundWindow(), owner);
    EXPECT_EQ(GetFocus(), owner);

    // Task-modal without owner: every top-level window of the thread is disabled, and
    // only those that were enabled are enabled again.
    // The handler's IDYES is no button of an OK box: the default button answers.
    EnableWindow(other, false);
    EXPECT_EQ(MessageBox(0, QStringLiteral("Wait."), QString(), MB_OK | MB_TASKMODAL), IDOK);
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_EQ(seen.boxOwner, 0u);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindowEnabled(other));

    reply = IDNO;
    EXPECT_EQ(MessageBox(owner, QStringLiteral("Keep?"), QStringLiteral("Folvane Viewer"), MB_YESNOCANCEL), IDNO);

    // The two bad calls, an unknown owner and a type that has no buttons, must fail before the
    // handler is asked.
    const int before = calls;
    EXPECT_EQ(MessageBox(0xDEAD0, QStringLiteral("x"), QStringLiteral("y"), MB_OK), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(MessageBox(owner, QStringLiteral("x"), QStringLiteral("y"), 7), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(calls, before);

    const QList<QStringList> lines = LogLines(ReadFile(log));
    // One line for each box that was answered; the two refused calls leave none.
    ASSERT_EQ(lines.size(), 3);
    const QString pid = Pid(GetCurrentProcessId());
    // The flags add up: 0x4 for Yes/No, 0x20 for the question icon and 0x100 for the second button
    // as default give 0x124.
    EXPECT_EQ(lines[0], (QStringList{pid, QStringLiteral("0x00000124"), QStringLiteral("Folvane Viewer"),
                                     QStringLiteral("Delete the manual?\\nIt cannot be undone."),
                                     QStringLiteral("IDYES"), QStringLiteral("handler")}));
    // The source is default and not handler, because the handler's IDYES was not used.
    EXPECT_EQ(lines[1], (QStringList{pid, QStringLiteral("0x00002000"), QStringLiteral("Error"), QStringLiteral("Wait."),
                                     QStringLiteral("IDOK"), QStringLiteral("default")}));
    EXPECT_EQ(lines[2].value(4), QStringLiteral("IDNO"));
}

TEST_F(WinMessageBoxTest, UnansweredBoxesAnswerTheirDefaultButton)
{
    const QString log = ScratchFolder() + QStringLiteral("/boxes.log");
    ScopedEnv logEnv("FOLVANE_MSGBOX_LOG", QFile::encodeName(log));
    struct Row {
        UINT flags;
        int answer;
        const char* name;
    };
    // The default button is counted from the first one of the box: the second of Yes, No and
    // Cancel gives IDNO, the third of Abort, Retry and Ignore gives IDIGNORE.
    const Row rows[] = {
        {MB_OK, IDOK, "IDOK"},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL, "IDCANCEL"},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE, "IDIGNORE"},
        {MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING, IDNO, "IDNO"},
        {MB_YESNO | MB_ICONQUESTION, IDYES, "IDYES"},
        {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL, "IDCANCEL"},
        {MB_YESNO | MB_DEFBUTTON3, IDYES, "IDYES"}, // past the last button: the first
        {MB_OK | MB_TOPMOST | MB_SETFOREGROUND | MB_ICONINFORMATION, IDOK, "IDOK"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MessageBox(0, QStringLiteral("Tab\there"), QStringLiteral("Folvane Viewer"), row.flags), row.answer)
            << std::hex << row.flags;
    const QList<QStringList> lines = LogLines(ReadFile(log));
    ASSERT_EQ(lines.size(), int(std::size(rows)));
    // The boxes are answered one after the other, so line i of the log belongs to row i.
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].value(3), QStringLiteral("Tab\\there"));
        EXPECT_EQ(lines[i].value(4), QLatin1String(rows[i].name));
        EXPECT_EQ(lines[i].value(5), QStringLiteral("default"));
    }
}

TEST_F(WinMessageBoxTest, AScriptAnswersTheBoxesOfEveryProgramInTurn)
{
    const QString script = ScratchFolder() + QStringLiteral("/answers.txt");
    // The comment and the empty line are skipped. An answer may be a full name, a short name in
    // small letters or a number, where 6 is IDYES. There are four answers for five boxes, so the
    // last box finds none.
    WriteFile(script, "# answers of the run\nIDNO\n\nretry\n6\nIDOK\n");
    ScopedEnv scriptEnv("FOLVANE_MSGBOX_SCRIPT", QFile::encodeName(script));
    WinBoxHelper other;
    ASSERT_TRUE(other.Start());
    const QString caption = QStringLiteral("Folvane Viewer");

    EXPECT_EQ(MessageBox(0, QStringLiteral("Keep the changes?"), caption, MB_YESNO), IDNO);
    // The helper takes its flags in hex: 5 is Retry/Cancel, and 104 further down is Yes/No with
    // the second button as default. It replies with the number of the button, 4 for IDRETRY and 7
    // for IDNO.
    EXPECT_EQ(other.Ask(QStringLiteral("box 5 Folvane Network folder busy")), QStringLiteral("4")); // retry
    EXPECT_EQ(MessageBox(0, QStringLiteral("Save?"), caption, MB_YESNOCANCEL), IDYES);
    // IDOK is no answer of a Yes/No box: its default button.
    EXPECT_EQ(other.Ask(QStringLiteral("box 104 Folvane Delete?")), QStringLiteral("7"));
    // The script is used up.
    EXPECT_EQ(MessageBox(0, QStringLiteral("Again?"), caption, MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    // Each box takes its answer out of the file, even one it cannot use such as the IDOK, and
    // nothing is left in the end, not even the comment.
    EXPECT_EQ(ReadFile(script), QByteArray());

    // This test names no log, and the lines are found beside the script, under its name with .log
    // added.
    const QList<QStringList> lines = LogLines(ReadFile(script + QStringLiteral(".log")));
    ASSERT_EQ(lines.size(), 5);
    const QString self = Pid(GetCurrentProcessId()), helper = Pid(other.pid);
    // Both programs write to the same log. Each box is answered before the next one is asked for,
    // so the order of the lines is fixed.
    const QStringList expected[] = {
        {self, QStringLiteral("0x00000004"), caption, QStringLiteral("Keep the changes?"), QStringLiteral("IDNO"),
         QStringLiteral("script")},
        {helper, QStringLiteral("0x00000005"), QStringLiteral("Folvane"), QStringLiteral("Network folder busy"),
         QStringLiteral("IDRETRY"), QStringLiteral("script")},
        {self, QStringLiteral("0x00000003"), caption, QStringLiteral("Save?"), QStringLiteral("IDYES"),
         QStringLiteral("script")},
        {helper, QStringLiteral("0x00000104"), QStringLiteral("Folvane"), QStringLiteral("Delete?"),
         QStringLiteral("IDNO"), QStringLiteral("default")},
        {self, QStringLiteral("0x00000101"), caption, QStringLiteral("Again?"), QStringLiteral("IDCANCEL"),
         QStringLiteral("default")},
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lines[i], expected[i]) << i;
}

// Answers decide what a program does: a script that is a link, or another user's file,
// answers nothing and stays as it is.
TEST_F(WinMessageBoxTest, AScriptThatIsNotTheUsersOwnFileIsIgnored)
{
    const QString real = ScratchFolder() + QStringLiteral("/answers.txt");
    WriteFile(real, "IDNO\n");
    const QString link = ScratchFolder() + QStringLiteral("/link.txt");
    ASSERT_TRUE(QFile::link(real, link));
    QStringList scripts = {link};
    // Only root can give a file to another user, so this half is tested only when the tests run as
    // root.
    if (::geteuid() == 0) {
        const QString foreign = ScratchFolder() + QStringLiteral("/foreign.txt");
        WriteFile(foreign, "IDNO\n");
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        scripts << foreign;
    }
    for (const QString& script : scripts) {
        ScopedEnv scriptEnv("FOLVANE_MSGBOX_SCRIPT", QFile::encodeName(script));
        // The default of this box is Yes, so an IDNO would show that the script had been read.
        EXPECT_EQ(MessageBox(0, QStringLiteral("Keep?"), QStringLiteral("Folvane"), MB_YESNO), IDYES)
            << script.toStdString();
        // The answer is still there: an ignored script is not used up either.
        EXPECT_EQ(ReadFile(script), QByteArrayLiteral("IDNO\n"));
    }
}

TEST_F(WinMessageBoxTest, TheDesktopBoxIsModalAndKeepsAnsweringMessages)
{
    // Answers one private message with 42, which shows that this thread still handles messages
    // while a box is up.
    const TestWindow window(QStringLiteral("FvtBusy"), 0, [](const WindowMessage& m) -> LRESULT {
        return m.msg == WM_USER + 1 ? 42 : DefWindowProc(m);
    });
    ASSERT_NE(window, 0u);

    // Each row acts on the box once it is up; the box must then give the answer.
    struct Row {
        UINT flags;
        std::function<void(QMessageBox*)> act;
        int answer;
    };
    // Makes the action for a row: it presses the given button as a user would.
    auto click = [](QMessageBox::StandardButton which) {
        return [which](QMessageBox* box) { box->button(which)->click(); };
    };
    const Row rows[] = {
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, click(QMessageBox::Yes), IDYES},
        {MB_OKCANCEL, [](QMessageBox* box) { box->close(); }, IDCANCEL},
        {MB_OK, [](QMessageBox* box) { box->close(); }, IDOK},
        // A Yes/No box cannot be closed: it waits for its answer.
        {MB_YESNO,
         [](QMessageBox* box) {
             // The button is pressed 50 ms after the attempt to close, and only if the box is
             // still up. The timer is tied to the box, so it cannot fire on one that has been
             // deleted.
             box->close();
             QTimer::singleShot(50, box, [box] {
                 if (box->isVisible())
                     box->button(QMessageBox::No)->click();
             });
         },
         IDNO},
    };
    for (const Row& row : rows) {
        // Written by the sender thread and read by the timer in this one, hence atomic.
        std::atomic<LRESULT> sent{0};
        QString title, text;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        std::thread sender;
        bool acted = false;
        QTimer poll;
        // DesktopMessageBox does not return until the box is answered, so the test reaches the box
        // through a timer that fires inside the box's own loop. The first tick that finds the box
        // notes its properties and starts the sender; later ticks wait for the reply of 42 and
        // then act on the box once.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMessageBox* box = ShownBox();
            // Without the second condition a box that stays up after its action, as the last row's
            // does, would be acted on again at every tick.
            if (!box || acted)
                return;
            // The thread is joinable from the moment it is started, so this is true only for the
            // first sight of the box.
            if (!sender.joinable()) {
                title = box->windowTitle();
                text = box->text();
                format = box->textFormat();
                icon = box->icon();
                buttons = box->standardButtons();
                defaultButton = box->standardButton(box->defaultButton());
                // Another thread's SendMessage is answered inside the box's loop.
                sender = std::thread([&] { sent = SendMessage(window, WM_USER + 1); });
                // Back to the loop, which has to handle the sent message. Waiting for the sender
                // here would block the very thread that must answer it.
                return;
            }
            // The box is acted on only after the reply has come, so the reply was given while the
            // box was up.
            if (sent.load() == 42) {
                acted = true;
                row.act(box);
            }
        });
        poll.start(10);
        // A box that is never found must not hang the test.
        QTimer bound;
        bound.setSingleShot(true);
        // Closes the box after five seconds, so a failure shows up as a failed check instead of a
        // test that never ends.
        QObject::connect(&bound, &QTimer::timeout, [] {
            if (QMessageBox* box = ShownBox())
                box->done(0);
        });
        bound.start(5000);
        EXPECT_EQ(DesktopMessageBox(QStringLiteral("<b>Delete?</b>"), QStringLiteral("Folvane Viewer"), row.flags),
                  row.answer)
            << std::hex << row.flags;
        poll.stop();
        // The sender was never started if no box was found. Otherwise it must be joined before it
        // is destroyed, as destroying a joinable thread ends the program.
        if (sender.joinable())
            sender.join();
        EXPECT_EQ(sent.load(), 42);
        EXPECT_EQ(title, QStringLiteral("Folvane Viewer"));
        EXPECT_EQ(text, QStringLiteral("<b>Delete?</b>"));
        // The tags of the text must be shown as they are, so the box may not leave it to Qt to
        // guess the format.
        EXPECT_EQ(format, Qt::PlainText);
        // Only the first row has an icon and a second default button, so the details are checked
        // for that row alone.
        if (row.flags == (MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)) {
            EXPECT_EQ(icon, QMessageBox::Question);
            EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
            EXPECT_EQ(defaultButton, QMessageBox::No);
        }
    }
}

// A program without windows on a desktop: the box program takes the script's answer
// while the box window stays with the caller, which keeps answering other programs; the
// caller writes the one log line, as a box of its own would.
TEST_F(WinMessageBoxTest, TheBoxProgramAnswersTheBoxesOfAProgramWithoutWindows)
{
    const QString script = ScratchFolder() + QStringLiteral("/answers.txt");
    const QString log = ScratchFolder() + QStringLiteral("/boxes.log");
    WriteFile(script, "IDNO\nIDOK\n");
    // Held, the script keeps the first box up.
    UniqueFd held(::open(QFile::encodeName(script).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held);
    // An exclusive lock on the script: the box program cannot take its answer until the lock is
    // released, which gives the test time to look at the open box.
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

    WinBoxHelper windowless;
    ASSERT_TRUE(windowless.Start({QStringLiteral("--windowless")},
                                 {someDisplay, QStringLiteral("FOLVANE_MSGBOX_SCRIPT=") + script,
                                  QStringLiteral("FOLVANE_MSGBOX_LOG=") + log}));
    // A text that is an option of Qt's own stays text: taken as an option, it would leave
    // the box program without its arguments, and the box with its default button.
    ASSERT_TRUE(windowless.process.SendLine(QStringLiteral("box 4 Folvane -reverse")));
    // The box is found from this program, so the window belongs to the session and not to the
    // helper alone.
    ASSERT_TRUE(WaitUntil([] { return FindWindow(QStringLiteral("#32770"), QStringLiteral("Folvane")) != 0; }));
    LRESULT sent = 0;
    // The helper is waiting for its box and must still answer. The time-out turns a helper that
    // does not into a failed check.
    EXPECT_NE(SendMessageTimeout(windowless.hwnd, WM_USER + 1, 0, 0, SMTO_NORMAL, kWaitMs, &sent), 0);
    EXPECT_EQ(sent, 42);
    // From here the script can be read, and its first line, IDNO, comes back as 7.
    ASSERT_EQ(::flock(held.get(), LOCK_UN), 0);
    EXPECT_EQ(windowless.process.WaitForLine(QStringLiteral("answer ")), QStringLiteral("answer 7"));
    EXPECT_EQ(FindWindow(QStringLiteral("#32770"), QStringLiteral("Folvane")), 0u);
    // IDOK is no answer of a Yes/No box: its default button.
    EXPECT_EQ(windowless.Ask(QStringLiteral("box 104 Folvane Delete?")), QStringLiteral("7"));
    EXPECT_EQ(ReadFile(script), QByteArray());

    // Both lines must carry the helper's pid, as it is the caller and not the box program that
    // writes the log.
    const QString pid = Pid(windowless.pid);
    const QList<QStringList> lines = LogLines(ReadFile(log));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], (QStringList{pid, QStringLiteral("0x00000004"), QStringLiteral("Folvane"),
                                     QStringLiteral("-reverse"), QStringLiteral("IDNO"),
                                     QStringLiteral("script")}));
    EXPECT_EQ(lines[1], (QStringList{pid, QStringLiteral("0x00000104"), QStringLiteral("Folvane"),
                                     QStringLiteral("Delete?"), QStringLiteral("IDNO"), QStringLiteral("default")}));
}

// Without the box program beside it, a program without windows answers as a headless one.
TEST_F(WinMessageBoxTest, WithoutTheBoxProgramAProgramWithoutWindowsAnswersAsAHeadlessOne)
{
    const QString alone = ScratchFolder() + QStringLiteral("/alone/");
    ASSERT_TRUE(QDir().mkpath(alone));
    // The copy stands in a folder of its own, so it does not have the original's neighbours beside
    // it.
    ASSERT_TRUE(QFile::copy(TestProcess::ProgramPath(QStringLiteral("winboxhelper")), alone + QStringLiteral("winboxhelper")));
    const QString script = ScratchFolder() + QStringLiteral("/answers.txt");
    const QString log = ScratchFolder() + QStringLiteral("/boxes.log");
    WriteFile(script, "retry\n");

    WinBoxHelper windowless(alone + QStringLiteral("winboxhelper"));
    // The display is set as in the test before, so the only difference is the missing box program.
    ASSERT_TRUE(windowless.Start({QStringLiteral("--windowless")},
                                 {someDisplay, QStringLiteral("FOLVANE_MSGBOX_SCRIPT=") + script,
                                  QStringLiteral("FOLVANE_MSGBOX_LOG=") + log}));
    // The script is still followed: retry comes back as 4.
    EXPECT_EQ(windowless.Ask(QStringLiteral("box 5 Folvane Network folder busy")), QStringLiteral("4"));
    // The script is used up, and 101 is OK/Cancel with the second button as default, so the answer
    // is 2, IDCANCEL.
    EXPECT_EQ(windowless.Ask(QStringLiteral("box 101 Folvane Again?")), QStringLiteral("2"));

    const QList<QStringList> lines = LogLines(ReadFile(log));
    // One line for each box, so the way without the box program does not log a box twice.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].value(4), QStringLiteral("IDRETRY"));
    EXPECT_EQ(lines[0].value(5), QStringLiteral("script"));
    EXPECT_EQ(lines[1].value(4), QStringLiteral("IDCANCEL"));
    EXPECT_EQ(lines[1].value(5), QStringLiteral("default"));
}
