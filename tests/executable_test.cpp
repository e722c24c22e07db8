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
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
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

// Waits for the child to end and returns its wait status; nullopt (and the
// child killed) when it did not end in time.
std::optional<int> wait_raw(pid_t child, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return status;
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return std::nullopt;
}

// Waits for the child to end; its exit status, -2 when a signal ended it,
// -1 when it did not end in time.
int wait_status(pid_t child, std::chrono::milliseconds limit = 10s) {
  const std::optional<int> status = wait_raw(child, limit);
  if (!status) return -1;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -2;
}

// Everything fd delivers until its writers are gone (or the time is up).
std::string read_rest(int fd, std::chrono::milliseconds limit = 10s) {
  std::string seen;
  read_until(fd, seen, std::string(1, '\0'), limit);  // never in the output: reads to the end
  return seen;
}

// Where a started executable's standard output and error go: the terminal
// that is its standard input, a terminal of their own, or a pipe.
enum class Sink { terminal, own_terminal, pipe };

struct Started {
  pid_t pid = -1;
  int terminal = -1;  // standard input, and every stream left on it
  int out = -1;       // the reading end of standard output when not on terminal
  int err = -1;       // the same for standard error
};

// The writing end (for the child) and the reading end of a sink.
struct Ends {
  int child = -1;
  int parent = -1;
};

Ends open_sink(Sink sink) {
  Ends ends;
  if (sink == Sink::pipe) {
    int fds[2];
    if (pipe(fds) == 0) ends = {fds[1], fds[0]};
  } else if (sink == Sink::own_terminal) {
    openpty(&ends.parent, &ends.child, nullptr, nullptr, nullptr);
  }
  return ends;
}

