// Signal handling of a run: the handler and its installation.
#include "interrupt_signals.h"

#include <csignal>

#include "runner.h"

namespace vrnxsim {

std::atomic<int> gInterrupted{0};

namespace {

extern "C" void OnInterrupt(int signal) { gInterrupted.store(signal); }

}  // namespace

bool InterruptRequested() { return gInterrupted.load() != 0; }

void InstallInterruptHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // Ctrl-C, kill, a closed terminal and a reader that left the pipe (head -1)
  // all end the run the same way.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &sa, nullptr);
}

}  // namespace vrnxsim
