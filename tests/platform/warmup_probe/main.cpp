// Starts as the program does, with the start-up warm-up made before the
// application object, in the order that lets a warm-up thread that made a Qt
// object take Qt's main thread: its work done, the thread still running while
// main() makes the application object.
//   quillmere_warmup_probe     exit 0 fine, 1 Qt's main thread is not main()'s,
//                              2 the secret-service library is not loaded
#include "platform/StartupWarmUp.h"

#include <QApplication>

#include <dlfcn.h>

#include <cstdio>
#include <latch>

namespace {

bool mainThreadTaken = false;

void watch(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains("not created in the main() thread"))
        mainThreadTaken = true;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(watch);
    std::latch worked(2);
    std::latch applicationMade(1);
    platform::StartupWarmUp warmUp([&] {
        worked.count_down();
        applicationMade.wait();
    });
    worked.wait();
    const bool secretLoaded = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_NOLOAD) != nullptr;
    {
        QApplication app(argc, argv);
        applicationMade.count_down();
        warmUp.finish();
    }
    if (mainThreadTaken)
        return 1;
    // Where the system has the library, the warm-up has loaded it.
    if (!secretLoaded && dlopen("libsecret-1.so.0", RTLD_LAZY) != nullptr)
        return 2;
    return 0;
}
