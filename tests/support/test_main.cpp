// Test entry point: standard input is closed, and every test runs in a fresh temporary working
// folder (a nested one, so that code writing to "../" stays inside it), removed afterwards, with
// the process-wide state of every library reset before it starts.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/processstate.h"

namespace fs = std::filesystem;

namespace {

class FreshFolderPerTest : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo&) override {
    qb::resetProcessState();
    m_home = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "qbtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    m_root = pattern;
    fs::create_directory(m_root / "work");
    fs::current_path(m_root / "work");
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    fs::current_path(m_home);
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }

private:
  fs::path m_home;
  fs::path m_root;
};

} // namespace

int main(int argc, char** argv) {
  if (!std::freopen("/dev/null", "r", stdin)) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::GTEST_FLAG(death_test_style) = "fast";
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolderPerTest);
  return RUN_ALL_TESTS();
}
