// The registry of keyword-block tables is complete: every block that the sources make is named in
// it, and every entry's reader reaches a block of its name.
//
// The sources are scanned for the blocks they make. A block made with a literal name gives that
// name; a block made with a constant gives the constant's text; a block made with a parameter of
// a helper (optionally followed by + "suffix") gives the literal that every call of the helper
// passes in that place. A block whose name the scan cannot tell fails the test with its place, so
// that no new kind of construction goes unseen.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocktables.h"
#include "common/fatalerror.h"
#include "common/keywordblock.h"
#include "common/processstate.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

struct ScanResult {
  std::set<std::string> names;
  std::vector<std::string> problems; // places whose block name the scan cannot tell
};

bool isLiteral(const std::string& s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' &&
         s.find('"', 1) == s.size() - 1;
}

std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  const std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

int lineOf(const std::string& text, std::size_t pos) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(pos), '\n'));
}

// The arguments of the call whose "(" is at open, split at top-level commas (brackets and
// literals respected).
std::vector<std::string> callArguments(const std::string& text, std::size_t open) {
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = text.find('"', i + 1);
      if (end == std::string::npos) break;
      current += text.substr(i, end - i + 1);
      i = end;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) {
        args.push_back(trim(current));
        return args;
      }
      --depth;
    }
    if (c == ',' && depth == 0) {
      args.push_back(trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  return {};
}

// The helper that takes the parameter declared at paramPos: its name (the function, or the
// variable a lambda is stored in), the position of its "(" and the parameter's index.
bool enclosingHelper(const std::string& text, std::size_t paramPos, std::string& helper,
                     std::size_t& open, std::size_t& index) {
  int depth = 0;
  index = 0;
  for (std::size_t i = paramPos; i-- > 0;) {
    const char c = text[i];
    if (c == ')' || c == '>') ++depth;
    if (c == '<') --depth;
    if (c == '(') {
      if (depth == 0) {
        open = i;
        break;
      }
      --depth;
    }
    if (c == ',' && depth == 0) ++index;
    if (i == 0) return false;
  }
  std::size_t k = open;
  while (k > 0 && std::isspace(static_cast<unsigned char>(text[k - 1]))) --k;
  if (k > 0 && text[k - 1] == ']') {
    // A lambda: "name = [captures](".
    const std::size_t bracket = text.rfind('[', k - 1);
    if (bracket == std::string::npos) return false;
    k = bracket;
    while (k > 0 && std::isspace(static_cast<unsigned char>(text[k - 1]))) --k;
    if (k == 0 || text[k - 1] != '=') return false;
    --k;
    while (k > 0 && std::isspace(static_cast<unsigned char>(text[k - 1]))) --k;
  }
  std::size_t b = k;
  while (b > 0 && (std::isalnum(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '_'))
    --b;
  helper = text.substr(b, k - b);
  return !helper.empty();
}

// The names that the helper parameter `param` takes in this file, each followed by suffix.
bool namesThroughParameter(const std::string& text, std::size_t pos, const std::string& param,
                           const std::string& suffix, std::set<std::string>& names) {
  // The nearest declaration of the parameter before the block: "char* name" or "string& name".
  const std::regex declaration("(char\\s*\\*|string\\s*&)\\s*" + param + "\\b");
  std::size_t paramPos = std::string::npos;
  const std::string before = text.substr(0, pos);
  for (std::sregex_iterator it(before.begin(), before.end(), declaration), end; it != end; ++it)
    paramPos = static_cast<std::size_t>(it->position(0));
  if (paramPos == std::string::npos) return false;
  std::string helper;
  std::size_t open = 0, index = 0;
  if (!enclosingHelper(text, paramPos, helper, open, index)) return false;
  const std::regex call("\\b" + helper + "\\s*\\(");
  bool any = false;
  for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
    const std::size_t callOpen = static_cast<std::size_t>(it->position(0) + it->length(0) - 1);
    if (callOpen == open) continue; // the helper itself
    const std::vector<std::string> args = callArguments(text, callOpen);
    if (args.size() <= index) continue;
    if (!isLiteral(args[index])) return false;
    names.insert(args[index].substr(1, args[index].size() - 2) + suffix);
    any = true;
  }
  return any;
}

// The names of the blocks that one source text makes.
void scanText(const std::string& file, const std::string& text, ScanResult& result) {
  // "KeywordBlock v(<name>);" and the temporary "KeywordBlock(<name>)".
  const std::regex construction("\\bKeywordBlock\\s*(\\w+)?\\s*\\(([^;{}]*?)\\)\\s*[;.]");
  for (std::sregex_iterator it(text.begin(), text.end(), construction), end; it != end; ++it) {
    const std::size_t pos = static_cast<std::size_t>(it->position(0));
    const std::string arg = trim((*it)[2].str());
    const std::string place = file + ":" + std::to_string(lineOf(text, pos));
    if (arg.empty()) continue; // a declaration of a function that returns a block
    if (isLiteral(arg)) {
      result.names.insert(arg.substr(1, arg.size() - 2));
      continue;
    }
    std::smatch parts;
    const std::regex named("(\\w+)(?:\\s*\\+\\s*\"([^\"]*)\")?");
    if (!std::regex_match(arg, parts, named)) {
      // "const std::string& name, bool& flag": a declaration of a helper, not a block.
      if (arg.find('&') != std::string::npos || arg.find("const ") != std::string::npos) continue;
      result.problems.push_back(place + ": block name " + arg);
      continue;
    }
    const std::string id = parts[1].str();
    const std::string suffix = parts[2].str();
    if (namesThroughParameter(text, pos, id, suffix, result.names)) continue;
    std::smatch constant;
    if (std::regex_search(text, constant, std::regex("\\b" + id + "\\s*=\\s*\"([^\"]*)\""))) {
      result.names.insert(constant[1].str() + suffix);
      continue;
    }
    result.problems.push_back(place + ": block name " + arg);
  }
}

ScanResult scanSources() {
  ScanResult result;
  const fs::path src = fs::path(QB_SOURCE_DIR) / "src";
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    const fs::path& p = e.path();
    if (!e.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
    if (p.stem() == "keywordblock" && p.parent_path().filename() == "common") continue;
    std::ifstream in(p);
    std::ostringstream text;
    text << in.rdbuf();
    scanText(fs::relative(p, src).string(), text.str(), result);
  }
  return result;
}

std::set<std::string> registeredNames() {
  std::set<std::string> names;
  for (const qbfuzz::BlockTable& t : qbfuzz::blockTables()) names.insert(t.name);
  return names;
}

TEST(BlockTableScan, FindsEveryKindOfConstruction) {
  const std::string text = R"(
const char* const kName = "constant block";
KeywordBlock frame(const std::string& name, bool& opened) {
  KeywordBlock block(name + " block");
  return block;
}
void reader(std::istream& in) {
  KeywordBlock b = frame("first", x);
  KeywordBlock c = frame("second", y);
  KeywordBlock d(kName);
  KeywordBlock e("literal one");
  KeywordBlock("temporary").read(in);
}
void lists(std::istream& in, std::vector<std::vector<T>>& lists, const std::string& label) {
  KeywordBlock block(label);
}
void caller() { lists(in, a, "listA"); lists(in, b, "listB"); }
const auto section = [](const char* tag, const std::function<void(std::istream&, int)>& f) {
  return [tag, f](std::istream& s) { KeywordBlock block(tag); };
};
void user() { x.key("a", section("sectionA", g)); }
KeywordBlock declared();
)";
  ScanResult result;
  scanText("fixture.cpp", text, result);
  EXPECT_TRUE(result.problems.empty()) << result.problems.front();
  const std::set<std::string> expected{"constant block", "first block", "second block",
                                       "literal one",    "temporary",   "listA",
                                       "listB",          "sectionA"};
  EXPECT_EQ(result.names, expected);
}

