// The two-language dialog over a language list of the test's making: what each list
// offers and preselects, OK's question and the pair it returns, and the language entries'
// drawing.

#include "FolvaneTest.h"
#include "IOManagerTest.h"

#include "LanguageUnit.h"
#include "LxLangComboBoxControl.h"

#include "OstRegUtl.h"
#include "kesLxBase.h"
#include "kesLxLanguageMgr.h"
#include "kesLxMessages.h"
#include "kesLxSettings.h"

#include "VclForms.h"
#include "VclStdCtrls.h"

#include "WinMessageBox.h"
#include "WinRegistry.h"
#include "WinWindows.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdint>
#include <memory>

namespace {

QString Entry(const char* Code, const char* Id, const QString& Native)
{
    return QStringLiteral("<lang clcd=\"%1\" lgcd=\"%1\" lcid=\"0409\" lang=\"%2\" langid=\"%2\" charset=\"0\" "
                          "font=\"DejaVu Sans\" size=\"9\" cp=\"1252\" mtong=\"%3\" en=\"x\" />\r\n")
        .arg(QLatin1String(Code), QLatin1String(Id), Native);
}

class LanguageDialogTest : public FolvaneIOManagerTest {
protected:
    void SetUp() override
    {
        FolvaneIOManagerTest::SetUp();
        KesSetMessageRegistrar(nullptr);
        const QString program = ScratchFolder() + QStringLiteral("/prog/");
        ASSERT_TRUE(QDir().mkpath(program + QStringLiteral("language")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(FOLVANE_SOURCE_DIR "/data/language/0009.dat"),
                                program + QStringLiteral("language/0009.dat")));
        // Two custom languages without a native name stand beside the built-in ones.
        QFile list(program + QStringLiteral("language/language.xml"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write((QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<language verinfo=\"1.0\">\r\n") +
                    Entry("de-DE", "0007", QStringLiteral("Deutsch")) + Entry("en-US", "0009", QStringLiteral("English")) +
                    Entry("ja-JP", "0011", QStringLiteral("日本語")) + Entry("x-a", "F001", QString()) +
                    Entry("x-b", "F002", QString()) + QStringLiteral("</language>\r\n"))
                       .toUtf8());
        list.close();
        ASSERT_TRUE(OstRegWriteString(win::HKEY_LOCAL_MACHINE, KesViewerRegKey, QStringLiteral("AppMain"),
                                      program + QStringLiteral("lxreader")));
        win::WindowParams params;
        params.className = QStringLiteral("TKesLXReader000");
        params.visible = true;
        params.proc = [](const win::WindowMessage& m) { return win::DefWindowProc(m); };
        owner_ = win::CreateWindow(params);
        language_ = std::make_unique<TLxLanguageManager>();
        ASSERT_TRUE(language_->Load(0, KesSingleLanguageSelection(9), 3));
        ASSERT_EQ(language_->GetLanguages().GetCount(), 5);
    }
    void TearDown() override
    {
        dialog_.reset();
        language_.reset();
        if (owner_)
            win::DestroyWindow(owner_);
        FolvaneIOManagerTest::TearDown();
    }

    TKesLXReaderLanguage* Open(const TLxLanguageSelection& Selection)
    {
        dialog_ = std::make_unique<TKesLXReaderLanguage>(nullptr);
        dialog_->Setup(owner_, language_.get(), Selection);
        dialog_->AskQuestion = [this](const QString& Text, const QString&) {
            questions << Text;
            return answer;
        };
        dialog_->Show();
        return dialog_.get();
    }
    static QList<win::DWORD> Ids(vcl::TComboBox* List)
    {
        QList<win::DWORD> ids;
        for (int i = 0; i < List->Items()->Count(); ++i)
            ids << win::DWORD(reinterpret_cast<std::uintptr_t>(List->Items()->Objects(i)));
        return ids;
    }
    static void Choose(vcl::TComboBox* List, win::DWORD Id, const std::function<void()>& Click)
    {
        List->SetItemIndex(int(Ids(List).indexOf(Id)));
        Click();
    }

    win::HWND owner_ = 0;
    std::unique_ptr<TLxLanguageManager> language_;
    std::unique_ptr<TKesLXReaderLanguage> dialog_;
    QStringList questions;
    int answer = win::IDOK;
};

} // namespace

TEST_F(LanguageDialogTest, ListsOfferTheLanguagesAndTheSecondNeverTheMainChoice)
{
    TKesLXReaderLanguage* dialog = Open(KesMakeLanguageSelection(0xFFFF, 0x11, 9));
    EXPECT_EQ(dialog->GetCaption(), language_->GetText(QStringLiteral("READDLG.DBLLANG.TITLE")));
    EXPECT_EQ(dialog->lstMLANG->Items()->Strings(0), language_->GetText(QStringLiteral("READDLG.DBLLANG.SELECT")));
    EXPECT_EQ(Ids(dialog->lstMLANG), (QList<win::DWORD>{0, 7, 9, 0x11, 0xF001, 0xF002}));
    // A custom language without a native name is named by the custom language's text.
    EXPECT_EQ(dialog->lstMLANG->Items()->Strings(4), language_->GetText(QStringLiteral("LANG.F009")));
    // The stored pair is preselected; the second list lacks the main choice.
    EXPECT_EQ(dialog->lstMLANG->GetItemIndex(), 3);
    EXPECT_EQ(Ids(dialog->lstSLANG), (QList<win::DWORD>{0, 7, 9, 0xF001, 0xF002}));
    EXPECT_EQ(Ids(dialog->lstSLANG).value(dialog->lstSLANG->GetItemIndex()), 9u);
    EXPECT_TRUE(dialog->btnUPDATE->GetEnabled());

    // English as main language: English leaves the second list, whose choice falls back to
    // entry 0, and OK is disabled until a second language is chosen.
    Choose(dialog->lstMLANG, 9, [&] { dialog->lstMLANGClick(dialog->lstMLANG); });
    EXPECT_EQ(Ids(dialog->lstSLANG), (QList<win::DWORD>{0, 7, 0x11, 0xF001, 0xF002}));
    EXPECT_EQ(dialog->lstSLANG->GetItemIndex(), 0);
    EXPECT_FALSE(dialog->btnUPDATE->GetEnabled());
    Choose(dialog->lstSLANG, 7, [&] { dialog->lstSLANGClick(dialog->lstSLANG); });
    EXPECT_TRUE(dialog->btnUPDATE->GetEnabled());
    // A second choice that the new main one does not take keeps its place.
    Choose(dialog->lstMLANG, 0x11, [&] { dialog->lstMLANGClick(dialog->lstMLANG); });
    EXPECT_EQ(Ids(dialog->lstSLANG).value(dialog->lstSLANG->GetItemIndex()), 7u);

    // Custom languages all match each other: one as main language removes them all.
    Choose(dialog->lstMLANG, 0xF002, [&] { dialog->lstMLANGClick(dialog->lstMLANG); });
    EXPECT_EQ(Ids(dialog->lstSLANG), (QList<win::DWORD>{0, 7, 9, 0x11}));

    // Without a main language the second list offers everything and OK stays off.
    dialog->lstMLANG->SetItemIndex(0);
    dialog->lstMLANGClick(dialog->lstMLANG);
    EXPECT_EQ(Ids(dialog->lstSLANG).size(), 6);
    EXPECT_FALSE(dialog->btnUPDATE->GetEnabled());
}

TEST_F(LanguageDialogTest, OKAsksWithTheNamesAndEndsWithThePair)
{
    // A one-language selection preselects its language and no second one.
    TKesLXReaderLanguage* dialog = Open(KesSingleLanguageSelection(7));
    EXPECT_EQ(Ids(dialog->lstMLANG).value(dialog->lstMLANG->GetItemIndex()), 7u);
    EXPECT_EQ(dialog->lstSLANG->GetItemIndex(), 0);
    dialog->btnUPDATEClick(dialog->btnUPDATE);
    EXPECT_TRUE(questions.isEmpty()) << "OK without a second language does nothing";

    Choose(dialog->lstSLANG, 9, [&] { dialog->lstSLANGClick(dialog->lstSLANG); });
    answer = win::IDCANCEL;
    dialog->btnUPDATEClick(dialog->btnUPDATE);
    ASSERT_EQ(questions.size(), 1);
    // The text of the language, with the native name where it differs.
    EXPECT_EQ(questions[0], language_->GetText(QStringLiteral("READDLG.DBLLANG.QRYMSG"))
                                .replace(QStringLiteral("%s1"), QStringLiteral("German (Deutsch)"))
                                .replace(QStringLiteral("%s2"), QStringLiteral("English")));
    EXPECT_EQ(dialog->GetModalResult(), vcl::mrNone) << "a cancelled question leaves the dialog open";

    answer = win::IDOK;
    dialog->btnUPDATEClick(dialog->btnUPDATE);
    EXPECT_EQ(dialog->GetModalResult(), vcl::mrOk);
    const TLxLanguageSelection chosen = dialog->GetSelection();
    EXPECT_EQ(chosen.Main, 0xFFFFu);
    EXPECT_EQ(chosen.First, 7u);
    EXPECT_EQ(chosen.Second, 9u);
}

TEST_F(LanguageDialogTest, ThePairAlreadyShownEndsWithCancelWithoutAsking)
{
    ASSERT_TRUE(language_->Load(0, KesMakeLanguageSelection(0xFFFF, 9, 0x11), 3));
    TKesLXReaderLanguage* dialog = Open(language_->GetSelection());
    ASSERT_TRUE(dialog->btnUPDATE->GetEnabled());
    dialog->btnUPDATEClick(dialog->btnUPDATE);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(dialog->GetModalResult(), vcl::mrCancel);
}

TEST_F(LanguageDialogTest, EntriesDrawTheirPictureOrElseTheirCaption)
{
    // A strip of 4 rows whose row r is a grey of 40 x r.
    QImage strip(60, 80, QImage::Format_ARGB32);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 60; ++x)
            strip.setPixel(x, y, qRgba(40 * (y / 20), 40 * (y / 20), 40 * (y / 20), 255));
    const QString path = ScratchFolder() + QStringLiteral("/native.png");
    ASSERT_TRUE(strip.save(path, "PNG"));
    TLxLangComboBoxControl control(nullptr);
    control.LoadPictures(path, QString(), 40, 20, 96);
    control.AddLanguage(QStringLiteral("日本語"), 1, 0x11);
    control.AddLanguage(QStringLiteral("English"), -1, 9);
    EXPECT_EQ(control.FindLanguage(0), nullptr);
    EXPECT_EQ(control.FindLanguage(0xF003), nullptr);

    const auto draw = [&](win::DWORD Id) {
        QImage target(100, 24, QImage::Format_RGB32);
        target.fill(Qt::red);
        vcl::TCanvas canvas(&target);
        control.DrawLanguage(Id, &canvas, vcl::clWhite, vcl::clBlack, vcl::Rect(0, 0, 100, 24));
        canvas.SetDevice(nullptr);
        return target;
    };
    // Index 1 shows row 2 (grey 80), 2 pixels from the left, on the background.
    const QImage pictured = draw(0x11);
    EXPECT_EQ(qRed(pictured.pixel(10, 12)), 80);
    EXPECT_EQ(pictured.pixel(1, 12), qRgb(255, 255, 255));
    EXPECT_EQ(pictured.pixel(80, 12), qRgb(255, 255, 255));
    // The caption in the text colour.
    const QImage caption = draw(9);
    int dark = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 100; ++x)
            dark += qRed(caption.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
    EXPECT_EQ(caption.pixel(99, 0), qRgb(255, 255, 255));
    // No entry: nothing is drawn.
    EXPECT_EQ(draw(0x12).pixel(50, 12), qRgb(255, 0, 0));
}
