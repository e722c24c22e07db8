// The console on Windows: the command interpreter's own PAUSE, and a console
// control handler for Ctrl-C, Ctrl-Break and closing the window. Windows
// runs the handler in a thread of its own; returning FALSE hands the event
// on to the default handler, which ends the process as interrupted.
#include <cstdlib>
#include <exception>
#include <ostream>

#include "platform.hpp"

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "file_placement.hpp"
#include "progress.hpp"
#endif

namespace packing {

void pause_for_key(std::ostream& out) {
  out.flush();
  [[maybe_unused]] const int ignored = std::system("PAUSE");
}

#ifdef _WIN32
namespace {

BOOL WINAPI end_interrupted_run(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  remove_pending_files();
  if (const std::size_t width = progress_line_width(); width > 0) {
    std::string blanks(width + 2, ' ');
    blanks.front() = '\r';
    blanks.back() = '\r';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), blanks.data(), static_cast<DWORD>(blanks.size()),
              &written, nullptr);
  }
  // PAUSE leaves the console's mode as it found it: nothing to restore.
  return FALSE;
}

}  // namespace

bool standard_error_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void install_interrupt_handlers() { SetConsoleCtrlHandler(end_interrupted_run, TRUE); }

namespace {

// The work of a thread with a stack of its own, and what it threw.
struct StackedWork {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

DWORD WINAPI run_stacked_work(LPVOID context) {
  auto& stacked = *static_cast<StackedWork*>(context);
  try {
    (*stacked.work)();
  } catch (...) {
    stacked.failure = std::current_exception();
  }
  return 0;
}

constexpr std::size_t kLeastOwnStack = std::size_t{8} << 20;

}  // namespace

// The size is reserved, not committed: pages are committed as the stack
// grows into them.
void run_with_stack(std::size_t bytes, const std::function<void()>& work) {
  StackedWork stacked{&work, nullptr};
  for (; bytes >= kLeastOwnStack; bytes /= 2) {
    HANDLE thread = CreateThread(nullptr, bytes, run_stacked_work, &stacked,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) continue;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (stacked.failure) std::rethrow_exception(stacked.failure);
    return;
  }
  work();
}
#endif  // _WIN32

// Large pages on Windows need a privilege a user rarely holds: none asked.
void advise_large_pages(void* start, std::size_t bytes) noexcept {
  static_cast<void>(start);
  static_cast<void>(bytes);
}

}  // namespace packing