TEST(BlockTableScan, ReportsANameItCannotTell) {
  const std::string text = R"(
void reader(std::istream& in, const Options& o) {
  KeywordBlock block(o.name());
  KeywordBlock other(passedOn);
}
)";
  ScanResult result;
  scanText("fixture.cpp", text, result);
  ASSERT_EQ(result.problems.size(), 2u);
  EXPECT_EQ(result.problems[0], "fixture.cpp:3: block name o.name()");
  EXPECT_EQ(result.problems[1], "fixture.cpp:4: block name passedOn");
}

TEST(BlockTables, EveryBlockOfTheSourcesIsRegistered) {
  const ScanResult scan = scanSources();
  for (const std::string& p : scan.problems) ADD_FAILURE() << "cannot tell the block name at " << p;
  const std::set<std::string> registered = registeredNames();
  for (const std::string& name : scan.names)
    EXPECT_TRUE(registered.count(name))
        << "the keyword block \"" << name << "\" has no table in fuzz/blocktables.cpp";
  // And no entry outlives its block.
  for (const std::string& name : registered)
    EXPECT_TRUE(scan.names.count(name)) << "no block of the sources is named \"" << name << "\"";
}

TEST(BlockTables, NamesAreUnique) {
  std::multiset<std::string> names;
  for (const qbfuzz::BlockTable& t : qbfuzz::blockTables()) names.insert(t.name);
  for (const std::string& name : names) EXPECT_EQ(names.count(name), 1u) << name;
  for (const qbfuzz::BlockTable& t : qbfuzz::blockTables())
    EXPECT_EQ(qbfuzz::findBlockTable(t.name), &t) << t.name;
  EXPECT_EQ(qbfuzz::findBlockTable("no such block"), nullptr);
}

