// Grid benchmark of the whole program: runs the rucksack executable as a
// process on fixed-seed stores, each in a fresh directory with q piped to its
// input, and prints wall time and peak memory per cell as Markdown tables.
// With --vs a second executable runs beside it and must write the same bytes.
#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sched.h>
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifndef RUCKSACK_EXECUTABLE
// The fallback is a bare name. Neither access nor execv searches PATH, so without --exe it
// resolves against the directory the tool is started in.
#define RUCKSACK_EXECUTABLE "rucksack"
#endif

namespace packing::grid {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Upper bound for any capacity handed to a run. make_cell clamps to it, because 10 times the
// largest max would be 10^10.
constexpr std::int64_t kLargestCapacity = 2147483647;  // 2^31 - 1

// ------------------------------------------------------------------ options

struct Options {
  std::vector<fs::path> executables;  // --exe, then --vs when given
  double cap_seconds = 10.0;
  unsigned jobs = 1;
  unsigned cpus = 0;  // processors a run is pinned to; 0: not pinned
  unsigned repeat = 1;
  // Plain substrings, not patterns. An empty list selects every cell, so a --filter value made
  // only of commas acts like no filter at all.
  std::vector<std::string> filters;  // a cell runs when its name contains one
  bool fail_slow = false;
};

class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The defaults quoted in this text are typed by hand, not taken from Options, so a default changed
// there has to be changed here as well.
constexpr std::string_view kUsage = R"(usage: rucksack_grid [options]
  --exe PATH      the executable to measure (default: the rucksack built with this tool)
  --vs PATH       a second executable run on every cell too; both must write the same bytes
  --cap SECONDS   stop a run (SIGKILL to its process group) after this wall time (default 10)
  --jobs N        run N cells at a time (default 1, for clean timing)
  --cpus N        pin each run to N processors of its own, as on a machine of N (Linux)
  --repeat K      K runs per cell and executable; the tables show the median time (default 1)
  --filter A,B    run only the cells whose name contains A or B, e.g. gen/n=50/, signed/,
                  extra, or a whole name such as gen/n=1000/max=10^6/q=2max
  --fail-slow     count a run stopped at the cap as a failure
Exit status 1 when a run failed (exit status not 0, a signal) or the outputs differ, 2 on a
usage error, 0 otherwise: a slow cell alone is no error unless --fail-slow is given.
)";

// Accepts the text only when from_chars consumes all of it, so "10s", "" and " 5" are refused. For
// an unsigned Number "-1" is refused too, since from_chars reads no minus sign for unsigned types,
// and a value out of range comes back as an error. parse_options relies on the result being above
// zero: jobs and repeat are used as counts that must be at least 1.
template <typename Number>
Number positive_number(std::string_view option, std::string_view text) {
  Number value{};
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Written as !(value > 0) rather than value <= 0 so that a NaN, which from_chars can parse for a
  // double, is refused as well.
  if (error != std::errc{} || stop != end || !(value > 0))
    throw UsageError(std::string(option) + " needs a positive number, not \"" + std::string(text) +
                     "\"");
  return value;
}

// Cuts text at each separator and drops empty parts: "a,,b," gives "a" and "b". Dropping them
// matters for filters, as an empty string is contained in every cell name and would select them
// all.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= text.size();) {
    // With no further separator find returns npos, which min turns into the end of the text. start
    // then becomes size + 1 and the loop ends.
    const std::size_t stop = std::min(text.find(separator, start), text.size());
    if (stop > start) parts.emplace_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return parts;
}

fs::path executable(std::string_view option, const fs::path& path) {
  // Checked up front so that a mistyped path ends the tool with a usage error, instead of failing
  // every cell one by one after its store has been written.
  if (access(path.c_str(), X_OK) != 0)
    throw UsageError(std::string(option) + ": " + path.string() + " is no executable file");
  return fs::absolute(path);  // the runs change directory
}

// The options; nullopt when only the usage was asked for.
std::optional<Options> parse_options(const std::vector<std::string_view>& args) {
  Options options;
  fs::path exe = RUCKSACK_EXECUTABLE;
  std::optional<fs::path> vs;
  // Options are read left to right and a repeated one overrides the earlier. --help ends parsing
  // at once, before the executables are checked, so it works even where the default executable is
  // not there.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view option = args[i];
    if (option == "--help" || option == "-h") return std::nullopt;
    if (option == "--fail-slow") {
      options.fail_slow = true;
      continue;
    }
    // Every option from here on takes a value, so a last argument standing alone is either unknown
    // or lacks its value. An unknown option that is followed by something is caught at the end of
    // the chain below.
    if (i + 1 == args.size())
      throw UsageError("unknown option or missing value: " + std::string(option));
    const std::string_view value = args[++i];
    if (option == "--exe") {
      exe = value;
    } else if (option == "--vs") {
      vs = value;
    } else if (option == "--cap") {
      options.cap_seconds = positive_number<double>(option, value);
    } else if (option == "--jobs") {
      options.jobs = positive_number<unsigned>(option, value);
    } else if (option == "--cpus") {
      options.cpus = positive_number<unsigned>(option, value);
    } else if (option == "--repeat") {
      options.repeat = positive_number<unsigned>(option, value);
    } else if (option == "--filter") {
      options.filters = split(value, ',');
    } else {
      throw UsageError("unknown option: " + std::string(option));
    }
  }
  // The order is fixed: index 0 is --exe and index 1, when present, is --vs. Measures, run
  // directories and table columns are all indexed the same way, and a size of 2 is what the later
  // code tests to know that outputs are compared.
  options.executables.push_back(executable("--exe", exe));
  if (vs) options.executables.push_back(executable("--vs", *vs));
  return options;
}

