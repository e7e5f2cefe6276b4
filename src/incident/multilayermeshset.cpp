// The finite-element mesh set of a layered slab: the node and cell-flag files of the input mesh,
// the overall shape, the cell selection instructions and data holder of the interfaces, the
// interface groups and a layer summary.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/commonfunctions.h"
#include "common/fatalerror.h"
#include "common/filenames.h"
#include "common/keywordblock.h"
#include "incident/multilayer1dconfig.h"
#include "linalg/lafuncs.h"

namespace qb {

namespace {

// Relative to the working directory, and must exist before a run: writeMeshSet stops when it is
// missing and does not create it. The closing slash is needed because the file stem is appended
// directly.
const char* const kMeshFolder = "inputMesh/Multilayer/";

// The most elements a mesh set may hold.
constexpr long long kMaxMeshElements = 10000000;

// Boundary vertices whose neighbouring layers carry the same flags in the same order. members
// holds vertex indices in ascending order, and step is their common distance, or -1 when there is
// none.
struct Group {
  std::vector<int> members;
  std::vector<int> cofacets;
  int step = -1;
};

std::ofstream openSetFile(const std::string& name) {
  std::ofstream out(name);
  if (!out.is_open()) QB_FATAL("cannot open the mesh-set file " + name + " for writing\n");
  return out;
}

// The close comes before the test because buffered text reaches the disk only then; a full disk
// would otherwise go unnoticed in the destructor.
void closeSetFile(std::ofstream& out, const std::string& name) {
  out.close();
  if (!out) QB_FATAL("cannot write the mesh-set file " + name + "\n");
}

// "{", a tab before each value, "\t}\n".
void writeFlagList(std::ostream& out, const std::vector<int>& values) {
  writeVectorInt(out, values);
  out << "\n";
}

}  // namespace

// Works in three stages: derive counts, sizes and flags per slab layer, lay out nodes and group
// the layer boundaries, then write seven files that share one name stem and one numbering. It also
// changes the record: hSize, numElements, xMin and xMax of the slab layers are overwritten with
// the values of the mesh.
void multilayer1DConfig::writeMeshSet(const std::string& configName) {
  std::error_code ec;
  if (!std::filesystem::is_directory(kMeshFolder, ec))
    QB_FATAL(std::string("the mesh-set folder ") + kMeshFolder + " does not exist\n");

  // The slab layers.
  const int listed = static_cast<int>(layerProps.size());
  // Entry 0 is the front half-space and gets no elements. With lastLayerSameAsFirst the list has
  // no closing half-space yet, so four entries give slab layers 1 to 3; without it they give 1 to
  // 2. The call must therefore come before a copy of the first layer is appended, or that copy
  // would be meshed as part of the slab.
  const int last = lastLayerSameAsFirst ? listed - 1 : listed - 2;
  std::vector<int> counts, elementFlags, innerFlags;
  std::vector<double> sizes;
  std::vector<std::pair<double, double>> ranges;
  double x = 0.0;
  long long totalElements = 0;
  for (int j = 1; j <= last; ++j) {
    layer1Dmat& m = layerProps[static_cast<std::size_t>(j)];
    int count = 0;
    if (m.l > 0.0 && m.hSize != 0.0) {
      // hSize has two meanings. A positive value is the largest element size wanted and the count
      // is rounded up: l = 1 with hSize = 0.3 gives 4 elements. A negative value is the count
      // itself, so -5 gives 5 elements.
      const double c = m.hSize > 0.0 ? std::ceil(m.l / m.hSize) : -m.hSize;
      checkInputCount(static_cast<long long>(c), "the slab layer " + std::to_string(j), "elements",
                      kMaxMeshElements);
      count = static_cast<int>(c);
    }
    // count is still 0 when l is not positive or hSize is 0, and a value such as -0.5 is truncated
    // to 0 as well. This also keeps the division by count below from meeting a zero.
    if (count < 1)
      QB_FATAL("slab layer needs l > 0 and hSize \xE2\x89\xA0 0: layer " + std::to_string(j) +
               " has l = " + std::to_string(m.l) + " and hSize = " + std::to_string(m.hSize) +
               "\n");
    totalElements += count;
    // Each layer may pass its own limit while the sum does not, so the running total is checked
    // too. This keeps the node and element numbers within int.
    checkInputCount(totalElements, "the layered mesh", "elements", kMaxMeshElements);
    // The size is recomputed from the rounded count so that the elements fill the layer: l = 1
    // with 4 elements gives 0.25, not the requested 0.3.
    const double size = m.l / count;
    m.hSize = size;
    m.numElements = count;
    m.xMin = x;
    m.xMax = x + m.l;
    // Each layer starts at the stored end of the one before, so neighbours share the identical
    // coordinate. After the loop x is the slab thickness, which the overall shape file uses as its
    // upper bound.
    x = m.xMax;
    counts.push_back(count);
    sizes.push_back(size);
    ranges.emplace_back(m.xMin, m.xMax);
    elementFlags.push_back(m.interiorFlag);
    // -1 means that the layer names no flag of its own for its inner nodes; the element flag plus
    // 100 is used then, for example 103 for element flag 3.
    innerFlags.push_back(m.interiorInterfaceFractureFlag == -1 ? m.interiorFlag + 100
                                                               : m.interiorInterfaceFractureFlag);
  }
  const int L = static_cast<int>(counts.size());
  std::vector<int> boundaryFlags;
  // The two outer ends have fixed flags and the boundaries between layers count up from 2005.
  // Three layers give 2002, 2005, 2006, 2003.
  for (int b = 0; b <= L; ++b) boundaryFlags.push_back(b == 0 ? 2002 : (b == L ? 2003 : 2004 + b));

  // Nodes and elements in order of x.
  std::vector<double> nodeX{0.0};
  std::vector<int> nodeFlag{boundaryFlags[0]};
  std::vector<int> elementFlag;
  for (int j = 0; j < L; ++j) {
    const layer1Dmat& m = layerProps[static_cast<std::size_t>(j + 1)];
    // k starts at 1 because the left node of the layer is already there, as node 0 or as the last
    // node of the previous layer. Counts of 4 and 2 give 7 nodes and 6 elements.
    for (int k = 1; k <= counts[static_cast<std::size_t>(j)]; ++k) {
      const bool end = k == counts[static_cast<std::size_t>(j)];
      // The last node takes xMax itself, not k times the size, so that rounding cannot move a
      // layer boundary away from the stored range.
      nodeX.push_back(end ? m.xMax : m.xMin + k * sizes[static_cast<std::size_t>(j)]);
      nodeFlag.push_back(end ? boundaryFlags[static_cast<std::size_t>(j + 1)]
                             : innerFlags[static_cast<std::size_t>(j)]);
      elementFlag.push_back(elementFlags[static_cast<std::size_t>(j)]);
    }
  }
  const int numNodes = static_cast<int>(nodeX.size());
  const int numElements = static_cast<int>(elementFlag.size());

  // The co-facet flags of every boundary vertex and their groups.
  std::vector<std::vector<int>> cofacets(static_cast<std::size_t>(L + 1));
  for (int v = 0; v <= L; ++v) {
    // The left neighbour is pushed before the right one, and this order is part of the comparison
    // below: flags (1, 2) and (2, 1) form different groups. The two outer vertices have one
    // neighbour and so a list of length one.
    if (v >= 1) cofacets[static_cast<std::size_t>(v)].push_back(elementFlags[static_cast<std::size_t>(v - 1)]);
    if (v < L) cofacets[static_cast<std::size_t>(v)].push_back(elementFlags[static_cast<std::size_t>(v)]);
  }
  std::vector<Group> groups;
  for (int v = 0; v <= L; ++v) {
    // Group lists are distinct, so at most one matches. Layer flags 1, 2, 1, 2 give the groups
    // {0}, {1, 3}, {2} and {4}. The pointer is used before the next push_back, which could move
    // the groups.
    Group* found = nullptr;
    for (Group& g : groups)
      if (g.cofacets == cofacets[static_cast<std::size_t>(v)]) found = &g;
    if (!found) {
      groups.push_back(Group{{}, cofacets[static_cast<std::size_t>(v)], -1});
      found = &groups.back();
    }
    found->members.push_back(v);
  }
  std::vector<int> steps, sideGroups, interiorGroups;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    Group& g = groups[i];
    // A group with a single vertex keeps step -1 and enters neither list. A list of one co-facet
    // flag marks the outer ends, which form a side group when the first and last layers have equal
    // flags.
    if (g.members.size() >= 2) {
      const int d = g.members[1] - g.members[0];
      bool constant = true;
      for (std::size_t k = 2; k < g.members.size(); ++k)
        constant = constant && g.members[k] - g.members[k - 1] == d;
      // Members 1, 3, 5 give step 2, while 1, 3, 6 give -1 because the gaps differ.
      g.step = constant ? d : -1;
      (g.cofacets.size() == 1 ? sideGroups : interiorGroups).push_back(static_cast<int>(i));
    }
    steps.push_back(g.step);
  }

