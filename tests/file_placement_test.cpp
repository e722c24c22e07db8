// File placement: each writer has a temporary file of its own, a file takes
// its target's place only when complete, and whatever is left unfinished
// (dropped, failed or interrupted) leaves no trace and the old target as it
// was.
#include "file_placement.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "text.hpp"

namespace packing {
namespace {

using FilePlacement = testing::TempDirTest;

TEST_F(FilePlacement, WritersOfOneTargetNeverShareAFileAndTheLastPlacedWins) {
  write_file("comb.txt", "old");
  PlacedFile first(dir_ / "comb.txt");
  PlacedFile second(dir_ / "comb.txt");
  EXPECT_NE(first.temporary_path(), second.temporary_path());
  EXPECT_EQ(first.temporary_path().parent_path(), dir_) << "beside the target, so rename works";
  first.write("first\n");
  second.write("second\n");
  second.put_in_place();
  EXPECT_EQ(read_file("comb.txt"), testing::text_file("second\n"));
  first.put_in_place();
  EXPECT_EQ(read_file("comb.txt"), testing::text_file("first\n"));
  EXPECT_EQ(names(), std::set<std::string>{"comb.txt"});
}

TEST_F(FilePlacement, LineEndsAreThePlatformsAndLongTextsArriveWhole) {
  // Far more than one block of pending text, with line ends at every place
  // a block can end.
  std::string text;
  for (int i = 0; text.size() < 300000; ++i)
    text += std::to_string(i) + (i % 7 == 0 ? "\n\n" : "\n");
  {
    PlacedFile file(dir_ / "store.txt");
    for (std::size_t at = 0; at < text.size(); at += 1000)
      file.write(std::string_view(text).substr(at, 1000));
    file.put_in_place();
  }
  EXPECT_EQ(read_file("store.txt"), testing::text_file(text));
}

TEST_F(FilePlacement, ADroppedFileLeavesTheTargetAsItWas) {
  write_file("comb.txt", "old");
  {
    PlacedFile file(dir_ / "comb.txt");
    file.write("new, but never finished\n");
    EXPECT_TRUE(std::filesystem::exists(file.temporary_path()));
  }
  EXPECT_EQ(read_file("comb.txt"), "old");
  EXPECT_EQ(names(), std::set<std::string>{"comb.txt"});
}

TEST_F(FilePlacement, CreationFailuresNameTheTarget) {
  struct Row {
    const char* what;  // the fault the row catches
    std::filesystem::path target;
    const char* message;
  };
  std::filesystem::create_directory(dir_ / "comb.txt");
  const Row rows[] = {
      {"a directory in the way is found before anything is written", dir_ / "comb.txt",
       "comb.txt: cannot create: it is a directory"},
      {"the system's reason when the temporary file cannot be made", dir_ / "gone" / "comb.txt",
       "comb.txt: cannot create: No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    try {
      const PlacedFile file(row.target);
      ADD_FAILURE() << "created";
    } catch (const RunError& error) {
      EXPECT_EQ(testing::comparable_message(error.what()),
                testing::comparable_message(row.message));
    }
  }
  EXPECT_EQ(names(), std::set<std::string>{"comb.txt"});
}

TEST_F(FilePlacement, AnInterruptRemovesOnlyFilesStillInTheMaking) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes a file that is still open when its last handle closes, "
                  "which for an interrupt is the end of the process";
#endif
  write_file("comb.txt", "old");
  PlacedFile placed(dir_ / "store.txt");
  const std::filesystem::path placed_temp = placed.temporary_path();
  placed.put_in_place();
  // More files dropped than the table has room for: each frees its place.
  for (int i = 0; i < 10; ++i) const PlacedFile dropped(dir_ / "dropped.txt");
  PlacedFile other(dir_ / "other.txt");
  PlacedFile unfinished(dir_ / "comb.txt");
  unfinished.write("half a report");
  // Files that happen to have the names of finished ones must survive.
  write_file(placed_temp.filename().string(), "someone else's");

  remove_pending_files();  // what the interrupt handler does

  EXPECT_FALSE(std::filesystem::exists(unfinished.temporary_path()));
  EXPECT_FALSE(std::filesystem::exists(other.temporary_path()));
  EXPECT_EQ(read_file("comb.txt"), "old");
  EXPECT_EQ(names(),
            (std::set<std::string>{"comb.txt", "store.txt", placed_temp.filename().string()}));
}

#ifndef _WIN32
TEST_F(FilePlacement, APlacedFileGetsTheModeOfANewFile) {
  const mode_t mask = umask(022);
  {
    PlacedFile file(dir_ / "comb.txt");
    file.write("report\n");
    file.put_in_place();
  }
  umask(mask);
  struct stat status {};
  ASSERT_EQ(stat((dir_ / "comb.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777U, 0644U) << "not the owner-only mode of mkstemp";
}

// A disk that fills up in the middle of the file, made by a limit on the
// size of files this process writes (effective for root too).
class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(FilePlacement, AWriteThatFailsMidwayLeavesTheOldFileAndNoTemporaryFile) {
  write_file("comb.txt", "old");
  try {
    const FullDisk full(1000);
    PlacedFile file(dir_ / "comb.txt");
    file.write(std::string(200000, 'x'));
    file.put_in_place();
    ADD_FAILURE() << "written";
  } catch (const RunError& error) {
    EXPECT_STREQ(error.what(), "comb.txt: cannot write: File too large");
  }
  EXPECT_EQ(read_file("comb.txt"), "old");
  EXPECT_EQ(names(), std::set<std::string>{"comb.txt"});
}
#endif  // _WIN32

}  // namespace
}  // namespace packing
