// Vertex handles of post-processing simplices, printers of result-tree nodes and the integration
// process that owns a tree of integrals.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/commonclasses.h"
#include "common/commongp_classes.h"
#include "common/dtree.h"
#include "common/gpdescriptor.h"
#include "common/phyauxfunctions.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/element/phyfieldvals.h"
#include "physics/error/phyreferencesolutions.h"
#include "tensor/phytensor.h"

namespace qb {

class PhyIntCellBASE;
class PhyElementBase;
class PhyElementBaseInterior;
class PhyElementBaseFacet;
class PhyPostProcessFields;
struct PostProcessScratch;
class gCellGeomProp;
class dTensor;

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
// as a handle refers to it; a record without values let go by its last handle may serve as the
// new record of a later copy.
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
  // Gives the handle a fresh record (default coordinates, no cell), dropping the one it held.
  void allocate() { m_record = std::make_shared<gCrdRecord>(); }
  // A handle of a record of its own holding src's coordinates and cell, without values: what a
  // new handle holds after `crd = src.crd; cell = src.cell`. The record may be one that its last
  // handle let go before, so that its coordinates keep their storage.
  static gCrdRef withCoordinatesOf(const gCrdRecord& src);
  // A coordinate of the point, brought up to date first: flag -1 the time (0 without a time
  // part), k >= 0 the space coordinate k; another flag stops.
  double getValue(int flag) const;
  // The Euclidean norm of the point's coordinates.
  double norm() const;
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
  // paths such as (1, 12) and (11, 2), which give one name, lose no output. A file that cannot
  // be opened stops naming it.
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

// A printer of nodes whose payload is a list of tensors: the list form of writeTensorList.
class TreeTensorListPrint : public TreePrint {
 public:
  void printValue(const std::vector<int>& inds, std::ostream* stream, const void* payload) override;
};

// A printer of nodes whose payload is a list of tensors, written as the norm table of the
// computation flags when it has them.
class TreevTensorVectorPrint : public TreeTensorListPrint {
 public:
  const ppComputeFlag* ppsPtr = nullptr;  // not owned
  bool printIndividualDataName = true;
  // The measure the integrals are related to.
  double measureIn = 1.0;
  std::string runName;
  std::ostream* errorOut = nullptr;  // not owned

  // The header of the integral columns of the pointed-to computation flags, when set.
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


// ---------------------------------------------------------------------------------------------
// Post-processing simplices.

// The next simplex id of the run (the counter starts at 0 and is reset with the run).
std::int64_t nextSimplexId();

// A simplex over vertex handles V. Every construction that is not a copy takes a new id.
template <class V>
class gSimplex {
 public:
  std::int64_t id;
  std::vector<V> vertices;

  gSimplex() : id(nextSimplexId()) {}
  gSimplex(const gSimplex&) = default;
  gSimplex& operator=(const gSimplex&) = default;
  gSimplex(gSimplex&&) noexcept = default;
  gSimplex& operator=(gSimplex&&) noexcept = default;
  virtual ~gSimplex() = default;

  // Appends a copy-constructed handle (its own record).
  virtual void addVertex(const V& vertex) { vertices.push_back(vertex); }
  virtual int dimension() const { return static_cast<int>(vertices.size()) - 1; }
  virtual int getNumVertices() const { return static_cast<int>(vertices.size()); }
  // Hooks of derived simplices that carry per-vertex weights or attributes; nothing here.
  virtual void setVertexWeight(int, double) {}
  virtual void setVertexAttribute(int, int, double) {}
};

enum simplexLevel : int {
  simNotDefinedL = 0,
  simElementL = 1,      // a whole element
  simElementPartL = 2,  // one interior or one facet of an element
  simSubSimplexL = 3    // a simplex inside an interior or a facet
};

// A simplex of the post-processing: a piece of the solved mesh with its element links,
// integration cells, descriptors of itself and its facets, and on demand its geometry.
class PhySimplex : public gSimplex<gCrdRef> {
 public:
  // Entry i belongs to the facet opposite vertex i.
  std::vector<std::vector<GPDescriptor>> facetDescriptors;
  std::vector<GPDescriptor> interiorDescriptors;
  std::vector<int> facetTypes;  // phyCell_tWIni per facet
  int typeCode = interiorWIniT;
  PhyElementBase* pe = nullptr;            // not owned
  PhyElementBaseInterior* pei = nullptr;   // not owned
  PhyElementBaseFacet* pef = nullptr;      // not owned
  std::unique_ptr<gCellGeomProp> geomProp; // built on demand
  bool geometryRequested = false;
  std::vector<PhyIntCellBASE*> intCells;   // not owned
  int numIntCells = 0;
  int level = simNotDefinedL;
  int dim = 0;
  int numFacets = 0;

