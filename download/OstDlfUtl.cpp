#include "OstDlfUtl.h"

#include "OstDlfEngine.h"

#include "OstIOUtl.h"

#include "WinLibrary.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

static_assert(OSTDLFEX_ERROR_PARAMS == kOstDlfBadRequest && OSTDLFEX_ERROR_CANCEL == kOstDlfCancelled);

namespace {

using IsConnectingProc = int32_t (*)(int32_t);
using UrlDownloadProc = int32_t (*)(OstDlfRequest*);

win::HMODULE g_library = nullptr;
IsConnectingProc g_isConnecting = nullptr;
UrlDownloadProc g_urlDownload = nullptr;
QString g_libraryFolder;

// Zero-terminated copies for the library; none for an empty text.
// (A deque keeps its elements in place as it grows.)
struct Texts {
    std::deque<std::u16string> items;
    const char16_t* Add(const QString& Text)
    {
        if (Text.isEmpty())
            return nullptr;
        items.push_back(Text.toStdU16String());
        return items.back().c_str();
    }
};

TOstDlf* ObjectOf(OstDlfRequest* Request)
{
    return Request ? static_cast<TOstDlf*>(Request->context) : nullptr;
}

QString FromLibrary(const char16_t* Text)
{
    return Text ? QString::fromUtf16(Text) : QString();
}

// The record's pairs from the object; the texts live in Store.
void SetPairs(OstDlfRequest* Request, TOstDlf* Object, Texts& Store)
{
    Request->proxyPairComplete = !Object->FirstUser.isEmpty() && !Object->FirstPassword.isEmpty() ? -1 : 0;
    Request->proxyUser = Store.Add(Object->FirstUser);
    Request->proxyPassword = Store.Add(Object->FirstPassword);
    Request->serverPairComplete = !Object->SecondUser.isEmpty() && !Object->SecondPassword.isEmpty() ? -1 : 0;
    Request->serverUser = Store.Add(Object->SecondUser);
    Request->serverPassword = Store.Add(Object->SecondPassword);
}

// The texts of the pairs that a credentials callback set, kept for the rest of the call.
thread_local Texts* t_pairTexts = nullptr;

} // namespace

void OstDlfSetLibraryFolder(const QString& Folder)
{
    g_libraryFolder = Folder;
}

bool OstDlfLoadLibrary()
{
    if (g_library)
        return true;
    try {
        for (const QString& name : {QStringLiteral("ostdlf32.so"), QStringLiteral("ostdlfex.so")}) {
            const std::intptr_t handle = OstLoadLibrary(g_libraryFolder, name);
            if (!handle)
                continue;
            auto* module = reinterpret_cast<win::HMODULE>(handle);
            auto isConnecting = reinterpret_cast<IsConnectingProc>(win::GetProcAddress(module, "_OstDlfIsConnectingState"));
            auto urlDownload = reinterpret_cast<UrlDownloadProc>(win::GetProcAddress(module, "_OstDlfUrlDownload"));
            if (!isConnecting || !urlDownload) {
                win::FreeLibrary(module);
                continue;
            }
            g_library = module;
            g_isConnecting = isConnecting;
            g_urlDownload = urlDownload;
            return true;
        }
    } catch (...) {
    }
    return false;
}

void OstDlfUnloadLibrary()
{
    if (g_library)
        win::FreeLibrary(g_library);
    g_library = nullptr;
    g_isConnecting = nullptr;
    g_urlDownload = nullptr;
}

std::int32_t OstDlfIsConnectingState(std::int32_t Flags)
{
    try {
        if (!OstDlfLoadLibrary())
            return OSTDLFEX_ERROR_LOADMODULE;
        return g_isConnecting(Flags);
    } catch (...) {
        return OSTDLFEX_ERROR_LOADMODULE;
    }
}

std::int32_t OstDlfUrlDownload(OstDlfRequest* Request)
{
    if (!Request)
        return OSTDLFEX_ERROR_PARAMS;
    try {
        if (!OstDlfLoadLibrary())
            return OSTDLFEX_ERROR_LOADMODULE;
        return g_urlDownload(Request);
    } catch (...) {
        return OSTDLFEX_ERROR_LOADMODULE;
    }
}