// -------------------------------------------------------------------- cells

enum class StoreKind { generated, both_signs, ones };

// One store together with one capacity. Cells that share grid, row and column differ only in q and
// end up side by side in one table entry.
struct Cell {
  std::string grid;    // "gen", "signed" or "extra"
  std::string row;     // the table's row label: the number of items
  std::string column;  // the table's column label: max or w
  std::string name;    // grid/n=../max=../q=.., for --filter and the progress lines
  StoreKind kind = StoreKind::ones;
  std::int64_t items = 0;
  std::int64_t spread = 0;  // max of a generator store, w of a store of both signs
  std::int64_t q = 0;
  std::uint32_t seed = 0;
};

// 100 and 1000 as they are, 10^4 and up as powers of ten.
std::string number_label(std::int64_t value) {
  int exponent = 0;
  std::int64_t rest = value;
  // The test rest > 1 stops at a power of ten and also keeps 0 from looping for ever. 10000 goes
  // down to 1 with exponent 4 and gives "10^4", 1000 reaches exponent 3 and stays "1000", and 300
  // stops at 3 and stays "300".
  while (rest % 10 == 0 && rest > 1) {
    rest /= 10;
    ++exponent;
  }
  if (rest == 1 && exponent >= 4) return "10^" + std::to_string(exponent);
  return std::to_string(value);
}

// One seed per store, shared by the capacities of a row-cell.
std::uint32_t store_seed(std::int64_t items, std::int64_t spread) {
  // The product is taken in 64 bits and only then reduced to the 32 bits of the seed. For 50 items
  // and spread 100 it is 50 * 1000003 + 100 = 50000250. q is left out, so the max, 2max and 10max
  // cells of one row and column run on identical stores. Changing this formula changes every store
  // and makes new times incomparable with old ones.
  return static_cast<std::uint32_t>((items * 1000003 + spread) % (std::int64_t{1} << 32));
}

Cell make_cell(StoreKind kind, std::int64_t items, std::int64_t spread, std::int64_t q,
               const std::string& q_label) {
  Cell cell;
  cell.kind = kind;
  cell.items = items;
  cell.spread = spread;
  // Only the value is clamped, the label is not: for max = 10^9 the cell named q=10max really runs
  // with 2147483647, while q=2max keeps its 2000000000.
  cell.q = std::min(q, kLargestCapacity);
  cell.seed = store_seed(items, spread);
  cell.row = number_label(items);
  cell.column = number_label(spread);
  cell.grid = kind == StoreKind::generated ? "gen" : "signed";
  const std::string spread_name = kind == StoreKind::generated ? "/max=" : "/w=";
  cell.name = cell.grid + "/n=" + cell.row + spread_name + cell.column + "/q=" + q_label;
  return cell;
}

// Builds the fixed list: 6 * 4 * 3 = 72 generator cells, 4 * 3 * 2 = 24 cells of both signs and
// one extra, 97 in all. The order counts, since tables take their rows, their columns and the
// capacities within an entry in the order in which cells appear here.
std::vector<Cell> all_cells() {
  std::vector<Cell> cells;
  for (const std::int64_t n : {50, 100, 300, 1000, 10000, 100000})
    for (const std::int64_t max : {100, 10000, 1000000, 1000000000}) {
      cells.push_back(make_cell(StoreKind::generated, n, max, max, "max"));
      cells.push_back(make_cell(StoreKind::generated, n, max, 2 * max, "2max"));
      cells.push_back(make_cell(StoreKind::generated, n, max, 10 * max, "10max"));
    }
  for (const std::int64_t n : {50, 100, 200, 1000})
    for (const std::int64_t w : {10, 100, 1000}) {
      cells.push_back(make_cell(StoreKind::both_signs, n, w, w, "w"));
      cells.push_back(make_cell(StoreKind::both_signs, n, w, 10 * w, "10w"));
    }
  // Built by hand because make_cell knows only the two grids. spread stays 0 and column stays
  // empty; draw never divides by spread for this kind, and print_extra uses no column label.
  Cell ones;
  ones.grid = "extra";
  ones.row = "5,000,000 items of weight 1, q = 5";
  ones.name = "extra/n=5000000/q=5";
  ones.items = 5000000;
  ones.q = 5;
  cells.push_back(ones);
  return cells;
}

// Used both to refuse a filter that matches nothing and to choose the cells to run, so the two
// cannot disagree.
bool selected(const Cell& cell, const Options& options) {
  if (options.filters.empty()) return true;
  return std::any_of(options.filters.begin(), options.filters.end(),
                     [&](const std::string& f) { return cell.name.find(f) != std::string::npos; });
}

// --------------------------------------------------------------------- store

