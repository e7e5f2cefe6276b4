/*
 * Supplies the solid's part of a run: it reads the solid block, fills the flags and properties of
 * a material descriptor, refuses materials that cannot be elastic, and sets up the solid's exact
 * solution and energy terms. Materials come from getSolidMaterialFlags followed by
 * getSolidMaterialProperties, which takes the flags just filled, so the two keep that order. The
 * material check, the largest modulus and the reference set-up work on the finished material
 * database instead. Once finalizeSettings has set phyExactRefSlnsMode to 1, the queries for the
 * exact solution's orders answer from refSln rather than from the problem number.
 */
#include "physics/sl/slsubconfig.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/commonfunctions.h"
#include "common/console.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "config/phyconfig.h"
#include "config/phymatptdatabase.h"
#include "config/voigtmaps.h"
#include "functions/inhomogeneousfunctionevaluator.h"
#include "numerics/phybasiselement.h"
#include "physics/postprocess/phypostprocessenergyfront.h"
#include "physics/error/phyreferencesolutions.h"
#include "physics/sl/sldescriptordata.h"
#include "physics/sl/slmaterialkeys.h"

namespace qb {

namespace {

std::unique_ptr<PhySubConfig> makeSLSubConfig(physicsT) { return std::make_unique<SLSubConfig>(); }

// Opens a dump file of the output folder for writing, replacing it; stops naming the path when it
// cannot be opened.
std::ofstream openDump(const std::string& path) {
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out) QB_FATAL("cannot open the file " + path + " for writing\n");
  return out;
}

// The path is joined by the filesystem library and returned with forward slashes on each platform,
// so names in messages and files look the same everywhere.
std::string outputPath(const PhyConfig& run, const std::string& name) {
  return (std::filesystem::path(run.outputDirectory) / name).generic_string();
}

}  // namespace

SLSubConfig::SLSubConfig(int subConfigIndexIn) : PhySubConfig(pt_SL) {
  subConfigIndex = subConfigIndexIn;
  ppSolutionKind = 2;
}

int SLSubConfig::crdSpaceDim() const { return runConfig().coordMng.spaceDim; }

// An index past the end of the options reads as 0, so a short or empty option list behaves as if
// it were padded with zeros.
int SLSubConfig::option(int i) const {
  return physics_options.extent(0) > i ? physics_options(i) : 0;
}

// readSpecific takes just the last part of this path, because the output folder may still change
// at that moment; the folder part matters to callers that run later.
std::string SLSubConfig::uniStressFileName() const {
  const PhyConfig& run = runConfig();
  return outputPath(run, run.runName + "_uniStress_" + run.runName +
                             intToString(subConfigIndex, 2) + ".txt");
}

// The run name occurs twice and the index is not padded: run "bar" with index 3 gives
// bar_postSolutionterms_bar3.txt.
std::string SLSubConfig::descriptorMaterialsFileName() const {
  const PhyConfig& run = runConfig();
  return outputPath(run, run.runName + "_postSolutionterms_" + run.runName +
                             std::to_string(subConfigIndex) + ".txt");
}

// ---- slot 1 ----

void SLSubConfig::getDescriptorLists(std::vector<GPDescriptor>& first,
                                     std::vector<GPDescriptor>& second) {
  // Particular mesh and run names fix the problem number. This comes ahead of the base class call
  // and the flag look-ups below, which work on the same descData.
  const PhyConfig& run = runConfig();
  if (run.m_strInputGeometryFileName == "inputMesh/pennyFinal.mesh")
    descData.icbcNo = 4;
  else if (run.runName == "PlexomBB1B2")
    descData.icbcNo = 5;
  else if (run.runName == "PlexomBB1B2Test")
    descData.icbcNo = 6;
  else if (run.runName == "Cant2D")
    descData.icbcNo = 7;
  PhySubConfig::getDescriptorLists(first, second);
  // With a named configuration of homogeneous properties the second list stays as the base class
  // left it; the material flags are not consulted.
  if (homogeneousPropertyFlagsIn_configName != "none") return;
  for (const GPDescriptor& desc : first) {
    const FlagDataEntry* entry = nullptr;
    const int icbc = descData.getFlagDataType2(desc, entry);
    std::map<int, vTensor<int>> flags;
    getSolidMaterialFlags(*this, desc, icbc, entry, flags, crdSpaceDim());
    // A descriptor whose SLHomoT flag is 1 is added to the second list and also stays in the
    // first.
    if (solidFlagOf(flags, SLHomoT, desc) == 1) second.push_back(desc);
  }
}

