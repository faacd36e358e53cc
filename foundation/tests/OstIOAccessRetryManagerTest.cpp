/*
 * Checks how a failed file operation is turned into a retry, ignore or cancel question for a
 * window in another process. A query first decides whether the error is worth asking about, then
 * writes a numbered request file to the temp folder, sends a window message to the prompt window
 * and removes the file once the answer is in. The prompt tests steer a helper process by text
 * lines: scripted answers go in, and what it received comes back as lines to be counted or
 * compared. Time on the asking side comes from a clock the tests move by hand.
 */
#include "OstIOAccessRetryManager.h"
#include "OstIOUtl.h"
#include "FolvaneTest.h"
#include "TestProcess.h"
#include "WinRoots.h"
#include "WinSystem.h"
#include "WinThreads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// TDateTime counts in days, so a second is 1/86400.
constexpr double kSecond = 1.0 / 86400.0;

QStringList RequestFiles()
{
    return QDir(OstGetTempFolder()).entryList({QStringLiteral("OSTIOAR*")}, QDir::Files);
}

// A prompt window in a second process, and a manager of this process aimed at it.
class RetryPromptTest : public FolvaneTest {
protected:
    void StartPrompt(const QString& mode)
    {
        ASSERT_TRUE(prompt_.Start(QStringLiteral("ostiohelper"), {mode}));
        // The helper reports its window as "HWND " and a hexadecimal handle; mid(5) cuts off the
        // prefix. Waiting for the line also makes sure the window exists before a query is sent to
        // it.
        const QString line = prompt_.WaitForLine(QStringLiteral("HWND "));
        ASSERT_FALSE(line.isEmpty());
        bool ok = false;
        hwnd_ = win::HWND(line.mid(5).toUInt(&ok, 16));
        ASSERT_TRUE(ok && hwnd_ != 0);
        manager_.SetPromptWindow(hwnd_);
        // The clock stands still at now_ until a test moves it, so the periods tested below do not
        // depend on how fast the test runs.
        manager_.Clock = [this] { return now_; };
    }
    // Lines sent before PONG have been taken in by the helper.
    void Script(const QStringList& lines)
    {
        for (const QString& line : lines)
            ASSERT_TRUE(prompt_.SendLine(line));
        // Without this exchange a query could reach the prompt window before its answer has been
        // scripted.
        ASSERT_TRUE(prompt_.SendLine(QStringLiteral("PING")));
        ASSERT_FALSE(prompt_.WaitForLine(QStringLiteral("PONG")).isEmpty());
    }
    int Count(const QString& prefix)
    {
        // An empty script still sends PING and waits for PONG, so what the helper printed earlier
        // has arrived before it is counted. The counts cover the helper's whole output, which is
        // why the expected numbers grow through a test.
        Script({});
        int n = 0;
        for (const QString& line : prompt_.Lines())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

    TestProcess prompt_;
    win::HWND hwnd_ = 0;
    // This manager belongs to the fixture and is not the one OstGetIOAccessRetryManager returns,
    // so its window, clock and remembered answers end with the test.
    TOstIOAccessRetryManager manager_;
    win::TDateTime now_ = 45000.5;
};

class RetryRequestTest : public FolvaneTest {};

} // namespace

