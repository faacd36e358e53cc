// The illustration library lxillust: loaded by name by the viewer for one illustration
// browser at a time.

#include "KesLxReaderIllust.h"

#include "LxDialogExport.h"

#include "kesLxDialogTypes.h"

#include <type_traits>

#define FOLVANE_EXPORT extern "C" __attribute__((visibility("default")))

FOLVANE_EXPORT int LxUpdateVersion()
{
    return 1;
}

FOLVANE_EXPORT std::uint32_t LxShowIllustFullView(win::HWND AppWnd, win::HWND Owner, win::DWORD Main, win::DWORD First,
                                                  win::DWORD Second, const char16_t* ManualName,
                                                  const char16_t* IllustType, char16_t* ResultBuffer,
                                                  std::uint8_t* InOutByte)
{
    if (!ManualName || !IllustType || !ResultBuffer)
        return 0;
    ResultBuffer[0] = 0;
    TLxDialogExportCall call;
    call.Export = "LxShowIllustFullView";
    call.Hosts = TLxDialogHosts::Viewer;
    call.AppWnd = AppWnd;
    call.Owner = Owner;
    call.Selection = {Main, First, Second};
    bool chosen = false;
    KesRunDialogExport(call, [&](TLxLanguageManager* Language) {
        QString id;
        win::BYTE flag = 1;
        if (!KesRunIllustFullView(Owner, Language, KesHostText(ManualName), KesHostText(IllustType), id, flag))
            return;
        // The viewer's buffer holds KesIllustResultUnits code units: a longer id cut to
        // fit would open another page.
        if (id.size() > KesIllustResultUnits - 1)
            return;
        for (qsizetype i = 0; i < id.size(); ++i)
            ResultBuffer[i] = id.at(i).unicode();
        ResultBuffer[id.size()] = 0;
        if (InOutByte)
            *InOutByte = flag;
        chosen = true;
    });
    return chosen ? 1 : 0;
}

static_assert(std::is_same_v<decltype(&LxShowIllustFullView), TLxShowIllustFullViewProc>);
