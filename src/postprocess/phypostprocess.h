// Vertex handles of post-processing simplices, printers of result-tree nodes and the integration
// process that owns a tree of integrals.
#pragma once

#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/dtree.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/element/phyfieldvals.h"
#include "physics/error/phyreferencesolutions.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyIntCellBASE;

// What a vertex handle refers to.
struct gCrdRecord {
  ptCoords crd;
  CellBasisValues basisValues;
  PhyFieldVals fieldValues;
  PhyIntCellBASE* cell = nullptr;  // the integration cell the point lies in; not owned
  bool valuesReady = false;        // basis and field values prepared
  bool secondFlag = true;

  gCrdRecord() = default;
  // Member-wise copy (coordinates, basis values, field values, cell, both flags).
  gCrdRecord(const gCrdRecord& src);
  gCrdRecord& operator=(const gCrdRecord&) = delete;
};

// A handle of a vertex record. A new handle has a fresh record; a copy gets its own new record
// copied from the source's; assignment shares the source's record. A record lives exactly as long
// as a handle refers to it.
class gCrdRef {
 public:
  gCrdRef();
  gCrdRef(const gCrdRef& src);
  gCrdRef& operator=(const gCrdRef& src) = default;
  gCrdRef(gCrdRef&&) noexcept = default;
  gCrdRef& operator=(gCrdRef&&) noexcept = default;
  ~gCrdRef() = default;

  // A handle that refers to nothing.
  static gCrdRef null() { return gCrdRef(nullptr); }

  bool isNull() const { return !m_record; }
  gCrdRecord* get() const { return m_record.get(); }
  gCrdRecord* operator->() const { return m_record.get(); }
  // Number of handles sharing the record (0 for a null handle).
  long useCount() const { return m_record.use_count(); }
  // Drops this handle's reference; the handle becomes null.
  void release() { m_record.reset(); }
  // Observes the record without keeping it alive.
  std::weak_ptr<gCrdRecord> watch() const { return m_record; }

 private:
  explicit gCrdRef(std::nullptr_t) {}
  std::shared_ptr<gCrdRecord> m_record;
};

// Printers of result-tree nodes: the file naming of a node and the three operations a printer
// supplies (header, node value, whole print).
class TreePrint {
 public:
  std::string preName;
  std::string ext;
  std::unique_ptr<std::ofstream> out;
  int printTreeIndex = 0;
  bool headerPrinted = false;
  bool hasOneOutputFile = false;

  virtual ~TreePrint() = default;
  virtual void printHeader(std::ostream& out);
  // payload: the node's data (its type is the printer's to know); stream null when none could be
  // opened.
  virtual void printValue(const std::vector<int>& inds, std::ostream* stream, const void* payload);
  virtual void print(std::ostream& out);

  // The open stream, else a new file named preName, the path indices in decimal, then "." and ext
  // when ext is not empty. A name opened before during the run is reopened for appending, so
  // paths such as (1, 12) and (11, 2), which give one name, lose no output. Null when the file
  // cannot be opened.
  std::ostream* getStream(const std::vector<int>& inds);
  // Closes and drops the open stream (nothing when none is open).
  void closeStream();
  // The file name of a node path.
  std::string fileNameOf(const std::vector<int>& inds) const;
};

// Prints the subtree of node depth first, parent before children: a header when the printer has
// no stream yet or has not written one, the index line when the printer asks for it, the payload;
// without one output file per tree every node's file is closed after it.
template <class T>
void printDTree(const dtree<T>& node, TreePrint& printer) {
  if (printer.out == nullptr || !printer.headerPrinted) {
    std::ostream* header = printer.getStream(node.ind);
    if (header) printer.printHeader(*header);
    printer.headerPrinted = true;
  }
  std::ostream* out = printer.getStream(node.ind);
  if (out && printer.printTreeIndex == 1) {
    *out << "inds " << node.ind.size();
    for (int i : node.ind) *out << ' ' << i;
    *out << '\t' << "nChild\t" << node.nchild << '\t';
  }
  printer.printValue(node.ind, out, &node.val);
  if (!printer.hasOneOutputFile) {
    printer.closeStream();
  }
  for (const auto& child : node.children)
    if (child) printDTree(*child, printer);
}

// A printer of nodes whose payload is a list of tensors.
class TreevTensorVectorPrint : public TreePrint {
 public:
  const ppComputeFlag* ppsPtr = nullptr;  // not owned
  bool printIndividualDataName = true;
  // The measure the integrals are related to.
  double measureIn = 1.0;
  std::string runName;
  std::ostream* errorOut = nullptr;  // not owned

  // The pointed-to computation flags, when set.
  void printHeader(std::ostream& out) override;
  // payload: a list of tensors. Its integrals go to stream (nothing for an empty list), then a
  // line end; a failed integration is reported on standard output and the run goes on.
  void printValue(const std::vector<int>& inds, std::ostream* stream, const void* payload) override;
  // The settings dump of TreePrint::print, then the flags' reference and settings.
  void print(std::ostream& out) override;

  // runName, two blanks and the path entries joined by "-".
  std::string nodeName(const std::vector<int>& inds) const;
};

// A list of tensors: "\nsz\t", the count, a line end, then each tensor (or "NULLTENSOR") on its
// own line.
void writeTensorList(std::ostream& out, const std::vector<vTensor<double>>& values);
// The text form of a tree of tensor lists, every node's value in the list form above.
std::ostream& operator<<(std::ostream& out, const dtree<std::vector<vTensor<double>>>& tree);

// An integration process over a set of simplices: its printer, its own computation flags and its
// tree of integrals.
class PhySimplexProcessIntegration {
 public:
  TreevTensorVectorPrint printObject;
  ppComputeFlag pps;
  dtree<std::vector<vTensor<double>>> treeIntegralVals;

  PhySimplexProcessIntegration() { printObject.printTreeIndex = 1; }

  // Copies *ppsIn into pps when given; the printer points at the caller's flags (not the copy) and
  // takes the other settings.
  void setPrintObject(const ppComputeFlag* ppsIn, bool printIndividualDataName, double measureIn,
                      std::string runName, std::ostream* errorOut);
  // Adds the integrals of a simplex into the node of its path. A node made by this call (or one
  // that holds no integral yet) takes a copy of values; otherwise each tensor is added to the
  // tensor at its position (an empty tensor becomes a copy). A node holding fewer tensors than
  // values, and a negative path entry, stop.
  void accumulateIntegrals(const std::vector<int>& path,
                           const std::vector<vTensor<double>>& values);
  // Writes the tree of integrals through printObject and closes its stream.
  void finalize();
};

}  // namespace qb
