// Point evaluation of a physics outside the assembly (element dumps, projections onto an element
// basis, checks against a reference solution) and the prints of its fields into the files of its
// sub-configuration.
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/binaryio.h"
#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "config/coordmanager.h"
#include "config/phyconfig.h"
#include "config/physubconfig.h"
#include "numerics/cellbasisvalues.h"
#include "numerics/phyintcell.h"
#include "numerics/ptcoords.h"
#include "physics/core/phyfielddispevaluator.h"
#include "physics/core/phyintcellassembly.h"
#include "physics/core/phypatch.h"
#include "physics/core/phyphysicsbase.h"
#include "physics/core/phyphysicssubconfig.h"
#include "physics/element/phyelementbase.h"
#include "physics/element/phyfieldvals.h"
#include "tensor/phydtensor.h"

namespace qb {

namespace {

// The tensor-field prints of a sample-point set: orders of the first kind of points, of the
// second kind, the kind used and the tolerance of the comparison with a reference solution.
constexpr int kSampleOrderA = 4;
constexpr int kSampleOrderB = 4;
constexpr int kSampleOrderC = 3;
constexpr int kSampleOrderD = 3;
// Kind 1 is the one printFieldsAtSamplePoints accepts. Any other value stops the run at the first
// interior cell, so orders C and D reach nothing but that error text.
constexpr int kSampleKind = 1;
constexpr double kSampleTolerance = 0.001;

// The reference values of the listed fields at the point (side e_Index) in list order into
// exactValues; false when the physics gives none.
bool referenceValues(PhyPhysics& physics, const std::vector<PhyFldC>& fields, ptCoords& crds,
                     PhyFieldVals& values, int e_Index, std::vector<vTensor<double>>& exactValues) {
  VECTOR space;
  const double time = crds.XC.getSpaceAndTime(space);
  PhyFldCKeyedMap<vTensor<double>> scratch;
  const PhyElementBase* element = physics.peParent;
  // The element's space dimension takes precedence; the length of the point's space vector stands
  // in when the physics has no element.
  const int spaceDim = element != nullptr ? element->getSpaceDim() : space.extent(0);
  if (!physics.Compute_SecondaryPhysics(fields, static_cast<int>(fields.size()), values.desc, crds,
                                        e_Index, scratch, spaceDim, space, time))
    return false;
  // The output is resized only once the physics has delivered, so a false return leaves the
  // caller's exactValues as they were.
  exactValues.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // A field that is missing or empty in the keyed result is fatal, not skipped. After a true
    // return, entry i is therefore a non-empty value of fields[i].
    const auto it = scratch.find(fields[i]);
    if (it == scratch.end() || it->second.isEmpty()) {
      std::ostringstream text;
      text << "the reference solution gives no value of field " << fields[i].phyF << "\n";
      QB_FATAL(text.str());
    }
    exactValues[i] = it->second;
  }
  return true;
}

// Evaluates the fields one by one into values and collects them in list order, so out[i] belongs
// to fields[i]. The request asks for values without derivatives. basisShapes must already be built
// from the same crds.
void computeOnElement(PhyElementBase& element, const std::vector<PhyFldC>& fields, ptCoords& crds,
                      PhyFieldVals& values, CellBasisValues& basisShapes, int e_Index,
                      std::vector<vTensor<double>>& out) {
  out.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    element.computeFieldValue(crds, values, basisShapes, e_Index, fields[i].cT, fields[i].phyF,
                              ValDValReq{true, false}, 0);
    out[i] = values.getFieldValue(fields[i].phyF, fields[i].cT, e_Index, 0);
  }
}

}  // namespace

// The return value says whether exactValues was filled, not whether the evaluation worked: values
// is filled either way, and false also comes back when no reference was asked for or the
// sub-configuration has none. Failed preconditions are fatal.
bool PhyPhysics::evaluateFieldsAtPoint(const std::vector<PhyFldC>& fields, ptCoords& crds,
                                       PhyIntCellBASE* cell, int e_Index, int interiorCell,
                                       bool withExact, std::vector<vTensor<double>>& values,
                                       std::vector<vTensor<double>>& exactValues) {
  QB_CHECK(cell != nullptr && peParent != nullptr,
           "a point evaluation needs an integration cell and the physics' element\n");
  QB_CHECK(interiorCell >= 0 && interiorCell < peParent->numInteriorCellsBase,
           "the element has no interior cell " + std::to_string(interiorCell) + "\n");
  // The coordinates must be updated before the basis is built from them, and the basis must be
  // sized for the cell before that. The field evaluation then reads both.
  crds.update();
  CellBasisValues basisShapes;
  basisShapes.resizeForIntCell(*cell);
  basisShapes.buildFromCoords(crds);
  PhyFieldVals fieldValues(cell, &crds);
  computeOnElement(*peParent, fields, crds, fieldValues, basisShapes, e_Index, values);
  if (!withExact || !subConfigOfPhysics(subConfigIndex).hasExactSolution()) return false;
  return referenceValues(*this, fields, crds, fieldValues, e_Index, exactValues);
}

