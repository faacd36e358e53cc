#include "LxCategoryTypeInfoDesktop.h"

#include "LxCategoryTypeInfo.h"

#include "VclControls.h"
#include "VclForms.h"
#include "VclMessages.h"
#include "WinWindows.h"

#include "FolvaneTest.h"

#include <functional>
#include <memory>

using namespace vcl;

namespace {

// A windowed control that counts the focus calls it gets.
class Probe : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Tells a control that was not asked from one that was asked and refused; Focused() is false
    // for both.
    int focusCalls = 0;
    bool SetFocus() override
    {
        ++focusCalls;
        return TCustomControl::SetFocus();
    }
};

// A shown form with a panel and a control in it, the focus on another control.
struct Scene {
    Scene()
    {
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(100, 100, 300, 200);
        other = new Probe(form.get());
        other->SetBounds(220, 10, 50, 20);
        other->SetParent(form.get());
        other->SetTabStop(true);
        panel = new Probe(form.get());
        panel->SetBounds(10, 10, 200, 100);
        panel->SetParent(form.get());
        target = new Probe(form.get());
        target->SetBounds(5, 5, 50, 20);
        // The target sits two levels deep, so a spoiled panel or form tests the walk up the
        // parents while the target itself stays ready.
        target->SetParent(panel);
        target->SetTabStop(true);
        form->Show();
        // KesSetFocusSafely returns early for a control without a window, which would make the
        // other refusal cases pass for the wrong reason.
        target->HandleNeeded();
        other->SetFocus();
    }
    std::unique_ptr<TForm> form;
    Probe* other = nullptr;
    Probe* panel = nullptr;
    Probe* target = nullptr;
};

class SafeFocusTest : public FolvaneTest {
protected:
    void SetUp() override
    {
        FolvaneTest::SetUp();
        KesSetFocusEnabled(true);
    }
    void TearDown() override
    {
        KesSetFocusEnabled(false);
        FolvaneTest::TearDown();
    }
};

} // namespace

TEST_F(SafeFocusTest, TheFocusMovesOnlyWhenTheControlAndAllItsParentsCanTakeIt)
{
    const struct {
        const char* name;
        std::function<void(Scene&)> spoil;
    } refusals[] = {
        {"focusing switched off", [](Scene&) { KesSetFocusEnabled(false); }},
        {"no window", [](Scene& s) { s.target->DestroyHandle(); }},
        {"disabled", [](Scene& s) { s.target->SetEnabled(false); }},
        {"hidden", [](Scene& s) { s.target->SetVisible(false); }},
        {"window disabled", [](Scene& s) { win::EnableWindow(s.target->WindowHandle(), false); }},
        {"window hidden", [](Scene& s) { win::ShowWindow(s.target->WindowHandle(), win::SW_HIDE); }},
        {"parent disabled", [](Scene& s) { s.panel->SetEnabled(false); }},
        {"parent hidden", [](Scene& s) { s.panel->SetVisible(false); }},
        {"parent window disabled", [](Scene& s) { win::EnableWindow(s.panel->WindowHandle(), false); }},
        {"form window disabled", [](Scene& s) { win::EnableWindow(s.form->WindowHandle(), false); }},
        {"form hidden", [](Scene& s) { s.form->Hide(); }},
    };
    for (const auto& c : refusals) {
        // The first case switches focusing off, and without this the later ones would be refused
        // for that reason alone.
        KesSetFocusEnabled(true);
        Scene scene;
        ASSERT_TRUE(scene.target->HandleAllocated()) << c.name;
        ASSERT_TRUE(scene.other->Focused()) << c.name;
        c.spoil(scene);
        KesSetFocusSafely(scene.target);
        EXPECT_EQ(scene.target->focusCalls, 0) << c.name;
        EXPECT_FALSE(scene.target->Focused()) << c.name;
    }

    KesSetFocusEnabled(true);
    Scene scene;
    ASSERT_FALSE(scene.target->Focused());
    KesSetFocusSafely(scene.target);
    EXPECT_EQ(scene.target->focusCalls, 1);
    EXPECT_TRUE(scene.target->Focused());
    // A focused control is not asked again.
    KesSetFocusSafely(scene.target);
    EXPECT_EQ(scene.target->focusCalls, 1);
    EXPECT_TRUE(scene.target->Focused());
    KesSetFocusSafely(nullptr);
    EXPECT_TRUE(scene.target->Focused());
}

TEST_F(FolvaneTest, NoPrinterIsFoundWhereThePrintSystemListsNone)
{
    // A print server that is not there lists no printer, and the PDF printer is set off.
    ScopedEnv server("CUPS_SERVER", (Root() + QStringLiteral("/no-print-server.sock")).toUtf8());
    ScopedEnv noFile("FOLVANE_PDF_PRINTER", QByteArray(""));
    EXPECT_FALSE(KesPrinterExists());
    // The print server is still absent here, so the printer found comes from this setting alone.
    ScopedEnv file("FOLVANE_PDF_PRINTER", (Root() + QStringLiteral("/printed")).toUtf8());
    EXPECT_TRUE(KesPrinterExists());
}

TEST_F(FolvaneTest, TheKeyThatTypesACharacter)
{
    // 0x30 has a zero high byte, so "0" needs no shift, while 0x100 sets the shift bit over the
    // key of "+". No key types the third character.
    EXPECT_EQ(KesVkKeyScan(u'0'), 0x30);
    EXPECT_EQ(KesVkKeyScan(u'+'), 0x100 | VK_OEM_PLUS);
    EXPECT_EQ(KesVkKeyScan(QChar(0x3042)), -1);
}