TEST(OstIOAccessRetryManager, RetryableErrors)
{
    TOstIOAccessRetryManager m;
    // Mode 2 adds the "not found" errors 2 and 3 to those of mode 1; error 32 is retryable in
    // neither.
    struct Case {
        win::BYTE mode;
        win::DWORD error;
        bool retryable;
    } cases[] = {
        {1, 5, true},     {1, 19, true},    {1, 21, true},  {1, 112, true},  {1, 148, true},
        {1, 53, true},    {1, 64, true},    {1, 1231, true}, {1, 1245, true}, {1, 707, true},
        {1, 32, false},   {1, 33, false},   {1, 80, false}, {1, 1237, false}, {1, 22, false},
        {1, 2, false},    {1, 3, false},    {2, 2, true},   {2, 3, true},    {2, 32, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.IsRetryableError(c.mode, miarcFILEREAD, c.error), c.retryable) << int(c.mode) << "/" << c.error;
    // The filter gets the built-in verdict by reference and may change it. Here it turns 32 into a
    // retryable error for deletes and leaves the verdict for reads as it was.
    m.ErrorFilter = [](win::BYTE, win::BYTE operation, win::DWORD error, bool& retryable) {
        if (operation == miarcFILEDELETE && error == 32)
            retryable = true;
    };
    EXPECT_TRUE(m.IsRetryableError(1, miarcFILEDELETE, 32));
    EXPECT_FALSE(m.IsRetryableError(1, miarcFILEREAD, 32));
}

TEST(OstIOAccessRetryManager, NamesAndAnsweringState)
{
    EXPECT_EQ(TOstIOAccessRetryManager::GetOperationName(0), QStringLiteral("miarcNONE"));
    EXPECT_EQ(TOstIOAccessRetryManager::GetOperationName(2), QStringLiteral("miarcFILEGETATTRSIZETIME"));
    EXPECT_EQ(TOstIOAccessRetryManager::GetOperationName(15), QStringLiteral("miarcFINDNEXT"));
    // Operations are named from 0 to 15 and answers from 0 to 2; a number past the end gives
    // "(unknown)" instead of reading beyond the names.
    EXPECT_EQ(TOstIOAccessRetryManager::GetOperationName(16), QStringLiteral("(unknown)"));
    // The spelling is part of the log text the data share test compares, so it has to stay the
    // same in both places.
    EXPECT_EQ(TOstIOAccessRetryManager::GetAnswerName(2), QStringLiteral("miarrRERTY"));
    EXPECT_EQ(TOstIOAccessRetryManager::GetAnswerName(3), QStringLiteral("(unknown)"));

    TOstIOAccessRetryManager m;
    win::BYTE answer = 9;
    // SetAnswer hands its argument back whether or not it stores it.
    EXPECT_EQ(m.SetAnswer(1), 1); // outside an answer nothing is kept
    EXPECT_FALSE(m.GetStoredAnswer(answer));
    m.BeginAnswer();
    EXPECT_EQ(m.SetAnswer(1), 1);
    m.ResetStoredAnswer(); // ignored while answering
    m.BeginAnswer();       // a nested request on the same thread
    ASSERT_TRUE(m.GetStoredAnswer(answer));
    EXPECT_EQ(answer, 1);
    // BeginAnswer and EndAnswer count the depth, so two begins need two ends before the answering
    // state is over.
    m.EndAnswer();
    EXPECT_TRUE(m.GetAnswering()); // the outer answer is still open
    m.EndAnswer();
    EXPECT_FALSE(m.GetAnswering());
    // Outside an answer the reset takes effect, unlike the one made while answering.
    m.ResetStoredAnswer();
    EXPECT_FALSE(m.GetStoredAnswer(answer));
    m.BeginAnswer();
    m.SetAnswer(2); // only an ignore is kept for nested requests
    EXPECT_FALSE(m.GetStoredAnswer(answer));
    m.EndAnswer();
    EXPECT_EQ(OstGetIOAccessRetryManager(), OstGetIOAccessRetryManager());
    EXPECT_NE(OstGetIOAccessRetryMessage(), 0u);
    // Windows gives the same number to each process that registers the same text, which is how
    // both sides agree on the message. A changed letter on one side would leave its messages
    // unrecognized.
    EXPECT_EQ(OstGetIOAccessRetryMessage(), win::RegisterWindowMessage(QStringLiteral("wm_ostioaceessretry")));
}

TEST_F(RetryRequestTest, FilesRoundTrip)
{
    TOstIOAccessRetryManager m;
    // Writing a request uses the current number and then moves on: this one becomes 9, the next
    // one A.
    m.SetRequestNo(9);
    win::DWORD pid = 0;
    win::DWORD no = 0;
    QString file;
    // The blank before the first path is there to be trimmed, as the file's third line shows
    // below.
    m.WriteRequestFile(miarcFILECOPY, 53, QStringLiteral(" /share/a.txt"), QStringLiteral("/local/b.txt"), pid, no, file);
    EXPECT_EQ(pid, win::GetCurrentProcessId());
    EXPECT_EQ(no, 9u);
    // The process id is padded to eight hexadecimal digits and the request number is not: process
    // 4660 with request 9 gives OSTIOAR00001234_9.tmp.
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("OSTIOAR") + QStringLiteral("%1").arg(pid, 8, 16, QLatin1Char('0')).toUpper() + QStringLiteral("_9.tmp"));
    EXPECT_EQ(QFileInfo(file).absolutePath() + QLatin1Char('/'), OstGetTempFolder());
    // The lines are kind, error, two file names and an end mark. The literal is split after the
    // byte order mark because a hexadecimal escape takes in all digits that follow, and the 4
    // would become part of \xBF.
    EXPECT_EQ(ReadFile(file), QByteArray("\xEF\xBB\xBF" "4\r\n53\r\n/share/a.txt\r\n/local/b.txt\r\n[EOF]\r\n"));

    win::BYTE kind = 0;
    win::DWORD error = 0;
    QString f1;
    QString f2;
    ASSERT_TRUE(m.ReadRequestFile(pid, 9, kind, error, f1, f2));
    EXPECT_EQ(kind, miarcFILECOPY);
    EXPECT_EQ(error, 53u);
    EXPECT_EQ(f1, QStringLiteral("/share/a.txt"));
    EXPECT_EQ(f2, QStringLiteral("/local/b.txt"));

    // Hexadecimal numbers, and the wrap after FFFFFFFF.
    m.WriteRequestFile(miarcFILEREAD, 5, QString(), QString(), pid, no, file);
    EXPECT_TRUE(file.endsWith(QStringLiteral("_A.tmp")));
    m.SetRequestNo(0xFFFFFFFF);
    m.WriteRequestFile(miarcFILEREAD, 5, QString(), QString(), pid, no, file);
    EXPECT_TRUE(file.endsWith(QStringLiteral("_FFFFFFFF.tmp")));
    // The counter is an unsigned 32-bit number, so after FFFFFFFF it goes on at 0.
    EXPECT_EQ(m.GetRequestNo(), 0u);

    // What the answering side refuses.
    struct Bad {
        // The kind is handed out even when the read fails, as far as it could be made out: the
        // file without its end mark still gives 4, while 16, one past the last operation, and a
        // letter give 0.
        QByteArray bytes;
        win::BYTE kind;
    } bad[] = {
        {"\xEF\xBB\xBF" "4\r\n53\r\na\r\nb\r\n", 4},          // still being written: no [EOF]
        {"\xEF\xBB\xBF" "16\r\n53\r\na\r\nb\r\n[EOF]\r\n", 0}, // no such kind
        {"\xEF\xBB\xBF" "x\r\n53\r\na\r\nb\r\n[EOF]\r\n", 0},
    };
    for (const Bad& b : bad) {
        WriteFile(TOstIOAccessRetryManager::RequestFileName(77, 1), b.bytes);
        EXPECT_FALSE(m.ReadRequestFile(77, 1, kind, error, f1, f2)) << b.bytes.constData();
        EXPECT_EQ(kind, b.kind);
        // ReadRequest turns each of these failures into kind 0, which the answering side treats as
        // nothing to ask.
        EXPECT_EQ(m.ReadRequest(77, 1, error, f1, f2), 0);
    }
    // A file without a byte order mark is read too, and an error that is no number becomes 99999
    // without spoiling the request.
    WriteFile(TOstIOAccessRetryManager::RequestFileName(77, 2), "7\r\nbusy\r\nonly\r\n\r\n[EOF]\r\n");
    EXPECT_EQ(m.ReadRequest(77, 2, error, f1, f2), 7);
    EXPECT_EQ(error, 99999u);
    EXPECT_EQ(f1, QStringLiteral("only"));
    EXPECT_FALSE(m.ReadRequestFile(77, 3, kind, error, f1, f2)); // missing

    // A request file of another user is never read.
    if (::geteuid() == 0) {
        const QString foreign = TOstIOAccessRetryManager::RequestFileName(77, 2);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_EQ(m.ReadRequest(77, 2, error, f1, f2), 0);
    }
}

