/*
 * Keeps the built-in message texts, the search word delimiters and the one-time reply to the
 * window that started the program. Both text getters hand their own table to Pick, which chooses
 * the row for the selection's main language and turns the stored line break marks into real ones.
 * The reply is independent of the texts: KesSetCallerWindow stores a window in a shared atomic and
 * KesReplyToCaller takes it out again, so the window has to be set before a reply and set anew for
 * another one.
 */
#include "kesLxComUnicodeMsg.h"

#include "kesLxMessages.h"

#include "WinMessages.h"
#include "WinWindows.h"

#include <atomic>
#include <iterator>

namespace {

// One row of a message table. Pick reads from the top and stops at the first match, so a table
// must end with its langId 0 row: rows after it would never be reached, and without it Pick could
// end up with no text.
struct LangText {
    win::DWORD langId; // 0: every other language
    const char16_t* text;
};

// Line breaks are kept as the two characters "\n" and become CR LF when handed out.
const LangText kInstallFailed[] = {
    {4, u"由于安装未正确结束，所以结束程序。\\n为了正常启动，请重新安装Folvane Viewer。"},
    {7, u"Die Installation wurde nicht erfolgreich abgeschlossen.\\nDas Programm wurde abgebrochen.\\nUm das Programm erneut ordnungsgemäß zu starten, installieren Sie Folvane-Viewer erneut."},
    {16, u"L'installazione non è stata completata con successo.\\nIl programma verrà terminato.\\nPer avviare il programma correttamente, reinstallare Folvane Viewer."},
    {17, u"インストールが正しく完了していないため、プログラムを終了します。\\n正常に起動するためには、Folvane Viewerを再インストールしてください。"},
    {18, u"설치가 성공적으로 완료되지 않았습니다.\\n프로그램이 종료되었습니다.\\n프로그램을 올바르게 시작하려면 Folvane Viewer를 다시 설치하십시오."},
    {1028, u"由於安裝未正確結束，所以結束程式。\\n為了正常啟動，請重新安裝Folvane Viewer。"},
    {0, u"Installation has not been completed successfully.\\nThe program is terminated.\\nTo start the program properly, re-install Folvane Viewer."},
};
const LangText kDatabaseAccess[] = {
    {4, u"由于无法访问Folvane Viewer的数据库文件夹，所以结束程序。\\n数据库文件夹：%s1\\n\\n当前的用户，可能对%s2以下或数据库文件夹以下没有访问权限。\\n请执行下列操作之一。\\n・使用对上述文件夹有完全控制权限的用户进行登录。\\n・将当前的用户帐户更改为对上述文件夹有完全控制的访问权限。"},
    {7, u"Auf den Datenbankordner des Folvane-Viewer kann nicht zugegriffen werden. Das Programm wurde beendet.\\nDatenbankordner: %s1\\n\\nDer aktuelle Benutzer hat möglicherweise nicht das Recht, auf %s2 oder den Datenbankordner und die nachfolgenden Ordner zuzugreifen.\\nFühren Sie einen der folgenden Schritte aus.\\n- Melden Sie sich als Benutzer mit vollständigen Zugriffsrechten auf den oben genannten Ordner an.\\n- Wechseln Sie vom aktuellen Benutzerkonto zu einem Konto mit vollständigen Zugriffsrechten auf den oben genannten Ordner."},
    {16, u"Impossibile accedere alla cartella del database di Folvane Viewer. Il programma verrà terminato.\\nCartella del database: %s1\\n\\nL'utente corrente potrebbe non avere i privilegi di accesso a %s2 o alla cartella del database e alle cartelle successive.\\nEseguire una della seguenti operazioni.\\n- Accedere come utente con tutti i privilegi di accesso alla cartella di cui sopra.\\n- Cambiare l'account dell'utente corrente con quello avente tutti i privilegi di accesso alla cartella di cui sopra."},
    {17, u"Folvane Viewerのデータベースフォルダにアクセスできないため、プログラムを終了します。\\nデータベースフォルダ：%s1\\n\\n現在のユーザは、%s2以下、またはデータベースフォルダ以下に対してアクセス権がない可能性があります。\\n以下のいずれかを行ってください。\\n・上記フォルダに対してフルコントロールの権限があるユーザでログインする。\\n・現在のユーザアカウントを、上記フォルダに対してフルコントロールでアクセスできる権限に変更する。"},
    {18, u"Folvane Viewer의 데이터베이스 폴더에 액세스할 수 없습니다. 프로그램이 종료되었습니다. \\n 데이터베이스 폴더: %s1\\n\\n현재 사용자는 %s2 또는 데이터베이스 폴더 이하의 폴더에 액세스할 수 있는 권한이 없습니다.\\n다음 중 하나를 수행하십시오.\\n-위의 폴더에 모든 컨트롤 액세스 권리를 가진 사용자로 로그인합니다.\\n-현재 사용자 계정을 위의 폴더에 대한 모든 권한 액세스 권한이 있는 계정으로 변경하십시오."},
    {1028, u"由於無法存取Folvane Viewer的資料庫資料夾，所以結束程式。\\n資料庫資料夾：%s1\\n\\n當前的使用者，可能對%s2以下或資料庫資料夾以下沒有存取權限。\\n請執行下列操作之一。\\n・使用對上述資料夾有完全控制權限的使用者帳戶進行登入。\\n・將當前的使用者帳戶變更為對上述資料夾有完全控制的存取權限。"},
    {0, u"The database folder of Folvane Viewer cannot be accessed. The program is terminated.\\nDatabase folder: %s1\\n\\nThe current user may not have the right to access %s2 or the database folder and the subsequent folders.\\nPerform either of the following.\\n- Login as a user with the full control access right to the above folder.\\n- Change the current user account to the one having the full control access right to the above folder."},
};

// No terminating zero stands at the end, so the length has to come from std::size. Each entry is a
// single UTF-16 unit and therefore becomes exactly one QChar.
const char16_t kWordDelimiters[] = {
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x003A, 0x003B, 0x003C, 0x003D,
    0x003E, 0x003F, 0x0040, 0x005C, 0x005E, 0x005F, 0x007C, 0x007E, 0x0060, 0x00A0,
    0x00AE, 0x00A5, 0x00A9, 0x00B0, 0x00B1, 0x00B7, 0x00D7, 0x00F7, 0x0394, 0x03A3,
    0x03A6, 0x03A9, 0x03B1, 0x03B2, 0x03B3, 0x03B8, 0x03BB, 0x03BC, 0x03C0, 0x03C4,
    0x03C6, 0x2015, 0x2019, 0x201C, 0x201D, 0x2022, 0x2033, 0x203B, 0x2122, 0x2190,
    0x2191, 0x2192, 0x2193, 0x2194, 0x21D2, 0x21D4, 0x2212, 0x221A, 0x221E, 0x2227,
    0x2228, 0x2260, 0x2264, 0x2265, 0x2266, 0x226A, 0x226B, 0x25A0, 0x25A1, 0x25B3,
    0x25CB, 0x3000, 0x3001, 0x301C, 0x301D, 0x309B, 0x30FB, 0xFF01, 0xFF02, 0xFF03,
    0xFF04, 0xFF05, 0xFF06, 0xFF08, 0xFF09, 0xFF0A, 0xFF0B, 0xFF0C, 0xFF0D, 0xFF0E,
    0xFF0F, 0xFF1A, 0xFF1B, 0xFF1C, 0xFF1D, 0xFF1E, 0xFF1F, 0xFF20, 0xFF3E, 0xFF3F,
    0xFF40, 0xFF5B, 0xFF5C, 0xFF5D, 0xFF5E, 0xFF65, 0xFFE3, 0xFFE5,
};

QString Pick(const LangText* table, int count, const TLxLanguageSelection& selection)
{
    const win::DWORD lang = KesSelectionMainLangId(selection, false);
    const LangText* chosen = nullptr;
    // For 18 the loop passes 4, 7, 16 and 17 and stops at the fifth row; for 12 nothing matches
    // before the closing 0 row, which gives the English text.
    for (int i = 0; i < count; ++i) {
        if (table[i].langId == lang || table[i].langId == 0) {
            chosen = &table[i];
            break;
        }
    }
    QString text = QString::fromUtf16(chosen->text);
    // The placeholders %s1 and %s2 stay in the text. Folders have to be filled in after this step,
    // because a path such as C:\new holds the same two characters and would be broken here.
    return text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
}

std::atomic<win::HWND> callerWindow{0};
TKesMessageCache resultMessage{0};

} // namespace