// The next weight: (r mod max) + 1 with r = mt19937() >> 1 as the program's
// generator draws it, r mod (w + w/2 + 1) - w/2 for a store of both signs.
std::int64_t draw(const Cell& cell, std::mt19937& generator) {
  // The shift leaves 31 bits, so r is never negative and the remainders below are not either.
  const auto r = static_cast<std::int64_t>(generator() >> 1U);
  switch (cell.kind) {
    case StoreKind::generated:
      return r % cell.spread + 1;
    case StoreKind::both_signs:
      // For w = 10 this is r mod 16 - 5, which gives weights from -5 to 10. Zero is among them.
      return r % (cell.spread + cell.spread / 2 + 1) - cell.spread / 2;
    case StoreKind::ones:
      break;
  }
  // Reached only for the store of ones. A number has been drawn from the generator all the same,
  // and is ignored.
  return 1;
}

// Writes the store a line at a time: the tool stays small, since a forked
// child starts with the resident memory of its parent in its peak.
void write_store(const Cell& cell, const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  std::mt19937 generator(cell.seed);
  std::string chunk;
  // An int64 takes at most 20 characters with its sign, so to_chars cannot run out of room and its
  // error needs no test.
  std::array<char, 24> digits{};
  for (std::int64_t i = 0; i < cell.items && out; ++i) {
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), draw(cell, generator));
    chunk.append(digits.data(), end);
    chunk.push_back('\n');
    // Written out once 64 KiB have gathered. The second condition flushes what is left after the
    // last item, without which the tail of the store would be lost.
    if (chunk.size() >= 1U << 16U || i + 1 == cell.items) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  // Closed before the test because closing flushes the stream's buffer, and a full disk may show
  // up only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// ----------------------------------------------------------------- processes

enum class Outcome { finished, failed, over_cap };

struct Run {
  Outcome outcome = Outcome::failed;
  double seconds = 0;
  double peak_mb = 0;
  // Stays empty for a finished run and for one stopped at the cap. print_progress shows it only
  // when it has text.
  std::string failure;  // "exit status 1", "signal 11", or why it did not start
};

// A file descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Swapping hands the old descriptor to the other object, which closes it when it is destroyed.
  // With a temporary on the right, as in spawn, that happens at the end of the statement.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  [[nodiscard]] int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Set to -1 so that the destructor, or a second call, does not close a number that another
    // thread may have been given in the meantime.
    fd_ = -1;
  }

 private:
  int fd_;
};

Fd output_file(const fs::path& path) {
  // Truncation matters because repeated runs share a directory: each starts with empty output
  // files. O_CLOEXEC keeps the descriptor out of children that other jobs start at the same
  // moment; the copies made by dup2 do not carry the flag, so the run itself keeps its output.
  return Fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

// The processors one job's runs are pinned to; none where runs are not
// pinned.
#ifdef __linux__
using CpuSlot = cpu_set_t;
#else
// Empty, so that the functions passing a const CpuSlot* around need no platform conditions of
// their own.
struct CpuSlot {};
#endif

// For --cpus, a slot of that many processors for each job, taken in turn
// from those this tool may use, so that runs at the same time share none.
std::vector<CpuSlot> cpu_slots(const Options& options) {
  // An empty result means no pinning, and run_all then passes a null pointer to its workers.
  // Otherwise there is exactly one slot per job.
  if (options.cpus == 0) return {};
#ifdef __linux__
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
    throw std::runtime_error(std::string("cannot read the processors allowed: ") +
                             std::strerror(errno));
  std::vector<int> processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) processors.push_back(cpu);
  // Widened before multiplying, so that large --jobs and --cpus values do not wrap in unsigned
  // arithmetic and slip past the check below.
  const std::size_t wanted = std::size_t{options.jobs} * options.cpus;
  if (wanted > processors.size())
    throw UsageError("--jobs " + std::to_string(options.jobs) + " with --cpus " +
                     std::to_string(options.cpus) + " needs " + std::to_string(wanted) +
                     " processors; this process may use " + std::to_string(processors.size()));
  std::vector<CpuSlot> slots(options.jobs);
  // Consecutive allowed processors fill one slot after the other. With 2 jobs of 4, processors[0]
  // to processors[3] go to slot 0 and processors[4] to processors[7] to slot 1. These are
  // positions in the list of allowed processors, so gaps in the machine's numbering do no harm.
  for (std::size_t i = 0; i < wanted; ++i) {
    if (i % options.cpus == 0) CPU_ZERO(&slots[i / options.cpus]);
    CPU_SET(processors[i], &slots[i / options.cpus]);
  }
  return slots;
#else
  throw UsageError("--cpus pins runs on Linux only");
#endif
}