  std::string folder, base, extension, separator;
  splitFileName(configName, folder, base, extension, separator);
  const std::string stem = std::string(kMeshFolder) + base + "_L0" + "_R0";

  {
    const std::string name = stem + ".meshn";
    std::ofstream out = openSetFile(name);
    out.precision(17);  // coordinates are read back
    // Nodes are numbered from 1 and elements continue after them. With 7 nodes the first element
    // is number 8 and joins nodes 1 and 2. The flag file below uses the same numbers, so both must
    // change together.
    out << numNodes << "\t" << numElements << "\t0\t0\n";
    for (int i = 0; i < numNodes; ++i)
      out << i + 1 << "\t" << nodeX[static_cast<std::size_t>(i)] << "\t0\t0\t0\n";
    for (int e = 0; e < numElements; ++e)
      out << numNodes + 1 + e << "\t" << e + 1 << "\t" << e + 2 << "\n";
    closeSetFile(out, name);
  }
  {
    const std::string name = stem + ".phy";
    std::ofstream out = openSetFile(name);
    // The header states the number of entries, so flagged nodes are counted first. The test must
    // stay the same as in the writing loop, or the count would not match the lines that follow.
    int flagged = 0;
    for (int i = 0; i < numNodes; ++i)
      if (i == 0 || nodeFlag[static_cast<std::size_t>(i)] > 0) ++flagged;
    out << "Total Number of Elements :\n" << numElements + flagged << "\n"
        << "ElementID   No_of_flags_   Flags\n";
    for (int i = 0; i < numNodes; ++i)
      if (i == 0 || nodeFlag[static_cast<std::size_t>(i)] > 0)
        out << i + 1 << "\t1\t" << nodeFlag[static_cast<std::size_t>(i)] << "\n";
    for (int e = 0; e < numElements; ++e)
      out << numNodes + 1 + e << "\t1\t" << elementFlag[static_cast<std::size_t>(e)] << "\n";
    closeSetFile(out, name);
  }
  {
    const std::string name = stem + ".o_shape";
    std::ofstream out = openSetFile(name);
    out.precision(17);
    out << "{\n\tdimension\t1\n\tnumSegs\n\t\t" << numLayers << "\t1\t1\n\tminVs\n\t\t" << 0
        << "\t0\t0\n\tmaxVs\n\t\t" << x << "\t0\t0\n\tendSidesBCType\tNeumann\tNeumann\n"
        << "\thasIncidentWave\t1\t0\n\totherDirsAretractionFree\t1\t1\n}\n";
    closeSetFile(out, name);
  }
  {
    const std::string name = stem + ".facetCofacetPhy";
    std::ofstream out = openSetFile(name);
    out << "cellSelPhysInstructions\tsize\t" << L + 1 << "\n";
    // One instruction per layer boundary, in order of x. It selects by the boundary's own flag
    // together with the flags of its neighbours, left before right.
    for (int v = 0; v <= L; ++v) {
      const std::vector<int>& cf = cofacets[static_cast<std::size_t>(v)];
      out << "#" << v << "\n{\tphyFldSetIndex\t0\tselCriterion\t{\tcellFlag\t1\t"
          << boundaryFlags[static_cast<std::size_t>(v)] << "\tcellCoFacetFlags\tsz\t" << cf.size()
          << "\t";
      for (int flag : cf) out << "1\t" << flag << "\t";
      out << "}\t}\n";
    }
    closeSetFile(out, name);
  }
  {
    const std::string name = stem + ".dataHolder";
    std::ofstream out = openSetFile(name);
    out << "dataHolder_new\n#sz\n" << L + 1 << "\n";
    // Same vertex order, flags and neighbour lists as the selection instructions, so that entry #v
    // means the same boundary in both files.
    for (int v = 0; v <= L; ++v) {
      const std::vector<int>& cf = cofacets[static_cast<std::size_t>(v)];
      out << "#" << v << "\n{\tinterfaceFlag\t" << boundaryFlags[static_cast<std::size_t>(v)]
          << "\tcofacetFlags\t" << cf.size() << "\t";
      for (int flag : cf) out << flag << "\t";
      out << "}\n";
    }
    closeSetFile(out, name);
  }
  {
    const std::string name = stem + ".interfaces";
    std::ofstream out = openSetFile(name);
    out << "numInteriorInterfacesDistinctSides\n" << interiorGroups.size() << "\n";
    // Interior groups are renumbered from 0 here, so #grp p is not the group index;
    // interiorInterfaceIndices further down gives that index for each p.
    for (std::size_t p = 0; p < interiorGroups.size(); ++p) {
      const Group& g = groups[static_cast<std::size_t>(interiorGroups[p])];
      const auto flagOf = [&](int v) { return boundaryFlags[static_cast<std::size_t>(v)]; };
      out << "\n\t#grp" << p << "\n\tfirstFlag\t" << flagOf(g.members.front()) << "\t\tszFlag\t"
          << g.members.size() << "\t\tconstantStep\t" << g.step << "\t\tlastFlag\t"
          << flagOf(g.members.back()) << "\n";
      out << "\tallFacets\tsz\t" << g.members.size() << "\t{\t";
      for (int v : g.members) out << flagOf(v) << "\t";
      out << "}\n\tcofcetFlags\tsz\t" << g.cofacets.size() << "\t{\t";
      for (int flag : g.cofacets) out << flag << "\t";
      out << "}\n\tallFacetIndices\tsz\t" << g.members.size() << "\t{\t";
      for (int v : g.members) out << v << "\t";
      out << "}\n";
    }
    out << "\ninteriorFlags\n";
    writeFlagList(out, elementFlags);
    out << "interiorFractureFlags\n";
    writeFlagList(out, innerFlags);
    out << "\n\n# ###################\n";
    // From here on i is the index into groups. The co-facet lists, the member lists and the
    // constant steps share it, and the side and interior index lists refer to it.
    out << "distinctCoFacetIndices\tsz\t" << groups.size() << "\n";
    for (std::size_t i = 0; i < groups.size(); ++i) {
      out << "#" << i << "\n";
      writeFlagList(out, groups[i].cofacets);
    }
    out << "\nfacetIndicesInTheSet\tsz\t" << groups.size() << "\n";
    for (std::size_t i = 0; i < groups.size(); ++i) {
      out << "#" << i << "\n";
      writeFlagList(out, groups[i].members);
    }
    out << "# ###############################\n";
    out << "\nconstantStep\n";
    // This writer is used without the line break of writeFlagList; the next label begins with one
    // instead.
    writeVectorInt(out, steps);
    out << "\nsideInterfaceIndices\n";
    writeVectorInt(out, sideGroups);
    out << "\ninteriorInterfaceIndices\n";
    writeVectorInt(out, interiorGroups);
    out << "\nbetweenLayerInterfaceFlags\n";
    writeFlagList(out, boundaryFlags);
    closeSetFile(out, name);
  }
  {
    const std::string name = stem + ".baseGeom";
    std::ofstream out = openSetFile(name);
    out << "interiorFlags\n";
    writeFlagList(out, elementFlags);
    out << "interiorFractureFlags\n";
    writeFlagList(out, innerFlags);
    out << "betweenLayerInterfaceFlags\n";
    writeFlagList(out, boundaryFlags);
    out << "numSegments\n";
    // These lists have one entry per slab layer, in the order of the flags above, while the
    // boundary flags have one more.
    writeVectorInt(out, counts);
    out << "\nlayer_h\n";
    writeVectorDouble(out, sizes);
    out << "\nxLayerMinMaxs\t" << L << "\n";
    for (const auto& r : ranges) {
      // The pair of lower and upper end is written as one complex number to reuse its text form;
      // the real part is xMin and the imaginary part xMax.
      writeComplexText(out, std::complex<double>(r.first, r.second));
      out << "\t";
    }
    out << "\n";
    closeSetFile(out, name);
  }
}

}  // namespace qb
