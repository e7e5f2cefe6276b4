// Every keyword block of the settings files. The input's first line names the block's table (as
// the block's messages name it); the rest is the block. "--dict" writes the fuzzing dictionary
// (every table name and every word of the blocks) to standard output.
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "blocktables.h"
#include "fuzzdriver.h"

namespace {

void readOne(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string name;
  std::getline(in, name);
  if (const qbfuzz::BlockTable* table = qbfuzz::findBlockTable(name)) table->read(in);
}

// AFL's dictionary form: one quoted word a line, with '"', '\' and bytes outside printable ASCII
// escaped.
std::string quoted(const std::string& word) {
  static const char* const hex = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : word) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || u < 0x20 || u >= 0x7f) {
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The readers run on empty blocks to show their words; what they write stays in a working folder.
int writeDictionary() {
  for (const std::string& word : qbfuzz::blockTableWords()) std::cout << quoted(word) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--dict") == 0) return qbfuzz::runInWorkingFolder(writeDictionary);
  return qbfuzz::runHarness(argc, argv, readOne);
}