// In the child between fork and exec: async-signal-safe calls only. A run
// has a process group of its own, which an interrupt at the terminal does
// not reach; on Linux it is killed when the tool ends, however it ends,
// rather than left running with no cap to stop it.
[[noreturn]] void exec_child(int in, int out, int err, const char* dir, char* const* argv,
                             pid_t tool, const CpuSlot* cpus) {
  // spawn makes the same call from the parent. Whichever comes first creates the group, so it
  // exists both before the program starts and before wait_capped may have to kill it.
  setpgid(0, 0);
#ifdef __linux__
  // The signal is asked for first and the parent checked second. If the tool died before prctl
  // took effect no signal would come, but getppid then no longer returns its id and the child
  // leaves. Linux ties this signal to the thread that forked, not to the whole process, so the
  // worker has to stay alive until its run ends; it does, since it waits in wait_capped.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != tool) _exit(125);
  if (cpus != nullptr && sched_setaffinity(0, sizeof *cpus, cpus) != 0) _exit(124);
#else
  (void)tool;
  (void)cpus;
#endif
  // The tool ignores SIGPIPE, and an ignored signal stays ignored across exec. Without this reset
  // the measured program would run under a disposition it does not get from a shell.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &standard, nullptr);
  // The exit codes tell the steps apart in the report: 124 for pinning, 125 for the tie to the
  // tool, 126 for redirection or directory, 127 for exec. The program may of course return the
  // same numbers itself.
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir) != 0) _exit(126);
  execv(argv[0], argv);
  constexpr std::string_view kMessage = "rucksack_grid: cannot execute the program\n";
  // Standard error is already redirected at this point, so the message ends up in the run's
  // stderr.txt.
  [[maybe_unused]] const ssize_t written = write(2, kMessage.data(), kMessage.size());
  // _exit rather than exit, so that the forked copy neither runs the tool's exit handlers nor
  // flushes output buffered by the parent a second time.
  _exit(127);
}

// pid stays -1 when the run could not be started, and that is the only sign of failure run_once
// looks at. input owns its descriptor, so dropping a Child closes the pipe.
struct Child {
  pid_t pid = -1;
  Fd input;  // the write end of its standard input
  Clock::time_point start;
};

// Starts exe in dir in a process group of its own, its input from a pipe,
// its output and errors to stdout.txt and stderr.txt there, on the
// processors of cpus where it is given.
Child spawn(const fs::path& exe, const fs::path& dir, const CpuSlot* cpus) {
  std::array<int, 2> ends{-1, -1};
  Child child;
  // Close-on-exec is set in the same call that creates the pipe. If it were set afterwards,
  // another job could fork in between and its program would hold the write end open, and this run
  // would then not see the end of its input.
  if (pipe2(ends.data(), O_CLOEXEC) != 0) return child;
  const Fd read_end(ends[0]);
  child.input = Fd(ends[1]);
  const Fd out = output_file(dir / "stdout.txt");
  const Fd err = output_file(dir / "stderr.txt");
  if (out.get() < 0 || err.get() < 0) return child;
  // All strings are built before the fork. Other threads may hold the allocator's lock at that
  // moment, so the child must not allocate; it only gets pointers to memory that is already there.
  std::string path = exe.string();
  const std::string where = dir.string();
  std::array<char*, 2> argv{path.data(), nullptr};
  // Taken before the fork, so the measured time includes creating the process and loading the
  // program.
  child.start = Clock::now();
  // Read here because the child compares it with getppid to learn whether its parent is still the
  // tool.
  const pid_t tool = getpid();
  child.pid = fork();
  if (child.pid == 0)
    exec_child(read_end.get(), out.get(), err.get(), where.c_str(), argv.data(), tool, cpus);
  // A failure is ignored on purpose: once the child has reached exec this call is refused, but by
  // then the child has made the group itself.
  if (child.pid > 0) setpgid(child.pid, child.pid);
  return child;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits until the child ends, or kills its process group once the cap has
// passed. The child is reaped only after the watcher is done with its id.
Run wait_capped(pid_t pid, Clock::time_point start, double cap_seconds) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool killed = false;
  std::thread watcher([&] {
    std::unique_lock lock(mutex);
    // wait_for returns the value of the predicate, so false means that the cap has passed with the
    // child not yet reported as ended. The mutex is held from that test until killed is set, so
    // done cannot turn true in between.
    if (!ended.wait_for(lock, std::chrono::duration<double>(cap_seconds), [&] { return done; })) {
      // The negative id addresses the whole group, which includes any processes the program has
      // started itself.
      kill(-pid, SIGKILL);
      killed = true;
    }
  });
  siginfo_t info{};
  // WNOWAIT leaves the ended child as a zombie. Its id stays taken, so a kill from the watcher at
  // this late moment cannot hit an unrelated process that was given the same number.
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  Run run;
  // Read before the watcher is joined and the child reaped, so that the tool's own bookkeeping is
  // not counted.
  run.seconds = seconds_since(start);
  {
    const std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_one();
  watcher.join();
  int status = 0;
  rusage usage{};
  // This call does the reaping. wait4 reports the usage of this one child, where getrusage for all
  // children would mix the peaks of runs from other jobs and earlier cells.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  // killed can be read without the mutex since the watcher has been joined. It is tested before
  // the status, because a run stopped at the cap has died of SIGKILL and would otherwise be
  // reported as a failure with signal 9.
  if (killed) {
    run.outcome = Outcome::over_cap;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.outcome = Outcome::finished;
  } else {
    run.failure = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                    : "signal " + std::to_string(WTERMSIG(status));
  }
  return run;
}

// One run of exe in dir, answering q at the capacity prompt.
Run run_once(const fs::path& exe, const fs::path& dir, std::int64_t q, double cap_seconds,
             const CpuSlot* cpus) {
  Child child = spawn(exe, dir, cpus);
  if (child.pid < 0) {
    Run run;
    run.failure = std::string("cannot start: ") + std::strerror(errno);
    return run;
  }
  const std::string answer = std::to_string(q) + "\n";
  // At most 11 bytes, which an empty pipe takes at once, so this cannot block even before the
  // program reads. If the program has already gone the write fails without harm, as run has set
  // SIGPIPE to be ignored, and the exit status tells the rest.
  [[maybe_unused]] const ssize_t written = write(child.input.get(), answer.data(), answer.size());
  // Gives the program an end of input after the one answer. A program asking for more would
  // otherwise wait until the cap.
  child.input.close();
  return wait_capped(child.pid, child.start, cap_seconds);
}

// ------------------------------------------------------------------- a cell

struct Measure {  // one executable on one cell
  Outcome outcome = Outcome::failed;
  double seconds = 0;  // the median of the runs
  double peak_mb = 0;  // the largest of the runs
  std::string failure;
};

struct CellResult {
  std::vector<Measure> measures;  // one per executable
  std::optional<bool> same;       // with --vs, when both finished
  std::string kept;               // the cell's directory, kept when something went wrong
};

// The median time and the largest peak, or the run that did not finish.
Measure summarize(const std::vector<Run>& runs) {
  Measure measure;
  const Run& last = runs.back();
  measure.outcome = last.outcome;
  measure.failure = last.failure;
  measure.seconds = last.seconds;
  for (const Run& run : runs) measure.peak_mb = std::max(measure.peak_mb, run.peak_mb);
  // For an unfinished series the time stays that of the last run, not a median, while the peak
  // still covers all runs.
  if (last.outcome != Outcome::finished) return measure;
  std::vector<double> times;
  times.reserve(runs.size());
  for (const Run& run : runs) times.push_back(run.seconds);
  std::sort(times.begin(), times.end());
  const std::size_t middle = times.size() / 2;
  // With times 1, 2 and 5 the median is 2; with 1 and 2 it is the mean, 1.5.
  measure.seconds = times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
  return measure;
}

// A file that is missing or cannot be read makes the answer false, even when it is missing on both
// sides. Sizes are compared first, so files of different length are settled without reading them.
bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const auto size = fs::file_size(a, error);
  if (error || size != fs::file_size(b, error) || error) return false;
  std::ifstream left(a, std::ios::binary);
  std::ifstream right(b, std::ios::binary);
  std::vector<char> left_chunk(1U << 16U);
  std::vector<char> right_chunk(left_chunk.size());
  // The last read comes up short, or empty when the size is a multiple of 64 KiB, and sets both
  // the end and the fail bit, which ends the loop. The final test for eof tells this normal end
  // from a read error.
  while (left && right) {
    left.read(left_chunk.data(), static_cast<std::streamsize>(left_chunk.size()));
    right.read(right_chunk.data(), static_cast<std::streamsize>(right_chunk.size()));
    if (left.gcount() != right.gcount() ||
        !std::equal(left_chunk.begin(), left_chunk.begin() + left.gcount(), right_chunk.begin()))
      return false;
  }
  return left.eof() && right.eof();
}

