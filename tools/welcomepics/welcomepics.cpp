// Draws the pictures of the search page for every shipped language into the folder
// given: W<id>.png, the welcome view of a library without manuals, with room for the
// download link that the page draws 185 pixels right and down of its corner; T<id>.png
// above and B<id>.png below the search box of the start view.

#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>

namespace {

const QColor kTitle(0x2A, 0x3F, 0x6E);
const QColor kText(0x55, 0x55, 0x55);
const QColor kRule(0xD2, 0xDB, 0xEE);

// The texts of one language and the face that draws its script; Latin letters come from
// DejaVu Sans in every language.
struct Language {
    const char* id;
    const char* face;
    const char* welcome;
    const char* empty;
    const char* add;
    const char* search;
    const char* what;
    const char* hits;
};

const Language kLanguages[] = {
    {"0009", "DejaVu Sans", "Welcome to Folvane Viewer", "The library on this PC holds no manuals yet.",
     "Add manual packages to it, or download them:", "Search all your manuals",
     "Words, device codes, commands or page IDs", "Hits appear as you type; Enter searches every page."},
    {"0007", "DejaVu Sans", "Willkommen bei Folvane Viewer", "Die Bibliothek auf diesem PC enthält noch keine Handbücher.",
     "Fügen Sie Handbuchpakete hinzu oder laden Sie sie herunter:", "Alle Handbücher durchsuchen",
     "Wörter, Gerätecodes, Befehle oder Seiten-IDs", "Treffer erscheinen beim Tippen; Enter durchsucht jede Seite."},
    {"0010", "DejaVu Sans", "Benvenuti in Folvane Viewer", "La libreria di questo PC non contiene ancora manuali.",
     "Aggiungi pacchetti di manuali o scaricali:", "Cerca in tutti i manuali",
     "Parole, codici dispositivo, comandi o ID pagina", "Risultati mentre scrivi; Invio cerca in tutte le pagine."},
    {"0011", "Noto Sans CJK JP", "Folvane Viewer へようこそ", "この PC のライブラリにはまだマニュアルがありません。",
     "マニュアル パッケージを追加するか、ダウンロードしてください：", "すべてのマニュアルを検索",
     "語句、機器コード、コマンド、ページ ID", "入力すると結果が表示され、Enter で全ページを検索します。"},
    {"0004", "Noto Sans CJK SC", "欢迎使用 Folvane Viewer", "此电脑上的资料库中还没有手册。", "请添加手册包，或下载手册：",
     "搜索所有手册", "词语、设备代码、命令或页面 ID", "输入时即显示结果；按 Enter 搜索所有页面。"},
    {"0404", "Noto Sans CJK TC", "歡迎使用 Folvane Viewer", "此電腦上的手冊庫中還沒有手冊。", "請新增手冊套件，或下載手冊：",
     "搜尋所有手冊", "字詞、裝置代碼、命令或頁面 ID", "輸入時即顯示結果；按 Enter 搜尋所有頁面。"},
    {"0012", "Noto Sans CJK KR", "Folvane Viewer에 오신 것을 환영합니다", "이 PC의 라이브러리에는 아직 매뉴얼이 없습니다.",
     "매뉴얼 패키지를 추가하거나 다운로드하십시오:", "모든 매뉴얼 검색", "단어, 장치 코드, 명령 또는 페이지 ID",
     "입력하면 결과가 표시되고 Enter로 모든 페이지를 검색합니다."},
};

QFont Font(const char* Face, int PixelSize, bool Bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QString::fromUtf8(Face)});
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

// Centred in its box; a text too wide for the box gets a smaller size until it fits.
void Line(QPainter& P, const char* Face, const QRect& Box, const char* Text, int PixelSize, bool Bold,
          const QColor& Color)
{
    const QString text = QString::fromUtf8(Text);
    QFont font = Font(Face, PixelSize, Bold);
    while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(text) > Box.width() - 12)
        font.setPixelSize(font.pixelSize() - 1);
    P.setFont(font);
    P.setPen(Color);
    P.drawText(Box, Qt::AlignCenter, text);
}

bool Save(const QImage& Image, const QString& Folder, const QString& Name)
{
    const QString path = QDir(Folder).filePath(Name);
    if (Image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "welcomepics: cannot write %s\n", qPrintable(path));
    return false;
}

QImage Blank(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: welcomepics FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "welcomepics: cannot make %s\n", argv[1]);
        return 1;
    }

    bool ok = true;
    for (const Language& l : kLanguages) {
        // The link stands at (185, 185), at least 410 x 20 and right-aligned in that room.
        QImage welcome = Blank(620, 230);
        {
            QPainter p(&welcome);
            p.setRenderHint(QPainter::TextAntialiasing);
            Line(p, l.face, QRect(0, 24, 620, 40), l.welcome, 26, true, kTitle);
            p.fillRect(QRect(110, 76, 400, 2), kRule);
            Line(p, l.face, QRect(0, 96, 620, 24), l.empty, 15, false, kText);
            Line(p, l.face, QRect(0, 124, 620, 24), l.add, 15, false, kText);
        }
        QImage top = Blank(460, 64);
        {
            QPainter p(&top);
            p.setRenderHint(QPainter::TextAntialiasing);
            Line(p, l.face, QRect(0, 4, 460, 30), l.search, 22, true, kTitle);
            Line(p, l.face, QRect(0, 36, 460, 22), l.what, 13, false, kText);
        }
        QImage bottom = Blank(460, 44);
        {
            QPainter p(&bottom);
            p.setRenderHint(QPainter::TextAntialiasing);
            Line(p, l.face, QRect(0, 6, 460, 20), l.hits, 13, false, kText);
        }
        const QString id = QLatin1String(l.id) + QStringLiteral(".png");
        ok = Save(welcome, folder, u'W' + id) && Save(top, folder, u'T' + id) && Save(bottom, folder, u'B' + id) && ok;
    }
    return ok ? 0 : 1;
}
