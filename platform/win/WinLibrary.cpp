#include "WinLibrary.h"

#include "WinError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

namespace win {

namespace {

QString ProgramFileName()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

// The handles given out, with the references each holds: a handle that is not here is
// refused rather than handed to the loader, which cannot tell a stale one.
std::mutex moduleLock;
std::map<void*, int> modules;

void Count(void* handle, int references)
{
    std::lock_guard<std::mutex> guard(moduleLock);
    modules[handle] += references;
}

bool Known(void* handle)
{
    std::lock_guard<std::mutex> guard(moduleLock);
    return modules.count(handle) != 0;
}

} // namespace

HMODULE LoadLibrary(const QString& fileName)
{
    if (!fileName.contains(QLatin1Char('/'))) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const QByteArray native = QFile::encodeName(fileName);
    struct stat st;
    if (::stat(native.constData(), &st) != 0) {
        const DWORD e = ErrorFromErrno(errno, fileName);
        SetLastError(e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ERROR_MOD_NOT_FOUND : e);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    void* handle = ::dlopen(native.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    Count(handle, 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, const char* procName)
{
    if (!module || !Known(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!procName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ::dlerror();
    void* symbol = ::dlsym(static_cast<void*>(module), procName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC proc;
    static_assert(sizeof proc == sizeof symbol);
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

bool FreeLibrary(HMODULE module)
{
    std::lock_guard<std::mutex> guard(moduleLock);
    auto it = modules.find(module);
    // A handle taken without a reference has none to give back.
    if (it == modules.end() || it->second <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (--it->second == 0)
        modules.erase(it);
    ::dlclose(static_cast<void*>(module));
    return true;
}

bool GetModuleHandleEx(DWORD flags, const void* address, HMODULE* module)
{
    if (!module || !(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *module = nullptr;
    Dl_info info;
    std::memset(&info, 0, sizeof info);
    if (::dladdr(address, &info) == 0 || !info.dli_fname) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    // The program is found by its name as given on its command line; a library by the
    // name it was loaded under. RTLD_NOLOAD only finds what is loaded already.
    void* handle = nullptr;
    if (QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath() == ProgramFileName())
        handle = ::dlopen(nullptr, RTLD_LAZY);
    else
        handle = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    // The module holds the caller's code, so it stays loaded without this reference.
    const bool keep = !(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    if (!keep)
        ::dlclose(handle);
    Count(handle, keep ? 1 : 0);
    *module = static_cast<HMODULE>(handle);
    return true;
}

QString GetModuleFileName(HMODULE module)
{
    if (!module)
        return ProgramFileName();
    if (!Known(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return QString();
    }
    struct link_map* map = nullptr;
    if (::dlinfo(static_cast<void*>(module), RTLD_DI_LINKMAP, &map) != 0 || !map) {
        SetLastError(ERROR_INVALID_HANDLE);
        return QString();
    }
    if (!map->l_name || !map->l_name[0])
        return ProgramFileName();
    return QFileInfo(QFile::decodeName(map->l_name)).absoluteFilePath();
}

} // namespace win
