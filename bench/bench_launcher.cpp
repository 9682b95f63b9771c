// kestrix-bench-launch FD PROGRAM [ARGUMENTS...]: runs the program as its
// child, writes the child's largest resident size (KiB) and processor time
// (microseconds) to descriptor FD as one line, and ends as the child did.
//
// A forked process starts with its parent's resident size as its largest,
// and keeps that through exec; started from this small process rather than
// from the bench, a program's figure is its own.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrix-bench-launch FD PROGRAM [ARGUMENTS...]\n");
        return 127;
    }
    const int report = std::atoi(argv[1]);
    pid_t pid = fork();
    if (pid == 0) {
        close(report);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    if (pid < 0) {
        return 127;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    auto us = [](const timeval& t) { return (long long)t.tv_sec * 1000000 + t.tv_usec; };
    dprintf(report, "%ld %lld\n", usage.ru_maxrss, us(usage.ru_utime) + us(usage.ru_stime));
    close(report);
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