// ---- slot 2 ----

bool SLSubConfig::getMaterialData(std::vector<double>&, const GPDescriptor& desc,
                                  PhyMatPtData& data, int) {
  // Both routines write straight into the caller's record. The flags must be there first, since
  // the properties are derived from them. The vector and the last argument are not used, and the
  // result is true whatever was filled.
  const FlagDataEntry* entry = nullptr;
  const int icbc = descData.getFlagDataType2(desc, entry);
  getSolidMaterialFlags(*this, desc, icbc, entry, data.flags, crdSpaceDim());
  getSolidMaterialProperties(*this, desc, data.flags, icbc, entry, data.properties, crdSpaceDim());
  return true;
}

// ---- slot 5 ----

bool SLSubConfig::readSpecific(std::istream& in, std::string& formName) {
  // The first word decides: "{" opens a solid block, anything else ends the reading with false.
  // The word has then already been taken from the stream, so the caller gets it back through
  // formName.
  formName = readValueOrFatal<std::string>(in);
  if (formName != "{") return false;
  PhyConfig& run = runConfig();
  KeywordBlock block("solid block");
  // The opening brace is declared as consumed because it was read above; the block reader must not
  // look for a second one.
  block.words(BlockTokens::Typed)
      .opening(BlockOpen::Consumed)
      .unknownWords(BlockFailure("invalid option\n", BlockStop::Fatal, "buf:\t"))
      .key("uniStress", [this, &run](std::istream& s) {
        // Reading and setting up come before the print and the copies below, so that the written
        // text and the evaluator receive the same finished values.
        uniStress.read(s);
        uniStress.setUp();
        // Written once the run folder exists: while the file is read, the output folder is
        // still the script's entry, the working folder or one above it.
        std::ostringstream text;
        uniStress.print(text);
        run.writeToOutputDirectory(
            std::filesystem::path(uniStressFileName()).filename().string(), text.str());
        // The evaluator is optional. Its material is replaced here, inside the handler, so a block
        // without uniStress leaves the evaluator's own values in place.
        if (InhomogeneousFunctionEvaluator* evaluator = run.fakeInhomogeneousData.get()) {
          evaluator->E = uniStress.E;
          evaluator->nu = uniStress.nu;
          evaluator->rho = uniStress.rho;
          evaluator->isPlaneStrain = uniStress.planeStrain;
        }
      });
  block.read(in);
  // Set up after the whole block is read, so that it sees the material copied by the uniStress
  // handler. It also runs when that key was absent.
  if (InhomogeneousFunctionEvaluator* evaluator = run.fakeInhomogeneousData.get()) evaluator->setUp();
  return true;
}

// ---- slot 8 ----

void writeSolidDescriptorMaterials(std::ostream& out, const PhySubConfig4MatDB& holder) {
  // The empty map stands in for a missing database: both loops then run zero times and the output
  // holds just its two headings.
  static const std::map<GPDescriptor, PhyMatPtData> kNoEntries;
  const std::map<GPDescriptor, PhyMatPtData>& entries =
      holder.matPtDatabase ? holder.matPtDatabase->matDatabase : kNoEntries;
  out << "descData.materialFlags\n";
  for (const auto& [desc, data] : entries) {
    out << "desc\t" << desc << '\n';
    for (const auto& [key, flag] : data.flags) {
      out << "i\t" << static_cast<SLMaterialFlagKey>(key) << "\t" << key << '\n' << "flag\n";
      // An empty tensor is written as a marker, so its key still shows up in the dump and can be
      // told from a key that is not in the map.
      if (flag.isEmpty())
        out << "NULLTENSOR";
      else
        out << flag;
      out << '\n';
    }
  }
  out << "\n\ndescData.materialProperties\n";
  for (const auto& [desc, data] : entries) {
    out << "desc\t" << desc << '\n';
    for (const auto& [key, property] : data.properties) {
      out << "i\t" << static_cast<SLMaterialPropertyKey>(key) << "\t" << key << '\n';
      if (property.isEmpty())
        out << "data empty\n";
      else
        out << "data\n" << property << '\n';
    }
  }
}

