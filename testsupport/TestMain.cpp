// The main of every test program: widgets draw off screen at 96 DPI with the DejaVu
// fonts, and the whole program runs in a bundle of its own even outside a fixture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_FONT_DPI", "96", 1);
    setenv("QT_QPA_FONTDIR", "/usr/share/fonts/truetype/dejavu", 0);
    QTemporaryDir base(QStringLiteral("/tmp/fvm-XXXXXX"));
    if (!getenv("FOLVANE_ROOT") && base.isValid())
        setenv("FOLVANE_ROOT", QFile::encodeName(base.path()).constData(), 1);

    testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    return RUN_ALL_TESTS();
}
