// The console on Windows: the command interpreter's own PAUSE, and a console
// control handler for Ctrl-C, Ctrl-Break and closing the window. Windows
// runs the handler in a thread of its own; returning FALSE hands the event
// on to the default handler, which ends the process as interrupted.
#include <cstdlib>
#include <ostream>
#include <thread>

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

DWORD WINAPI run_thread_work(LPVOID work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

}  // namespace

// The size is reserved, not committed: pages are committed as the stack
// grows into them.
bool run_on_own_thread(std::size_t bytes, const std::function<void()>& work) {
  // CreateThread takes its argument as LPVOID; the work is only read.
  void* argument = const_cast<std::function<void()>*>(&work);
  HANDLE thread = CreateThread(nullptr, bytes, run_thread_work, argument,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}
#endif  // _WIN32

// Large pages on Windows need a privilege a user rarely holds: none asked.
void advise_large_pages(void* start, std::size_t bytes) noexcept {
  static_cast<void>(start);
  static_cast<void>(bytes);
}

std::size_t usable_processors() noexcept {
  const unsigned processors = std::thread::hardware_concurrency();  // 0 where unknown
  return processors == 0 ? 1 : processors;
}

}  // namespace packing
