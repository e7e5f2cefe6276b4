/*
 * Turns the words of the command line into a RunOptions and a few process-wide values, or ends the
 * process. parseCommandLine walks the words with one index: it stops at a word that isOptionWord
 * does not list and hands the others to parseWord, which moves the index onto the option's last
 * value, so that the loop's own step reaches the next option. Values go through wordAfter and
 * wholeNumber, whose failures end in stopWithUsage. Options take effect from left to right, so of
 * two that write the same field the later one holds, and a finished side entry leaves the words
 * after it unread.
 */
#include "app/commandline.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <ostream>

#include "common/configmaker.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/filenames.h"
#include "elliptic/blackboxoperatortests.h"
#include "elliptic/linearoperatordriver.h"
#include "incident/multilayer1dconfig.h"
#include "incident/phyfreqdomainconfig.h"
#include "incident/physcatteringincident.h"
#include "mesh/commandlinevalues.h"
#include "postprocess/dispersionfronts.h"
#include "postprocess/simplexppmanager.h"
#include "scriptgen/configscriptgenerator.h"

namespace qb {

const char* const kUsageLine =
    "Usage:quillbrook --config-file(-c) ConfigName -o OutputStreamFilename -s RestartFilename "
    "-n LayerIncrementNumPatches";
const char* const kVerboseUsageLine =
    "  --verbose: also write every set-up, patch and teardown text of a run";

// This text, the list in isOptionWord and the tests in parseWord are kept alike by hand: a new
// option needs its place in all three.
const char* const kOptionLines =
    "  -c, --config-file <script>      run the configuration script <script>\n"
    "  -v <version> -f <n>             run script n of version <version> (config/script...)\n"
    "  -v <version> -b <first> <last>  run scripts <first> to <last> of version <version>\n"
    "  -vp <version> -f|-b ...         as -v\n"
    "  -vs <n> <file>                  every script of the batch uses instance <n> of <file>\n"
    "  -p                              finalise and post-process only, no patches solved\n"
    "  -sp, -ps                        solve and post-process, reading the patch output\n"
    "  -n <count>                      at most <count> patches per pitching pass\n"
    "  -o <file>                       the output stream file name\n"
    "  -s <file>                       the restart file name\n"
    "  -r <script>                     restore the run statistics of <script> from its snapshot\n"
    "  -V <word>                       set run flag 2 (the word is passed over)\n"
    "  -nump <a> <b>                   partition lists of a partitioned run\n"
    "  -numD <n>                       number of domains of a partitioned run (at least 1)\n"
    "  -gs [<file>]                    expand a parameter study into its instance file\n"
    "  -g, -gd, -jcp, -inc, -w, -we, -ml, -mlm, -af, -afs, -ppn, -ppv\n"
    "                                  side entries of parts not available yet\n"
    "  -stoch, -icdf, -sven, -stat     modes, given as the first word\n"
    "  --verbose                       also write every set-up, patch and teardown text of a run\n"
    "  -h, --help                      this text\n";

namespace {

// The words parseWord acts on; any other word where an option is expected is unknown.
bool isOptionWord(const std::string& word) {
  // The words -f, -b and -afv are not listed, as they count only behind -v, -vp or -af, whose
  // branches read them. A word tested in parseWord but absent here would stop as unknown before
  // parseWord saw it.
  static const char* const kWords[] = {
      "-g",  "-gd",  "-gs", "-vs",  "-jcp", "-JCP",  "-inc", "-w",  "-we",
      "-ml", "-mlm", "-af", "-afs", "-n",   "-o",    "-V",   "-s",  "-r",
      "-p",  "-sp",  "-ps", "-ppn", "-ppv", "--config-file", "-c", "-nump", "-numD",
      "-v",  "-vp", "--verbose"};
  for (const char* known : kWords)
    if (word == known) return true;
  return false;
}

[[noreturn]] void stopWithUnknownArgument(const std::string& word) {
  // The console is flushed first, so that text printed before the error comes out ahead of it.
  console().flush();
  std::cerr << "unknown argument: " << word << '\n' << kUsageLine << '\n' << kOptionLines;
  std::cerr.flush();
  waitForKeys("", 1);
  std::exit(kInputErrorExitStatus);
}

}  // namespace

void stopWithUsage(const std::string& reason) {
  console().flush();
  if (!reason.empty()) std::cerr << reason << '\n';
  std::cerr << kUsageLine << '\n' << kVerboseUsageLine << std::endl;
  waitForKeys("", 1);
  std::exit(kInputErrorExitStatus);
}

std::string wordAfter(int argc, char** argv, int i, const std::string& option) {
  // Callers pass i + 1 or more to reach a second or later value of the same option. With argc 4
  // and i 3 no word is left, and since stopWithUsage does not return, the read below stays within
  // argc.
  if (i + 1 >= argc) stopWithUsage("The option " + option + " needs a value after it.");
  return argv[i + 1];
}

int wholeNumber(const std::string& word, const std::string& option) {
  // A sign alone is no number: for "+" start equals the size, so digits is false. For "-12" the
  // loop checks "1" and "2". This also refuses a leading blank and trailing letters, which strtol
  // by itself would pass over.
  std::size_t start = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
  bool digits = start < word.size();
  for (std::size_t k = start; k < word.size() && digits; ++k)
    digits = word[k] >= '0' && word[k] <= '9';
  long value = 0;
  if (digits) {
    // strtol sets errno on overflow but never clears it, so an old ERANGE would refuse a good
    // number. Where long is wider than int, 3000000000 gets through strtol and is caught by the
    // comparison with INT_MAX.
    errno = 0;
    value = std::strtol(word.c_str(), nullptr, 10);
  }
  if (!digits || errno == ERANGE || value < INT_MIN || value > INT_MAX)
    stopWithUsage("The value \"" + word + "\" of " + option +
                  " is not a whole decimal number.");
  return static_cast<int>(value);
}

namespace {

// A side entry has done its job.
[[noreturn]] void finishSideEntry() {
  // std::exit does not destroy the callers' local objects, so the pending console text is written
  // out here.
  console().flush();
  std::exit(0);
}

// Reads instance n of the configuration-maker file into the process's instance, or ends the
// process with status 1 when the file holds no such instance.
void readConfigMakerInstanceOrStop(const std::string& file, int n) {
  if (configMakerInstance.read(file, n)) return;
  console() << "for configMaker\t" << file << "\tcntr\t" << n
            << "\tdoes not exist => Exiting the code\n";
  console().flush();
  std::exit(kInputErrorExitStatus);
}

// Moves i over the value words of the options at the current word. Side entries do not return.
// Every test looks at argv[i] as the previous tests left it, so a value that reads like an option
// is taken as that option as well.
void parseWord(int argc, char** argv, int& i, RunOptions& sims) {
  // Reads argv[i] anew at each call. After "-n 5" has moved i, the later tests compare "5", match
  // nothing, and the caller's loop steps on to the next option.
  auto word = [&]() { return std::string(argv[i]); };
  // The optional value of an option: the next word when there is one.
  auto optionalNext = [&](std::string fallback) {
    // Leaves i where it is, which is enough because the options that use it end the process.
    return i + 1 < argc ? std::string(argv[i + 1]) : fallback;
  };

  if (word() == "-g") {
    runConfigMaker();
    waitForKeys("config scripts are generated\n", 1);
    finishSideEntry();
  }
  if (word() == "-gd") {
    generateDealiiParameterFiles();
    waitForKeys("dealii config scripts are generated\n", 1);
    finishSideEntry();
  }
  if (word() == "-gs") {
    writeConfigMakerInstances(optionalNext("config/_configMakerInstructionNNAR3.txt"));
    finishSideEntry();
  }
  if (word() == "-vs") {
    // The count is checked before the file is read, so a bad number stops with the usage text even
    // when the file is missing. The instance read is process-wide and serves the whole batch, and
    // parsing goes on after it.
    const int n = wholeNumber(wordAfter(argc, argv, i, "-vs"), "-vs");
    const std::string file = wordAfter(argc, argv, i + 1, "-vs");
    readConfigMakerInstanceOrStop(file, n);
    i += 2;
  }
  if (word() == "-jcp" || word() == "-JCP") {
    processDispersionFronts();
    waitForKeys("Files are processed for JCP dispersion analysis\n", 1);
    finishSideEntry();
  }
  if (word() == "-inc") {
    std::string name = wordAfter(argc, argv, i, "-inc");
    // The word "default" stands for the sample file and is replaced before the open, so the error
    // texts name the real path.
    if (name == "default") name = "config/SL/_IncidentSample.txt";
    IncidentWaveC incident;
    std::ifstream in(name);
    if (!in.is_open()) {
      console() << "cannot open\t" << name << '\n';
      QB_FATAL("cannot open the incident-wave file " + name + "\n");
    }
    double wLow = 0.0, wHigh = 1.0, wTol = 0.01;
    incident.setUp(in, nullptr, wLow, wHigh, wTol, false);
    incident.writeInitialMeshGeometry();
    finishSideEntry();
  }
  if (word() == "-w") {
    const std::string file = wordAfter(argc, argv, i, "-w");
    PhyFreqDomainConfig analysis;
    analysis.setUp(file);
    finishSideEntry();
  }
  if (word() == "-we") {
    const std::string file = wordAfter(argc, argv, i, "-we");
    PhyFreqDomainConfig analysis;
    analysis.evaluateAndWrite(file, false);
    finishSideEntry();
  }
  if (word() == "-ml") {
    multilayer1DConfig sweep;
    sweep.runFrequencySweep(optionalNext("none"));
    finishSideEntry();
  }
  if (word() == "-mlm") {
    std::string name = "none";
    // Moving i onto the name lets wordAfter find the number behind it: "-mlm a.txt 3" gives the
    // name a.txt and n = 3. Both words are needed, as the number has no default.
    if (i + 1 < argc) name = argv[++i];
    const int n = wholeNumber(wordAfter(argc, argv, i, "-mlm"), "-mlm");
    multilayer1DConfig source;
    multilayer1DConfig repeated;
    source.runRepeatedCell(removeExtension(name), n, &repeated);
    finishSideEntry();
  }
  if (word() == "-af") {
    std::string name = "default";
    if (i + 1 < argc) name = argv[++i];
    // i stands on the name here, so in "-af x -afv 2 f.txt" the number is two words on and the
    // file three. The instance must be read before the driver runs, since nothing after the driver
    // call reads it.
    if (i + 1 < argc && std::string(argv[i + 1]) == "-afv") {
      const int n = wholeNumber(wordAfter(argc, argv, i + 1, "-afv"), "-afv");
      const std::string file = wordAfter(argc, argv, i + 2, "-afv");
      readConfigMakerInstanceOrStop(file, n);
    }
    runLinearOperatorDriver(name);
    finishSideEntry();
  }
  if (word() == "-afs") {
    testBlackboxLinearOperator();
    finishSideEntry();
  }
  if (word() == "-n") {
    // Replaces the -1 that parseCommandLine stores before the first word.
    layerIncrementNumPatches = wholeNumber(wordAfter(argc, argv, i, "-n"), "-n");
    ++i;
  }
  if (word() == "-o") {
    outputStreamFileName = wordAfter(argc, argv, i, "-o");
    ++i;
  }
  if (word() == "-V") {
    // Called only for its check that a word follows; the word itself is dropped.
    wordAfter(argc, argv, i, "-V");
    ++i;
    sims.flags.set(2);
  }
  if (word() == "-s") {
    restartFileName = wordAfter(argc, argv, i, "-s");
    ++i;
  }
  if (word() == "-r") {
    // -r, -c and -v all write configName, so the last of them on the line decides which script is
    // used.
    sims.configName = wordAfter(argc, argv, i, "-r");
    ++i;
    sims.restartSelect = true;
  }
  if (word() == "-p") {
    // Both flags are on from the start of parseCommandLine, so this option's real effect is to
    // switch flag 0 off. A later -sp or -ps switches it on again.
    sims.flags.set(1);
    sims.flags.reset(0);
  }
  if (word() == "-sp" || word() == "-ps") {
    sims.flags.set(0);
    sims.flags.set(1);
    sims.readPatchOutput = 1;
  }
  if (word() == "-ppn") {
    runSimplexPPAnalysis(wordAfter(argc, argv, i, "-ppn"));
    finishSideEntry();
  }
  if (word() == "-ppv") {
    runSimplexPPRender(wordAfter(argc, argv, i, "-ppv"));
    finishSideEntry();
  }
  if (word() == "--config-file" || word() == "-c") {
    const std::string option = word();
    const std::string name = wordAfter(argc, argv, i, option);
    // Only rank 0 echoes, and only with --verbose. For "-c run.txt" as the first words, the echo
    // shows i as 1 and then 2.
    const bool echo = sims.rank == 0 && sims.verbose;
    if (echo) console() << "-cAi\t" << i << '\n';
    ++i;
    if (echo) console() << "-cAB\t" << i << '\n';
    sims.configName = name;
    if (echo) console() << "sims.configName\t" << sims.configName << '\n';
  }
  if (word() == "-nump") {
    const int a = wholeNumber(wordAfter(argc, argv, i, "-nump"), "-nump");
    const int b = wholeNumber(wordAfter(argc, argv, i + 1, "-nump"), "-nump");
    // The product is formed in long long, because 50000 times 50000 is 2500000000 and would
    // overflow an int. The absolute value keeps the total positive when one count is -1: -1 and 4
    // give 4.
    const long long total = std::llabs(static_cast<long long>(a) * b);
    if (total > INT_MAX)
      stopWithUsage("The partition counts of -nump give more than " + std::to_string(INT_MAX) +
                    " partitions.");
    sims.numPartsA = a;
    i += 2;
    sims.numPartsB = b;
    sims.partitioned = true;
    sims.numPartsTotal = static_cast<int>(total);
  }
  if (word() == "-numD") {
    const std::string value = wordAfter(argc, argv, i, "-numD");
    const int n = wholeNumber(value, "-numD");
    // The processes are divided among the domains.
    if (n < 1) QB_INPUT_ERROR("-numD " + value + ": the number of domains must be at least 1");
    sims.numDomains = n;
    ++i;
    sims.domainsGiven = true;
  }
  if (word() == "--verbose") sims.verbose = true;
  if (word() == "-v" || word() == "-vp") {
    const std::string option = word();
    if (option == "-vp") sims.flags.set(1);
    sims.configName = "config/script";
    sims.version = wholeNumber(wordAfter(argc, argv, i, option), option);
    versionNumber = sims.version;
    // The mode word stands two places after the option. "-v 3 -f 7" leaves i on the 7 and runs
    // script 7 alone; "-v 3 -b 2 5" leaves i on the 5 and runs scripts 2, 3, 4 and 5.
    const std::string mode = wordAfter(argc, argv, i + 1, option);
    if (mode == "-f") {
      const int n = wholeNumber(wordAfter(argc, argv, i + 2, "-f"), "-f");
      i += 3;
      sims.configModifier_first = n;
      sims.configModifier_last = n;
    } else if (mode == "-b") {
      sims.configModifier_first = wholeNumber(wordAfter(argc, argv, i + 2, "-b"), "-b");
      const int last = wholeNumber(wordAfter(argc, argv, i + 3, "-b"), "-b");
      i += 4;
      sims.configModifier_last = last;
      // Equal limits are allowed and give one script. Reversed limits would let the batch loop in
      // simulationMode run no script and still return 0, so they stop here.
      if (sims.configModifier_last < sims.configModifier_first)
        QB_FATAL("(sims.configModifier_last < sims.configModifier_first)\n");
    } else {
      console() << "argv[i]\t" << mode << '\n';
      QB_FATAL("in reading script mode format is [ -v version -f startAndEndScriptNumber] or [ -v "
               "version -b fristScripNumber lastScriptNumber ]\n");
    }
  }
}

} // namespace

void parseCommandLine(int argc, char** argv, RunOptions& sims) {
  // Set before any word is read, so that options such as -p can change the defaults.
  sims.flags.set(0);
  sims.flags.set(1);
  if (argc < 2) {
    console() << "\targc\t" << argc << '\n';
    stopWithUsage("");
  }
  layerIncrementNumPatches = -1;
  // "--verbose" holds wherever it stands: the echo of the words before it follows it too.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--verbose") sims.verbose = true;
  // The stochastic and inverse-cdf modes hand on their "-f" and "-cdf" pairs, checked already.
  const std::string mode = argv[1];
  const bool pairMode = mode == "-stoch" || mode == "-icdf";
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // Help is seen only when the loop reaches it as an option: the words before it have taken
    // effect, and an earlier side entry or error ends the process first.
    if (word == "-h" || word == "--help") {
      consoleAlways() << kUsageLine << '\n' << kOptionLines;
      consoleAlways().flush();
      std::exit(0);
    }
    if (pairMode && (i == 1 || word == "-f" || word == "-cdf")) {
      // The mode word at position 1 has no value, while -f and -cdf each skip one. In "-stoch -f
      // a.txt -p" the loop passes over positions 1 to 3 and parses -p.
      if (i > 1) ++i;
      continue;
    }
    // parseWord passes silently over a word that it does not know, so the check has to come before
    // it.
    if (!isOptionWord(word)) stopWithUnknownArgument(word);
    parseWord(argc, argv, i, sims);
  }
}

}  // namespace qb
