#include "fuzzdriver.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

#include "common/fatalerror.h"
#include "common/processstate.h"

#ifdef __AFL_FUZZ_TESTCASE_LEN
__AFL_FUZZ_INIT();
#endif

namespace qbfuzz {
namespace {

namespace fs = std::filesystem;

struct FatalStop {
  int status = 0;
};

// A fresh folder below the system's temporary folder, the working folder while the harness runs.
class WorkingFolder {
public:
  WorkingFolder() {
    std::string pattern = (fs::temp_directory_path() / "qb_fuzz_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
      std::perror("cannot make a temporary working folder");
      std::exit(70);
    }
    m_path = name.data();
    m_previous = fs::current_path();
    fs::current_path(m_path);
  }
  ~WorkingFolder() {
    std::error_code ignored;
    fs::current_path(m_previous, ignored);
    fs::remove_all(m_path, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  // Empties the folder between inputs, so that no input sees what an earlier one wrote.
  void clear() const {
    std::error_code ignored;
    for (const fs::directory_entry& e : fs::directory_iterator(m_path, ignored))
      fs::remove_all(e.path(), ignored);
  }

private:
  fs::path m_path, m_previous;
};

void readOneInput(ReadOne readOne, const std::string& bytes) {
  qb::resetProcessState();
  qb::setFatalHandler([](const qb::FatalEvent& event) { throw FatalStop{event.status}; });
  try {
    readOne(bytes);
  } catch (const FatalStop&) {
  } catch (const qb::QuillbrookError&) {
  }
}

std::string readAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file below the given paths, in name order within a folder.
std::vector<fs::path> inputFiles(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path p = fs::absolute(argv[i]);
    if (fs::is_directory(p)) {
      std::vector<fs::path> inside;
      for (const fs::directory_entry& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) inside.push_back(e.path());
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.push_back(p);
    }
  }
  return files;
}

int replayFiles(const std::vector<fs::path>& files, ReadOne readOne, const WorkingFolder& work) {
  int slow = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "cannot read " << file << '\n';
      return 66;
    }
    const std::string bytes = readAll(in);
    const auto start = std::chrono::steady_clock::now();
    readOneInput(readOne, bytes);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    work.clear();
    std::cout << file.filename().string() << ": " << seconds << " s\n";
    if (seconds > 1.0) {
      std::cerr << file << " took " << seconds << " s, more than 1 s\n";
      ++slow;
    }
  }
  std::cout << files.size() << " inputs read\n";
  return slow ? 1 : 0;
}

}  // namespace

std::string writeInputFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return name;
}

int runInWorkingFolder(int (*body)()) {
  WorkingFolder work;
  return body();
}

int runHarness(int argc, char** argv, ReadOne readOne) {
  // The input paths are taken as given, before the harness moves into its own folder.
  const std::vector<fs::path> files = inputFiles(argc, argv);
  if (argc > 1) {
    WorkingFolder work;
    return replayFiles(files, readOne, work);
  }
#ifdef __AFL_FUZZ_TESTCASE_LEN
  __AFL_INIT();
  // Made after the fork server starts: each child gets a folder of its own. A folder made before
  // it would be shared, and the first child to end its loop would remove it under the others.
  WorkingFolder work;
  const unsigned char* buffer = __AFL_FUZZ_TESTCASE_BUF;
  while (__AFL_LOOP(10000)) {
    const int length = __AFL_FUZZ_TESTCASE_LEN;
    readOneInput(readOne, std::string(reinterpret_cast<const char*>(buffer),
                                      static_cast<std::size_t>(length)));
    work.clear();
  }
#else
  WorkingFolder work;
  readOneInput(readOne, readAll(std::cin));
#endif
  return 0;
}

}  // namespace qbfuzz
