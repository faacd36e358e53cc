// Measures SendMessage round trips and posted messages between two processes of one
// session, with the receiving program in a Qt event loop and in a plain message loop,
// and SendMessage between two threads of one process for comparison. For a yardstick it
// also runs a raw Unix-socket ping-pong and a raw one-way stream of frames of the same
// size between two processes, right before and after each of the layer's figures, and
// prints each figure as a share of the mean of its two raw runs: the median of several
// rounds, with their spread.
//
//   winmsgbench [--count N] [--rounds R]
//   winmsgbench --only send|post --receiver qt|pump [--count N]
//
// The second form runs one figure of the layer alone, without the yardstick, to be
// watched with strace or perf.
//
// Without FOLVANE_ROOT it runs in a temporary bundle of its own.

#include "WinMessages.h"
#include "WinSession.h"
#include "WinProcess.h"
#include "WinRoots.h"
#include "WinThreads.h"
#include "WinWindows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace win;

namespace {

UINT Echo()
{
    static UINT id = RegisterWindowMessage(QStringLiteral("FVB_ECHO"));
    return id;
}

UINT Count()
{
    static UINT id = RegisterWindowMessage(QStringLiteral("FVB_COUNT"));
    return id;
}

long long received = 0;

LRESULT ServerProc(const WindowMessage& m)
{
    if (m.msg == Echo())
        return LRESULT(m.wParam) + 1;
    if (m.msg == Count()) {
        if (m.lParam == 0)
            ++received;
        return received;
    }
    if (m.msg == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProc(m);
}

HWND MakeServerWindow(const QString& className)
{
    WindowParams params;
    params.className = className;
    params.proc = ServerProc;
    return CreateWindow(params);
}

int Serve(int argc, char** argv, bool qt)
{
    if (qt) {
        QCoreApplication app(argc, argv);
        MakeServerWindow(QStringLiteral("FvBenchQt"));
        return app.exec();
    }
    MakeServerWindow(QStringLiteral("FvBenchPump"));
    MSG msg;
    while (GetMessage(&msg))
        DispatchMessage(&msg);
    return 0;
}

double SendRate(HWND target, int count)
{
    for (int i = 0; i < 1000; ++i)
        SendMessage(target, Echo(), WPARAM(i));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (SendMessage(target, Echo(), WPARAM(i)) != LRESULT(i) + 1) {
            std::fprintf(stderr, "wrong answer at %d\n", i);
            return 0;
        }
    }
    return count / (double(timer.nsecsElapsed()) / 1e9);
}

double PostRate(HWND target, int count)
{
    LRESULT base = SendMessage(target, Count(), 0, 1);
    QElapsedTimer timer;
    timer.start();
    // A queue takes 10000 messages at most: no more than half of that is in flight.
    constexpr int InFlight = 5000;
    for (int i = 0; i < count; ++i) {
        if (i % InFlight == 0)
            while (SendMessage(target, Count(), 0, 1) < base + i - InFlight)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        PostMessage(target, Count(), 0, 0);
    }
    while (SendMessage(target, Count(), 0, 1) < base + count)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return count / (double(timer.nsecsElapsed()) / 1e9);
}

// The same frames as the layer's, over a socket pair of the same kind, with nothing
// around them.
constexpr size_t FrameSize = sizeof(core::Frame);

bool SendAll(int fd, const char* frame)
{
    return ::send(fd, frame, FrameSize, MSG_NOSIGNAL) == ssize_t(FrameSize);
}

bool ReceiveOne(int fd, char* frame)
{
    return ::recv(fd, frame, FrameSize, 0) == ssize_t(FrameSize);
}

enum class RawKind { PingPong, Stream };

// Round trips or frames per second; 0 when the socket pair failed.
double MeasureRaw(RawKind kind, int count)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    const bool pingPong = kind == RawKind::PingPong;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        char frame[FrameSize] = {};
        // Echoes 1000 frames to warm up, then count more (ping-pong) or takes count frames
        // and answers their end (stream).
        for (int i = 0; i < 1000; ++i)
            if (!ReceiveOne(pair[1], frame) || !SendAll(pair[1], frame))
                ::_exit(1);
        for (int i = 0; i < count; ++i)
            if (!ReceiveOne(pair[1], frame) || (pingPong && !SendAll(pair[1], frame)))
                ::_exit(1);
        ::_exit(pingPong || SendAll(pair[1], frame) ? 0 : 1);
    }
    ::close(pair[1]);
    double rate = 0;
    char frame[FrameSize] = {};
    bool ok = true;
    for (int i = 0; i < 1000 && ok; ++i)
        ok = SendAll(pair[0], frame) && ReceiveOne(pair[0], frame);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count && ok; ++i)
        ok = SendAll(pair[0], frame) && (!pingPong || ReceiveOne(pair[0], frame));
    if (ok && !pingPong)
        ok = ReceiveOne(pair[0], frame);
    if (ok)
        rate = count / (double(timer.nsecsElapsed()) / 1e9);
    ::close(pair[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return rate;
}

struct Figure {
    double rate = 0;
    double ratio = 0;
};

// The machine's speed swings within seconds, so each figure is set against the raw
// yardstick measured right before and right after it.
template <typename Run>
Figure Bracketed(RawKind kind, int count, Run run)
{
    const double before = MeasureRaw(kind, count);
    Figure figure;
    figure.rate = run();
    const double after = MeasureRaw(kind, count);
    if (before > 0 && after > 0)
        figure.ratio = figure.rate / ((before + after) / 2);
    return figure;
}

struct Figures {
    std::vector<double> rates;
    std::vector<double> ratios;
    void Add(const Figure& f)
    {
        rates.push_back(f.rate);
        ratios.push_back(f.ratio);
    }
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Print(const char* what, const char* yardstick, const Figures& figures)
{
    const auto [low, high] = std::minmax_element(figures.ratios.begin(), figures.ratios.end());
    std::printf("%s: %.0f messages/s, %.2f of raw %s (median of %zu rounds, %.2f-%.2f)\n", what,
                Median(figures.rates), Median(figures.ratios), yardstick, figures.ratios.size(), *low, *high);
}

bool Measure(const char* self, const char* mode, const QString& className, int count, int rounds)
{
    ProcessStart start;
    start.program = QString::fromLocal8Bit(self);
    start.arguments = {QStringLiteral("--serve"), QString::fromLatin1(mode)};
    PROCESS_INFORMATION info;
    if (!CreateProcess(start, &info) || WaitForInputIdle(info.hProcess, 10000) != 0) {
        std::fprintf(stderr, "the %s server did not start\n", mode);
        return false;
    }
    HWND target = FindWindow(className);
    if (!target) {
        std::fprintf(stderr, "no %s server window\n", mode);
        return false;
    }
    Figures sends, posts;
    for (int round = 0; round < rounds; ++round) {
        sends.Add(Bracketed(RawKind::PingPong, count, [&] { return SendRate(target, count); }));
        posts.Add(Bracketed(RawKind::Stream, count, [&] { return PostRate(target, count); }));
    }
    const QByteArray send = "SendMessage round trips between two processes, receiver in a " + QByteArray(mode) + " loop";
    const QByteArray post = "PostMessage between two processes, receiver in a " + QByteArray(mode) + " loop";
    Print(send.constData(), "ping-pong", sends);
    Print(post.constData(), "stream", posts);
    SendMessage(target, WM_CLOSE);
    WaitForSingleObject(info.hProcess, 5000);
    CloseHandle(info.hProcess);
    return true;
}

// One figure of the layer alone: messages per second, 0 on failure.
double MeasureOnly(const char* self, const QByteArray& what, const QByteArray& receiver, int count)
{
    const bool qt = receiver == "qt";
    ProcessStart start;
    start.program = QString::fromLocal8Bit(self);
    start.arguments = {QStringLiteral("--serve"), QString::fromLatin1(receiver)};
    PROCESS_INFORMATION info;
    if (!CreateProcess(start, &info) || WaitForInputIdle(info.hProcess, 10000) != 0)
        return 0;
    HWND target = FindWindow(qt ? QStringLiteral("FvBenchQt") : QStringLiteral("FvBenchPump"));
    const double rate = !target ? 0 : what == "post" ? PostRate(target, count) : SendRate(target, count);
    if (target)
        SendMessage(target, WM_CLOSE);
    WaitForSingleObject(info.hProcess, 5000);
    CloseHandle(info.hProcess);
    return rate;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--serve")
        return Serve(argc, argv, QByteArray(argv[2]) == "qt");
    int count = 20000;
    int rounds = 5;
    QByteArray only, receiver = "qt";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QByteArray(argv[i]) == "--count")
            count = std::max(1, std::atoi(argv[i + 1]));
        else if (QByteArray(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (QByteArray(argv[i]) == "--only")
            only = argv[i + 1];
        else if (QByteArray(argv[i]) == "--receiver")
            receiver = argv[i + 1];
    }
    std::unique_ptr<QTemporaryDir> bundle;
    if (qEnvironmentVariableIsEmpty("FOLVANE_ROOT")) {
        bundle = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/fvb-XXXXXX"));
        qputenv("FOLVANE_ROOT", QFile::encodeName(bundle->path()));
        ResetRoots();
    }
    if (!only.isEmpty()) {
        const double rate = MeasureOnly(argv[0], only, receiver, count);
        std::printf("%s, receiver in a %s loop: %.0f messages/s\n", only.constData(), receiver.constData(), rate);
        return rate > 0 ? 0 : 1;
    }
    std::printf("Raw socket ping-pong between two processes: %.0f round trips/s\n",
                MeasureRaw(RawKind::PingPong, count));
    std::printf("Raw socket one-way stream between two processes: %.0f frames/s\n", MeasureRaw(RawKind::Stream, count));
    bool ok = Measure(argv[0], "qt", QStringLiteral("FvBenchQt"), count, rounds) &&
              Measure(argv[0], "pump", QStringLiteral("FvBenchPump"), count, rounds);

    // Two threads of this process, for comparison.
    std::atomic<HWND> window{0};
    std::thread server([&] {
        window = MakeServerWindow(QStringLiteral("FvBenchThread"));
        MSG msg;
        while (GetMessage(&msg))
            DispatchMessage(&msg);
    });
    while (!window)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("SendMessage round trips between two threads of one process: %.0f messages/s\n",
                SendRate(window, count));
    PostThreadMessage(GetWindowThreadProcessId(window), WM_QUIT);
    server.join();
    return ok ? 0 : 1;
}