// Evaluates the derivative of the field pfcDisp at one point. It first finds the integration cell
// the point lies on, then the side of that cell which belongs to the physics' element, and finally
// checks that the derivative starts at the position the evaluator was set up with.
void PhyFieldDispEvaluator::evaluate(ptCoords& crds, dTensor& out) {
  QB_CHECK(physics != nullptr && physics->peParent != nullptr && !cells.empty(),
           "a field evaluator needs its physics, element and integration cells\n");
  PhyIntCellBASE* pic = cells.front();
  // With several cells, the one whose base geometry cell equals the point's is taken, and the
  // first match wins. A single cell is used without this comparison.
  if (cells.size() > 1) {
    const newMesh::CellH pointCell = crds.quadC.int_gpb.ch;
    pic = nullptr;
    for (PhyIntCellBASE* candidate : cells)
      if (candidate != nullptr && candidate->geomCellBase == pointCell) {
        pic = candidate;
        break;
      }
    if (pic == nullptr)
      QB_FATAL("PhyIntCellIndex == numPics!\n, could not find the corresponding PhyIntCellBase!\n");
  }
  PhyElementBase* element = physics->peParent;
  // Side 0 stays in force for cells that are not of type interiorT.
  int e_Index = 0;
  const phyCell_t ct = pic->cellT.ct;
  if (ct == interiorT && !pic->InteriorInt) {
    // The side count serves as the "not found" mark. With two sides, a match on the second gives
    // 1, while no match leaves 2, which equals the count and is fatal below. A cell without sides
    // starts at -1, which cannot equal its count of 0, so it passes as the interior side.
    e_Index = pic->numFacetIntBase == 0 ? -1 : pic->numFacetIntBase;
    for (int k = 0; k < pic->numFacetIntBase; ++k)
      if (elementOf(pic->facetsBase[static_cast<std::size_t>(k)]) == element) {
        e_Index = k;
        break;
      }
    if (e_Index == pic->numFacetIntBase)
      QB_FATAL("e_Index == pic->numFacetInt could not find the correct element!\n");
  } else if (ct == interiorT) {
    e_Index = -1;  // an element-interior cell: the interior side
  }
  crds.update();
  CellBasisValues basisShapes;
  basisShapes.resizeForIntCell(*pic);
  basisShapes.buildFromCoords(crds);
  PhyFieldVals values(pic, &crds);
  // Both values and derivatives are requested here, unlike in computeOnElement, because the result
  // read next is the derivative.
  element->computeFieldValue(crds, values, basisShapes, e_Index, pfcDisp.cT, pfcDisp.phyF,
                             ValDValReq{true, true}, 0);
  const int eDeFIndex = e_Index < 0 ? -1 : e_Index;
  out = values.getFieldDValue(pfcDisp.phyF, pfcDisp.cT, e_Index, eDeFIndex, 0);
  // A derivative without entries counts as starting at -1, so it passes the check only if startPos
  // is -1 too.
  const int start = out.lims.extent(0) > 0 ? out.lims(0) : -1;
  // A different start would put the derivative's entries at other positions than the evaluator
  // expects. The tensor and the indices go to the console first so that they can be seen when the
  // run stops.
  if (start != startPos) {
    std::ostream& con = console();
    con << "dShapePtr\n" << out << '\n';
    con << "start\t" << start << '\n';
    con << "startPos\t" << startPos << '\n';
    con << "pfcDisp\t" << pfcDisp << '\n';
    con << "e_Index\t" << e_Index << '\n';
    QB_FATAL("(start != startPos)!\n");
  }
}

