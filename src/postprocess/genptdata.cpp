/*
 * Names, creates, copies, reads and writes the kinds of point data, and gives the group tables
 * their text form. A kind travels as a word after "Type": readGenPtData turns the word into an
 * enum value, createGenPtData makes the matching object, and that object's own read takes the
 * rest, so the name has to come before the text of print. The base class methods do nothing, so a
 * plain point goes through retrieving and storing unchanged.
 */
#include "postprocess/genptdata.h"

#include <istream>
#include <ostream>

#include "common/console.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "postprocess/genptdata_ppwtens.h"

namespace qb {

namespace {

// Indexed by the enum value, so the order must follow GenPtDataT: genPtDataTName looks a name up
// by position, and the stream reader turns the position of a match back into the kind.
const char* const kGenPtDataTNames[GenPtDataT_SIZE] = {"null", "empty", "test", "pp_time"};

[[noreturn]] void invalidKind(const std::string& label, int value) {
  console() << label << value << "\n";
  QB_FATAL("invalid dat\n");
}

// A count of a table text: 0 up to the input bound.
int readCount(std::istream& in, const char* what) {
  const int n = readValueOrFatal<int>(in);
  // The sign is tested before the callers cast the count to std::size_t, where -1 would become a
  // huge size.
  if (n < 0) QB_FATAL(std::string("a group table gives ") + std::to_string(n) + " " + what + "\n");
  checkInputCount(n, "a group table", what);
  return n;
}

void expectClosingBrace(std::istream& in) {
  const std::string word = readCommentedToken(in);
  if (word == "}") return;
  console() << word << "\n";
  QB_FATAL("Should read } here\n");
}

}  // namespace

std::string genPtDataTName(int value) {
  if (value < 0 || value >= GenPtDataT_SIZE) invalidKind("", value);
  return kGenPtDataTNames[value];
}

std::istream& operator>>(std::istream& in, GenPtDataT& value) {
  const std::string word = readCommentedToken(in);
  for (int i = 0; i < GenPtDataT_SIZE; ++i)
    if (word == kGenPtDataTNames[i]) {
      value = static_cast<GenPtDataT>(i);
      return in;
    }
  console() << "name\t" << word << "\n";
  QB_FATAL("invalid input parameter\n");
}

std::ostream& operator<<(std::ostream& out, GenPtDataT value) {
  return out << genPtDataTName(value);
}

// ---- the kinds ----

void GenPtData::read(std::istream&) {}
void GenPtData::print(std::ostream&) const {}
// out is left as the caller passed it, neither resized nor cleared.
void GenPtData::Retrieve(GenPtData_TensorExractionInst&, TensorFieldMap&,
                         std::vector<vTensor<double>>&) {}
void GenPtData::Store(GenPtData_TensorExractionInst&, TensorFieldMap&,
                      const std::vector<vTensor<double>>&) {}

void GenPtData_Test::read(std::istream& in) {
  readCommentedToken(in);  // the label
  testValue = readValueOrFatal<double>(in);
}

void GenPtData_Test::print(std::ostream& out) const { out << "a\t" << testValue; }

// ---- group tables ----

template <class Cell>
void writeGroupCellTable(std::ostream& out, const GroupCellTable<Cell>& table) {
  out << "{\n" << "numGroups\t" << table.numGroups << "\n";
  for (int g = 0; g < table.numGroups; ++g) {
    out << "Group" << g << "\tsize\t" << table.sizes[g] << "\n{\n";
    for (int s = 0; s < table.sizes[g]; ++s)
      out << "phy_grp_Tensors[" << g << "][" << s << "]\n" << table.groups[g][s] << "\n";
    out << "\n}\n";
  }
  out << "\n}\n";
}

// The counts steer the reading and the labels are consumed unseen, so each label must stay a
// single word: after "Group0 size 2 {" the loop reads two cells, each behind one label word, and
// only then expects "}".
template <class Cell>
void readGroupCellTable(std::istream& in, GroupCellTable<Cell>& table) {
  if (readCommentedToken(in) != "{") QB_FATAL("input should start with {\n");
  readCommentedToken(in);  // the group-count label
  const int n = readCount(in, "groups");
  table.numGroups = n;
  table.sizes.assign(static_cast<std::size_t>(n), 0);
  // assign drops the cells from before, so each cell is read into a new one.
  table.groups.assign(static_cast<std::size_t>(n), {});
  for (int g = 0; g < n; ++g) {
    readCommentedToken(in);  // the group label
    readCommentedToken(in);  // the size label
    const int size = readCount(in, "subgroups");
    readCommentedToken(in);  // the group's opening brace
    table.sizes[g] = size;
    table.groups[g].resize(static_cast<std::size_t>(size));
    for (int s = 0; s < size; ++s) {
      readCommentedToken(in);  // the cell label
      in >> table.groups[g][s];
    }
    expectClosingBrace(in);
  }
  expectClosingBrace(in);
}

// The header only declares these two templates, so a further cell type used elsewhere needs its
// own pair of lines here or it will not link.
template void writeGroupCellTable(std::ostream&, const GroupCellTable<TensorTable>&);
template void readGroupCellTable(std::istream&, GroupCellTable<TensorTable>&);
template void writeGroupCellTable(std::ostream&, const GroupCellTable<TensorPositionTable>&);
template void readGroupCellTable(std::istream&, GroupCellTable<TensorPositionTable>&);

void GroupTensorTable::applyToAll(int kind) {
  if (kind != kSqrtAbsComponents)
    QB_FATAL("point data applies only the component operation " +
             std::to_string(kSqrtAbsComponents) + " (square root of the absolute value), not " +
             std::to_string(kind) + "\n");
  // Each tensor is source and target at once: a component of -9 becomes 3. Empty tensors are
  // passed over.
  for (std::vector<TensorTable>& group : groups)
    for (TensorTable& cell : group)
      for (std::vector<vTensor<double>>& row : cell.rows)
        for (vTensor<double>& t : row)
          if (!t.isEmpty()) t.setSqrtAbs(t);
}

std::ostream& operator<<(std::ostream& out, const GroupTensorTable& table) {
  writeGroupCellTable(out, table);
  return out;
}

std::istream& operator>>(std::istream& in, GroupTensorTable& table) {
  readGroupCellTable(in, table);
  return in;
}

// ---- factory and text ----

std::unique_ptr<GenPtData> createGenPtData(int t) {
  std::unique_ptr<GenPtData> g;
  switch (t) {
    case gpdt_null:
      return nullptr;
    case gpdt_empty:
      g = std::make_unique<GenPtData>();
      break;
    case gpdt_test:
      g = std::make_unique<GenPtData_Test>();
      break;
    case gpdt_pp_time:
      g = std::make_unique<GenPtData_PPWTens>();
      break;
    default:
      console() << "gpdt\t" << t << "\n";
      invalidKind("", t);
  }
  // GenPtData_PPWTens does not set its kind when constructed and would keep the base value
  // gpdt_empty; writeGenPtData would then label its results "empty".
  g->gpdt = t;
  return g;
}

// The copy is chosen by gpdt, not by the object's class. For the test and result kinds a
// disagreement between the two makes the dynamic_cast to a reference throw std::bad_cast.
std::unique_ptr<GenPtData> cloneGenPtData(const GenPtData* g) {
  if (g == nullptr || g->gpdt == gpdt_null) return nullptr;
  switch (g->gpdt) {
    case gpdt_empty:
      return createGenPtData(gpdt_empty);
    case gpdt_test: {
      auto copy = std::make_unique<GenPtData_Test>();
      copy->testValue = dynamic_cast<const GenPtData_Test&>(*g).testValue;
      return copy;
    }
    case gpdt_pp_time: {
      const auto& source = dynamic_cast<const GenPtData_PPWTens&>(*g);
      auto copy = std::make_unique<GenPtData_PPWTens>();
      // Set by hand because this copy does not go through createGenPtData.
      copy->gpdt = gpdt_pp_time;
      copy->numPhys = source.numPhys;
      copy->physicsTensors = source.physicsTensors;
      copy->b_initialized = source.b_initialized;
      return copy;
    }
    default:
      console() << "gpdOther->gpdt\t" << g->gpdt << "\n";
      invalidKind("", g->gpdt);
  }
}

std::unique_ptr<GenPtData> readGenPtData(std::istream& in) {
  readValueOrFatal<std::string>(in);  // the "Type" label
  GenPtDataT kind = gpdt_null;
  in >> kind;
  std::unique_ptr<GenPtData> g = createGenPtData(kind);
  // For "null" nothing is read after the name, which matches the single line that writeGenPtData
  // writes.
  if (g) g->read(in);
  return g;
}

void writeGenPtData(std::ostream& out, const GenPtData* g) {
  if (g == nullptr || g->gpdt == gpdt_null) {
    out << "Type\tnull\n";
    return;
  }
  out << "Type\t" << genPtDataTName(g->gpdt) << "\n";
  g->print(out);
  out << "\n";
}

std::ostream& operator<<(std::ostream& out, const GenPtData& g) {
  g.print(out);
  return out;
}

}  // namespace qb
