// The closing pause on POSIX terminals: like the Windows PAUSE, one key
// press ends it, without Enter and without echo. The terminal's mode is put
// back on every way out; Ctrl-C is read as a key, not a signal.
#include <termios.h>
#include <unistd.h>

#include <ostream>

#include "platform.hpp"

namespace packing {
namespace {

class RawKeyMode {
 public:
  RawKeyMode() : active_(tcgetattr(STDIN_FILENO, &saved_) == 0) {
    if (!active_) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSAFLUSH also drops what was typed before the prompt.
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
  }
  RawKeyMode(const RawKeyMode&) = delete;
  RawKeyMode& operator=(const RawKeyMode&) = delete;
  ~RawKeyMode() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }

 private:
  termios saved_{};
  bool active_;
};

}  // namespace

void pause_for_key(std::ostream& out) {
  if (isatty(STDIN_FILENO) == 0) return;
  out << "Press any key to continue . . . " << std::flush;
  {
    const RawKeyMode mode;
    char key = 0;
    [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, &key, 1);
  }
  out << '\n' << std::flush;
}

}  // namespace packing
