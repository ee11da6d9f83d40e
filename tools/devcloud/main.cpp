// quillmere-devcloud: plays every outside party of the application on
// 127.0.0.1 (see docs/devcloud.md).
#include "DevCloud.h"
#include "Options.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

int main(int argc, char** argv)
{
    // Every worker thread would otherwise get a malloc arena of its own, each
    // keeping the memory of the large bodies it once held: a few arenas shared
    // by all keep the footprint flat. Set before any thread starts.
    mallopt(M_ARENA_MAX, 2);
    // Blocks from 256 KiB on (request bodies, answers) are mapped apart and
    // unmapped when freed. A fixed threshold also keeps the allocator from
    // raising it after each such free, which would put the next body of just
    // under that size into the arenas for good.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Every connection is a file, also one waiting idle: take all the files the
    // system allows, not the small default.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    const auto parsed = devcloud::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        (parsed.isError ? std::cerr : std::cout) << parsed.message;
        return parsed.isError ? 2 : 0;
    }

    // SIGTERM and SIGINT are taken by one waiting thread, so no handler runs
    // inside a server thread; the server threads inherit the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        devcloud::DevCloud cloud(*parsed.options);
        std::cout << "listening on " << cloud.baseUrl() << std::endl;

        std::atomic<bool> finished{false};
        std::thread waiter([&] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            if (!finished)
                cloud.stop();
        });
        const bool ran = cloud.run();
        finished = true;
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        return ran ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "quillmere-devcloud: " << e.what() << std::endl;
        return 1;
    }
}
