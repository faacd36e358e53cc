/*
 * Checks loading and freeing of shared libraries, the lookup of entries by name, and the search
 * for the module that holds an address. The first test follows one library from its first load to
 * its last release, and its steps must stay in order, since each load or release changes what the
 * next call may do. The second asks the same questions about the running program and the library
 * of the window layer.
 */
#include "FolvaneTest.h"
#include "TestProcess.h"

#include "WinError.h"
#include "WinLibrary.h"

#include <QFileInfo>

using namespace win;

class WinLibraryTest : public FolvaneTest {};

TEST_F(WinLibraryTest, LoadsOnlyTheFileNamedAndCountsReferences)
{
    const QString path = TestProcess::ProgramPath(QStringLiteral("wintestmodule.so"));
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();

    // No search path: a bare name is not found even where the loader would look.
    EXPECT_EQ(LoadLibrary(QStringLiteral("libc.so.6")), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibrary(ScratchFolder() + QStringLiteral("/none.so")), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    const QString text = ScratchFolder() + QStringLiteral("/text.so");
    // The file exists but is no library, so the error differs from that of a missing file.
    WriteFile(text, "not a library");
    EXPECT_EQ(LoadLibrary(text), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);

    HMODULE module = LoadLibrary(path);
    ASSERT_NE(module, nullptr);
    // Gives the same handle and adds a second reference, so two calls of FreeLibrary are needed
    // below.
    HMODULE again = LoadLibrary(path);
    EXPECT_EQ(again, module);
    EXPECT_EQ(GetModuleFileName(module), QFileInfo(path).absoluteFilePath());

    FARPROC proc = GetProcAddress(module, "WinTestModuleAnswer");
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(proc)(), 42);
    EXPECT_EQ(GetProcAddress(module, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    HMODULE holder = nullptr;
    // The flag keeps the count at two; a reference added here would make the third FreeLibrary
    // below succeed.
    ASSERT_TRUE(GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  reinterpret_cast<const void*>(proc), &holder));
    EXPECT_EQ(holder, module);

    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_NE(GetProcAddress(module, "WinTestModuleAnswer"), nullptr) << "one reference is left";
    EXPECT_TRUE(FreeLibrary(module));
    // The count went from 2 to 1 to 0, so the handle is no longer valid for any of the calls that
    // follow.
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetProcAddress(module, "WinTestModuleAnswer"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(GetModuleFileName(module).isEmpty());
}

namespace {
// Only its address matters: it marks a place inside the program's own code.
int CodeOfTheProgram()
{
    return 1;
}
} // namespace

TEST_F(WinLibraryTest, TheProgramIsTheModuleOfItsOwnCode)
{
    // The system's own link to the running program gives the expected path without help from the
    // layer.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    EXPECT_EQ(GetModuleFileName(nullptr), exe);
    HMODULE self = nullptr;
    ASSERT_TRUE(GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  reinterpret_cast<const void*>(&CodeOfTheProgram), &self));
    EXPECT_EQ(GetModuleFileName(self), exe);
    // The window layer is a library of its own, shared with the modules the program loads.
    HMODULE layer = nullptr;
    ASSERT_TRUE(GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  reinterpret_cast<const void*>(&GetModuleFileName), &layer));
    EXPECT_NE(layer, self);
    // Without the flag that says so, an address is not accepted as the argument.
    EXPECT_FALSE(GetModuleHandleEx(0, reinterpret_cast<const void*>(&GetModuleFileName), &self));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
