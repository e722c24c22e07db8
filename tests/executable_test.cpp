// Smoke runs of the real rucksack executable. On POSIX under a
// pseudo-terminal, to see the prompt before any answer and the single-key
// pause at the end. On every platform with its input piped through the
// command interpreter, where the program must not hang: the POSIX pause does
// not wait without a terminal, and the Windows PAUSE returns at the end of
// its input.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report.hpp"
#include "search/search.hpp"
#include "test_support.hpp"

namespace packing {
namespace {

class Executable : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    write_file("store.txt", "3\n5\n2\n7\n4\n");
  }
};

#ifndef _WIN32
using namespace std::chrono_literals;

// Reads from fd until text appears in what has been read, or the time is up.
bool read_until(int fd, std::string& seen, const std::string& text,
                std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (seen.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Waits for the child to end; -1 when it did not end in time.
int wait_status(pid_t child, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

TEST_F(Executable, RunsAWholeDialogueUnderATerminal) {
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(dir_.c_str()) == 0) execl(RUCKSACK_EXECUTABLE, "rucksack", nullptr);
    _exit(127);
  }
  std::string seen;
  ASSERT_TRUE(read_until(terminal, seen, "q = ")) << seen;
  EXPECT_EQ(seen.find("P[ 1]"), std::string::npos) << "the listing waits for the answer";

  ASSERT_EQ(write(terminal, "7\n", 2), 2);
  ASSERT_TRUE(read_until(terminal, seen, "Press any key to continue . . . ")) << seen;
  EXPECT_NE(seen.find("Rucksackk  3\r\nP[ 2] + P[ 3] = 7\r\nlook the file 'comb.txt' \r\n"),
            std::string::npos)
      << seen;

  ASSERT_EQ(write(terminal, "k", 1), 1);  // one key, no Enter
  EXPECT_EQ(wait_status(child), 0);
  read_until(terminal, seen, "\n", 200ms);
  EXPECT_EQ(seen.find("continue . . . k"), std::string::npos) << "the key is not echoed";
  close(terminal);
  EXPECT_EQ(read_file("comb.txt").size(), testing::kExampleReportSize);
}

#endif  // _WIN32

// Runs the executable in dir through the command interpreter, with keyboard
// piped into it and its output in out.txt and err.txt; returns its status.
int run_piped(const std::filesystem::path& dir, const std::string& keyboard) {
  {
    std::ofstream file(dir / "keyboard.txt", std::ios::binary);
    file << keyboard;
  }
#ifdef _WIN32
  // Made absolute while the current directory is the build's: under Wine the
  // build machine's "/..." path lies on that drive.
  const std::filesystem::path executable =
      std::filesystem::absolute(RUCKSACK_EXECUTABLE).make_preferred();
  const std::string command = "cd /d \"" + dir.string() + "\" && type keyboard.txt | \"" +
                              executable.string() + "\" >out.txt 2>err.txt";
  return std::system(command.c_str());
#else
  const std::string command = "cd '" + dir.string() + "' && cat keyboard.txt | '" +
                              RUCKSACK_EXECUTABLE + "' >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Standard output of a run, with the pause prompt that may close it split off.
// Windows' PAUSE prompts even when its input is not a console, in the command
// interpreter's own words ("Press any key to continue . . . ", under Wine
// "Press any key to continue... "); the POSIX pause is silent then.
struct Output {
  std::string program;
  bool paused;
};
#ifdef _WIN32
constexpr bool kPausesWithoutTerminal = true;
#else
constexpr bool kPausesWithoutTerminal = false;
#endif

Output read_output(const std::string& bytes) {
  const std::size_t at = bytes.rfind("Press any key to continue");
  if (at == std::string::npos) return {bytes, false};
  return {bytes.substr(0, at), true};
}

TEST_F(Executable, RunsToTheEndWithPipedInput) {
  EXPECT_EQ(run_piped(dir_, "7\n"), 0);
  const Output out = read_output(read_file("out.txt"));
  EXPECT_EQ(out.paused, kPausesWithoutTerminal);
  EXPECT_TRUE(out.program.ends_with(
      testing::text_file("Rucksackk  3\nP[ 2] + P[ 3] = 7\nlook the file 'comb.txt' \n")))
      << out.program;
  EXPECT_EQ(read_file("err.txt"), "");

  std::string report = report_header(std::vector<Weight>{3, 5, 2, 7, 4}, 7, 21);
  report += report_entry({1, {4}, 7}) + report_entry({2, {1, 5}, 7}) + report_entry({3, {2, 3}, 7});
  EXPECT_EQ(read_file("comb.txt"), testing::text_file(report));
  EXPECT_EQ(read_file("comb.txt").size(), testing::kExampleReportSize);
}

TEST_F(Executable, StopsWithStatusOne) {
  struct Row {
    const char* what;  // the fault the row catches
    const char* store;
    const char* keyboard;
    const char* message;
    const char* output;  // what the program wrote before it stopped
  };
  const Row rows[] = {
      {"end of input at the capacity prompt", "3\n5\n2\n7\n4\n", "",
       "rucksack: end of input at the carrying capacity prompt\n",
       "Total weight of all objekts  = 21\ninput carrying capacity of rucksack g>=7:  q = "},
      {"a bad store, found before the capacity prompt", "3\n5x\n", "7\n",
       "rucksack: store.txt:2: \"5x\" is not a whole number\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    write_file("store.txt", row.store);
    EXPECT_EQ(run_piped(dir_, row.keyboard), 1);
    EXPECT_EQ(read_file("err.txt"), testing::text_file(row.message));
    const Output out = read_output(read_file("out.txt"));
    EXPECT_EQ(out.program, testing::text_file(row.output));
    EXPECT_EQ(out.paused, kPausesWithoutTerminal) << "the pause follows a failed run too";
    EXPECT_FALSE(exists("comb.txt"));
  }
}

}  // namespace
}  // namespace packing