// ---- TOstDlf ----

std::int32_t TOstDlf::UrlDownload(const QString& Url, const QString& Url2, const QString& LocalFile,
                                  const QString& FourthText)
{
    if (Url.isEmpty() || LocalFile.isEmpty())
        return OSTDLFEX_ERROR_PARAMS;
    auto texts = std::make_unique<Texts>();
    auto pairTexts = std::make_unique<Texts>();
    OstDlfRequest r{};
    r.recordSize = sizeof(OstDlfRequest);
    r.context = this;
    r.url = texts->Add(Url);
    r.url2 = texts->Add(Url2);
    r.localFile = texts->Add(LocalFile);
    r.fourthText = texts->Add(FourthText);
    r.flag1 = Flag1 ? -1 : 0;
    r.connectTimeMs = FirstTime;
    r.flag2 = Flag2 ? -1 : 0;
    r.caFile = texts->Add(Text);
    r.number = Number;
    SetPairs(&r, this, *pairTexts);
    r.stallTimeMs = SecondTime;
    r.progress = ProgressCallback;
    r.credentials = CredentialsCallback;
    r.proxyConfig = ProxyConfigCallback;
    r.notify = NotifyCallback;
    Texts* outer = t_pairTexts;
    t_pairTexts = pairTexts.get();
    const std::int32_t result = OstDlfUrlDownload(&r);
    t_pairTexts = outer;
    return result;
}

std::int32_t TOstDlf::ProgressCallback(OstDlfRequest* Request, std::int32_t Value, std::int64_t Read, std::int64_t Total)
{
    TOstDlf* object = ObjectOf(Request);
    if (!object)
        return 0;
    try {
        bool go = true;
        object->DoProgress(Value, Read, Total, go);
        return go ? -1 : 0;
    } catch (...) {
        return 0;
    }
}

std::int32_t TOstDlf::CredentialsCallback(OstDlfRequest* Request, std::int32_t Kind, const char16_t* Realm)
{
    TOstDlf* object = ObjectOf(Request);
    if (!object)
        return 0;
    try {
        QString& user = Kind != 0 ? object->FirstUser : object->SecondUser;
        QString& password = Kind != 0 ? object->FirstPassword : object->SecondPassword;
        QString offeredUser = user;
        QString offeredPassword = password;
        // Nothing of the last pair stays in the record while the caller decides.
        if (Kind != 0) {
            Request->proxyUser = Request->proxyPassword = nullptr;
            Request->proxyPairComplete = 0;
        } else {
            Request->serverUser = Request->serverPassword = nullptr;
            Request->serverPairComplete = 0;
        }
        bool handled = false;
        object->DoQueryAuth(Kind, FromLibrary(Realm), offeredUser, offeredPassword, handled);
        if (!handled)
            return 0;
        user = offeredUser;
        password = offeredPassword;
        // The pairs' texts are kept until the download call returns.
        Texts* store = t_pairTexts;
        if (!store)
            return 0;
        SetPairs(Request, object, *store);
        return -1;
    } catch (...) {
        return 0;
    }
}

std::int32_t TOstDlf::ProxyConfigCallback(OstDlfRequest* Request, const char16_t* Host, std::int32_t Port)
{
    TOstDlf* object = ObjectOf(Request);
    if (!object)
        return 0;
    try {
        bool go = true;
        object->DoProxyConfig(FromLibrary(Host), Port, go);
        return go ? -1 : 0;
    } catch (...) {
        return 0;
    }
}

void TOstDlf::NotifyCallback(OstDlfRequest* Request, std::int32_t Number, const char16_t* Text1, const char16_t* Text2,
                             const char16_t* Text3)
{
    TOstDlf* object = ObjectOf(Request);
    if (!object)
        return;
    try {
        object->DoNotify(Number, FromLibrary(Text1), FromLibrary(Text2), FromLibrary(Text3));
    } catch (...) {
    }
}
