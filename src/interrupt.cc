#include "interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "events.h"

namespace {

typedef std::chrono::steady_clock clock_type;

// A second Ctrl-C this soon after the first quits, as in mpg123 and ogg123.
const auto second_interrupt = std::chrono::seconds(1);
// How long a quit waits for the worker to put the engine away before the
// process ends without it (a libVLC call that never returns).
// Within a second, whatever the program waits for, as a supervisor or a
// shutdown expects; releasing libVLC takes some 30 ms.
const auto quit_grace = std::chrono::milliseconds(800);

// Set by the main thread before the signals' thread starts, then read by it.
sigset_t taken;
int wake[2] = {-1, -1};  // the signals' thread writes its end, any thread polls the other
// The signal that asked to quit: the signals' thread writes, any reads.
std::atomic<int> quit_signal{0};
// Set by the main thread once the list plays; read by the signals' thread.
std::atomic<bool> skipping{false};
std::atomic<void (*)()> skip_hook{nullptr};
// Set before the thread starts, read by it alone afterwards.
terminal_hooks terminal = {nullptr, nullptr};

void give_terminal_back() {
  if (terminal.give_back) terminal.give_back();
}

void take_terminal_again() {
  if (terminal.take_again) terminal.take_again();
}

void silence() {
  if (void (*hook)() = skip_hook) hook();
}

// How long a Ctrl-Z waits for the play loop to hold the sound, and how
// often it looks meanwhile whether a signal came that calls the stop off.
const int hold_limit_ms = 500;
const int hold_step_ms = 5;

// True when a signal came since the Ctrl-Z that calls the stop off: a
// SIGCONT, which is taken here (stopping after it would stop for good,
// since nothing continues the process again), or one that asks to quit,
// which is left for the loop to take.
bool stop_called_off() {
  sigset_t continued;
  sigemptyset(&continued);
  sigaddset(&continued, SIGCONT);
  struct timespec now = {0, 0};
  if (sigtimedwait(&continued, nullptr, &now) == SIGCONT) return true;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int number = 1; number < NSIG; ++number)
    if (number != SIGTSTP && sigismember(&taken, number) == 1 &&
        sigismember(&pending, number) == 1)
      return true;
  return false;
}

// Ctrl-Z: the sound held, the terminal given back, then the stop that the
// signal would have made; after `fg` (or `bg`) everything comes back. A
// stop called off before it was made leaves the player running.
void suspend() {
  events_forget_answer();  // an answer to a stop called off before
  event_post({event_kind::suspend});
  bool called_off = false;
  for (int waited = 0; waited < hold_limit_ms && !called_off; waited += hold_step_ms) {
    if (events_wait_answer(hold_step_ms)) break;
    called_off = stop_called_off();
  }
  give_terminal_back();
  // Looked at once more as late as can be: a SIGCONT that came between
  // this look and the stop would be discarded by the stop itself.
  if (!called_off && !stop_called_off()) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    signal(SIGTSTP, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(SIGTSTP);  // stops the whole process here
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
  }
  take_terminal_again();
  event_post({event_kind::unsuspend});
}

void take_signals() {
  bool interrupted_before = false;
  clock_type::time_point last_interrupt;
  for (;;) {
    int number = 0;
    if (sigwait(&taken, &number) != 0) continue;
    if (number == SIGTSTP) {
      suspend();
      continue;
    }
    if (number == SIGCONT) {  // after a stop we did not make (SIGSTOP)
      take_terminal_again();
      continue;
    }
    if (number == SIGWINCH) {
      event_post({event_kind::redraw});
      continue;
    }
    clock_type::time_point now = clock_type::now();
    bool again = interrupted_before && now - last_interrupt < second_interrupt;
    if (number == SIGINT) {
      interrupted_before = true;
      last_interrupt = now;
      if (skipping && !again) {
        silence();
        event_post({event_kind::next, 1});
        continue;
      }
    }
    // Silent before anyone can see the quit: the worker, woken by it, must
    // find it asked and not start the next track.
    silence();
    quit_signal = number;
    event_post({event_kind::quit, number});
    char byte = 0;
    if (write(wake[1], &byte, 1) < 0) {}  // the pipe is ours and empty
    std::this_thread::sleep_for(quit_grace);
    end_by_quit_signal();
  }
}

// Signals sent from outside whose usual effect ends the process: with the
// terminal in key mode each is taken as a quit, so that the terminal is
// given back before the process ends by that same signal. Those a thread
// brings on itself (a crash, a write to a closed pipe) are the terminal's.
const int ending_signals[] = {
    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

void take_unless_ignored(int number) {
  struct sigaction current;
  if (sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
    sigaddset(&taken, number);
}

}  // namespace

void interrupts_start(bool controls, terminal_hooks hooks) {
  terminal = hooks;
  sigemptyset(&taken);
  for (int number : {SIGINT, SIGTERM}) take_unless_ignored(number);
  if (controls) {
    for (int number : {SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) take_unless_ignored(number);
    for (int number : ending_signals) take_unless_ignored(number);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) take_unless_ignored(number);
  }
  // Without its pipe or thread the signals keep their usual effect.
  if (pipe(wake) != 0) return;
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &taken, &before);
  try {
    std::thread(take_signals).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
}

void interrupts_on_skip(void (*hook)()) { skip_hook = hook; }

void interrupts_skip_tracks() { skipping = true; }

bool quit_requested() { return quit_signal != 0; }

int quit_descriptor() { return wake[0]; }

void end_by_quit_signal() {
  give_terminal_back();
  int number = quit_signal;
  signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  raise(number);  // pending here until unblocked on the next line
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + number);
}