// Writes the coefficients of each tensor field to the solutions file, then the values at the
// sample points to the checks file. The tensor-field flag goes to the private output before any
// early return, so it is written even when the fields are not.
void PhyPhysics::printSubConfigFields(int) {
  PhySubConfig& sub = subConfigOfPhysics(subConfigIndex);
  printTensorFieldFlag(sub.privateOutputStream);
  QB_CHECK(phyConf != nullptr, "printing sub-configuration fields needs a run configuration\n");
  // If the run is neither of coefficient nor of point-wise kind, fields are printed only when the
  // sub-configuration has a polySolnFld and its phyExactRefSlnsMode is not 1.
  if (!phyConf->coefficient && !phyConf->pointWise &&
      (sub.descData.polySolnFld == nullptr || sub.phyExactRefSlnsMode == 1))
    return;
  if (sub.fieldSolutionsOut == nullptr || sub.fieldSolutionsChecks == nullptr)
    QB_FATAL("subconfig files are NULL, to create them refer to the function void "
             "PhySubConfig::setSubConfigAfterReadingsB_setPostProcessFieldComputation()\n");
  std::ostream& out = *sub.fieldSolutionsOut;
  QB_CHECK(peParent != nullptr, "printing fields needs the physics' element\n");
  out << "P" << (patch != nullptr ? patch->getPatchId() : 0) << "e ";
  peParent->printInteriorCellIDs(out);
  out << " pp " << subConfigIndex << " numF " << numTFields << '\n';
  for (int d = 0; d < numTFields; ++d) {
    const PhyTensorField& field = tensorFld[static_cast<std::size_t>(d)];
    const vTensor<phyField>& components = field.fieldTensor;
    const int n = components.isEmpty() ? 0 : components.numComponents();
    const int order = components.isEmpty() ? 0 : components.getOrder();
    out << "tfld" << d << '\n';
    out << " numFls in tensorFld " << n << "fld " << field.pFld << '\n';
    for (int h = 0; h < n; ++h) {
      // The component's tensor indices are filled in by the lookup, and only the first order of
      // the three are printed: two for a tensor of order 2, none for a scalar.
      indexTriple indices{0, 0, 0};
      const phyField& component = components.data->refAtWithIndices(h, indices);
      out << "j" << h << "\tindx";
      for (int k = 0; k < order; ++k) out << '\t' << indices[static_cast<std::size_t>(k)];
      out << '\n';
      // The coefficients are copied to a zero-based list because pCoef may start at another index.
      // With a lower bound of 1 and three entries, pCoef(1) to pCoef(3) become entries 0 to 2.
      std::vector<double> coefficients(static_cast<std::size_t>(component.pCoef.extent(0)));
      for (std::size_t k = 0; k < coefficients.size(); ++k)
        coefficients[k] = component.pCoef(component.pCoef.lbound(0) + static_cast<int>(k));
      out << coefficients << '\n';
    }
    out << '\n';
  }
  out << '\n';
  printFieldsAtSamplePoints(*sub.fieldSolutionsChecks, kSampleOrderA, kSampleOrderB,
                            kSampleOrderC, kSampleOrderD, kSampleKind, kSampleTolerance);
}

// Writes a bare "1" without a line end when phyTenMaker has entries, and nothing at all otherwise.
void PhyPhysics::printTensorFieldFlag(std::ostream& out) {
  if (!subConfigOfPhysics(subConfigIndex).phyTenMaker.empty()) out << "1";
}

// Prints the fields at the quadrature points of each interior cell, with a and b as the orders of
// the points. Returns true only if no point reported a difference; a physics without fields writes
// nothing and also returns true.
bool PhyPhysics::printFieldsAtSamplePoints(std::ostream& out, int a, int b, int c, int d,
                                           int kind, double tolerance) {
  std::vector<PhyFldC> fields;
  getFieldList(fields);
  if (fields.empty()) return true;
  QB_CHECK(peParent != nullptr, "printing fields at sample points needs the physics' element\n");
  PhyElementBase& element = *peParent;
  element.printInteriorCellIDs(out);
  out << '\n' << "numPts" << element.numInteriorCellsBase;
  bool allClose = true;
  std::vector<std::vector<ptCoords>> points;
  std::vector<int> counts;
  for (int i = 0; i < element.numInteriorCellsBase; ++i) {
    out << "interiorNum" << i;
    if (kind != 1)
      QB_FATAL("sample points of the second kind (orders " + std::to_string(c) + ", " +
               std::to_string(d) + ") are not available\n");
    const int total = element.getInteriorIntCellQuadPoints(points, counts, i, a, b);
    // The number restarts for each interior cell but runs on through that cell's lists of points,
    // so with a total of 8 the labels go from "pt0/8" upwards across the lists.
    int number = 0;
    for (std::vector<ptCoords>& cellPoints : points)
      for (ptCoords& point : cellPoints) {
        out << "pt" << number++ << "/" << total << " iNo" << i;
        // The call stands left of the && so that each point is still printed after an earlier one
        // has differed.
        allClose = printFieldsAtPoint(point, out, i, fields, tolerance) && allClose;
      }
  }
  return allClose;
}

