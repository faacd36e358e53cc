/*
 * Saves and restores a window's input method state and places its composition window through the
 * Windows IMM calls. Routines that need the input context check the handle first, then hold the
 * context in a scoped object, so early returns release it too. A status travels by value: a
 * successful read marks it valid, and a restore refuses one that is not marked valid or has mode
 * 0.
 */
#include "OstIme.h"

#include "VclControls.h"
#include "VclImm.h"
#include "WinWindows.h"

#include <QString>

using namespace vcl;

namespace {

// Accepts any existing window, whoever created it; the null test comes first, so IsWindow is asked
// only about a real handle.
bool IsOurWindow(HWND Wnd)
{
    return Wnd != 0 && win::IsWindow(Wnd);
}

// The window's input context, released again when the scope ends on every path.
class Context {
public:
    explicit Context(HWND Wnd) : wnd_(Wnd), himc_(ImmGetContext(Wnd)) {}
    ~Context()
    {
        if (himc_)
            ImmReleaseContext(wnd_, himc_);
    }
    // A copy would release the same context a second time from its own destructor.
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    HIMC get() const { return himc_; }
    explicit operator bool() const { return himc_ != 0; }

private:
    HWND wnd_;
    HIMC himc_;
};

} // namespace

void OstClearImeStatus(TOstImeStatus& Status)
{
    Status = TOstImeStatus{};
}

bool OstGetImeStatus(HWND Wnd, TOstImeStatus& Status)
{
    if (!IsOurWindow(Wnd))
        return false;
    Context context(Wnd);
    if (!context)
        return false;
    // Work goes on in a copy, so a failed conversion query leaves the caller's record untouched.
    // For a closed input method the copy also carries over the earlier Conversion and Sentence
    // values.
    TOstImeStatus read = Status;
    if (!ImmGetOpenStatus(context.get())) {
        read.Mode = 2;
    } else {
        DWORD conversion = 0, sentence = 0;
        if (!ImmGetConversionStatus(context.get(), &conversion, &sentence))
            return false;
        read.Mode = 3;
        read.Conversion = conversion;
        read.Sentence = sentence;
    }
    read.Valid = 1;
    Status = read;
    return true;
}

bool OstSetImeStatus(HWND Wnd, const TOstImeStatus& Status)
{
    if (!IsOurWindow(Wnd) || Status.Mode == 0 || Status.Valid == 0)
        return false;
    if (Status.Mode == 1) {
        return WINNLSEnableIME(Wnd, false);
    }
    WINNLSEnableIME(Wnd, true);
    Context context(Wnd);
    if (!context)
        return false;
    // The method is opened before its modes are set, even for mode 2, which closes it again at the
    // end. The result reports the mode change, not the opening or closing.
    ImmSetOpenStatus(context.get(), true);
    bool result = false;
    DWORD conversion = 0, sentence = 0;
    if (ImmGetConversionStatus(context.get(), &conversion, &sentence)) {
        // Zero means nothing to impose, so the window's current value stays: with Conversion 9 and
        // Sentence 0, only the conversion is replaced.
        if (Status.Conversion != 0)
            conversion = Status.Conversion;
        if (Status.Sentence != 0)
            sentence = Status.Sentence;
        result = ImmSetConversionStatus(context.get(), conversion, sentence);
    }
    if (Status.Mode == 2)
        ImmSetOpenStatus(context.get(), false);
    return result;
}

bool OstCloseIme(HWND Wnd)
{
    if (!IsOurWindow(Wnd))
        return false;
    WINNLSEnableIME(Wnd, true);
    Context context(Wnd);
    if (context)
        ImmSetOpenStatus(context.get(), false);
    return false;
}

TLogFont OstFontToLogFont(TFont* Font)
{
    TLogFont lf;
    // Without a font the caller gets the record as its constructor leaves it.
    if (!Font)
        return lf;
    lf.Height = Font->GetHeight();
    lf.Width = 0;
    lf.Escapement = Font->GetOrientation();
    lf.Orientation = Font->GetOrientation();
    lf.Weight = Font->GetStyle().Contains(fsBold) ? 700 : 400;
    lf.Italic = Font->GetStyle().Contains(fsItalic);
    lf.Underline = Font->GetStyle().Contains(fsUnderline);
    lf.StrikeOut = Font->GetStyle().Contains(fsStrikeOut);
    lf.CharSet = DEFAULT_CHARSET;
    lf.OutPrecision = Font->GetOrientation() != 0 ? 7 : 0;
    lf.ClipPrecision = 0;
    lf.Quality = 0;
    lf.PitchAndFamily = Font->GetPitch() == fpVariable ? 2 : Font->GetPitch() == fpFixed ? 1 : 0;
    const QString name = Font->GetName().compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0 ? DefFontName()
                                                                                                   : Font->GetName();
    // 31 characters leave room for the terminating null in the 32-character face name of a Windows
    // LOGFONT.
    lf.FaceName = name.left(31);
    return lf;
}

bool OstSetImeCompositionFont(HWND Wnd, TFont* Font)
{
    if (!IsOurWindow(Wnd) || !Font)
        return false;
    Context context(Wnd);
    if (!context)
        return false;
    const TLogFont lf = OstFontToLogFont(Font);
    return ImmSetCompositionFont(context.get(), &lf);
}

bool OstSetImeCompositionPos(HWND Wnd, const TPoint& Point)
{
    if (!IsOurWindow(Wnd))
        return false;
    Context context(Wnd);
    if (!context)
        return false;
    COMPOSITIONFORM form;
    form.dwStyle = CFS_POINT;
    form.ptCurrentPos = Point;
    TRect client;
    GetClientRect(Wnd, &client);
    // The area is rebuilt from the client size, so it starts at 0, 0 as client coordinates do.
    form.rcArea = Rect(0, 0, client.Width(), client.Height());
    return ImmSetCompositionWindow(context.get(), &form);
}