std::vector<std::string>* g_reached = nullptr;

void recordBlock(const qb::KeywordBlock& block) {
  if (g_reached) g_reached->push_back(block.name());
}

TEST(BlockTables, EveryReaderReachesItsBlock) {
  for (const qbfuzz::BlockTable& table : qbfuzz::blockTables()) {
    std::vector<std::string> reached;
    g_reached = &reached;
    qb::setKeywordBlockObserver(recordBlock);
    std::istringstream empty;
    try {
      qbtest::fatalStopOf([&] { table.read(empty); });
    } catch (const qb::QuillbrookError&) {
    }
    g_reached = nullptr;
    qb::setKeywordBlockObserver(nullptr);
    EXPECT_NE(std::find(reached.begin(), reached.end(), table.name), reached.end())
        << "the reader of \"" << table.name << "\" does not reach its block";
  }
}

TEST(BlockTables, WordsHoldTableNamesAndKeys) {
  const std::vector<std::string> words = qbfuzz::blockTableWords();
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  for (const char* w : {"solver settings", "matrixSolveType", "outputBaseName",
                        "position-value block", "pos2Values", "sz", "{", "}", "start_refSln",
                        "end_subconfig", "harmonic factor"})
    EXPECT_TRUE(std::binary_search(words.begin(), words.end(), std::string(w))) << w;
}

// The regression inputs of the keyword-block corpus stop with their bound, through the same
// reader the harness uses.
TEST(BlockTables, OversizedPositionValueBlocksStop) {
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"regress-position-value-size", "position-value block has 2000000000 positions, more than 1000000\n"},
      {"regress-position-value-key", "position-value block has 2147483648 positions, more than 1000000\n"},
  };
  for (const auto& c : cases) {
    std::istringstream in(qbtest::fuzzSeed("keyword_blocks", c.file));
    const qbfuzz::BlockTable* table = qbfuzz::findBlockTable("position-value block");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(qbtest::stopMessageOf([&] { table->read(in); }), c.message) << c.file;
  }
}

}  // namespace
