// Second process of the file and registry tests. Reads commands from standard input,
// one per line, arguments separated by tabs (paths keep their blanks), and answers with
// one line each:
//   hold <path> <access> <share> <disposition>  -> held <error>      (keeps the handle)
//   release                                     -> released
//   open <path> <access> <share> <disposition>  -> open <error>      (closes at once)
//   copy <source> <target>                      -> copy <error>      (fail if it exists)
//   create <path>                               -> created <error>   (a new file with one byte)
//   mkdir <path>                                -> mkdir <error>
//   umask <octal>                               -> umask
//   drop                                        -> dropped <euid>    (to nobody when root)
//   regwrite <key> <prefix> <count>             -> regwrite start, then regwrite done | regwrite error <i> <code>
//   regset <key> <name> <text>                  -> regset <error>    (REG_SZ, flushed)
//   regget <key> <name>                         -> regget <error> <text>
//   regcreate <key> <access>                    -> regcreate <error>
//   regdelete <key>                             -> regdelete <error>
//   regloop <key> <prefix>                      -> regloop start, then "wrote <i>" after value <prefix><i>
//                                                  (REG_DWORD i) is set, until killed or an error
//   quit
// access and share are letters of r w d ("-" for none).

#include "WinError.h"
#include "WinFiles.h"
#include "WinRegistry.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flushed after each line, because output to a pipe is buffered in blocks and the process waiting
// for the answer would otherwise not get it in time.
void Say(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Turns letters into access bits: "rw" gives read and write. Other characters are ignored, which
// is why "-" results in 0.
win::DWORD Access(const QString& letters)
{
    win::DWORD a = 0;
    if (letters.contains(QLatin1Char('r')))
        a |= win::GENERIC_READ;
    if (letters.contains(QLatin1Char('w')))
        a |= win::GENERIC_WRITE;
    if (letters.contains(QLatin1Char('d')))
        a |= win::DELETE;
    return a;
}

// The same letters as for access, but for what others may do while the file is open. With 0,
// nothing is shared.
win::DWORD Share(const QString& letters)
{
    win::DWORD s = 0;
    if (letters.contains(QLatin1Char('r')))
        s |= win::FILE_SHARE_READ;
    if (letters.contains(QLatin1Char('w')))
        s |= win::FILE_SHARE_WRITE;
    if (letters.contains(QLatin1Char('d')))
        s |= win::FILE_SHARE_DELETE;
    return s;
}

// Field 0 is the command, so path, access, share and disposition are fields 1 to 4. value()
// returns an empty string for a missing field, so a short line leads to an open with empty or zero
// arguments and not to an index out of range.
win::HFILE OpenAs(const QStringList& a)
{
    return win::CreateFile(a.value(1), Access(a.value(2)), Share(a.value(3)), a.value(4).toUInt());
}

// Has to be called directly after the operation it reports on, since the next library call may
// replace the last error.
QString Code(bool ok)
{
    return QString::number(ok ? 0 : win::GetLastError());
}

} // namespace