fs::path make_temp_dir() {
  // mkdtemp replaces the six X in place, so the string must be writable and holds the real name
  // afterwards. The new name each time keeps parallel jobs apart.
  std::string pattern = (fs::temp_directory_path() / "rucksack_grid.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error(std::string("cannot make a temporary directory: ") +
                             std::strerror(errno));
  return pattern;
}

// Runs every executable repeat times on the cell, one after the other in
// turn, each in a directory of its own with the same store; an executable
// stops at its first run that does not finish.
CellResult run_cell(const Cell& cell, const Options& options, const CpuSlot* cpus) {
  const fs::path dir = make_temp_dir();
  const std::size_t count = options.executables.size();
  std::vector<fs::path> places;
  for (std::size_t e = 0; e < count; ++e) {
    places.push_back(dir / std::to_string(e));
    fs::create_directory(places.back());
    write_store(cell, places.back() / "store.txt");
  }
  std::vector<std::vector<Run>> runs(count);
  // The rounds are outside and the executables inside, so a slow change in the machine's load
  // falls on both executables rather than on one.
  for (unsigned k = 0; k < options.repeat; ++k)
    for (std::size_t e = 0; e < count; ++e)
      if (runs[e].empty() || runs[e].back().outcome == Outcome::finished)
        runs[e].push_back(
            run_once(options.executables[e], places[e], cell.q, options.cap_seconds, cpus));
  CellResult result;
  for (const std::vector<Run>& r : runs) result.measures.push_back(summarize(r));
  const bool all_finished =
      std::all_of(result.measures.begin(), result.measures.end(),
                  [](const Measure& m) { return m.outcome == Outcome::finished; });
  // Every run truncates stdout.txt, so what is compared is the output of the last round. When one
  // side did not finish, same stays empty, which means not compared and not different.
  if (count == 2 && all_finished)
    result.same = same_bytes(places[0] / "stdout.txt", places[1] / "stdout.txt") &&
                  same_bytes(places[0] / "comb.txt", places[1] / "comb.txt");
  const bool failed = std::any_of(result.measures.begin(), result.measures.end(),
                                  [](const Measure& m) { return m.outcome == Outcome::failed; });
  // An empty optional is not equal to false, so this holds only for a comparison that was made and
  // failed. Reaching the cap alone does not keep the directory.
  if (failed || result.same == false) {
    result.kept = dir.string();
  } else {
    fs::remove_all(dir);
  }
  return result;
}