  PhySimplex();
  // Copies every member and the id; the vertex records are duplicated and the geometry is not
  // taken (the copy builds its own on demand).
  PhySimplex(const PhySimplex& src);
  PhySimplex& operator=(const PhySimplex& src);
  PhySimplex(PhySimplex&&) noexcept;
  PhySimplex& operator=(PhySimplex&&) noexcept;
  ~PhySimplex() override;

  void addVertex(const gCrdRef& vertex) override;
  int dimension() const override { return dim; }
  int getNumVertices() const override { return dim + 1; }
  void setVertexWeight(int, double) override {}
  void setVertexAttribute(int, int, double) override {}
  virtual int getNumFacets() const { return numFacets; }
  virtual void setParent(PhySimplex*, int) {}
  // See setGeometryFromCofacet below; the second argument is not used.
  virtual void setGeometryFromCofacet(PhySimplex& cofacet, int unused, int facet,
                                      bool takeVertices, bool computeGeometry);

  // Makes a fresh simplex the simplex of one element interior (level 2).
  void setFromInterior(PhyElementBaseInterior* interior);
  // The integration cells of the simplex into out; their number.
  int getIntCells(std::vector<PhyIntCellBASE*>& out);
  // One coordinate list (space components, then time) per vertex.
  void setVertexCoordinates(const std::vector<std::vector<double>>& coords);
  bool getVertexCoordinates(std::vector<std::vector<double>>& out);
  // Builds geomProp from the vertex coordinates once.
  bool computeGeomProp();
  // The vertices of facet `facet` of the cofacet, sharing their records.
  bool setVerticesFromCofacetSimplex(PhySimplex& cofacet, int facet);
  // The simplex record: the element's patch id, dim and own flag, then one line per vertex (three
  // space columns, time, the flag of the opposite facet), numbers read back exactly.
  void printGeometry(std::ostream& out);

  // The integrals of the requested fields over the simplex at order with the measure intType
  // (0: measure1 for one cell, Omega for several), one tensor per quantity.
  void integrate(PhyPostProcessFields& fields, std::vector<vTensor<double>>& out, int order,
                 intTypeT intType, int index);
  // The coefficients of the requested fields on a basis of dimension dimIn over the simplex, one
  // tensor per field. The quadrature order is basisOrder + fieldMaxPolyOrder (2 basisOrder when
  // that is negative). False when the simplex cannot be projected this way (an element with
  // extrusion directions, or several interiors on their natural coordinates).
  bool project(PhyPostProcessFields& fields, int dimIn, int baseType, int basisMode, int basisOrder,
               std::vector<dTensor>& out, int fieldMaxPolyOrder, int index);
  // The projection of the solution on the basis of output kind ppt of the run's post-processing
  // configuration: kinds 1 and 3 write the coefficients (after the geometry record when
  // printGeometry is set) into out, kind 2 appends them to values. An element is written either
  // as its interior simplices (no extrusion directions) or as its integration-cell simplices.
  void cellOutput(std::vector<double>& values, std::ostream* out, bool printGeometry, int ppt,
                  int fieldMaxPolyOrder);
  // The field values of every vertex in free format (text or binary).
  void freeFormatOutput(int vertSelMethod, std::ostream& out, bool binary, int index,
                        bool separators);