int main()
{
    // One handle is kept from "hold" to "release", across any commands between them.
    win::HFILE held = win::INVALID_HFILE;
    std::string raw;
    // Ends when the other side closes the pipe, just as "quit" does.
    while (std::getline(std::cin, raw)) {
        const QStringList a = QString::fromUtf8(raw.c_str()).split(QLatin1Char('\t'));
        const QString& cmd = a.value(0);
        if (cmd == QLatin1String("hold")) {
            held = OpenAs(a);
            Say(QStringLiteral("held ") + Code(held != win::INVALID_HFILE));
        } else if (cmd == QLatin1String("release")) {
            win::CloseHandle(held);
            held = win::INVALID_HFILE;
            Say(QStringLiteral("released"));
        } else if (cmd == QLatin1String("open")) {
            win::HFILE h = OpenAs(a);
            // The code is taken before the handle is closed, so that closing cannot change the
            // error reported.
            Say(QStringLiteral("open ") + Code(h != win::INVALID_HFILE));
            if (h != win::INVALID_HFILE)
                win::CloseHandle(h);
        } else if (cmd == QLatin1String("copy")) {
            Say(QStringLiteral("copy ") + Code(win::CopyFile(a.value(1), a.value(2), true)));
        } else if (cmd == QLatin1String("create")) {
            // Shared with nobody, and refused if the file already exists.
            win::HFILE h = win::CreateFile(a.value(1), win::GENERIC_WRITE, 0, win::CREATE_NEW);
            bool ok = h != win::INVALID_HFILE;
            win::DWORD n = 0;
            // Skipped when the open failed, so the reported error is still that of the open.
            ok = ok && win::WriteFile(h, "x", 1, &n);
            // Saved before CloseHandle, which may set an error of its own.
            QString code = Code(ok);
            win::CloseHandle(h);
            Say(QStringLiteral("created ") + code);
        } else if (cmd == QLatin1String("mkdir")) {
            Say(QStringLiteral("mkdir ") + Code(win::CreateDirectory(a.value(1))));
        } else if (cmd == QLatin1String("umask")) {
            ::umask(mode_t(a.value(1).toUInt(nullptr, 8)));
            Say(QStringLiteral("umask"));
        } else if (cmd == QLatin1String("drop")) {
            // The group goes first: once the user id is given up, the process no longer has the
            // right to change its group. Since root sets all its user ids at once, there is no way
            // back and later commands run without root's rights.
            if (::geteuid() == 0) {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    return 3;
            }
            Say(QStringLiteral("dropped %1").arg(::geteuid()));
        } else if (cmd == QLatin1String("regwrite")) {
            const int count = a.value(3).toInt();
            // Said before the first write, so the other process can act while the writing is under
            // way.
            Say(QStringLiteral("regwrite start"));
            bool ok = true;
            for (int i = 0; i < count && ok; ++i) {
                win::HKEY key = 0;
                // The registry functions return their error directly, so r is reported here and
                // not GetLastError. The key is opened and closed again for each value. With prefix
                // v and count 3, the values v0, v1 and v2 are set to 0, 1 and 2.
                win::LONG r = win::RegCreateKeyEx(win::HKEY_CURRENT_USER, a.value(1), 0, win::KEY_ALL_ACCESS, &key);
                // A DWORD copy of the counter, because REG_DWORD data is passed as exactly four
                // bytes.
                const win::DWORD value = win::DWORD(i);
                if (r == 0)
                    r = win::RegSetValueEx(key, a.value(2) + QString::number(i), win::REG_DWORD,
                                           reinterpret_cast<const win::BYTE*>(&value), 4);
                win::RegCloseKey(key);
                if (r != 0) {
                    Say(QStringLiteral("regwrite error %1 %2").arg(i).arg(r));
                    ok = false;
                }
            }
            if (ok)
                Say(QStringLiteral("regwrite done"));
        } else if (cmd == QLatin1String("regset")) {
            win::HKEY key = 0;
            win::LONG r = win::RegCreateKeyEx(win::HKEY_CURRENT_USER, a.value(1), 0, win::KEY_ALL_ACCESS, &key);
            const QByteArray data = win::RegStringData(a.value(3));
            if (r == 0)
                r = win::RegSetValueEx(key, a.value(2), win::REG_SZ, reinterpret_cast<const win::BYTE*>(data.constData()),
                                       win::DWORD(data.size()));
            // Flushed only after a successful write, so r keeps the first error, and 0 means both
            // steps worked.
            if (r == 0)
                r = win::RegFlushKey(key);
            win::RegCloseKey(key);
            Say(QStringLiteral("regset %1").arg(r));
        } else if (cmd == QLatin1String("regget")) {
            const win::HKEY root = a.value(1).startsWith(QLatin1String("HKLM\\")) ? win::HKEY_LOCAL_MACHINE
                                                                                   : win::HKEY_CURRENT_USER;
            // Cuts off the five characters of "HKLM\". Any other path is taken whole as a path
            // below the current user's key.
            const QString path = root == win::HKEY_LOCAL_MACHINE ? a.value(1).mid(5) : a.value(1);
            win::HKEY key = 0;
            win::LONG r = win::RegOpenKeyEx(root, path, 0, win::KEY_READ, &key);
            QString text;
            if (r == 0) {
                win::BYTE buffer[1024];
                // Holds the room in the buffer on the way in and the length of the value on the
                // way out. Only that many bytes are turned into text.
                win::DWORD size = sizeof buffer;
                r = win::RegQueryValueEx(key, a.value(2), nullptr, buffer, &size);
                if (r == 0)
                    text = win::RegDataString(QByteArray(reinterpret_cast<const char*>(buffer), int(size)));
                win::RegCloseKey(key);
            }
            Say(QStringLiteral("regget %1 %2").arg(r).arg(text));
        } else if (cmd == QLatin1String("regcreate")) {
            const QString path = a.value(1);
            const win::HKEY root = path.startsWith(QLatin1String("HKLM\\")) ? win::HKEY_LOCAL_MACHINE
                                                                            : win::HKEY_CURRENT_USER;
            win::HKEY key = 0;
            // Drops everything up to the first backslash, so here the path must begin with the
            // name of its root for the current user too: HKCU\A\B becomes A\B. "regget" differs,
            // as it expects no root name there.
            win::LONG r = win::RegCreateKeyEx(root, path.mid(path.indexOf(QLatin1Char('\\')) + 1), 0,
                                              a.value(2).toUInt(nullptr, 16), &key);
            win::RegCloseKey(key);
            Say(QStringLiteral("regcreate %1").arg(r));
        } else if (cmd == QLatin1String("regdelete")) {
            Say(QStringLiteral("regdelete %1").arg(win::RegDeleteKey(win::HKEY_CURRENT_USER, a.value(1))));
        } else if (cmd == QLatin1String("regloop")) {
            win::HKEY key = 0;
            win::LONG r = win::RegCreateKeyEx(win::HKEY_CURRENT_USER, a.value(1), 0, win::KEY_ALL_ACCESS, &key);
            Say(QStringLiteral("regloop start"));
            // Runs until a write fails, so no further command is read in the meantime. If the key
            // could not be created, the loop is skipped and the error follows at once.
            for (win::DWORD i = 0; r == 0; ++i) {
                r = win::RegSetValueEx(key, a.value(2) + QString::number(i), win::REG_DWORD,
                                       reinterpret_cast<const win::BYTE*>(&i), 4);
                // Said only after the write has returned. When this process is killed, the last
                // line read therefore names a value whose write had succeeded.
                if (r == 0)
                    Say(QStringLiteral("wrote %1").arg(i));
            }
            Say(QStringLiteral("regloop error %1").arg(r));
        } else if (cmd == QLatin1String("quit")) {
            break;
        }
    }
    // Reached by "quit" and at the end of input, when a file may still be held.
    if (held != win::INVALID_HFILE)
        win::CloseHandle(held);
    return 0;
}
