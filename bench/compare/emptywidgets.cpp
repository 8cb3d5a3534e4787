// An empty Qt Widgets program that shows a window, the floor of a program's start: it prints
// the machine's monotonic clock in nanoseconds once its window is shown, and ends.

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(433, 252);
    window.show();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec);
    return 0;
}