// Turns an exception into a failed result, since one leaving a worker thread would end the whole
// tool. There is one measure per executable even then, because the tables index measures by
// executable without checking.
CellResult guarded_run(const Cell& cell, const Options& options, const CpuSlot* cpus) {
  try {
    return run_cell(cell, options, cpus);
  } catch (const std::exception& error) {
    Measure measure;
    measure.failure = error.what();
    CellResult result;
    result.measures.assign(options.executables.size(), measure);
    return result;
  }
}

// ---------------------------------------------------------------- formatting

std::string fixed(double value, int decimals) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return text.data();
}

// The cap as given: 20, 0.5.
std::string cap_number(const Options& options) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%g", options.cap_seconds);
  return text.data();
}

std::string cap_text(const Options& options) { return ">" + cap_number(options); }

std::string time_text(const Measure& m, const Options& options) {
  if (m.outcome == Outcome::failed) return "FAIL";
  if (m.outcome == Outcome::over_cap) return cap_text(options);
  // The limits sit just below 0.1 and 10, where rounding would add a digit: 0.05 prints as 0.050,
  // 0.0996 as 0.10, 9.94 as 9.94 and 9.96 as 10.0.
  if (m.seconds < 0.0995) return fixed(m.seconds, 3);
  return fixed(m.seconds, m.seconds < 9.95 ? 2 : 1);
}

std::string memory_text(const Measure& m) {
  if (m.outcome == Outcome::failed) return "FAIL";
  // The plus marks a lower bound: the run was killed and might have grown further.
  return fixed(m.peak_mb, 0) + (m.outcome == Outcome::over_cap ? "+" : "");
}

std::string identity_text(const CellResult& result) {
  if (!result.same) return "–";
  return *result.same ? "same" : "DIFFERENT";
}

// Called with the progress mutex held, which keeps lines whole and their numbers in order. It
// writes to standard error, so standard output can be redirected to a file that holds just the
// Markdown.
void print_progress(std::size_t done, std::size_t total, const Cell& cell, const CellResult& result,
                    const Options& options) {
  std::string line = "[" + std::to_string(done) + "/" + std::to_string(total) + "] " + cell.name;
  for (const Measure& m : result.measures)
    line += "  " + time_text(m, options) + " s " + memory_text(m) + " MB" +
            (m.failure.empty() ? "" : " (" + m.failure + ")");
  if (result.same) line += "  " + identity_text(result);
  if (!result.kept.empty()) line += "  kept " + result.kept;
  std::cerr << line << '\n';
}

// ------------------------------------------------------------------- tables

using Results = std::vector<std::optional<CellResult>>;  // beside the cells; nullopt: not run
using Entry = std::function<std::string(const CellResult&)>;

// Holds references, so the cells and results must outlive it. The two vectors run in parallel:
// results[i] belongs to cells[i].
struct Table {
  const std::vector<Cell>& cells;
  const Results& results;
};

// Collects the distinct values of one label, in order of first appearance, from cells that were
// run. The member pointer lets the same code serve rows and columns. An empty answer tells the
// callers to leave out the whole grid.
std::vector<std::string> labels(const Table& table, std::string_view grid,
                                std::string Cell::*label) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < table.cells.size(); ++i) {
    const Cell& cell = table.cells[i];
    if (cell.grid == grid && table.results[i] &&
        std::find(found.begin(), found.end(), cell.*label) == found.end())
      found.push_back(cell.*label);
  }
  return found;
}

// The entries of one row-cell, one per capacity, joined by " / ".
std::string joined_entries(const Table& table, std::string_view grid, const std::string& row,
                           const std::string& column, const Entry& entry) {
  std::string text;
  for (std::size_t i = 0; i < table.cells.size(); ++i) {
    const Cell& cell = table.cells[i];
    if (cell.grid != grid || cell.row != row || cell.column != column) continue;
    if (!text.empty()) text += " / ";
    // A capacity left out by the filter still gets a dash, so positions keep their meaning: with
    // --filter q=2max an entry reads "– / 1.23 / –".
    text += table.results[i] ? entry(*table.results[i]) : "–";
  }
  return text;
}

// A Markdown table of a grid: a row per item count, a column per max or w.
void print_grid(const Table& table, std::string_view grid, std::string_view corner,
                const std::string& title, const Entry& entry) {
  const std::vector<std::string> rows = labels(table, grid, &Cell::row);
  const std::vector<std::string> columns = labels(table, grid, &Cell::column);
  if (rows.empty()) return;
  std::cout << "\n" << title << "\n\n| " << corner << " |";
  for (const std::string& column : columns) std::cout << ' ' << column << " |";
  std::cout << "\n|---|";
  for (std::size_t c = 0; c < columns.size(); ++c) std::cout << "---|";
  std::cout << '\n';
  for (const std::string& row : rows) {
    std::cout << "| " << row << " |";
    for (const std::string& column : columns)
      std::cout << ' ' << joined_entries(table, grid, row, column, entry) << " |";
    std::cout << '\n';
  }
}