void SLSubConfig::writeDescriptorMaterials() {
  // A repeated call replaces the earlier dump, and the stream closes the file when it goes out of
  // scope.
  std::ofstream out = openDump(descriptorMaterialsFileName());
  writeSolidDescriptorMaterials(out, *this);
}

// ---- slot 10 ----

namespace {

// The first entry of a property, or nothing when it is not there.
bool scalarProperty(const std::map<int, vTensor<double>>& properties, int key, double& value) {
  // When the result is false, value is left untouched, so a caller's starting value stays in
  // force.
  const auto found = properties.find(key);
  if (found == properties.end() || found->second.isEmpty()) return false;
  value = found->second[0];
  return true;
}

// Callers rely on this not returning: checkSolidMaterial, for example, goes on to take the square
// root of a pivot that must be positive by then.
[[noreturn]] void badMaterial(const std::string& fileName, const GPDescriptor& desc,
                              const std::string& what) {
  std::ostringstream text;
  text << "sub-configuration file " << fileName << ", material of descriptor " << desc << ": "
       << what;
  QB_INPUT_ERROR(text.str());
}

// Stream formatting keeps small numbers readable: 1e-09 is shown as such, where six fixed decimals
// would show 0.000000.
std::string valueText(const char* name, double value) {
  std::ostringstream text;
  text << name << " = " << value;
  return text.str();
}

}  // namespace

// Returning means that nothing was refused; a bad value stops through badMaterial. Isotropic and
// anti-plane materials are judged by E and nu, the others by whether their stiffness matrix is
// positive definite. A property that is absent or empty is passed over, not reported.
void checkSolidMaterial(const std::string& fileName, const GPDescriptor& desc,
                        const std::map<int, vTensor<int>>& flags,
                        const std::map<int, vTensor<double>>& properties) {
  double rho = 0.0;
  // Writing the test as a negated comparison also refuses a NaN, for which rho <= 0 would be
  // false. The same form is used for E, nu and the pivots below.
  if (scalarProperty(properties, SL_rho0, rho) && !(rho > 0.0))
    badMaterial(fileName, desc, "the density " + valueText("rho", rho) + " is not positive");
  const auto flagOf = [&flags](int key, int fallback) {
    const auto found = flags.find(key);
    return found == flags.end() || found->second.isEmpty() ? fallback : found->second[0];
  };
  const int symmetry = flagOf(SLLocAxes, 0);
  const int planeMode = flagOf(SLPlaneM, -1);
  // Anti-plane shear goes this way even with a nonzero symmetry flag, because it is checked
  // through one scalar modulus.
  if (symmetry == 0 || planeMode == slpm_antiPlane) {
    double E = 0.0, nu = 0.0;
    if (!scalarProperty(properties, SL_E, E)) return;
    const bool hasNu = scalarProperty(properties, SL_nu, nu);
    // A Poisson's ratio of exactly -1 marks E as the shear modulus, and so does anti-plane shear;
    // the range check on nu is then skipped. E = 3 with nu = -1 passes as a shear modulus of 3,
    // while nu = -1.2 outside anti-plane shear is refused.
    const bool shearModulus = planeMode == slpm_antiPlane || (hasNu && nu == -1.0);
    if (!(E > 0.0))
      badMaterial(fileName, desc,
                  (shearModulus ? "the shear modulus " : "Young's modulus ") + valueText("E", E) +
                      " is not positive");
    // Both ends are excluded: 0.49 passes and 0.5 stops, since the factor 1 - 2 nu, by which the
    // isotropic three-dimensional moduli divide, would be zero.
    if (hasNu && !shearModulus && !(nu > -1.0 && nu < 0.5))
      badMaterial(fileName, desc,
                  "Poisson's ratio " + valueText("nu", nu) + " is not between -1 and 1/2");
    return;
  }
  const int key = planeMode == slpm_3D            ? StfCrt3D
                  : planeMode == slpm_planeStrain ? StfCrt2Dn
                  : planeMode == slpm_planeStress ? StfCrt2Ds
                                                  : StfCrt1D;
  // The matrix has one row per independent strain component: six in three dimensions, three in a
  // plane, one in a bar.
  const int n = planeMode == slpm_3D ? 6 : planeMode == slpm_1D ? 1 : 3;
  const auto found = properties.find(key);
  if (found == properties.end() || found->second.isEmpty()) return;
  // A tensor with too few components cannot be read as an n by n matrix, so it is left unchecked
  // and the indexing below stays in range. Three dimensions need 36 components, a plane needs 9.
  if (found->second.numComponents() < n * n) return;
  // Cholesky: a non-positive pivot means the stiffness is not positive definite.
  std::vector<double> L(static_cast<std::size_t>(n * n), 0.0);
  // Column by column, L is filled from the entries on and below the diagonal; the upper half of
  // the stiffness is not read, its symmetry being assumed.
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) {
      double sum = found->second(i, j);
      for (int k = 0; k < j; ++k)
        sum -= L[static_cast<std::size_t>(i * n + k)] * L[static_cast<std::size_t>(j * n + k)];
      if (i == j) {
        // The pivot is what remains of the diagonal after earlier columns are subtracted. With a
        // leading block of 4, 2, 2, 1 the first pivot is 4, L(0,0) is 2 and L(1,0) is 1, so pivot
        // 1 is 1 - 1 = 0 and the material is refused.
        if (!(sum > 0.0))
          badMaterial(fileName, desc, "the stiffness is not positive definite (pivot " +
                                          std::to_string(j) + " is " + std::to_string(sum) + ")");
        L[static_cast<std::size_t>(j * n + j)] = std::sqrt(sum);
      } else {
        // The divisor is already set, because i starts at j and the diagonal of the column is
        // handled first.
        L[static_cast<std::size_t>(i * n + j)] = sum / L[static_cast<std::size_t>(j * n + j)];
      }
    }
  }
}

