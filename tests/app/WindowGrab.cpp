// Finds a shown top-level window by its caption, waits for it to be painted, and saves what the
// screen shows where its client area is; then asks it to close, as its close button would, unless
// told to leave it open. The installer's test uses it on the installed window under wine.
//   window-grab CAPTION OUTPUT.png [--leave-open]
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

constexpr int findBoundMs = 30000;
constexpr int paintMs = 1000;

} // namespace

int main(int argc, char** argv)
{
    const bool leaveOpen = argc == 4 && std::string(argv[3]) == "--leave-open";
    if (argc != 3 && !leaveOpen) {
        std::fputs("usage: window-grab CAPTION OUTPUT.png [--leave-open]\n", stderr);
        return 2;
    }
    QGuiApplication application(argc, argv);
    const std::wstring caption = QString::fromLocal8Bit(argv[1]).toStdWString();
    HWND window = nullptr;
    for (int waited = 0; waited < findBoundMs; waited += 100) {
        window = FindWindowW(nullptr, caption.c_str());
        if (window && IsWindowVisible(window))
            break;
        window = nullptr;
        QThread::msleep(100);
    }
    if (!window) {
        std::fprintf(stderr, "no shown window captioned %s\n", argv[1]);
        return 1;
    }
    QThread::msleep(paintMs);
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    QImage picture = QGuiApplication::primaryScreen()
                         ->grabWindow(0, origin.x, origin.y, client.right - client.left, client.bottom - client.top)
                         .toImage();
    if (!leaveOpen)
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[2]))) {
        std::fputs("the screen could not be read\n", stderr);
        return 1;
    }
    std::printf("%dx%d\n", picture.width(), picture.height());
    return 0;
}
