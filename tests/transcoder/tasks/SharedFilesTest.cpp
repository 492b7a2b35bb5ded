// The files processes share, exercised from one process through separate objects (each
// claim and list lock has its own open file description, so they contend as processes
// do): output claims with foreign files and long names, the merged saves of a shared task
// list, and task claims.
#include "transcoder/tasks/OutputClaim.h"
#include "transcoder/tasks/SharedTaskList.h"
#include "transcoder/tasks/TaskClaim.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Reduces a UTF-16 path to its UTF-8 file name, so expectations can use plain literals although
// each temporary folder has a different path.
std::string Name(const std::u16string& path) { return fs::path(WideToUtf8(path)).filename().string(); }

// Each case fills a fresh folder with foreign files, claims film.orx twice, ends both claims and
// then checks that exactly the foreign files are left, with their bytes unchanged.
TEST(OutputClaim, TakesTheFirstNameNobodyHoldsAndLeavesForeignFilesAlone) {
  struct Case {
    const char* what;
    std::vector<std::string> present;  // files in the folder before the claim
    const char* claimed;               // the final name claimed
  };
  // A number is passed over when either its final name or its temporary exists. In the last case
  // film.orx and film(2).orx exist as outputs and film(1).orx is held by its temporary, so 3 is
  // the first free number.
  const Case cases[] = {
      {"a free name", {}, "film.orx"},
      {"an output exists", {"film.orx"}, "film(1).orx"},
      {"a temporary exists (another run, or a user's file)", {"film.orx.!rx"}, "film(1).orx"},
      {"both taken up to 2", {"film.orx", "film(1).orx.!rx", "film(2).orx"}, "film(3).orx"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    for (const std::string& name : c.present) folder.Write(name, "foreign " + name);
    std::optional<OutputClaim> claim = OutputClaim::Acquire(folder.Wide("film.orx"));
    ASSERT_TRUE(claim) << c.what;
    EXPECT_EQ(c.claimed, Name(claim->Final())) << c.what;
    // The temporary has to be on disk as soon as the claim is made, because its presence is what
    // makes another claimer skip the name.
    EXPECT_TRUE(fs::exists(WideToUtf8(claim->Temporary()))) << c.what;
    // A second claimer of the same name never gets the same one.
    std::optional<OutputClaim> second = OutputClaim::Acquire(folder.Wide("film.orx"));
    ASSERT_TRUE(second) << c.what;
    EXPECT_NE(claim->Final(), second->Final()) << c.what;
    // One claim ends by destruction and the other by Release(), so the folder count below covers
    // both ways of giving up a name.
    second.reset();
    claim->Release();
    for (const std::string& name : c.present) {
      const std::vector<uint8_t> bytes = folder.Read(name);
      EXPECT_EQ("foreign " + name, std::string(bytes.begin(), bytes.end())) << c.what;
    }
    EXPECT_EQ(c.present.size(), static_cast<size_t>(std::distance(fs::directory_iterator(folder.Path()), {})))
        << c.what << ": only the claims' own temporaries are removed";
  }
}

TEST(OutputClaim, CommitNeverReplacesAFileThatAppearedMeanwhile) {
  TempFolder folder;
  std::optional<OutputClaim> claim = OutputClaim::Acquire(folder.Wide("film.orx"));
  ASSERT_TRUE(claim);
  // This is the name of the claim's own temporary, so these bytes are the output that Commit() has
  // to bring to the final name.
  folder.Write("film.orx.!rx", std::string("output"));
  folder.Write("film.orx", std::string("appeared"));      // a user, an older version
  folder.Write("film(1).orx.!rx", std::string("other"));  // another run's claim
  ASSERT_TRUE(claim->Commit());
  // Final() was film.orx when the claim was made and is settled only by Commit(). By then film.orx
  // exists and film(1).orx has a temporary, so the output goes to number 2.
  EXPECT_EQ("film(2).orx", Name(claim->Final()));
  auto text = [&](const char* name) {
    const std::vector<uint8_t> b = folder.Read(name);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ("output", text("film(2).orx"));
  EXPECT_EQ("appeared", text("film.orx"));
  EXPECT_EQ("other", text("film(1).orx.!rx"));
  EXPECT_FALSE(fs::exists(folder.Path() / "film.orx.!rx"));
}

TEST(OutputClaim, ReleaseKeepsATemporaryThatIsNoLongerItsOwn) {
  TempFolder folder;
  std::optional<OutputClaim> claim = OutputClaim::Acquire(folder.Wide("film.orx"));
  ASSERT_TRUE(claim);
  const fs::path temporary = WideToUtf8(claim->Temporary());
  // Removing first and writing afterwards puts a different file at the same path. The claim has to
  // tell the two apart by more than the name, or it would delete the user's file.
  fs::remove(temporary);
  folder.Write("film.orx.!rx", std::string("replaced by a user"));
  claim.reset();
  EXPECT_TRUE(fs::exists(temporary));
}

TEST(OutputClaim, NamesFitTheFileSystemLimit) {
  struct Case {
    size_t stemBytes;
    const char* character;  // the stem's repeated character (multi-byte ones must not be cut)
  };
  // The x stems sit around the limit: 247 bytes plus ".orx" and ".!rx" make exactly 255, while 251
  // leaves room for ".orx" only. Stems grow by whole characters, so 83 with a three-byte character
  // stops at 81.
  for (const Case& c : {Case{10, "x"}, Case{247, "x"}, Case{251, "x"}, Case{83, "影"}, Case{84, "é"}}) {
    TempFolder folder;
    std::string stem;
    while (stem.size() + std::strlen(c.character) <= c.stemBytes) stem += c.character;
    const std::u16string wanted = folder.Wide(stem + ".orx");
    for (const std::u16string& path :
         {TemporaryOutputPath(wanted), NumberedOutputPath(wanted, 10), PassStatisticsPath(wanted) + u".mbtree.temp"}) {
      const std::string name = Name(path);
      EXPECT_LE(name.size(), 255u) << name;
      EXPECT_EQ(path, Utf8ToWide(WideToUtf8(path))) << "cut inside a character: " << name;
    }
    // The 8 bytes are ".orx" plus four more, since ".!rx" and "(10)" are equally long. Where they
    // fit, the names must come out uncut; 247 is still checked (255), 251 is not (259).
    if (stem.size() + 8 <= 255) {
      EXPECT_EQ(wanted + u".!rx", TemporaryOutputPath(wanted));
      EXPECT_EQ(folder.Wide(stem + "(10).orx"), NumberedOutputPath(wanted, 10));
    }
    // Names alike up to the cut keep temporaries of their own.
    EXPECT_NE(TemporaryOutputPath(wanted), TemporaryOutputPath(folder.Wide(stem + "y.orx")));
    std::optional<OutputClaim> first = OutputClaim::Acquire(wanted), second = OutputClaim::Acquire(wanted);
    ASSERT_TRUE(first && second) << stem.size();
    // The second claim commits first, while no file stands at the wanted name yet. It must still
    // leave that name alone, which the first claim's Final() proves below.
    ASSERT_TRUE(second->Commit()) << stem.size();
    ASSERT_TRUE(first->Commit()) << stem.size();
    EXPECT_EQ(wanted, first->Final());
    EXPECT_TRUE(fs::exists(WideToUtf8(second->Final())));
  }
}

// Gives each test a folder of its own, in which several SharedTaskList objects play the processes
// that share one stored list.
class SharedTaskListTest : public ::testing::Test {
 protected:
  // Builds a task without InitForSource(), so the tests don't depend on the settings. The list
  // takes ownership, and the returned reference points at the task inside it.
  static DSTranscodeConfig& Add(TaskList& tasks, const std::u16string& src, int32_t state = TaskWaiting) {
    auto task = std::make_unique<DSTranscodeConfig>();
    task->srcPath = src;
    task->dstPath = src + u".orx";
    task->state = state;
    return *tasks.Append(std::move(task));
  }
  // Reads the folder into a fresh list, so checks see what was really stored and not the memory of
  // either SharedTaskList.
  TaskList Stored() const {
    TaskList stored;
    LoadTaskList(folder_.Wide(), stored);
    return stored;
  }
  static std::vector<std::u16string> Sources(const TaskList& tasks) {
    std::vector<std::u16string> s;
    for (size_t i = 0; i < tasks.size(); ++i) s.push_back(tasks[i].srcPath);
    return s;
  }

  TempFolder folder_;
};

TEST_F(SharedTaskListTest, SavesMergeByTask) {
  SharedTaskList one(folder_.Wide()), two(folder_.Wide());
  TaskList mine, theirs;
  Add(mine, u"/a");
  Add(mine, u"/b");
  ASSERT_EQ(ERROR_SUCCESS, one.Save(mine));
  // The load must follow the first save: it brings /a and /b into theirs, which the index used
  // below relies on.
  ASSERT_TRUE(two.Load(theirs));

  // Both add a task; one finishes /a, the other fails /b.
  Add(mine, u"/c");
  Add(theirs, u"/d");
  mine[0].state = TaskDone;
  theirs[1].state = TaskFailed;
  ASSERT_EQ(ERROR_SUCCESS, one.Save(mine));
  SharedListChanges changes;
  // The stored list has /a done and /b waiting, theirs has /a waiting and /b failed. Taking either
  // side whole would lose one result, so the merge has to decide task by task.
  ASSERT_EQ(ERROR_SUCCESS, two.Save(theirs, &changes));
  ASSERT_EQ(1u, changes.appended.size());
  EXPECT_EQ(u"/c", changes.appended[0]->srcPath);

  const TaskList stored = Stored();
  EXPECT_EQ((std::vector<std::u16string>{u"/a", u"/b", u"/c", u"/d"}), Sources(stored));
  EXPECT_EQ(TaskDone, stored[0].state) << "the other process's finished task stays finished";
  EXPECT_EQ(TaskFailed, stored[1].state);
  EXPECT_EQ(TaskDone, theirs[0].state) << "an unchanged task takes the stored state";

  // A removal here drops the task; the other process drops it too instead of bringing it back.
  ASSERT_EQ(ERROR_SUCCESS, one.Save(mine));
  // Index 2 is still /c, because the merge keeps the stored order /a, /b, /c, /d.
  mine.Remove(&mine[2]);
  ASSERT_EQ(ERROR_SUCCESS, one.Save(mine));
  SharedListChanges removal;
  ASSERT_EQ(ERROR_SUCCESS, two.Save(theirs, &removal));
  EXPECT_EQ(1, removal.removed);
  EXPECT_EQ((std::vector<std::u16string>{u"/a", u"/b", u"/d"}), Sources(Stored()));
  EXPECT_EQ(Sources(Stored()), Sources(theirs));
}

TEST_F(SharedTaskListTest, ARunningTaskIsClaimedOnceAndFreedBySavingItsEnd) {
  SharedTaskList one(folder_.Wide()), two(folder_.Wide());
  TaskList mine, theirs;
  Add(mine, u"/a");
  ASSERT_EQ(ERROR_SUCCESS, one.Save(mine));
  ASSERT_TRUE(two.Load(theirs));

  ASSERT_TRUE(one.Claim(mine[0]));
  EXPECT_FALSE(two.Claim(theirs[0])) << "held by the other";
  EXPECT_TRUE(TaskClaim::HeldElsewhere(folder_.Wide(), u"/a"));
  mine[0].state = TaskRunning;
  // Saving the running state must not give the claim up; only the save of an end state below does.
  ASSERT_EQ(ERROR_SUCCESS, one.Save(mine));
  EXPECT_FALSE(two.Claim(theirs[0])) << "still running";
  mine[0].state = TaskDone;
  ASSERT_EQ(ERROR_SUCCESS, one.Save(mine));
  EXPECT_FALSE(TaskClaim::HeldElsewhere(folder_.Wide(), u"/a"));
  // Nobody holds the claim any more, so this refusal comes from the stored state. It also brings
  // theirs up to date, although this list neither loaded nor saved in between.
  EXPECT_FALSE(two.Claim(theirs[0])) << "finished meanwhile";
  EXPECT_EQ(TaskDone, theirs[0].state);
}

TEST_F(SharedTaskListTest, ClaimsOfDifferentTasksAreIndependentAndEndWithTheirHolder) {
  auto a = TaskClaim::TryAcquire(folder_.Wide(), u"/a");
  auto b = TaskClaim::TryAcquire(folder_.Wide(), u"/b");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(TaskClaim::TryAcquire(folder_.Wide(), u"/a"));
  a.reset();
  // The claim returned here is a temporary object that ends with the statement, so /a is free
  // again afterwards, while b still holds /b.
  EXPECT_TRUE(TaskClaim::TryAcquire(folder_.Wide(), u"/a"));
  EXPECT_FALSE(TaskClaim::TryAcquire(folder_.Wide(), u"/b"));
}

}  // namespace