// The warning depends on phyExactRefSlnsMode as it is now, so it appears only if the reference
// mode was set before this call.
void SLSubConfig::computeMaterialExtremes() {
  // A material written into the uniform-stress block that the run does not take must not pass
  // without a word: the writer believes the material changed.
  if (uniStress.materialGiven && phyExactRefSlnsMode == 1)
    std::cerr << m_strSubConfigFileName << ": the E, nu and rho of the uniStress block are not "
              << "used; the material is the reference solution's" << std::endl;
  // The lowest double lets the first modulus replace it. It also remains as the result when there
  // is no database or no cell-level entry.
  maxE = std::numeric_limits<double>::lowest();
  // The run's holder of this index: the sub-configuration itself, or inside a slab the slab's
  // set-up record, whose database the sub-configuration does not own.
  const PhyConfig& run = runConfig();
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // one. An index outside the list gives no holder, and the sub-configuration's own database is
  // used.
  const PhySubConfig4MatDB* holder =
      subConfigIndex >= 0 && static_cast<std::size_t>(subConfigIndex) < run.subConfig4MatDB.size()
          ? run.subConfig4MatDB[static_cast<std::size_t>(subConfigIndex)]
          : nullptr;
  const PhyMatPtDatabase* database =
      holder != nullptr && holder->matPtDatabase ? holder->matPtDatabase.get() : matPtDatabase.get();
  if (database == nullptr) return;
  // A material that cannot be elastic stops here, naming it, not at the first patch solve.
  for (const auto& [desc, data] : database->matDatabase)
    if (data.cellLevel) checkSolidMaterial(m_strSubConfigFileName, desc, data.flags, data.properties);
  // This second pass starts after the check has gone through the cell-level materials, so a
  // refused one stops the run before maxE takes any value from them.
  for (const auto& [desc, data] : database->matDatabase) {
    if (!data.cellLevel) continue;
    const double E = solidPropertyOf(data.properties, SL_E, desc);
    if (!(maxE > E)) maxE = E;
  }
}

// ---- slot 16 ----

bool SLSubConfig::getRotateObtainedRiemannValue(const FacetCrdFlags& facet) const {
  // The configured setting counts just for facets whose normal is not in the space part; for the
  // others the answer is false whatever was configured.
  if (facet.isNormalInSpacePart()) return false;
  return rotateObtainedReimannValue;
}

// ---- slots 20, 22, 24 ----

void SLSubConfig::setPhyFldCTable() { phyFldCTable.setSLDefaults(); }

