// The coordinate-dependent function of a material unit cell on a triangulated structured grid:
// the value list of the triangle that holds a point. Reading it writes an instance file of its
// options and, when they changed, regenerates the computational mesh of the cell.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "functions/phytensorfieldrandom.h"

namespace qb {

class ExplicitTriCrdDependentFunc : public CrdDependentFunc {
public:
  void setNames(const std::string& baseName_, const std::string& extMatInputMesh_);
  // Options, instance check, material file, instance file, mesh generation.
  virtual std::istream& read(std::istream& in);
  void readOptions(std::istream& in);
  void writeOptions(const std::string& fileName) const;
  void readMaterialMesh(const std::string& fileName);

  void evaluate(const std::vector<double>& x, std::vector<double>& values) override;
  // In strict mode (allowEdges false) the point moves towards the second point until it lies
  // clearly inside a triangle; should every step lie on a line, one lookup at the point itself.
  void evaluateNear(const std::vector<double>& x, const std::vector<double>& towards,
                    std::vector<double>& values, bool allowEdges);
  bool locate(const std::vector<double>& r, std::vector<double>& values, bool strict) const;
  // Constant per triangle: two zeros.
  void derivative(const std::vector<double>& x, std::vector<double>& values, int index,
                  int order) override;

  bool Olvira_TobrelFormat = true;
  std::string baseName;
  std::string extMatInputMesh = "trimesh";
  std::string extClassIO = "trimeshInst";
  int meshnphyGenMode = 2;  // 0 never, 1 always, 2 when the options changed
  int factor = 1;
  double extBackRatioX = 0.5;
  double extFrontRatioX = 0.3;
  int meshRotation = 0;
  int crdCenter = 0;
  int interiorFaceFlags = 7;
  int nx = 0;
  int ny = 0;
  std::vector<double> crdMin, crdMax;
  int triangulationType = 0;
  int numVals = 0;
  int numTriangles = 0;
  std::vector<std::vector<double>> triVals;
  std::vector<double> cellOffset;
  double Lx = 0.0, Ly = 0.0, dx = 0.0, dy = 0.0;
  std::vector<double> minVals, maxVals;
  double minWaveS = 0.0;
  double maxWaveS = 0.0;

private:
  // The point p + fraction (q - p) in the material frame.
  void toMaterialFrame(const std::vector<double>& p, const std::vector<double>& q,
                       double fraction, std::vector<double>& r) const;
  std::vector<double> m_r{0.0, 0.0};
};

}  // namespace qb
