// The registry of every keyword-block table of the settings files, for the fuzzing harness of the
// keyword blocks and for the test that keeps the registry complete.
//
// A table is named as its block's messages name it (the name its KeywordBlock is made with). Its
// reader takes the text that starts where the block starts and reads it through the program's
// own reader: a block that only a surrounding block reaches is read through that block, with a
// fixed text in front that leads to it. Every reader works inside the working folder: where a
// reader would make, write or remove folders, the fixed text or the record's settings pin its
// paths there.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace qbfuzz {

struct BlockTable {
  std::string name;
  std::function<void(std::istream&)> read;
};

// Every table, in a fixed order; names are unique.
const std::vector<BlockTable>& blockTables();

// The table of that name, or null.
const BlockTable* findBlockTable(const std::string& name);

// Every table name and every word that the blocks a table's reader reaches give a meaning to,
// sorted and unique: the words of the fuzzing dictionary.
std::vector<std::string> blockTableWords();

}  // namespace qbfuzz
