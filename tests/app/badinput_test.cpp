// The program run as a new user runs it, with small mutations of a tiny copy of the standing-wave
// example: each case runs the real program as a separate process in a fresh working folder and
// checks its status, its first error line, that no signal ended it, that nothing was written
// beside the working folder except into the run folder, and that no input file changed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

// Absolute or not according to QB_SOURCE_DIR, which the build has to define as a string; the
// inputs are copied from here and the originals are not run in place.
const std::string kExample =
    std::string(QB_SOURCE_DIR) + "/examples/elastodynamics/standing-wave-2d";
const char* const kScript = "PhyStandingWave_h4_p1.txt";
const char* const kSolid = "SLStandingWave_p1.txt";
// The two literals join into one line. The help cases want it at the very start of standard
// output, the unknown-argument case anywhere in the error stream.
const char* const kUsageLine =
    "Usage:quillbrook --config-file(-c) ConfigName -o OutputStreamFilename -s RestartFilename "
    "-n LayerIncrementNumPatches";

// The defaults describe a program that was not started: neither exited nor ended by a signal. For
// a run that ended, either exited is true and status holds its code, or signal is nonzero and
// status stays -1.
struct Outcome {
  bool exited = false;
  int status = -1;
  int signal = 0;
  std::string out, err;
};

