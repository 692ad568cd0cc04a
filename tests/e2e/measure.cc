// measure FD PROGRAM [ARGS...]: runs PROGRAM and writes its wait status,
// peak resident memory (KiB), CPU time and wall time (microseconds: user,
// system, wall) and how often its threads went to sleep and woke
// (voluntary context switches) to the file descriptor FD as one line.
// SIGTERM kills PROGRAM.
//
// A test runner cannot read a child's peak memory itself: the kernel starts
// a child's ru_maxrss at the size of the process that forked it. Forked from
// this small process, the figure is the program's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

static volatile pid_t child = 0;

static long long microseconds(const timeval& t) {
  return t.tv_sec * 1000000LL + t.tv_usec;
}

static long long now_microseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

static void on_term(int) {
  if (child > 0) kill(child, SIGKILL);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: measure FD PROGRAM [ARGS...]\n");
    return 2;
  }
  FILE* report = fdopen(atoi(argv[1]), "w");
  if (!report) {
    perror("measure: report descriptor");
    return 2;
  }
  // SIGTERM stays blocked until the child's pid is known, so that it
  // cannot slip in between and leave the program running.
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &old);
  long long started = now_microseconds();
  pid_t pid = fork();
  if (pid < 0) {
    perror("measure: fork");
    return 2;
  }
  if (pid == 0) {
    fclose(report);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    execvp(argv[2], argv + 2);
    perror("measure: exec");
    _exit(127);
  }
  child = pid;
  struct sigaction action = {};
  action.sa_handler = on_term;
  sigaction(SIGTERM, &action, nullptr);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("measure: wait");
      return 2;
    }
  }
  long long wall = now_microseconds() - started;
  fprintf(report, "%d %ld %lld %lld %lld %ld\n", status, usage.ru_maxrss,
          microseconds(usage.ru_utime), microseconds(usage.ru_stime), wall, usage.ru_nvcsw);
  return fclose(report) == 0 ? 0 : 2;
}