// Writes the point's location for any sub-configuration, but evaluates fields only for the one
// selected in the run configuration. For the others it returns true, so they never count as a
// difference.
bool PhyPhysics::printFieldsAtPoint(ptCoords& crds, std::ostream& out, int interiorCell,
                                    const std::vector<PhyFldC>& fields, double tolerance) {
  QB_CHECK(peParent != nullptr, "printing fields at a point needs the physics' element\n");
  PhyElementBase& element = *peParent;
  crds.update();
  out << "pe\t";
  element.printInteriorCellIDs(out);
  out << "\tp\t" << (patch != nullptr ? patch->getPatchId() : 0) << "\nX";
  VECTOR space;
  const double time = crds.XC.getSpaceAndTime(space);
  for (int k = 0; k < space.extent(0); ++k) out << '\t' << space(space.lbound(0) + k);
  out << "\tS";
  const CoordManager* coords = getCoordManager();
  // The extra coordinate part is printed only where the coordinate manager defines one; the "S"
  // label is written regardless.
  if (coords != nullptr && coords->extraPartIndex >= 0) {
    std::vector<double> second;
    crds.XC.getPart(coords->extraPartIndex, second);
    for (double x : second) out << '\t' << x;
  }
  out << "\t\tT:\t" << time << "\tQuadBase\n";
  for (double x : crds.quadC.Alpha.alphaB) out << '\t' << x;
  out << '\n';
  QB_CHECK(phyConf != nullptr, "printing fields at a point needs a run configuration\n");
  if (subConfigIndex != phyConf->printFieldsSubConfigIndex) return true;

  QB_CHECK(interiorCell >= 0 && interiorCell < element.numInteriorCellsBase,
           "the element has no interior cell " + std::to_string(interiorCell) + "\n");
  // No integration cell is involved here, unlike in evaluateFieldsAtPoint: the values are set up
  // from the element and the geometry of its interior cell, and the side index below is -1.
  PhyFieldVals values(&element, element.interiorCellsBase[static_cast<std::size_t>(interiorCell)]
                                    ->getGeomCellIndexSet());
  CellBasisValues basisShapes;
  basisShapes.buildFromCoords(crds);
  std::vector<vTensor<double>> computed;
  computeOnElement(element, fields, crds, values, basisShapes, -1, computed);
  std::vector<vTensor<double>> exact;
  // The reference is computed only if the sub-configuration has an exact solution. If the physics
  // then gives none, withExact is false and the computed values are printed without a comparison.
  const bool withExact = subConfigOfPhysics(subConfigIndex).hasExactSolution() &&
                         referenceValues(*this, fields, crds, values, -1, exact);
  bool allClose = true;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out << fields[i] << '\t' << computed[i];
    if (withExact) {
      // Shapes are compared before numbers: an empty tensor or a different component count already
      // means "differs", which also keeps the loop below within both tensors. The loop ends at the
      // first component outside the tolerance.
      bool close = !computed[i].isEmpty() && !exact[i].isEmpty() &&
                   computed[i].numComponents() == exact[i].numComponents();
      for (int c = 0; close && c < computed[i].numComponents(); ++c)
        close = areClose(computed[i][c], exact[i][c], tolerance);
      out << "\texact\t" << exact[i] << (close ? "\tclose" : "\tdiffers");
      allClose = allClose && close;
    }
    out << '\t';
    // The line breaks after indices 3, 6, 9 and so on, so the first row holds four fields and
    // later ones three: eight fields give rows of 4, 3 and 1.
    if (i > 0 && i % 3 == 0) out << '\n';
  }
  out << '\n';
  return allClose;
}

// This base version writes nothing to the stream and just passes on a message that the derived
// class has to supply the fields.
void PhyPhysics::printAdaptivityFields(std::ostream&) {
  waitForKeys("the derived class must provide fields that wanted to be printed during adaptivity "
              "debugging\n");
}

}  // namespace qb
