// The console on POSIX. The closing pause is like the Windows PAUSE: one key
// press ends it, without Enter and without echo; the terminal's mode is put
// back on every way out, an interrupt included, and Ctrl-C is read as a key,
// not a signal. The interrupt handler does its clean-up itself, since the
// search cannot stop to do it.
#include <pthread.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/mman.h>
#endif

#include <array>
#include <atomic>
#include <csignal>
#include <ostream>
#include <thread>

#include "file_placement.hpp"
#include "platform.hpp"
#include "progress.hpp"

namespace packing {
namespace {

// The mode to put back if an interrupt comes while the pause holds the
// terminal raw; complete before changed is set.
termios mode_before_pause{};
std::atomic<bool> terminal_changed{false};

class RawKeyMode {
 public:
  RawKeyMode() : active_(tcgetattr(STDIN_FILENO, &saved_) == 0) {
    if (!active_) return;
    mode_before_pause = saved_;
    terminal_changed.store(true);
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSAFLUSH also drops what was typed before the prompt; the prompt shows
    // only once the mode is set, so no key pressed after it is dropped.
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
    if (!active_) terminal_changed.store(false);
  }
  RawKeyMode(const RawKeyMode&) = delete;
  RawKeyMode& operator=(const RawKeyMode&) = delete;
  ~RawKeyMode() {
    if (!active_) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    terminal_changed.store(false);
  }

 private:
  termios saved_{};
  bool active_;
};

constexpr auto kBlanks = [] {
  std::array<char, 128> blanks{};
  blanks.fill(' ');
  return blanks;
}();

// Writes blanks over the status line: a fixed buffer, write(2) only.
void blank_status_line() noexcept {
  std::size_t width = progress_line_width();
  if (width == 0) return;
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, "\r", 1);
  while (width > 0) {
    const std::size_t chunk = width < kBlanks.size() ? width : kBlanks.size();
    ignored = write(STDERR_FILENO, kBlanks.data(), chunk);
    width -= chunk;
  }
  ignored = write(STDERR_FILENO, "\r", 1);
}

// Async-signal-safe work only: unlink, write, tcsetattr, signal, raise.
extern "C" void end_interrupted_run(int signal_number) {
  remove_pending_files();
  blank_status_line();
  if (terminal_changed.load()) tcsetattr(STDIN_FILENO, TCSANOW, &mode_before_pause);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void pause_for_key(std::ostream& out) {
  if (isatty(STDIN_FILENO) == 0) return;
  {
    const RawKeyMode mode;
    out << "Press any key to continue . . . " << std::flush;
    char key = 0;
    [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, &key, 1);
  }
  out << '\n' << std::flush;
}

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) != 0; }

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = end_interrupted_run;
  sigemptyset(&action.sa_mask);
  // One interrupt at a time: a second one waits until the first has ended
  // the process.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored by whoever started the program (nohup) stays ignored.
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

void advise_large_pages(void* start, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  static_cast<void>(madvise(start, bytes, MADV_HUGEPAGE));  // a hint: a refusal changes nothing
#else
  static_cast<void>(start);
  static_cast<void>(bytes);
#endif
}

std::size_t usable_processors() noexcept {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&allowed));
#endif
  const unsigned processors = std::thread::hardware_concurrency();  // 0 where unknown
  return processors == 0 ? 1 : processors;
}

namespace {

extern "C" void* run_thread_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

bool run_on_own_thread(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread{};
  // pthread_create takes its argument as void*; the work is only read.
  void* argument = const_cast<std::function<void()>*>(&work);
  const bool started = pthread_attr_setstacksize(&attributes, bytes) == 0 &&
                       pthread_create(&thread, &attributes, run_thread_work, argument) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(thread, nullptr);
  return started;
}

}  // namespace packing