std::string title(std::string_view head, std::string_view what, const fs::path& exe) {
  std::string text(head);
  text.append(", ").append(what).append(": `").append(exe.string()).append("`");
  return text;
}

void print_grid_section(const Table& table, const Options& options, std::string_view grid,
                        std::string_view heading, std::string_view corner,
                        const std::string& what) {
  // Tested here as well as in print_grid, since the heading would otherwise stand above no table.
  if (labels(table, grid, &Cell::row).empty()) return;
  std::cout << '\n' << heading << '\n';
  for (std::size_t e = 0; e < options.executables.size(); ++e) {
    print_grid(table, grid, corner, title("Wall time (s)", what, options.executables[e]),
               [&](const CellResult& r) { return time_text(r.measures[e], options); });
    print_grid(table, grid, corner, title("Peak memory (MB)", what, options.executables[e]),
               [e](const CellResult& r) { return memory_text(r.measures[e]); });
  }
  if (options.executables.size() == 2)
    print_grid(table, grid, corner, "Same stdout and comb.txt, " + what, identity_text);
}

void print_extra(const Table& table, const Options& options) {
  if (labels(table, "extra", &Cell::row).empty()) return;
  std::cout << "\n### Extra row\n\n| store |";
  for (const fs::path& exe : options.executables)
    std::cout << " time (s) `" << exe.string() << "` | memory (MB) |";
  std::cout << (options.executables.size() == 2 ? " output |\n|---|" : "\n|---|");
  // One rule for the store column, two per executable and one more for the output column when two
  // are compared. The count must match the header or Markdown shows no table.
  for (std::size_t c = 0; c < 2 * options.executables.size(); ++c) std::cout << "---|";
  std::cout << (options.executables.size() == 2 ? "---|\n" : "\n");
  for (std::size_t i = 0; i < table.cells.size(); ++i) {
    if (table.cells[i].grid != "extra" || !table.results[i]) continue;
    std::cout << "| " << table.cells[i].row << " |";
    for (const Measure& m : table.results[i]->measures)
      std::cout << ' ' << time_text(m, options) << " | " << memory_text(m) << " |";
    if (options.executables.size() == 2)
      std::cout << ' ' << identity_text(*table.results[i]) << " |";
    std::cout << '\n';
  }
}

void print_tables(const Table& table, const Options& options) {
  std::cout << "Whole-program runs, wall time median of " << options.repeat
            << (options.repeat == 1 ? " run" : " runs") << ", peak RSS the largest; "
            << cap_text(options) << ": stopped at the " << cap_number(options)
            << " s cap (its memory shown as N+), FAIL: exit status not 0.\n";
  print_grid_section(table, options, "gen",
                     "### Grid 1: generator stores, weights (r mod max) + 1; "
                     "q = max / 2·max / 10·max (at most 2^31 − 1)",
                     "n \\ max", "grid 1");
  print_grid_section(table, options, "signed",
                     "### Grid 2: stores of both signs, weights from −w/2 to w; q = w / 10·w",
                     "n \\ w", "grid 2");
  print_extra(table, options);
}

// ------------------------------------------------------------------ summary

struct Tally {
  int under_one = 0, over_one = 0, over_cap = 0, failed = 0;
  double peak_mb = 0;
  std::string peak_cell;
};

// Counts the results of one executable, for one grid or for all of them when grid is empty. Each
// cell that was run falls into exactly one of the four counts, so their sum is the number of
// cells.
Tally tally(const Table& table, std::size_t exe, std::string_view grid) {
  Tally t;
  for (std::size_t i = 0; i < table.cells.size(); ++i) {
    if (!table.results[i] || (!grid.empty() && table.cells[i].grid != grid)) continue;
    const Measure& m = table.results[i]->measures[exe];
    if (m.outcome == Outcome::failed) ++t.failed;
    if (m.outcome == Outcome::over_cap) ++t.over_cap;
    // A run of exactly 1 second counts as over.
    if (m.outcome == Outcome::finished) ++(m.seconds < 1.0 ? t.under_one : t.over_one);
    // Killed runs are left out as their peak is only a lower bound. On a tie the first cell keeps
    // its place.
    if (m.outcome == Outcome::finished && m.peak_mb > t.peak_mb) {
      t.peak_mb = m.peak_mb;
      t.peak_cell = table.cells[i].name;
    }
  }
  return t;
}

std::string tally_text(const Tally& t) {
  const int total = t.under_one + t.over_one + t.over_cap + t.failed;
  return std::to_string(t.under_one) + " of " + std::to_string(total) + " cells under 1 s, " +
         std::to_string(t.over_one) + " over 1 s, " + std::to_string(t.over_cap) +
         " over the cap, " + std::to_string(t.failed) + " failed";
}

