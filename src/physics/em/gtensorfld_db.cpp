/*
 * Reads and writes the number database as nested brace blocks. The outer block matches a table's
 * key word and passes the stream to an inner block, which takes its words as integer keys and lets
 * the table's own reader parse the value behind each. Entries go straight into the maps of db,
 * which are not cleared first, so a second read adds to the first.
 */
#include "physics/em/gtensorfld_db.h"

#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "common/fatalerror.h"
#include "common/inputfile.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/phyconfig.h"

namespace qb {

namespace {

// One table's block: entries of an integer key and a value until "}" or a key word that is no
// integer. The entries go to the handler that the caller adds.
KeywordBlock tableBlock(const std::string& tableName, std::istream& in) {
  // The block is built anew for each table read because its end condition holds a reference to the
  // stream, which must therefore outlive it.
  KeywordBlock block(tableName + " block of the number database");
  // The name is copied since the block is a local that is returned: a lambda that referred to it
  // would dangle.
  const std::string blockName = block.name();
  block.opening(BlockOpen::Read, BlockFailure("scalars should start with {"))
      .endsOn([blockName, &in](const std::string& word) {
        int key = 0;
        // False lets the table go on: the word 12 is a key, while abc ends the table here.
        if (fromString(word, key)) return false;
        // A mistyped key ends the table; say so, the rest of the table is not read.
        std::cerr << "the key word " << word << " is no integer: it ends the " << blockName
                  << inputPlace(in) << std::endl;
        return true;
      });
  return block;
}

// The block comes by value, so the handler added here, with its references to this call's
// arguments, goes no further than this copy.
template <class V>
void readTable(std::istream& in, KeywordBlock block, std::map<int, V>& table,
               const std::function<void(std::istream&, int key, V&)>& readEntry) {
  block.otherWords([&table, &readEntry](std::istream& s, const std::string& word) {
    int key = 0;
    // The result is not tested because the block's end condition has already turned away words
    // that are no integer.
    fromString(word, key);
    // A new key gets a default entry before its value is parsed; a repeated key hands the existing
    // entry to the reader again.
    readEntry(s, key, table[key]);
  });
  block.read(in);
}

}  // namespace

std::istream& readgNumberDB(std::istream& in, gNumberDB& db) {
  KeywordBlock block("number database");
  block.opening(BlockOpen::Read, BlockFailure("istream should start with {"))
      .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
      .key("scalars",
           [&db](std::istream& s) {
             readTable<gScalar>(s, tableBlock("scalars", s), db.scalars, [](std::istream& t, int key, gScalar& v) {
               readgScalar(t, v);
               // The configured value must come after readgScalar, or the number from the stream
               // would overwrite it.
               double value = 0.0;
               if (phyConf != nullptr && phyConf->getSlabInstantEMMaterialValue(key, value))
                 v.value = value;
             });
           })
      .alias("Scalars").alias("scalar").alias("Scalar")
      .key("l1s",
           [&db](std::istream& s) {
             readTable<gNumberL1>(s, tableBlock("L1s", s), db.L1s,
                                  [](std::istream& t, int, gNumberL1& v) { readgNumberL1(t, v); });
           })
      .alias("L1s").alias("l1").alias("L1")
      .key("l2s",
           [&db](std::istream& s) {
             readTable<gNumberL2>(s, tableBlock("L2s", s), db.L2s,
                                  [](std::istream& t, int, gNumberL2& v) { readgNumberL2(t, v); });
           })
      .alias("L2s").alias("l2").alias("L2")
      .key("l3s",
           [&db](std::istream& s) {
             readTable<gNumberL3>(s, tableBlock("L3s", s), db.L3s,
                                  [](std::istream& t, int, gNumberL3& v) { readgNumberL3(t, v); });
           })
      .alias("L3s").alias("l3").alias("L3");
  block.read(in);
  return in;
}

std::ostream& printgNumberDB(std::ostream& out, const gNumberDB& db) {
  out << "{\n";
  out << "Scalars\n\t{\n";
  for (const auto& [key, s] : db.scalars) {
    out << "\t#index\\#\t" << key << "\t#value\\#\t";
    printgScalar(out, s);
    out << "\n";
  }
  out << "}\n\n";
  out << "L1s\n\t{\n";
  for (const auto& [key, n] : db.L1s) {
    out << "\t#index\\#\t" << key << "\n\t#value\\#\n\t";
    printgNumberL1(out, n);
    out << "\n";
  }
  out << "}\n\n";
  out << "L2s\n\t{\n";
  for (const auto& [key, n] : db.L2s) {
    out << "\t#index\\#\t" << key << "\n\t#value\\#\n\t";
    printgNumberL2(out, n);
    out << "\n";
  }
  out << "}\n\n";
  out << "L3s\n\t{\n";
  for (const auto& [key, n] : db.L3s) {
    out << "\t#index\\#\t" << key << "\n\t#value\\#\n\t";
    printgNumberL3(out, n);
    out << "\n\n";
  }
  out << "}\n\n";
  // Closes the outer brace; the tables have closed their own.
  out << "}\n";
  return out;
}

}  // namespace qb
