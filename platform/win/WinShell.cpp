/*
 * Finds the account that owns the desktop session, starts programs as that account, holds the
 * replaceable document opener and lists user homes. SessionAccount is the common first step:
 * GetSessionUser reports its result, and CreateProcessAsSessionUser compares it with the effective
 * user to choose between a plain start, a refusal and a start through dropProgram. The opener is
 * process-wide state that SetDocumentOpener swaps and ShellOpenDocument copies, both under
 * openerLock. EnumUserProfiles stands apart and reads either the bundle's folders or the password
 * database.
 */
#include "WinShell.h"

#include "WinError.h"
#include "WinRoots.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <mutex>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

// The program that changes to the user and then runs the program in its own place, so
// that the process started is the program itself.
const QString dropProgram = QStringLiteral("/usr/bin/setpriv");

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    QString name;
    QString home;
    QString shell;
};

bool FromPasswd(const passwd* entry, Account& account)
{
    // A lookup can succeed without a match and then hands over null; account stays untouched.
    if (!entry)
        return false;
    account.uid = entry->pw_uid;
    account.gid = entry->pw_gid;
    // The entry's strings lie in the lookup's buffer, which ends with the calling function, so
    // they are converted to strings of their own here.
    account.name = QString::fromLocal8Bit(entry->pw_name);
    account.home = QFile::decodeName(entry->pw_dir);
    account.shell = QFile::decodeName(entry->pw_shell);
    return true;
}

bool AccountByName(const QByteArray& name, Account& account)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    return ::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
           FromPasswd(found, account);
}

bool AccountById(uid_t uid, Account& account)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    return ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && FromPasswd(found, account);
}

bool SessionAccount(Account& account)
{
    const QByteArray named = qgetenv("FOLVANE_SESSION_USER");
    // A name that is set decides alone: if no account bears it, the call fails and the login user
    // is not tried.
    if (!named.isEmpty())
        return AccountByName(named, account);
    QFile loginUid(QStringLiteral("/proc/self/loginuid"));
    if (!loginUid.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const qulonglong uid = loginUid.readAll().trimmed().toULongLong(&ok);
    // An unset login user reads as (uid_t)-1.
    if (!ok || uid >= 0xFFFFFFFFull)
        return false;
    return AccountById(uid_t(uid), account);
}

// The environment of the program: the caller's, with the identity of the new user.
QStringList UserEnvironment(const ProcessStart& start, const Account& account)
{
    QProcessEnvironment env;
    if (start.environment.isEmpty()) {
        env = QProcessEnvironment::systemEnvironment();
    } else {
        for (const QString& entry : start.environment) {
            // Splitting at the first '=' turns "A=b=c" into A with the value "b=c"; an entry
            // without '=' (-1) or with an empty name (0) is dropped.
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            if (eq > 0)
                env.insert(entry.left(eq), entry.mid(eq + 1));
        }
    }
    // GetUserName prefers this variable to the account's name, so passing it on would keep the
    // caller's name alive.
    env.remove(QStringLiteral("FOLVANE_USERNAME"));
    env.remove(QStringLiteral("TMPDIR"));
    env.insert(QStringLiteral("HOME"), account.home);
    env.insert(QStringLiteral("USER"), account.name);
    env.insert(QStringLiteral("LOGNAME"), account.name);
    env.insert(QStringLiteral("SHELL"), account.shell);
    // For uid 1000 this is /run/user/1000. Without such a folder the variable goes, since the
    // inherited value may name the caller's folder.
    const QString runtime = QStringLiteral("/run/user/%1").arg(account.uid);
    if (QFileInfo(runtime).isDir())
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    else
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return env.toStringList();
}

std::mutex openerLock;

DocumentOpener& Opener()
{
    // Never deleted, so it stays usable while static objects are destroyed at exit. Callers hold
    // openerLock.
    static auto* opener = new DocumentOpener;
    return *opener;
}

} // namespace

bool GetSessionUser(DWORD* userId, QString* userName)
{
    Account account;
    if (!SessionAccount(account)) {
        SetLastError(ERROR_NO_SUCH_LOGON_SESSION);
        return false;
    }
    if (userId)
        *userId = DWORD(account.uid);
    if (userName)
        *userName = account.name;
    return true;
}

bool CreateProcessAsSessionUser(const ProcessStart& start, PROCESS_INFORMATION* info)
{
    if (info)
        *info = PROCESS_INFORMATION();
    Account account;
    if (!SessionAccount(account)) {
        SetLastError(ERROR_NO_SUCH_LOGON_SESSION);
        return false;
    }
    if (account.uid == ::geteuid())
        return CreateProcess(start, info);
    // Only root can change to another user, so this is refused before anything starts.
    if (::geteuid() != 0) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return false;
    }
    ProcessStart drop = start;
    drop.program = dropProgram;
    // With uid and gid 1000, program "/usr/bin/app" and argument "-v", the arguments become
    // --reuid=1000 --regid=1000 --init-groups -- /usr/bin/app -v. The "--" keeps what follows from
    // being read as options of dropProgram.
    drop.arguments = {QStringLiteral("--reuid=%1").arg(account.uid), QStringLiteral("--regid=%1").arg(account.gid),
                      QStringLiteral("--init-groups"), QStringLiteral("--"), start.program};
    drop.arguments += start.arguments;
    drop.environment = UserEnvironment(start, account);
    return CreateProcess(drop, info);
}

DocumentOpener SetDocumentOpener(DocumentOpener opener)
{
    std::lock_guard<std::mutex> guard(openerLock);
    DocumentOpener old = std::move(Opener());
    Opener() = std::move(opener);
    return old;
}

bool ShellOpenDocument(const QString& path)
{
    DocumentOpener opener;
    {
        // The opener is copied under the lock and called outside it, so a slow opener blocks
        // nobody and one that calls SetDocumentOpener does not deadlock.
        std::lock_guard<std::mutex> guard(openerLock);
        opener = Opener();
    }
    if (!opener) {
        SetLastError(ERROR_NO_ASSOCIATION);
        return false;
    }
    try {
        return opener(path);
    } catch (...) {
        SetLastError(ERROR_NO_ASSOCIATION);
        return false;
    }
}

QList<UserProfile> EnumUserProfiles()
{
    QList<UserProfile> profiles;
    const QString bundle = RootBundle();
    if (!bundle.isEmpty()) {
        const QString homes = bundle + QStringLiteral("/home");
        for (const QString& name : QDir(homes).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
            profiles.append({name, homes + QLatin1Char('/') + name});
        return profiles;
    }
    // The password database is walked with one cursor for the whole process, so two walks at once
    // would each miss entries.
    static std::mutex passwdLock;
    std::lock_guard<std::mutex> guard(passwdLock);
    ::setpwent();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        struct stat st;
        // lstat does not follow links, so a home that is a link fails the folder test.
        if (!found->pw_dir || found->pw_dir[0] != '/' || ::lstat(found->pw_dir, &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != found->pw_uid)
            continue;
        const QString home = QFile::decodeName(found->pw_dir);
        // Accounts may share a home; the first one listed keeps it.
        bool seen = false;
        for (const UserProfile& profile : profiles)
            seen = seen || profile.home == home;
        if (!seen)
            profiles.append({QString::fromLocal8Bit(found->pw_name), home});
    }
    ::endpwent();
    return profiles;
}

} // namespace win
