// peak_rss FILE PROGRAM [ARGS...]: runs PROGRAM and writes its peak resident size in kilobytes
// into FILE, then ends as PROGRAM ended. A test process that forks the tool itself measures the
// copy of its own memory that fork() makes before exec (the kernel keeps that peak across exec),
// so a large test binary (a sanitizer build, after big images) would count against the tool.
// This program is small: what it forks is the tool's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_rss FILE PROGRAM [ARGS...]\n");
    return 125;
  }
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return 126;
  if (std::FILE* file = std::fopen(argv[1], "w")) {
    std::fprintf(file, "%ld\n", usage.ru_maxrss);
    std::fclose(file);
  }
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