QString KesGetInstallFailedText(const TLxLanguageSelection& Selection)
{
    return Pick(kInstallFailed, int(std::size(kInstallFailed)), Selection);
}

QString KesGetDatabaseAccessText(const TLxLanguageSelection& Selection)
{
    return Pick(kDatabaseAccess, int(std::size(kDatabaseAccess)), Selection);
}

QString KesGetWordDelimiters()
{
    static const QString delimiters(reinterpret_cast<const QChar*>(kWordDelimiters),
                                    qsizetype(std::size(kWordDelimiters)));
    return delimiters;
}

// A second call before the reply replaces the window, so only the last one set gets the answer.
void KesSetCallerWindow(win::HWND Window)
{
    callerWindow.store(Window);
}

win::HWND KesGetCallerWindow()
{
    return callerWindow.load();
}

int KesReplyToCaller(win::WPARAM WParam, win::LPARAM LParam)
{
    // Taken and forgotten in one step, so that two replies can never both go out.
    const win::HWND caller = callerWindow.exchange(0);
    // The window is already forgotten here, so a caller that has closed still uses up the reply.
    if (caller == 0 || !win::IsWindow(caller))
        return 0;
    const win::UINT msg = KesRegisterMessageOnce(resultMessage, QStringLiteral("WM_FOLVIEWER_RESULT"));
    // A caller that hangs does not hold the viewer: no answer counts as 0.
    win::LRESULT answer = 0;
    // The wait ends after 5000 milliseconds at the latest. A returned 0 is therefore ambiguous: no
    // window, no answer in time, or a caller that answered 0.
    if (!win::SendMessageTimeout(caller, msg, WParam, LParam, win::SMTO_ABORTIFHUNG, 5000, &answer))
        return 0;
    // LRESULT is wider than int on 64-bit Windows, so only the low 32 bits of the answer are
    // passed on.
    return int(answer);
}