void SLSubConfig::addFEMTermFieldRequests() {
  // The match needs exactly two requests, field 11 first and field 1 second; the reverse order
  // does not count. Field 11 is then requested ahead of field 1, keeping the configured order.
  const std::vector<FieldRequest>& configured = fieldRequests[1].requests;
  if (configured.size() == 2 && configured[0].pfc.phyF == 11 && configured[1].pfc.phyF == 1)
    fieldRequests[2].add(FieldRequest(11, 0, -4, 0, -1));
  fieldRequests[2].add(FieldRequest(1, 0, -4, 0, -1));
}

bool SLSubConfig::createEnergyPostProcess() {
  // A repeated call drops the earlier terms and starts again from a fresh set.
  energyTerms.reset(new PPEnergyTerms());
  PPEnergyTerms& terms = *energyTerms;
  terms.hasExactTermsFront = true;
  PPEnergyBalanceTerms& balance = terms.energyBalance;
  balance.hasJump = true;
  balance.hasExact = true;
  balance.computationModeppSSTotal = 2;
  balance.ppTermNoSSTotal = 1;
  balance.factorSSTotal = 1.0;
  balance.computationModeppJJTotal = 2;
  balance.ppTermNoJJTotal = 0;
  balance.factorJJTotal = 1.0;
  balance.computationModeppEETotal = 0;
  balance.ppTermNoEETotal = -1;
  balance.factorEETotal = 1.0;
  balance.name_et = "T";
  balance.name_ex = "P";
  balance.name_es = "S";
  // The sizes must be set before the terms are indexed below, and must match them: two in etTerms,
  // one in exTerms, two in esTerms.
  balance.setSizes(2, 1, 2);
  // The numbers passed to this helper keep a fixed spacing: ss is jj + 3 and ee is ss + 14, as in
  // 2, 5, 19 for "K". The two esTerms have -1 in place of a jj number.
  auto set = [](PPEnergyTerm& term, const char* name, int jj, int ss, int ee, double factor,
                bool gain) {
    term.name = name;
    term.ppTermNoJJ = jj;
    term.ppTermNoSS = ss;
    term.ppTermNoEE = ee;
    term.factor = factor;
    term.gain = gain;
  };
  set(balance.etTerms[0], "K", 2, 5, 19, 1.0, true);
  set(balance.etTerms[1], "U", 3, 6, 20, 1.0, true);
  set(balance.exTerms[0], "P", 4, 7, 21, -1.0, true);
  set(balance.esTerms[0], "B", -1, 8, 22, 1.0, true);
  set(balance.esTerms[1], "D", -1, 9, 23, 1.0, false);
  // Three front terms and two added combinations; the arrays and the loop below depend on these
  // sizes.
  terms.setFrontSizes(3, 2);
  const char* frontNames[3] = {"Displacement", "KineticEnergy", "InternalEnergy"};
  const int frontNumbers[3] = {10, 13, 16};
  for (int i = 0; i < 3; ++i) {
    terms.frontTerms[static_cast<std::size_t>(i)].name = frontNames[i];
    terms.frontTerms[static_cast<std::size_t>(i)].ppTermNoUmuStarIni = frontNumbers[i];
  }
  terms.addedFrontNames[0] = "TotalEnergy";
  // The numbers are positions in frontNames, so TotalEnergy joins KineticEnergy (1) and
  // InternalEnergy (2). Reordering the names means changing these pairs too.
  terms.addedFrontIndices[0] = {{1, true}, {2, true}};
  terms.addedFrontNames[1] = "DispPEnergy";
  terms.addedFrontIndices[1] = {{0, true}, {0, false}};
  return true;
}

// ---- slots 25, 26, 27 ----

