/*
 * Turns wildcard selections of tensors into a flat list of five-index entries and looks each entry
 * up in a map of tensor slots. The map copies its table shape from one set of grid point data;
 * expand walks the selections level by level against that shape to fill the parallel index lists,
 * and resolve then fetches the position of each slot and marks the entries that have a shape but
 * no position yet. Stream operators save and reload the map, and writeMeta lists the placed slots.
 * The map must be filled, by initFrom or by reading, before expand or resolve uses it.
 */
#include "postprocess/tensorextraction.h"

#include <istream>
#include <map>
#include <ostream>
#include <string>

#include "common/console.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "linalg/laindirectmatrixsolve.h"
#include "postprocess/genptdata_ppwtens.h"

namespace qb {

namespace {

// The indices a selection list stands for at a level of count indices. The last-index wildcard of
// an empty level selects nothing (an index -1 would address nothing).
void expandList(const std::vector<int>& list, int count, std::vector<int>& out) {
  // A wildcard counts only as the single element of the list: with count 4, {-1} gives 0 1 2 3 and
  // {-2} gives 3, but {-1, 2} is copied as it stands. Copied indices are not compared with count,
  // so callers must range-check them. out is cleared first and must therefore be a different
  // vector from list.
  out.clear();
  if (list.size() == 1 && list[0] == kSelectAll) {
    for (int i = 0; i < count; ++i) out.push_back(i);
  } else if (list.size() == 1 && list[0] == kSelectLast) {
    if (count > 0) out.push_back(count - 1);
  } else {
    out = list;
  }
}

// Shape of a tensor of the order, storage and dimensions of t, every component -1.
void setShapeOf(vTensor<int>& shape, const vTensor<double>& t) {
  // t.data is dereferenced for the dimensions, so t must hold a tensor; initFrom calls this only
  // for one that is not empty.
  shape.setOrderType(t.getOrder(), t.tensorType);
  shape.setDimensions(t.data->getDimensions());
  shape.setValue(-1);
}

}  // namespace

// ---- position tables ----

void PositionGroupTable::initFrom(const GroupTensorTable& T) {
  sizes = T.sizes;
  numGroups = static_cast<int>(sizes.size());
  groups.resize(static_cast<std::size_t>(numGroups));
  for (int g = 0; g < numGroups; ++g) {
    groups[g].resize(static_cast<std::size_t>(sizes[g]));
    for (int s = 0; s < sizes[g]; ++s) {
      const TensorTable& source = T.groups[g][s];
      TensorPositionTable& cell = groups[g][s];
      // The cell's rows need their sizes before the loop below indexes them.
      cell.setSizes(source.sizes);
      for (int r = 0; r < source.numRows; ++r)
        for (int c = 0; c < source.sizes[r]; ++c) {
          const vTensor<double>& t = source.rows[r][c];
          vTensor<int>& shape = cell.rows[r][c];
          // An unset tensor leaves its slot without a shape, and resolve never marks such a slot
          // for extraction. A shape that is already there is kept.
          if (!t.isEmpty() && shape.isEmpty()) setShapeOf(shape, t);
        }
    }
  }
}

std::ostream& operator<<(std::ostream& out, const PositionGroupTable& table) {
  writeGroupCellTable(out, table);
  return out;
}

std::istream& operator>>(std::istream& in, PositionGroupTable& table) {
  readGroupCellTable(in, table);
  return in;
}

// ---- field map ----

void TensorFieldMap::initFrom(const GenPtData_PPWTens& data) {
  numPhys = data.numPhys;
  // Assigning fresh tables drops the positions and shapes of an earlier call. The loop is also
  // bounded by the size of physicsTensors, so a larger numPhys leaves the extra physics with
  // default tables instead of reading past the end.
  physicsTensorsPos.assign(static_cast<std::size_t>(numPhys), PositionGroupTable());
  for (int p = 0; p < numPhys && p < static_cast<int>(data.physicsTensors.size()); ++p)
    physicsTensorsPos[p].initFrom(data.physicsTensors[p]);
  b_initialized = true;
}

namespace {

// The shape pointer aims into the map's own tables, so a record is valid only while those tables
// are neither resized nor destroyed.
struct PlacedSlot {
  int phyi, gr, sgr, row, column;
  const vTensor<int>* shape;
};

// The line is left open because the short list ends it at once while the long list goes on with
// the shape.
void writeEntryLine(std::ostream& out, int position, const PlacedSlot& slot) {
  std::string group;
  getName(static_cast<LAOutputFieldType>(slot.gr), group);
  out << "pos\t" << position << "\t{\tphyi\t" << slot.phyi << "\tgrp\t" << group << "\tsubgrp\t"
      << slot.sgr << "\tpint0\t" << slot.row << "\tpint1\t" << slot.column << "\t}";
}

}  // namespace

void TensorFieldMap::writeMeta(std::ostream& out) const {
  std::map<int, PlacedSlot> placed;
  for (int p = 0; p < numPhys && p < static_cast<int>(physicsTensorsPos.size()); ++p) {
    const PositionGroupTable& table = physicsTensorsPos[p];
    for (int g = 0; g < table.numGroups; ++g)
      for (int s = 0; s < table.sizes[g]; ++s) {
        const TensorPositionTable& cell = table.groups[g][s];
        for (int r = 0; r < cell.numRows; ++r)
          for (int c = 0; c < cell.sizes[r]; ++c) {
            const int position = cell.positions[r][c];
            // Keying by position yields the increasing order without a sort. If two slots carry
            // the same position, the later one in this walk replaces the earlier, and
            // sizeTensorFields counts distinct positions.
            if (position >= 0) placed[position] = PlacedSlot{p, g, s, r, c, &cell.rows[r][c]};
          }
      }
  }
  out << "\nFieldsAndPositions\n{\n" << "sizeTensorFields\t" << placed.size() << "\n";
  out << "PositionsShort\n";
  for (const auto& [position, slot] : placed) {
    writeEntryLine(out, position, slot);
    out << "\n";
  }
  out << "\t}\n" << "PositionsLong\t";
  // Entries begin on the line of the PositionsLong label, so an empty list needs its own line
  // break to put the closing brace on a new line.
  if (placed.empty()) out << "\n";
  for (const auto& [position, slot] : placed) {
    writeEntryLine(out, position, slot);
    out << "\ntensorShape\n" << *slot.shape << "\n";
  }
  out << "}\n";
}

std::ostream& operator<<(std::ostream& out, const TensorFieldMap& map) {
  // numPhys is not written, since the reader derives it from the number of tables. The reader
  // skips the "sz" and table labels as single tokens, so they must stay free of spaces.
  out << "{\n"
      << "b_initialized\n" << (map.b_initialized ? 1 : 0) << "\n"
      << "b_gradsAlreadyAdded\n" << (map.b_gradsAlreadyAdded ? 1 : 0) << "\n"
      << "szTenComp\t" << map.szTenComp << "\n"
      << "physicsTensorsPos\tsz\t" << map.physicsTensorsPos.size() << "\n";
  for (std::size_t i = 0; i < map.physicsTensorsPos.size(); ++i)
    out << "physicsTensorsPos" << i << "\n" << map.physicsTensorsPos[i] << "\n";
  return out << "}\n";
}

std::istream& operator>>(std::istream& in, TensorFieldMap& map) {
  KeywordBlock block("grid field map");
  block.opening(BlockOpen::Read, "input should start with {\n")
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .key("b_initialized", [&map](std::istream& s) { readYesNoWord(s, map.b_initialized); })
      .key("b_gradsAlreadyAdded",
           [&map](std::istream& s) { readYesNoWord(s, map.b_gradsAlreadyAdded); })
      .key("szTenComp", map.szTenComp)
      .key("physicsTensorsPos", [&map](std::istream& s) {
        readCommentedToken(s);  // the "sz" label
        const int n = readValueOrFatal<int>(s);
        // The sign is tested before the cast below, where a negative count would turn into a huge
        // vector size.
        if (n < 0) QB_FATAL("a field map gives " + std::to_string(n) + " physics\n");
        checkInputCount(n, "a field map", "physics");
        map.physicsTensorsPos.assign(static_cast<std::size_t>(n), PositionGroupTable());
        for (PositionGroupTable& table : map.physicsTensorsPos) {
          readCommentedToken(s);  // the table label
          s >> table;
        }
      });
  block.read(in);
  // The physics count follows the tables, so that wildcards and the meta listing see them.
  map.numPhys = static_cast<int>(map.physicsTensorsPos.size());
  return in;
}

// ---- extraction instruction ----

void GenPtData_TensorExractionInst::clear() { *this = GenPtData_TensorExractionInst(); }

// Keeps the seven parallel lists equally long but leaves numIndividualTensors alone. An entry
// added by this call alone must come after the individual ones; resolve then gives it no lookup.
void GenPtData_TensorExractionInst::appendEntry(int p, int g, int s, int r, int c, bool extract) {
  phyi.push_back(p);
  gr.push_back(g);
  sgr.push_back(s);
  tenind0.push_back(r);
  tenind1.push_back(c);
  pos.push_back(-1);
  toExtract.push_back(extract);
}

void GenPtData_TensorExractionInst::DirectAdd_Phy_Grp_Subgrp_ten0_ten1(int p, int g, int s, int r,
                                                                       int c) {
  // The bit starts false because resolve computes it anew. With b_expanded set, a later expand
  // returns at once, so entries added here are not cleared and the selections stay unused.
  appendEntry(p, g, s, r, c, false);
  ++numIndividualTensors;
  b_expanded = true;
  b_entriesFinal = true;
}

void GenPtData_TensorExractionInst::expand(TensorFieldMap& map) {
  // Each level is expanded against the count found under the indices chosen so far, so one
  // wildcard can give different indices in different cells. For example, physics 0, group 1,
  // subgroups {-1}, row 0 and column {-2}, with two subgroups whose row 0 has 3 and 1 columns,
  // give (0,1,0,0,2) and (0,1,1,0,0).
  if (b_expanded) return;
  numIndividualTensors = 0;
  phyi.clear();
  gr.clear();
  sgr.clear();
  tenind0.clear();
  tenind1.clear();
  pos.clear();
  toExtract.clear();
  numSelections = static_cast<int>(selections.size());
  // Default tables take the place of those the map lacks, so wildcards below them find nothing.
  // Explicit indices still pass through and become entries that resolve has to look up.
  const PositionGroupTable noTable;
  const TensorPositionTable noCell;
  std::vector<int> groupList, subgroupList, rowList, columnList;
  for (TensorSelection& selection : selections) {
    std::vector<int> physics;
    expandList(selection.phyi, map.numPhys, physics);
    // The expanded list replaces the physics wildcard in the selection itself; the other four
    // levels keep theirs, as their meaning depends on the cell.
    selection.phyi = physics;
    for (int p : physics) {
      const PositionGroupTable& P =
          p >= 0 && p < static_cast<int>(map.physicsTensorsPos.size()) ? map.physicsTensorsPos[p]
                                                                        : noTable;
      expandList(selection.gr, P.numGroups, groupList);
      for (int g : groupList) {
        const int subgroups = g >= 0 && g < static_cast<int>(P.sizes.size()) ? P.sizes[g] : 0;
        expandList(selection.sgr, subgroups, subgroupList);
        for (int s : subgroupList) {
          const TensorPositionTable& cell = P.hasCell(g, s) ? P.groups[g][s] : noCell;
          expandList(selection.tenind0, cell.numRows, rowList);
          for (int r : rowList) {
            const int columns = r >= 0 && r < cell.numRows ? cell.sizes[r] : 0;
            expandList(selection.tenind1, columns, columnList);
            for (int c : columnList) {
              appendEntry(p, g, s, r, c, true);
              ++numIndividualTensors;
            }
          }
        }
      }
    }
  }
  b_expanded = true;
}

int GenPtData_TensorExractionInst::resolve(TensorFieldMap& map) {
  toExtract.resize(pos.size(), false);
  numToExtract = 0;
  for (int j = 0; j < numIndividualTensors; ++j) {
    const int p = phyi[j];
    // Explicit physics indices reach this point unchecked from expand and from direct adds, so the
    // range is tested before the table is addressed.
    QB_CHECK(p >= 0 && p < static_cast<int>(map.physicsTensorsPos.size()),
             "the field map has no physics " + std::to_string(p) + "\n");
    TensorPositionTable& cell = map.physicsTensorsPos[p].at(gr[j], sgr[j]);
    pos[j] = cell.positionAt(tenind0[j], tenind1[j]);
    // Two conditions set the bit: the slot has a shape, and it has no position. A slot placed
    // earlier thus only passes on its position.
    const bool extract = !cell.rows[tenind0[j]][tenind1[j]].isEmpty() && pos[j] < 0;
    toExtract[j] = extract;
    if (extract) ++numToExtract;
  }
  // Entries past the individual ones are not looked up. The fixed position is not negative, so
  // they do not read as unplaced, and they add nothing to the returned count.
  for (std::size_t j = static_cast<std::size_t>(numIndividualTensors); j < pos.size(); ++j) {
    pos[j] = 100000;
    toExtract[j] = false;
  }
  return numToExtract;
}

}  // namespace qb