 private:
  void copyMembersFrom(const PhySimplex& src);
};

// ---------------------------------------------------------------------------------------------
// Simplex-to-simplex operations and simplex-to-void processes of the post-processing tree.

template <class Simplex>
class simp2SimpSet {
 public:
  int kind = 0;
  RunTimer* opTimer = nullptr;  // set when the configuration times the operations

  virtual ~simp2SimpSet() = default;
  // Appends the simplices made from simplex to out; path: the simplex's tree path, index: the
  // position of the operation's value.
  virtual int apply(const std::vector<int>& path, int level, int index, Simplex& simplex,
                    std::vector<Simplex>& out) = 0;
  virtual void print(std::ostream& out) = 0;
};

template <class Simplex>
class TreeObjectProcess {
 public:
  RunTimer* opTimer = nullptr;            // null unless the configuration times the process
  RunTimer* finalizationTimer = nullptr;  // likewise

  virtual ~TreeObjectProcess() = default;
  virtual void process(const std::vector<int>& path, int level, int index, Simplex& simplex) = 0;
  virtual void finalize() = 0;
  virtual void print(std::ostream& out) = 0;
};

// Which simplices an operation keeps: all, none, or those meeting the criteria set to partial.
class SimplexSelection {
 public:
  onOffT all = oo_on;
  onOffT phyFlag = oo_on;
  std::vector<int> phyVal;  // physicsT
  int phyNum = 0;
  onOffT descFlag = oo_on;
  std::vector<GPDescriptor> descVal;
  int descNum = 0;
  onOffT typeFlag = oo_on;
  std::vector<int> typeVal;  // phyCell_tWIni
  int typeNum = 0;

  bool accepts(const PhySimplex& simplex) const;
};
std::ostream& operator<<(std::ostream& out, const SimplexSelection& sel);

// One level-3 simplex per integration cell of an interior or a facet, kept when sel accepts it;
// the number appended to out. The third flag does not change the split.
int splitInterior(PhyElementBaseInterior* pei, std::vector<PhySimplex>& out,
                  const SimplexSelection& sel, bool onlyBoundary, bool splitFlag, bool bFlag);
int splitFacet(PhyElementBaseFacet* pef, std::vector<PhySimplex>& out,
               const SimplexSelection& sel, bool onlyBoundary, bool splitFlag, bool bFlag);

// Takes a simplex one level down the element hierarchy.
class PhySimplex2PhySimplexDivide : public simp2SimpSet<PhySimplex> {
 public:
  SimplexSelection sel;
  bool onlyOperateCellsHavingFacetOnBoundary = false;
  bool sel_b2t = false;
  bool sel_No_b2t = false;

  PhySimplex2PhySimplexDivide(bool onlyBoundary, bool withB2t, bool withoutB2t)
      : onlyOperateCellsHavingFacetOnBoundary(onlyBoundary),
        sel_b2t(withB2t),
        sel_No_b2t(withoutB2t) {}
  // The number of simplices appended.
  int apply(const std::vector<int>& path, int level, int index, PhySimplex& simplex,
            std::vector<PhySimplex>& out) override;
  void print(std::ostream& out) override;
};

// A printer of nodes whose payload is an int, in the stream's format.
class TreeIntPrint : public TreePrint {
 public:
  void printValue(const std::vector<int>& inds, std::ostream* stream, const void* payload) override;
};

// Writes the field values at the vertices of each simplex into the stream of its path.
class PhySimplexProcessEvalIO : public TreeObjectProcess<PhySimplex> {
 public:
  dTreeOutput outputStreams;  // keyed by the first entries of a path; binary or text
  int keyLength = -1;         // entries of the path that pick the stream (-1: the first level)
  int printIndicesOption = 0; // 0 none, 1 the entries after the key, 2 the whole path
  bool printTextSeparators = false;
  int vertSelMethod = 0;