void SLSubConfig::finalizeSettings() {
  // Prepares the exact solution for problems 8, 18 and 11. Inside a slab, or for another problem
  // number, it returns early and leaves refSln and the exact-solution settings as they were.
  PhyConfig& run = runConfig();
  if (run.slabInstant != nullptr) return;
  const int icbc = descData.icbcNo;
  if (icbc != 8 && icbc != 18 && icbc != 11) return;
  // Entry 1 of the options above 0 marks anti-plane shear: the reference is then the scalar
  // damped wave with the shear modulus.
  const int g = physics_options.extent(0) > 1 ? physics_options(1) : 0;
  const int dim = crdSpaceDim();
  struct Material {
    double E, rho, nu, damping, cdMax;
  };
  // Used for descriptor flags 1 and 3 of the two-material bar, and for flag 1 when problems 8 and
  // 18 find no cell-level entry in the database.
  const auto materialOf = [this, dim](int flag) {
    GPDescriptor desc;
    desc.setFlag(flag);
    std::map<int, vTensor<int>> flags;
    std::map<int, vTensor<double>> properties;
    // The run's own material of the descriptor when its database holds one (the run is compared
    // with the reference, which must follow it); the reference mode's built-in material otherwise.
    const PhyMatPtData* entry = nullptr;
    if (matPtDatabase) {
      for (const auto& [key, data] : matPtDatabase->matDatabase)
        if (data.cellLevel && key.getFlag() == flag) {
          // The reference takes one number per property, so a material that varies in space has no
          // counterpart in it.
          if (!matPtDatabase->isHomogeneous(key))
            badMaterial(m_strSubConfigFileName, key,
                        "the reference solution of problem " + std::to_string(descData.icbcNo) +
                            " cannot follow it: its properties vary in space");
          const auto axes = data.flags.find(SLLocAxes);
          const auto plane = data.flags.find(SLPlaneM);
          if (axes != data.flags.end() && !axes->second.isEmpty() && axes->second[0] != 0 &&
              !(plane != data.flags.end() && !plane->second.isEmpty() &&
                plane->second[0] == slpm_antiPlane))
            badMaterial(m_strSubConfigFileName, key,
                        "the reference solution of problem " + std::to_string(descData.icbcNo) +
                            " cannot follow it: it is not isotropic");
          entry = &data;
          break;
        }
    }
    // Both sources end up in the same two maps, so the values below are read in one way wherever
    // the material came from.
    if (entry != nullptr) {
      flags = entry->flags;
      properties = entry->properties;
    } else {
      getSolidMaterialFlags(*this, desc, descData.icbcNo, nullptr, flags, dim);
      getSolidMaterialProperties(*this, desc, flags, descData.icbcNo, nullptr, properties, dim);
    }
    Material m{};
    m.E = solidPropertyOf(properties, SL_E, desc);
    m.rho = solidPropertyOf(properties, SL_rho0, desc);
    m.nu = solidPropertyOf(properties, SL_nu, desc);
    const auto damping = properties.find(SL_dampingCoef);
    m.damping = damping != properties.end() && !damping->second.isEmpty() ? damping->second[0] : 0.0;
    // The reference materials carry no wave speed of their own: the isotropic one of the
    // descriptor's plane mode.
    const auto cdMax = properties.find(SL_CdMax);
    if (cdMax != properties.end() && !cdMax->second.isEmpty()) {
      m.cdMax = cdMax->second[0];
    } else {
      const auto planeFlag = flags.find(SLPlaneM);
      const int planeMode = planeFlag != flags.end() && !planeFlag->second.isEmpty()
                                ? planeFlag->second[0]
                                : (dim == 1 ? 0 : (dim == 2 ? 1 : 3));
      // The arguments run rho, nu, E, unlike the order of the fields in Material. They are all
      // doubles, so a swap would compile unnoticed.
      m.cdMax = computeDilatationalWaveSpeed(m.rho, m.nu, m.E, planeMode, dim);
    }
    return m;
  };
  if (icbc == 8 || icbc == 18) {
    // The reference is compared with the run, so it takes the solid's own material: the one
    // homogeneous isotropic material of the material database (read from a file or completed by
    // the reference mode), with its plane mode. Without entries it is the reference mode's.
    Material m{};
    // Stays -1 when no cell-level entry is found: materialOf returns no plane mode, and -1 is then
    // what setSLHarmonic receives.
    int planeMode = -1;
    const GPDescriptor* first = nullptr;
    if (matPtDatabase) {
      const std::string why = "the reference solution of problem " + std::to_string(icbc) +
                              " cannot follow it: ";
      const auto flagOf = [](const std::map<int, vTensor<int>>& flags, int key, int fallback) {
        const auto found = flags.find(key);
        return found == flags.end() || found->second.isEmpty() ? fallback : found->second[0];
      };
      for (const auto& [desc, data] : matPtDatabase->matDatabase) {
        if (!data.cellLevel) continue;
        if (!matPtDatabase->isHomogeneous(desc))
          badMaterial(m_strSubConfigFileName, desc, why + "its properties vary in space");
        const int mode = flagOf(data.flags, SLPlaneM, -1);
        if (flagOf(data.flags, SLLocAxes, 0) != 0 && mode != slpm_antiPlane)
          badMaterial(m_strSubConfigFileName, desc, why + "it is not isotropic");
        Material here{};
        here.E = solidPropertyOf(data.properties, SL_E, desc);
        here.nu = solidPropertyOf(data.properties, SL_nu, desc);
        here.rho = solidPropertyOf(data.properties, SL_rho0, desc);
        if (!scalarProperty(data.properties, SL_dampingCoef, here.damping)) here.damping = 0.0;
        // The first cell-level entry becomes the yardstick for the later ones. Keeping the address
        // of its key is sound because the map is not changed during the loop.
        if (first == nullptr) {
          first = &desc;
          m = here;
          planeMode = mode;
          continue;
        }
        const auto same = [](double a, double b) {
          // The tolerance is relative to the larger value: 200 and 200 + 1e-10 count as the same,
          // as 1e-10 is below 2e-10. The comparison is <= so that two zeros, such as two undamped
          // materials, agree.
          return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
        };
        if (!same(here.E, m.E) || !same(here.nu, m.nu) || !same(here.rho, m.rho) ||
            !same(here.damping, m.damping) || mode != planeMode) {
          std::ostringstream other;
          other << *first;
          badMaterial(m_strSubConfigFileName, desc,
                      why + "it differs from the material of descriptor " + other.str());
        }
      }
    }
    if (first == nullptr) m = materialOf(1);
    // Without anti-plane shear the modulus is passed as -1 together with a false flag, and the
    // reference is set up from E and nu.
    const double G = g > 0 ? computeShearModulus(m.E, m.nu) : -1.0;
    refSln.probN = icbc;
    refSln.harmonic.probN = icbc;
    refSln.setSLHarmonic(dim, {}, true, 0, {1.0, 1.0, 1.0}, m.E, m.nu, m.rho, planeMode,
                         m.damping, G, g > 0);
  } else {
    const Material left = materialOf(1);
    const Material right = materialOf(3);
    // Outside one dimension the modulus is rebuilt from the wave speed as rho c^2, so that the
    // square root of modulus over density gives back cdMax: rho = 2 and c = 3 give 18. In a bar it
    // is simply E.
    const auto modulus = [g, dim](const Material& m) {
      if (g > 0) return computeShearModulus(m.E, m.nu);
      return dim != 1 ? m.rho * m.cdMax * m.cdMax : m.E;
    };
    // The solid's solutions are read by the block's problem number, which the reader does not
    // set; the bar fills as many components as the run has, and its fastest material sets the
    // wave speed. Without these the first value asked of the reference stops the run.
    refSln.probN = icbc;
    refSln.harmonic.probN = icbc;
    // The general set-up knows just the left material; the right one enters through
    // setSolidMaterials further down.
    refSln.setSLHarmonic(dim, {}, true, 0, {}, left.E, left.nu, left.rho, -1, left.damping,
                         g > 0 ? computeShearModulus(left.E, left.nu) : -1.0, g > 0);
    refSln.harmonic.dim = dim;
    twoMediumBar& bar = refSln.harmonic.bar;
    bar.dim = dim;
    bar.side = run.coordMng.extraPartIndex;
    bar.setSolidMaterials(modulus(left), left.rho, modulus(right), right.rho);
    refSln.waveSpeed = std::max(bar.cL, bar.cR);
  }
  // Set last, when refSln is complete, because from here on the order queries below trust it.
  phyExactRefSlnsMode = 1;
  b_SChasExactSolution = true;
}