TEST_F(RetryPromptTest, QueryAsksThePromptWindowOfAnotherProcess)
{
    // Without a prompt window nothing is asked and nothing written.
    TOstIOAccessRetryManager lonely;
    EXPECT_EQ(lonely.Query(2, miarcFILEREAD, 53, QStringLiteral("/x"), QString()), 0);
    EXPECT_TRUE(RequestFiles().isEmpty());

    StartPrompt(QStringLiteral("prompt"));
    // Each request that arrives uses up one scripted answer in order, so a query that wrongly
    // asked would also shift the answers of those after it.
    Script({QStringLiteral("ANSWER 2"), QStringLiteral("ANSWER 7"), QStringLiteral("ANSWER 0")});
    // A sharing violation, and "not found" in mode 1, are not asked.
    EXPECT_EQ(manager_.Query(1, miarcFILEREAD, 32, QStringLiteral("/x"), QString()), 0);
    EXPECT_EQ(manager_.Query(1, miarcFILEREAD, 2, QStringLiteral("/x"), QString()), 0);
    EXPECT_EQ(Count(QStringLiteral("REQUEST")), 0);

    EXPECT_EQ(manager_.Query(2, miarcFILEREAD, 2, QStringLiteral("/data/x.txt"), QString()), miarrRERTY);
    const QString request = prompt_.WaitForLine(QStringLiteral("REQUEST"));
    // The fields are process id, request number, kind, error and the two names with a bar between
    // them.
    EXPECT_EQ(request, QStringLiteral("REQUEST %1 0 8 2 /data/x.txt|").arg(win::GetCurrentProcessId()));
    // The helper sends the file's bytes in hexadecimal as it found them while being asked, since
    // the file is gone by the time the query returns.
    EXPECT_EQ(QByteArray::fromHex(prompt_.WaitForLine(QStringLiteral("FILE ")).mid(5).toLatin1()),
              QByteArray("\xEF\xBB\xBF" "8\r\n2\r\n/data/x.txt\r\n\r\n[EOF]\r\n"));
    EXPECT_TRUE(RequestFiles().isEmpty()); // deleted after the answer

    EXPECT_EQ(manager_.Query(1, miarcFILECOPY, 53, QStringLiteral("/a"), QStringLiteral("/b")), 0); // 7 is no answer
    EXPECT_EQ(prompt_.WaitForLine(QStringLiteral("REQUEST")),
              QStringLiteral("REQUEST %1 1 4 53 /a|/b").arg(win::GetCurrentProcessId()));
    EXPECT_EQ(manager_.Query(1, miarcFILEWRITE, 5, QStringLiteral("/c"), QString()), miarrCANCEL);
    EXPECT_EQ(Count(QStringLiteral("REQUEST")), 3);
    EXPECT_TRUE(RequestFiles().isEmpty());

    // A prompt window that is gone answers cancel at once.
    prompt_.Kill();
    // The manager still holds the handle of the dead process. The query has to come back with 0
    // and must not leave its request file behind.
    EXPECT_EQ(manager_.Query(1, miarcFILEWRITE, 5, QStringLiteral("/c"), QString()), 0);
    EXPECT_TRUE(RequestFiles().isEmpty());
}