void print_problems(const Table& table, const Options& options) {
  for (std::size_t i = 0; i < table.cells.size(); ++i) {
    if (!table.results[i]) continue;
    const CellResult& r = *table.results[i];
    for (std::size_t e = 0; e < r.measures.size(); ++e)
      if (r.measures[e].outcome == Outcome::failed)
        std::cout << "- FAILED: " << table.cells[i].name << " on `"
                  << options.executables[e].string() << "`: " << r.measures[e].failure << '\n';
    if (r.same == false) std::cout << "- DIFFERENT output: " << table.cells[i].name << '\n';
    if (!r.kept.empty()) std::cout << "  (its files are kept in " << r.kept << ")\n";
  }
}

void print_summary(const Table& table, const Options& options) {
  std::cout << "\n### Summary\n\n";
  for (std::size_t e = 0; e < options.executables.size(); ++e) {
    std::cout << "`" << options.executables[e].string() << "`:\n";
    // The empty grid name in the last pair selects all cells. Grids with nothing run are passed
    // over.
    for (const auto& [grid, title] : {std::pair{"gen", "grid 1"}, std::pair{"signed", "grid 2"},
                                      std::pair{"extra", "extra row"}, std::pair{"", "all"}}) {
      const Tally t = tally(table, e, grid);
      if (t.under_one + t.over_one + t.over_cap + t.failed > 0)
        std::cout << "- " << title << ": " << tally_text(t) << '\n';
    }
    const Tally all = tally(table, e, "");
    if (!all.peak_cell.empty())
      std::cout << "- max memory of a finished run: " << fixed(all.peak_mb, 0) << " MB ("
                << all.peak_cell << ")\n";
  }
  if (options.executables.size() == 2) {
    int same = 0;
    int different = 0;
    // The first test asks whether the cell was run, the second whether its outputs were compared;
    // only then is the value looked at.
    for (const std::optional<CellResult>& r : table.results)
      if (r && r->same) ++(*r->same ? same : different);
    std::cout << "- identity: " << same + different << " cells compared, " << different
              << " DIFFERENT\n";
  }
  print_problems(table, options);
}

// Decides the exit status from the same results the tables show. Cells that were not run do not
// count.
bool any_error(const Table& table, const Options& options) {
  return std::any_of(table.results.begin(), table.results.end(), [&](const auto& r) {
    return r && (r->same == false ||
                 std::any_of(r->measures.begin(), r->measures.end(), [&](const Measure& m) {
                   return m.outcome == Outcome::failed ||
                          (options.fail_slow && m.outcome == Outcome::over_cap);
                 }));
  });
}

// --------------------------------------------------------------------- main

// Runs the selected cells, jobs at a time, their results beside the cells.
Results run_all(const std::vector<Cell>& cells, const Options& options,
                const std::vector<CpuSlot>& slots) {
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (selected(cells[i], options)) chosen.push_back(i);
  Results results(cells.size());
  // Each worker takes the next index with one atomic step, so every chosen cell is run once and a
  // worker with quick cells simply takes more of them.
  std::atomic<std::size_t> next{0};
  std::mutex progress;
  std::size_t done = 0;
  // Captures by reference, so although each thread gets its own copy of the lambda, all share
  // next, progress, done and results. They stay valid because the threads are joined before the
  // function returns.
  auto work = [&](const CpuSlot* cpus) {
    for (std::size_t k = next++; k < chosen.size(); k = next++) {
      CellResult result = guarded_run(cells[chosen[k]], options, cpus);
      const std::lock_guard lock(progress);
      print_progress(++done, chosen.size(), cells[chosen[k]], result, options);
      // results has its full size from the start and is never resized, and each worker writes only
      // to the index it took.
      results[chosen[k]] = std::move(result);
    }
  };
  std::vector<std::thread> workers;
  // No more threads than cells. Each keeps its slot for its whole life, so two runs going on at
  // once are never pinned to the same processors.
  for (std::size_t j = 0; j < std::min<std::size_t>(options.jobs, chosen.size()); ++j)
    workers.emplace_back(work, slots.empty() ? nullptr : &slots[j]);
  for (std::thread& worker : workers) worker.join();
  return results;
}

int run(const std::vector<std::string_view>& args) {
  const std::optional<Options> options = parse_options(args);
  if (!options) {
    std::cout << kUsage;
    return 0;
  }
  // Set before the first worker starts. Without it, a program that exits before reading its answer
  // would take the whole tool down with SIGPIPE. exec_child undoes it for the runs.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);  // a run that ends before reading its input
  const std::vector<Cell> cells = all_cells();
  if (std::none_of(cells.begin(), cells.end(),
                   [&](const Cell& c) { return selected(c, *options); }))
    throw UsageError("no cell matches the filter");
  // Made before any cell runs, so asking for too many processors fails at once.
  const std::vector<CpuSlot> slots = cpu_slots(*options);
  const Results results = run_all(cells, *options, slots);
  const Table table{cells, results};
  print_tables(table, *options);
  print_summary(table, *options);
  return any_error(table, *options) ? 1 : 0;
}

}  // namespace
}  // namespace packing::grid

// UsageError must be caught first: it is itself a std::exception, and the second handler would
// turn its exit status 2 into 1.
int main(int argc, char** argv) {
  try {
    return packing::grid::run(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const packing::grid::UsageError& error) {
    std::cerr << "rucksack_grid: " << error.what() << "\n(--help lists the options)\n";
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "rucksack_grid: " << error.what() << '\n';
    return 1;
  }
}
