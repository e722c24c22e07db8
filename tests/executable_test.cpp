// Smoke runs of the real rucksack executable: under a pseudo-terminal, to
// see the prompt before any answer and the single-key pause at the end, and
// with piped input, where the program must neither pause nor hang.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "test_support.hpp"

namespace packing {
namespace {

using namespace std::chrono_literals;

class Executable : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    write_file("store.txt", "3\n5\n2\n7\n4\n");
  }
};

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
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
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
  EXPECT_EQ(read_file("comb.txt").size(), 340U);
}

int run_piped(const std::filesystem::path& dir, const std::string& keyboard) {
  const std::string command = "cd '" + dir.string() + "' && printf '" + keyboard + "' | '" +
                              RUCKSACK_EXECUTABLE + "' >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Executable, NeitherPausesNorHangsWithPipedInput) {
  EXPECT_EQ(run_piped(dir_, "7\\n"), 0);
  EXPECT_EQ(read_file("out.txt").find("Press any key"), std::string::npos);
  EXPECT_EQ(read_file("comb.txt").size(), 340U);

  EXPECT_EQ(run_piped(dir_, ""), 1) << "end of input";
  EXPECT_EQ(read_file("err.txt"), "rucksack: end of input at the carrying capacity prompt\n");
}

TEST_F(Executable, ABadStoreStopsWithStatusOneBeforeTheCapacityPrompt) {
  write_file("store.txt", "3\n5x\n");
  EXPECT_EQ(run_piped(dir_, "7\\n"), 1);
  EXPECT_EQ(read_file("err.txt"), "rucksack: store.txt:2: \"5x\" is not a whole number\n");
  EXPECT_EQ(read_file("out.txt"), "");
  EXPECT_FALSE(exists("comb.txt"));
}

}  // namespace
}  // namespace packing