// A temp folder that cannot be made private (here a link in its place) takes no request:
// nothing is asked, and no request file lands anywhere else instead.
TEST_F(RetryPromptTest, NoPrivateTempFolderMeansNoRequest)
{
    const QString temp = Root() + QStringLiteral("/tmp/") + win::GetUserName();
    ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("/tmp")));
    // The link takes the place where the private temp folder would be made, so it has to exist
    // before the folder is first needed.
    ASSERT_TRUE(QFile::link(ScratchFolder(), temp));
    win::ResetRoots();
    ASSERT_TRUE(OstGetTempFolder().isEmpty());

    StartPrompt(QStringLiteral("prompt"));
    // With an ignore ready, a prompt that was asked would make the query return 1; the 0 below
    // therefore means it was not asked.
    Script({QStringLiteral("ANSWER 1")});
    EXPECT_EQ(manager_.Query(2, miarcFILEREAD, 2, QStringLiteral("/data/x.txt"), QString()), 0);
    EXPECT_EQ(Count(QStringLiteral("REQUEST")), 0);
    // Both places a stray file could reach are searched: the link's target, and the current
    // folder, where a bare file name without a temp folder in front would land.
    EXPECT_TRUE(QDir(ScratchFolder()).entryList({QStringLiteral("OSTIOAR*")}, QDir::Files).isEmpty());
    EXPECT_TRUE(QDir::current().entryList({QStringLiteral("OSTIOAR*")}, QDir::Files).isEmpty());
}