// Returns the polynomial order of the exact solution and puts that of its source in sourceOrder,
// where -1 means that none was given. In the reference mode the problem number passed in plays no
// part.
int SLSubConfig::getExactSolutionOrder(int icbcNo, int& sourceOrder) const {
  sourceOrder = -1;
  if (phyExactRefSlnsMode == 1) {
    sourceOrder = refSln.maxPolyS;
    return refSln.maxPoly;
  }
  switch (icbcNo) {
    case 1:
    case 9: {
      QB_CHECK(descData.polySolnFld != nullptr,
               "load number " + std::to_string(icbcNo) + " without its polynomial solution field\n");
      const int p = descData.polySolnFld->maxOrder;
      // The source contains second derivatives of the displacement, which lower the order by two:
      // a field of order 3 has a source of order 1.
      sourceOrder = p - 2;
      return p;
    }
    case 2:
    case 8:
    case 11:
    case 18:
      return 3;
    default:
      return 0;
  }
}

int SLSubConfig::getExactSolutionOrders(int& a, int& b, int& c) const {
  if (phyExactRefSlnsMode == 1) return PhySubConfig::getExactSolutionOrders(a, b, c);
  // Without the reference mode, a and b both get the solution's order and c the source's. Problem
  // 1 with a field of order 4 gives a = b = 4, c = 2 and returns 4.
  if (hasExactSolution()) {
    int second = -1;
    const int r = getExactSolutionOrder(descData.icbcNo, second);
    a = r;
    b = r;
    c = second;
    return r;
  }
  // With no exact solution the three orders and the result are -1, which differs from the 0 that
  // getExactSolutionOrder gives for an unlisted problem.
  a = b = c = -1;
  return -1;
}