// Runs the program in `folder` with standard input closed; standard output and error go to files
// beside the folder. A run that outlives its minute is killed (and fails the case by its signal).
Outcome runProgram(const fs::path& folder, const std::vector<std::string>& args) {
  // Kept out of the working folder so that the two files do not turn up in the comparison of its
  // contents before and after the run.
  const fs::path outFile = folder.parent_path() / "stdout.txt";
  const fs::path errFile = folder.parent_path() / "stderr.txt";
  std::vector<std::string> words{QB_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in words, which must not change or grow until execv has used
  // them; execv also needs the closing null pointer.
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  // The child must not return into the test program, so each failure leaves through _exit, which
  // also skips flushing buffers copied from the parent. The codes 120 to 122 tell which step
  // failed and differ from the statuses 0, 1 and 2 that the cases expect.
  if (pid == 0) {
    // The folder changes before the files are opened, so outFile and errFile have to be absolute;
    // Fixture sees to that.
    if (chdir(folder.c_str()) != 0) _exit(120);
    // Reading from /dev/null gives end of file at once, so a program that asks for input cannot
    // wait for it.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    // Reached only when execv fails, as a successful call does not return.
    _exit(122);
  }
  Outcome o;
  if (pid < 0) return o;
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // WNOHANG returns at once while the child still runs, which leaves the loop free to look at
    // the deadline between waits of 20 ms.
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // This wait blocks until the killed child is collected, so no zombie stays behind and
      // wstatus is filled. It normally reports SIGKILL, but a child that ended just before the
      // kill still reports its own status.
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  o.exited = WIFEXITED(wstatus);
  o.status = o.exited ? WEXITSTATUS(wstatus) : -1;
  o.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  o.out = qbtest::readFileOrEmpty(outFile.string());
  o.err = qbtest::readFileOrEmpty(errFile.string());
  return o;
}

// Gives the first line that holds more than blanks, tabs or carriage returns, or "" when there is
// none; an expected error text is then not found and the case fails.
std::string firstLine(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
  return "";
}

// Replaces the first occurrence only, and from must match to the last blank. A text that is not
// found is a failure, so a changed example cannot quietly turn a mutation into an unchanged run.
// The assertion leaves only this function: the calling case goes on with the file as it was.
void replaceIn(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = qbtest::readFileOrEmpty(file.string());
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << file;
  text.replace(at, from.size(), to);
  qbtest::writeFile(file.string(), text);
}

// Every regular file under root (relative path -> content).
std::map<std::string, std::string> filesUnder(const fs::path& root) {
  // The keys use forward slashes, as in "meshes/square4.phy", and the test compares their
  // beginnings with folder names.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).generic_string()] =
          qbtest::readFileOrEmpty(e.path().string());
  return files;
}

// The inputs of a tiny run: the example's order-1 script on its 4 x 4 mesh with a short final
// time, in work/ (the working folder) under a fresh outer folder; "outside/" beside it stands
// for a folder that the inputs may name but that a run must not write.
struct Fixture {
  fs::path outer, work, outside;

  explicit Fixture(const std::string& name) {
    // Made absolute because the child changes its folder before it opens its output files. The
    // name must be new in the current folder, since copy_file throws when a target already exists.
    outer = fs::absolute(name);
    work = outer / "work";
    outside = outer / "outside";
    fs::create_directories(work);
    fs::create_directories(outside);
    for (const char* f :
         {kScript, kSolid, "postSolutionErrors.txt", "_LatexFileStart.tex", "ppNormTables.txt"})
      fs::copy_file(kExample + "/" + f, work / f);
    for (const char* d : {"formConfig", "config"})
      fs::copy(kExample + "/" + d, work / d, fs::copy_options::recursive);
    // The script's mesh, from the examples' shared meshes.
    fs::create_directories(work / "meshes");
    // The path climbs two levels from the example, to examples/meshes.
    for (const char* m : {"square4.meshn", "square4.phy"})
      fs::copy_file(kExample + "/../../meshes/" + m, work / "meshes" / m);
    const fs::path script = work / kScript;
    // The shorter time keeps a run small. The blanks before "# 10" are part of the text that the
    // final-time cases search for later, so the two have to stay the same.
    replaceIn(script, "0.609449                        # 10", "0.02                            # 10");
  }
  fs::path script() const { return work / kScript; }
  fs::path solid() const { return work / kSolid; }
};

// One row of the table: an empty mutate leaves the inputs alone, and an empty check adds nothing
// to the checks that the loop makes for each case.
struct Case {
  const char* name;
  std::function<void(Fixture&)> mutate;
  std::vector<std::string> args;  // empty: -c with the script
  int status;
  // Texts that the first line of the error stream holds (all of them); empty: no error line
  // is asked for.
  std::vector<std::string> firstErrorLine;
  // A further check of the outcome and the folders.
  std::function<void(const Fixture&, const Outcome&)> check;
};

const char* const kRunFolder = "sw_h4_p1";

// Runs the table in one loop: build a fixture, mutate it, record the files, run the program, then
// compare. The common checks come before the case's own.
TEST(BadInputRunTest, EachMutationStopsWithItsMessageAndWritesOnlyWhereItBelongs) {
  const std::vector<Case> cases = {
      {"the unchanged inputs run", nullptr, {}, 0, {},
       [](const Fixture& f, const Outcome& o) {
         EXPECT_TRUE(fs::is_regular_file(f.work / kRunFolder / "postSolutionErrors.txt"));
         EXPECT_TRUE(fs::is_regular_file(f.work / kRunFolder / kSolid));
         EXPECT_TRUE(fs::is_regular_file(f.work / kRunFolder / "_EDLin1FieldFormOut.tex"))
             << "the form's descriptions go into the run folder";
         // The post-processing's norm tables and their error logs go there too.
         for (const char* file : {"sw_h4_p1_L2L1_vol.txt", "sw_h4_p1_L2L1_time.txt",
                                  "___errorLog_vol.txt", "___errorLog_time.txt"})
           EXPECT_TRUE(fs::is_regular_file(f.work / kRunFolder / file)) << file;
         // The counterpart of the uniform-stress case below: without such a block the error stream
         // must not mention one.
         EXPECT_EQ(o.err.find("uniStress"), std::string::npos);
       }},
      {"a post-solution file in another folder leaves the user's own file of that name",
       [](Fixture& f) {
         // The folder is made inside the mutation, before the files are recorded, so its file
         // counts as an input that the run must leave unchanged.
         fs::create_directories(f.work / "variants");
         qbtest::writeFile((f.work / "variants/postSolutionErrors.txt").string(),
                           qbtest::readFileOrEmpty((f.work / "postSolutionErrors.txt").string()));
         // Comes after the copy above, which needs the original text. From here on the two files
         // of the same name differ, and the check can tell which one the run used.
         qbtest::writeFile((f.work / "postSolutionErrors.txt").string(), "the user's own notes\n");
         replaceIn(f.solid(), "ERROR postSolutionErrors.txt",
                   "ERROR variants/postSolutionErrors.txt");
       },
       {}, 0, {},
       [](const Fixture& f, const Outcome&) {
         EXPECT_EQ(qbtest::readFileOrEmpty((f.work / "postSolutionErrors.txt").string()),
                   "the user's own notes\n");
         EXPECT_EQ(qbtest::readFileOrEmpty((f.work / kRunFolder / "postSolutionErrors.txt").string()),
                   qbtest::readFileOrEmpty((f.work / "variants/postSolutionErrors.txt").string()));
       }},
      {"an output folder above the working folder gets the run folder and nothing beside it",
       [](Fixture& f) { replaceIn(f.script(), "./                              # 5", "../outside/ # 5"); },
       {}, 0, {},
       [](const Fixture& f, const Outcome&) {
         // This loop also passes on an empty folder; the expectation after it proves that the run
         // folder was really made there.
         for (const auto& e : fs::directory_iterator(f.outside))
           EXPECT_EQ(e.path().filename().string(), kRunFolder) << "beside the run folder";
         EXPECT_TRUE(fs::is_regular_file(f.outside / kRunFolder / "postSolutionErrors.txt"));
       }},
      {"a negative basis order", [](Fixture& f) { replaceIn(f.solid(), "order 1 maxP", "order -1 maxP"); },
       {}, 1, {kSolid, "basis order -1", "negative"}, nullptr},
      {"a negative maximum element order",
       [](Fixture& f) { replaceIn(f.script(), "1 1 1 1                         # 17", "1 -1 1 1 # 17"); },
       {}, 1, {"script entry 17", "-1"}, nullptr},
      {"a basis order above the supported maximum",
       [](Fixture& f) { replaceIn(f.solid(), "order 1 maxP", "order 99 maxP"); },
       {}, 1, {kSolid, "basis order 99", "supported maximum 5"}, nullptr},
      {"a maximum element order above the supported maximum",
       [](Fixture& f) { replaceIn(f.script(), "1 1 1 1                         # 17", "99 99 99 99 # 17"); },
       {}, 1, {"script entry 17", "99", "supported maximum 8"}, nullptr},
      {"a negative final time",
       [](Fixture& f) { replaceIn(f.script(), "0.02                            # 10", "-0.5 # 10"); },
       {}, 1, {"script entry 10", "-0.5"}, nullptr},
      {"a final time that does not read names the script's line",
       [](Fixture& f) { replaceIn(f.script(), "0.02                            # 10", "soon # 10"); },
       {}, 2, {"invalid file format for reading double", "(file PhyStandingWave_h4_p1.txt, line 11)"},
       nullptr},
      {"a final time of 0 runs nothing and says so",
       [](Fixture& f) { replaceIn(f.script(), "0.02                            # 10", "0 # 10"); },
       {}, 0, {},
       [](const Fixture& f, const Outcome& o) {
         EXPECT_NE(o.out.find("final time 0: no patch is pitched"), std::string::npos);
         const std::string log = qbtest::readFileOrEmpty((f.work / "__logRuns.txt").string());
         EXPECT_EQ(log.find(kScript), std::string::npos) << "no run-log line of a finished run";
       }},
      {"a form named by a path outside the working folder is not written beside",
       [](Fixture& f) {
         fs::copy_file(f.work / "formConfig/_EDLin1FieldForm.txt",
                       f.outside / "_EDLin1FieldForm.txt");
         replaceIn(f.solid(), "formConfig/_EDLin1FieldForm ", "../outside/_EDLin1FieldForm ");
       },
       {}, 2, {"the form config file not considered here"},
       [](const Fixture& f, const Outcome&) {
         // The common checks only ask that the files already in outside stay as they were, so a
         // file added beside the form would show up only in this count.
         EXPECT_EQ(filesUnder(f.outside).size(), 1u) << "only the form itself";
       }},
      {"a word where the script needs an integer",
       [](Fixture& f) { replaceIn(f.script(), "2 2                             # 12", "2 x # 12"); },
       {}, 2, {"invalid file format for reading integer", "(file PhyStandingWave_h4_p1.txt, line 13)"},
       nullptr},
      {"a word where the sub-configuration needs an integer",
       [](Fixture& f) { replaceIn(f.solid(), "1 Disp", "x Disp"); },
       {}, 2, {"invalid file format for reading integer", "(file SLStandingWave_p1.txt, line 12)"},
       nullptr},
      {"a word where the physics file needs a flag",
       [](Fixture& f) { replaceIn(f.work / "meshes/square4.phy", "\n5 1 7\n", "\n5 x 7\n"); },
       {}, 2, {"invalid file format for reading integer", "(file meshes/square4.phy, line 8)"},
       nullptr},
      {"a missing sub-configuration file", [](Fixture& f) { fs::remove(f.solid()); }, {}, 1,
       {"Unable to open sub-configuration file.", "SLStandingWave_p1.txt"}, nullptr},
      {"a missing mesh names the names tried",
       [](Fixture& f) { replaceIn(f.script(), "meshes/square4.meshn", "meshes/absent.meshn"); },
       {}, 2, {"meshes/absent.meshn", "meshes/absent.txt"}, nullptr},
      {"a vertex count that cannot fit in the mesh file stops at once",
       [](Fixture& f) { replaceIn(f.work / "meshes/square4.meshn", "25 56 32 0", "2000000000 56 32 0"); },
       {}, 2, {"meshes/square4.meshn", "2000000000", "cannot fit"}, nullptr},
      {"a material in the uniform-stress block that the reference overrides is named",
       [](Fixture& f) {
         // Puts the block in front of the form's name and repeats the name, so the rest of the
         // line stays as it was.
         replaceIn(f.solid(), "formConfig/_EDLin1FieldForm ",
                   "{ uniStress { E 7 nu 0.2 } } formConfig/_EDLin1FieldForm ");
       },
       {}, 0, {kSolid, "uniStress", "not used"},
       [](const Fixture& f, const Outcome&) {
         // Its dump goes into the run folder, not into the working folder.
         const std::string dump = std::string(kRunFolder) + "_uniStress_" + kRunFolder + "0.txt";
         // The name carries the run folder twice and then a 0: sw_h4_p1_uniStress_sw_h4_p10.txt.
         EXPECT_FALSE(fs::exists(f.work / dump));
         EXPECT_TRUE(fs::is_regular_file(f.work / kRunFolder / dump));
       }},
      {"-h prints the usage text", nullptr, {"-h"}, 0, {},
       [](const Fixture&, const Outcome& o) {
         // rfind with position 0 tries only the start of the text, so this asks that the output
         // begins with the usage line.
         EXPECT_EQ(o.out.rfind(kUsageLine, 0), 0u) << o.out;
         EXPECT_NE(o.out.find("  -c, --config-file <script>"), std::string::npos);
       }},
      {"--help prints the usage text", nullptr, {"--help"}, 0, {},
       [](const Fixture&, const Outcome& o) { EXPECT_EQ(o.out.rfind(kUsageLine, 0), 0u); }},
      {"a forgotten -c is an unknown argument", nullptr, {kScript}, 1,
       {"unknown argument: PhyStandingWave_h4_p1.txt"},
       [](const Fixture&, const Outcome& o) { EXPECT_NE(o.err.find(kUsageLine), std::string::npos); }},
  };

  // Numbers the outer folders in table order, case0 being the unchanged inputs, so that no two
  // cases share files.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f("case" + std::to_string(index++));
    if (c.mutate) c.mutate(f);
    // Recorded after the mutation and before the run, so that only what the program itself does
    // counts as a change.
    const std::map<std::string, std::string> inputsBefore = filesUnder(f.work);
    const std::map<std::string, std::string> outsideBefore = filesUnder(f.outside);
    const std::vector<std::string> args =
        c.args.empty() ? std::vector<std::string>{"-c", kScript} : c.args;
    const Outcome o = runProgram(f.work, args);

    // Also fails when fork did not succeed; the signal shown is then 0.
    EXPECT_TRUE(o.exited) << "signal " << o.signal;
    EXPECT_EQ(o.status, c.status) << o.err;
    const std::string line = firstLine(o.err);
    // The texts may stand in any order but must share this one line. An empty list asks for
    // nothing, even if the run wrote to its error stream.
    for (const std::string& text : c.firstErrorLine)
      EXPECT_NE(line.find(text), std::string::npos) << "\"" << text << "\" in: " << line;

    // No input changed and no input folder gained a file.
    const std::map<std::string, std::string> after = filesUnder(f.work);
    for (const auto& [path, text] : inputsBefore) {
      const auto found = after.find(path);
      // Has to be an assertion, because found is dereferenced next. It ends the whole test, so the
      // cases after this one do not run.
      ASSERT_NE(found, after.end()) << path;
      // Compared inside EXPECT_TRUE so that a failure prints the path and not both file contents.
      EXPECT_TRUE(found->second == text) << path << " changed";
    }
    for (const auto& [path, text] : after) {
      // New files are expected in the run folder and allowed directly in the working folder; only
      // the folders that hold inputs must not gain one.
      if (inputsBefore.count(path) != 0) continue;
      for (const char* folder : {"meshes/", "formConfig/", "config/", "variants/"})
        EXPECT_NE(path.rfind(folder, 0), 0u) << path << " written into an input folder";
    }
    // Beside the working folder only the outside folder, whose files stay, and the two stream
    // files of this test.
    for (const auto& e : fs::directory_iterator(f.outer)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "work" || name == "outside" || name == "stdout.txt" ||
                  name == "stderr.txt")
          << name << " written beside the working folder";
    }
    // Looks only at files that were there before the run, because one case has its run folder made
    // in outside.
    for (const auto& [path, text] : outsideBefore) {
      const std::map<std::string, std::string> now = filesUnder(f.outside);
      EXPECT_TRUE(now.count(path) == 1 && now.at(path) == text) << path << " outside changed";
    }
    if (c.check) c.check(f, o);
  }
}

}  // namespace