TEST_F(RetryPromptTest, IgnoreIsRememberedForThirtySeconds)
{
    StartPrompt(QStringLiteral("prompt"));
    Script({QStringLiteral("ANSWER 1"), QStringLiteral("ANSWER 2"), QStringLiteral("ANSWER 0")});
    EXPECT_EQ(manager_.Query(1, miarcFILEREAD, 53, QStringLiteral("/n"), QString()), miarrIGNORE);
    EXPECT_TRUE(manager_.GetIgnoreActive());
    // At 29 seconds both queries are answered from memory, although the second has another
    // operation, error and path. The ignore holds for the whole manager, not for one file.
    now_ += 29 * kSecond;
    EXPECT_EQ(manager_.Query(1, miarcFILEREAD, 53, QStringLiteral("/n"), QString()), miarrIGNORE);
    EXPECT_EQ(manager_.Query(1, miarcFILEDELETE, 5, QStringLiteral("/m"), QString()), miarrIGNORE);
    EXPECT_EQ(Count(QStringLiteral("REQUEST")), 1);
    now_ += 2 * kSecond; // 31 s after the answer
    // The ignored queries at 29 seconds did not start the period anew; otherwise this one, 2
    // seconds later, would still be ignored. It is asked and gets the second scripted answer.
    EXPECT_EQ(manager_.Query(1, miarcFILEREAD, 53, QStringLiteral("/n"), QString()), miarrRERTY);
    EXPECT_FALSE(manager_.GetIgnoreActive());
    EXPECT_EQ(Count(QStringLiteral("REQUEST")), 2);
    // An answer hook answers before the prompt window.
    manager_.AnswerHook = [](win::BYTE, win::BYTE, win::DWORD, const QString&, const QString&, win::BYTE& answer) {
        answer = miarrRERTY;
        return true;
    };
    EXPECT_EQ(manager_.Query(1, miarcFILEREAD, 53, QStringLiteral("/n"), QString()), miarrRERTY);
    EXPECT_EQ(Count(QStringLiteral("REQUEST")), 2);
}

TEST_F(RetryPromptTest, FileRoutinesRetryIgnoreAndCancelThroughThePrompt)
{
    StartPrompt(QStringLiteral("prompt"));
    // The file routines ask through the process-wide manager and not through manager_, so the
    // window and the clock are set there.
    TOstIOAccessRetryManager* process = OstGetIOAccessRetryManager();
    process->SetPromptWindow(hwnd_);
    process->Clock = [this] { return now_; };
    const QString dir = ScratchFolder();
    const QString late = dir + QStringLiteral("/late.txt");

    // Retry: the prompt process makes the file before it answers; the second attempt
    // finds it.
    Script({QStringLiteral("ANSWER 2 CREATE ") + late});
    // Mode 2 is needed here, since a file that is not found is not asked about in mode 1.
    EXPECT_TRUE(OstFileExists(late, 2));
    EXPECT_EQ(Count(QStringLiteral("REQUEST")), 1);

    // Cancel fails the routine; ignore fails it and keeps later failures quiet.
    Script({QStringLiteral("ANSWER 0"), QStringLiteral("ANSWER 1")});
    // The first call is asked and cancelled, the second is asked and ignored, and the third fails
    // without a question. With the retry above that makes 1 + 2 = 3 requests.
    EXPECT_FALSE(OstFileExists(dir + QStringLiteral("/a"), 2));
    EXPECT_FALSE(OstDirectoryExists(dir + QStringLiteral("/b"), 2));
    EXPECT_FALSE(OstFileExists(dir + QStringLiteral("/c"), 2));
    EXPECT_EQ(Count(QStringLiteral("REQUEST")), 3);
    // The process-wide manager outlives this test, and its clock captures the fixture, so both
    // settings must be taken back.
    process->SetPromptWindow(0);
    process->Clock = nullptr;
}