// ---- slot 29 ----

void SLSubConfig::getMaterialForExactSolution(const GPDescriptor& desc, std::vector<double>& speeds,
                                              std::vector<double>& impedances,
                                              std::vector<double>& moduli,
                                              std::vector<double>& densities) const {
  // The material comes from the two routines with a null flag entry, without the search of
  // matPtDatabase that finalizeSettings makes.
  const int dim = crdSpaceDim();
  std::map<int, vTensor<int>> flags;
  std::map<int, vTensor<double>> properties;
  // The material routines may record run-wide consequences of a built-in material.
  SLSubConfig& self = const_cast<SLSubConfig&>(*this);
  getSolidMaterialFlags(*this, desc, descData.icbcNo, nullptr, flags, dim);
  getSolidMaterialProperties(self, desc, flags, descData.icbcNo, nullptr, properties, dim);
  const int planeMode = solidFlagOf(flags, SLPlaneM, desc);
  const double rho = solidPropertyOf(properties, SL_rho0, desc);
  const double E = solidPropertyOf(properties, SL_E, desc);
  const double nu = solidPropertyOf(properties, SL_nu, desc);
  // The length is the larger of the space dimension and the size of speeds on entry, so speeds is
  // never shortened: dimension 2 with three speeds gives 3. The other vectors are brought to the
  // same length.
  const std::size_t n = static_cast<std::size_t>(std::max(dim, static_cast<int>(speeds.size())));
  speeds.resize(n);
  impedances.resize(n);
  moduli.resize(n);
  densities.resize(n);
  const double shear = computeShearWaveSpeed(rho, nu, E, planeMode, dim);
  for (std::size_t i = 0; i < n; ++i) speeds[i] = shear;
  // Entry 0 is the normal direction's speed and takes the dilatational wave. In anti-plane shear
  // the shear speed stays there too, as no dilatational wave exists.
  if (planeMode != slpm_antiPlane && n > 0)
    speeds[0] = computeDilatationalWaveSpeed(rho, nu, E, planeMode, dim);
  for (std::size_t i = 0; i < n; ++i) {
    impedances[i] = rho * speeds[i];
    densities[i] = rho;
    // Speed times impedance is rho c^2, the modulus belonging to that wave: rho = 2 and c = 5 give
    // an impedance of 10 and a modulus of 50.
    moduli[i] = speeds[i] * impedances[i];
  }
}

// ---- slot 31 ----

void SLSubConfig::getPrimaryFieldKeys(std::vector<PhyFldC>& keys) const {
  // The assignment replaces whatever the caller's vector held.
  keys = {PhyFldC(2, 0), PhyFldC(5, 0)};
}

// Must be called before a sub-configuration of type pt_SL is created through the registry, since
// this call is what ties the type to its creator.
void registerSLSubConfig() {
  registerPhySubConfigType(pt_SL, &makeSLSubConfig);
  registerSLConstitutiveSetUp();
}

}  // namespace qb