// Starts the executable in dir with args under a new pseudo-terminal.
Started start(const std::filesystem::path& dir, const std::vector<std::string>& args,
              Sink out = Sink::terminal, Sink err = Sink::terminal) {
  const Ends out_ends = open_sink(out);
  const Ends err_ends = open_sink(err);
  Started started;
  started.pid = forkpty(&started.terminal, nullptr, nullptr, nullptr);
  if (started.pid == 0) {
    if (out_ends.child >= 0) dup2(out_ends.child, STDOUT_FILENO);
    if (err_ends.child >= 0) dup2(err_ends.child, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>("rucksack")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (chdir(dir.c_str()) == 0) execv(RUCKSACK_EXECUTABLE, argv.data());
    _exit(127);
  }
  for (const Ends& ends : {out_ends, err_ends})
    if (ends.child >= 0) close(ends.child);
  started.out = out_ends.parent;
  started.err = err_ends.parent;
  return started;
}

void close_all(const Started& started) {
  for (const int fd : {started.terminal, started.out, started.err})
    if (fd >= 0) close(fd);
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

// A store that keeps any engine busy for far longer than a test: 2^30 and
// 199 items of both signs with irregular magnitudes between 2^29 and 2^30,
// whose groups reach few sums and share no pattern a search could use. Its
// heaviest weight, 2^30, is the capacity.
std::string long_store() {
  std::string store = std::to_string(1L << 30) + "\n";
  std::uint64_t state = 12345;
  for (int i = 0; i < 199; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto magnitude = static_cast<long>((1UL << 29) + ((state >> 33U) % (1UL << 29)));
    store += std::to_string(i % 2 == 0 ? -magnitude : magnitude) + "\n";
  }
  return store;
}
const char* const kLongStoreAnswer = "1073741824\n";

// Answers the long store's capacity prompt, which shows on `out`, and reads
// on to the end of the listing, where the search begins; seen collects what
// was read. False when either never showed.
bool answer_long_store(const Started& run, int out, std::string& seen) {
  if (!read_until(out, seen, "q = ")) return false;
  if (write(run.terminal, kLongStoreAnswer, 11) != 11) return false;
  return read_until(out, seen, "Total number of jbjekts  N=  200  \r\n");
}

TEST_F(Executable, AnInterruptedSearchLeavesTheFolderAsItWas) {
  struct Row {
    const char* what;  // the fault the row catches
    int signal;
  };
  const Row rows[] = {
      {"Ctrl-C", SIGINT},
      {"kill, or a shutdown", SIGTERM},
      {"the terminal went away", SIGHUP},
  };
  write_file("store.txt", long_store());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    write_file("comb.txt", "earlier report\n");
    const Started run = start(dir_, {});
    ASSERT_GT(run.pid, 0);
    std::string seen;
    ASSERT_TRUE(answer_long_store(run, run.terminal, seen)) << seen;
    std::this_thread::sleep_for(300ms);  // well into the search
    ASSERT_EQ(names().size(), 3U) << "the report in the making is there to be removed";

    kill(run.pid, row.signal);
    const std::optional<int> status = wait_raw(run.pid, 5s);
    close_all(run);
    ASSERT_TRUE(status) << "still running 5 s after the signal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == row.signal)
        << "ended as interrupted, status " << *status;
    EXPECT_EQ(read_file("comb.txt"), "earlier report\n");
    EXPECT_EQ(read_file("store.txt"), long_store());
    EXPECT_EQ(names(), (std::set<std::string>{"comb.txt", "store.txt"}));
  }
}

TEST_F(Executable, AnInterruptDuringThePauseRestoresTheTerminal) {
  const Started run = start(dir_, {});
  ASSERT_GT(run.pid, 0);
  std::string seen;
  ASSERT_TRUE(read_until(run.terminal, seen, "q = ")) << seen;
  ASSERT_EQ(write(run.terminal, "7\n", 2), 2);
  ASSERT_TRUE(read_until(run.terminal, seen, "Press any key to continue . . . ")) << seen;
  termios mode{};
  for (int tries = 0; tries < 500; ++tries) {
    ASSERT_EQ(tcgetattr(run.terminal, &mode), 0);
    if ((mode.c_lflag & ICANON) == 0) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(mode.c_lflag & ICANON, 0U) << "the pause holds the terminal raw";

  kill(run.pid, SIGTERM);
  const std::optional<int> status = wait_raw(run.pid, 5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
  ASSERT_EQ(tcgetattr(run.terminal, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG))
      << "line editing, echo and Ctrl-C are back";
  close_all(run);
  EXPECT_EQ(read_file("comb.txt").size(), testing::kExampleReportSize) << "the run had completed";
}

TEST_F(Executable, TheStatusLineShowsOnATerminalsStandardErrorOnly) {
  write_file("store.txt", long_store());
  // Standard error on the terminal of the keyboard, standard output on a
  // terminal of its own: the status line must reach the first only.
  const Started run = start(dir_, {}, Sink::own_terminal, Sink::terminal);
  ASSERT_GT(run.pid, 0);
  std::string out;
  ASSERT_TRUE(answer_long_store(run, run.out, out)) << out;
  std::string err;
  ASSERT_TRUE(read_until(run.terminal, err, "\rsearching: target ")) << err;
  kill(run.pid, SIGINT);
  const std::optional<int> status = wait_raw(run.pid, 5s);
  out += read_rest(run.out, 1s);
  close_all(run);
  ASSERT_TRUE(status);
  EXPECT_EQ(out.find("searching"), std::string::npos);
  EXPECT_EQ(out.rfind("Total weight of all objekts  = ", 0), 0U) << out.substr(0, 80);
  EXPECT_NE(out.find("P[200]=-978425713\r\nTotal number of jbjekts  N=  200  \r\nRucksackk  "
                     "1\r\nP[ 1] = 1073741824\r\n"),
            std::string::npos);
  for (std::size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1))
    ASSERT_EQ(out[at + 1], '\n') << "only the terminal's line ends: " << out.substr(at, 40);
}

TEST_F(Executable, NoStatusLineWhenStandardErrorIsNoTerminal) {
  write_file("store.txt", long_store());
  const Started run = start(dir_, {}, Sink::terminal, Sink::pipe);
  ASSERT_GT(run.pid, 0);
  std::string seen;
  ASSERT_TRUE(answer_long_store(run, run.terminal, seen)) << seen;
  // Past the second after which a terminal would show the line.
  read_until(run.terminal, seen, "searching", 1500ms);
  kill(run.pid, SIGTERM);
  const std::optional<int> status = wait_raw(run.pid, 5s);
  const std::string err = read_rest(run.err, 1s);
  close_all(run);
  ASSERT_TRUE(status);
  EXPECT_EQ(err, "");
  EXPECT_EQ(seen.find("searching"), std::string::npos);
}

TEST_F(Executable, CommandLinesAreAnsweredWithoutTheDialogue) {
  const std::string hint = "Usage: rucksack [--help | --version]\n";
  struct Row {
    const char* what;  // the fault the row catches
    std::vector<std::string> args;
    int status;
    std::string out_begins;  // what standard output starts with
    std::string err;
  };
  const std::vector<Row> rows = {
      {"--help reaches the program, on standard output", {"--help"}, 0, "Usage: rucksack", ""},
      {"--version names the program and the project's version",
       {"--version"},
       0,
       "rucksack " RUCKSACK_VERSION "\n",
       ""},
      {"an unknown option is a usage error",
       {"--frobnicate"},
       2,
       "",
       "rucksack: unknown option \"--frobnicate\"\n" + hint},
      {"the capacity is no argument", {"7"}, 2, "", "rucksack: unexpected argument \"7\"\n" + hint},
      {"one option at most",
       {"--help", "--version"},
       2,
       "",
       "rucksack: unexpected argument \"--version\" after --help\n" + hint},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The keyboard is a terminal: a program that read it or paused would
    // not end by itself.
    const Started run = start(dir_, row.args, Sink::pipe, Sink::pipe);
    ASSERT_GT(run.pid, 0);
    const std::optional<int> status = wait_raw(run.pid, 5s);
    const std::string out = read_rest(run.out, 1s);
    const std::string err = read_rest(run.err, 1s);
    close_all(run);
    ASSERT_TRUE(status) << "waited for the keyboard";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == row.status) << *status;
    EXPECT_EQ(out.substr(0, row.out_begins.size()), row.out_begins);
    if (row.out_begins.empty()) {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(err, row.err);
    EXPECT_EQ(names(), std::set<std::string>{"store.txt"}) << "no file touched";
    EXPECT_EQ(read_file("store.txt"), "3\n5\n2\n7\n4\n");
  }
}

// Starts one plain run in dir with keyboard as its whole input; standard
// output is thrown away, standard error comes back through the pipe err.
pid_t start_piped(const std::filesystem::path& dir, const std::string& keyboard, int& err) {
  int input[2];
  int errors[2];
  if (pipe(input) != 0 || pipe(errors) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(errors[1], STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(input[1]);
    if (chdir(dir.c_str()) == 0) execl(RUCKSACK_EXECUTABLE, "rucksack", nullptr);
    _exit(127);
  }
  close(input[0]);
  close(errors[1]);
  [[maybe_unused]] const ssize_t written = write(input[1], keyboard.data(), keyboard.size());
  close(input[1]);
  err = errors[0];
  return child;
}

// The report the program writes for weights packed with capacity q.
std::string expected_report(const std::vector<Weight>& weights, std::int32_t q) {
  Sum total = 0;
  for (const Weight w : weights) total += w;
  std::string report = report_header(weights, q, total);
  for (const Rucksack& r : collect_rucksacks(search_fast, weights, q)) report += report_entry(r);
  return testing::text_file(report);
}

TEST_F(Executable, RunsStartedTogetherInOneFolderLeaveOneWholeReport) {
  std::vector<Weight> weights;
  std::string store;
  for (int i = 0; i < 5000; ++i) {
    weights.push_back(i * 7919 % 1000 + 1);
    store += std::to_string(weights.back()) + "\n";
  }
  write_file("store.txt", store);
  const std::string small = expected_report(weights, 1000);
  const std::string large = expected_report(weights, 1500);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::pair<pid_t, int>> runs;
    for (int i = 0; i < 8; ++i) {
      int err = -1;
      runs.emplace_back(start_piped(dir_, i % 2 == 0 ? "1000\n" : "1500\n", err), err);
    }
    for (const auto& [pid, err] : runs) {
      ASSERT_GT(pid, 0);
      EXPECT_EQ(wait_status(pid, 60s), 0);
      EXPECT_EQ(read_rest(err, 1s), "");
      close(err);
    }
    const std::string report = read_file("comb.txt");
    EXPECT_TRUE(report == small || report == large)
        << "one run's report, not a mix: " << report.size() << " bytes";
    EXPECT_EQ(names(), (std::set<std::string>{"comb.txt", "store.txt"}));
  }
}

TEST_F(Executable, GeneratorsStartedTogetherInAnEmptyFolderAllComplete) {
  std::filesystem::remove(dir_ / "store.txt");
  std::vector<std::pair<pid_t, int>> runs;
  for (int i = 0; i < 6; ++i) {
    int err = -1;
    runs.emplace_back(start_piped(dir_, "1000\n5000\n1000\n", err), err);
  }
  for (const auto& [pid, err] : runs) {
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_status(pid, 60s), 0);
    EXPECT_EQ(read_rest(err, 1s), "");
    close(err);
  }
  EXPECT_EQ(names(), (std::set<std::string>{"comb.txt", "store.txt"}));
  EXPECT_EQ(load_store(dir_).size(), 5000U) << "one whole store";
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