TEST_F(RetryPromptTest, DataShareProtocolAsksRetryOrCancelAndStaysQuietAfterCancel)
{
    // In this mode the helper runs the answering side's own protocol; ASK and CONFIRM script what
    // the user would choose in its two questions.
    StartPrompt(QStringLiteral("responder"));
    Script({QStringLiteral("ASK RETRY")});
    EXPECT_EQ(manager_.Query(1, miarcFILECOPY, 53, QStringLiteral("/share/x/a.txt"), QStringLiteral("/local/b")), 2);
    // The log and the question show the folder of the first file as the path, with its closing
    // slash.
    EXPECT_EQ(prompt_.WaitForLine(QStringLiteral("LOG")),
              QStringLiteral("LOG WM_OSTIOACEESSRETRY - [miarcFILECOPY] Path=/share/x/, Error=53, "
                             "File1=/share/x/a.txt, File2=/local/b"));
    EXPECT_EQ(prompt_.WaitForLine(QStringLiteral("ASKED")), QStringLiteral("ASKED 4 53 /share/x/"));
    EXPECT_EQ(prompt_.WaitForLine(QStringLiteral("LOG")), QStringLiteral("LOG WM_OSTIOACEESSRETRY - Result=miarrRERTY"));

    // Cancel, "no, show it again", retry.
    Script({QStringLiteral("ASK CANCEL"), QStringLiteral("CONFIRM NO"), QStringLiteral("ASK RETRY")});
    EXPECT_EQ(manager_.Query(1, miarcFILEREAD, 5, QStringLiteral("/share/y"), QString()), 2);
    // One question from the first request and two from this one, as a cancel that is not confirmed
    // brings the question back.
    EXPECT_EQ(Count(QStringLiteral("ASKED")), 3);

    // A confirmed cancel: further requests in the next 10 seconds are cancelled unasked.
    Script({QStringLiteral("ASK CANCEL"), QStringLiteral("CONFIRM YES")});
    EXPECT_EQ(manager_.Query(1, miarcFILEREAD, 5, QStringLiteral("/share/y"), QString()), 0);
    EXPECT_EQ(manager_.Query(1, miarcFILEREAD, 5, QStringLiteral("/share/y"), QString()), 0);
    // The first query adds one question and one confirmation, and the second adds neither because
    // it falls into the quiet period.
    EXPECT_EQ(Count(QStringLiteral("ASKED")), 4);
    EXPECT_EQ(Count(QStringLiteral("CONFIRMING")), 2);
    // Each of them is still read and logged.
    EXPECT_EQ(Count(QStringLiteral("LOG WM_OSTIOACEESSRETRY - [miarcFILEREAD]")), 3);
    // The quiet period is measured by the helper's clock, so that one is moved past the 10
    // seconds; now_ has no part in it.
    Script({QStringLiteral("CLOCK 11"), QStringLiteral("ASK RETRY")});
    EXPECT_EQ(manager_.Query(1, miarcFILEREAD, 5, QStringLiteral("/share/y"), QString()), 2);
    EXPECT_EQ(Count(QStringLiteral("ASKED")), 5);

    // An unreadable request is answered 0 without asking.
    const win::UINT message = OstGetIOAccessRetryMessage();
    // The message is sent by hand for process 4242 and request 1, for which no request file was
    // written.
    EXPECT_EQ(win::SendMessage(hwnd_, message, 4242, 1), 0);
    EXPECT_FALSE(prompt_.WaitForLine(QStringLiteral("LOG WM_OSTIOACEESSRETRY - miarcNONE exit.")).isEmpty());
    EXPECT_EQ(Count(QStringLiteral("ASKED")), 5);
    // The protocol never answers ignore, so nothing is remembered on this side.
    EXPECT_FALSE(manager_.GetIgnoreActive());
}