  void process(const std::vector<int>& path, int level, int index, PhySimplex& simplex) override;
  void finalize() override {}
  void print(std::ostream&) override {}
};

// An integration process over the simplices that reach it: its printer, its own computation
// flags and its tree of integrals by tree path.
class PhySimplexProcessIntegration : public TreeObjectProcess<PhySimplex> {
 public:
  TreevTensorVectorPrint printObject;
  intStage intS = intSFreePostProcess;
  ppComputeFlag pps;
  // One per tree index; a negative entry takes the element's default order.
  std::vector<int> integrationOrders;
  int intType = 0;  // intTypeT; 0 not set
  dtree<std::vector<vTensor<double>>> treeIntegralVals;

  PhySimplexProcessIntegration() { printObject.printTreeIndex = 1; }
  PhySimplexProcessIntegration(intStage stage, int type) : intS(stage), intType(type) {
    printObject.printTreeIndex = 1;
  }

  // Copies *ppsIn into pps when given; the printer points at the caller's flags (not the copy) and
  // takes the other settings.
  void setPrintObject(const ppComputeFlag* ppsIn, bool printIndividualDataName, double measureIn,
                      std::string runName, std::ostream* errorOut);
  // Integrates the simplex's fields at the order of integrationOrders[index] and adds them into
  // the node of path. An index outside the list stops.
  void process(const std::vector<int>& path, int level, int index, PhySimplex& simplex) override;
  // Adds the integrals of a simplex into the node of its path. A node made by this call (or one
  // that holds no integral yet) takes a copy of values; otherwise each tensor is added to the
  // tensor at its position (an empty tensor becomes a copy). A node holding fewer tensors than
  // values, and a negative path entry, stop.
  void accumulateIntegrals(const std::vector<int>& path,
                           const std::vector<vTensor<double>>& values);
  // Writes the tree of integrals through printObject and closes its stream.
  void finalize() override;
  void print(std::ostream& out) override;

 private:
  // Kept from call to call, so that repeated integrations reuse their storage.
  std::vector<vTensor<double>> values;
  // The evaluation request of the simplices this process integrates, owned by the process (and
  // so released with the run's configuration): made for the first simplex, then given each
  // simplex's cells and the flags anew, so that a simplex makes no request, flag record or
  // point holder of its own (its point values are set up anew for every point).
  std::shared_ptr<PhyPostProcessFields> evaluation;
};

// Writes the geometry of each simplex that reaches it and the coefficients of its fields on the
// basis of its tree index.
class PhySimplexProcessProjection : public TreeObjectProcess<PhySimplex> {
 public:
  // intSPostProcess: the cell output of the simplex; intSFreePostProcess: the projection of the
  // free post-processing values.
  intStage intS = intSPostProcess;
  // One entry per tree index.
  std::vector<int> ppt;
  std::vector<int> baseTypes;
  std::vector<int> basisModes;
  std::vector<int> basisOrders;
  std::vector<int> fieldMaxPolyOrders;
  // Opens its file for the path of the first simplex; every later one writes there.
  TreeIntPrint printObject;

  // An index outside the lists stops, naming the process, the index and the lists' length.
  void process(const std::vector<int>& path, int level, int index, PhySimplex& simplex) override;
  void finalize() override { printObject.closeStream(); }
  void print(std::ostream& out) override;
};

// The cell output of an element interior through simplices: the interior as one simplex, or, for
// an element with extrusion directions, its integration-cell simplices (which a split without the
// split flag does not make: such cells write nothing, and one line per run says so).
void writeInteriorThroughSimplices(PhyElementBaseInterior& interior, std::vector<double>& values,
                                   std::ostream* out, bool printGeometry, int ppt,
                                   int fieldMaxPolyOrder);

}  // namespace qb
