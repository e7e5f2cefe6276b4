// The electromagnetic plane wave is solved and evaluated by the electromagnetics library; until
// that library provides these operations a reference that needs them stops, naming them.
#include "physics/error/emexact.h"

#include "common/fatalerror.h"

namespace qb {

void EMDispersion::solve() {
  QB_FATAL("the dispersion relation of the electromagnetic plane wave is not available\n");
}

void EMPlaneWaveSln::finishSetup() {
  QB_FATAL("the set-up of the electromagnetic plane wave is not available\n");
}

double EMPlaneWaveSln::waveSpeed() const {
  QB_FATAL("the wave speed of the electromagnetic plane wave is not available\n");
}

double EMPlaneWaveSln::evaluate(const std::vector<double>&, double, bool, std::vector<double>&,
                                std::vector<double>&, std::vector<double>&,
                                std::vector<double>&) const {
  QB_FATAL("the fields of the electromagnetic plane wave are not available\n");
}

void EMPlaneWaveSln::evaluateRate(const std::vector<double>&, double, bool, std::vector<double>&,
                                  std::vector<double>&, std::vector<double>&, std::vector<double>&,
                                  bool&) const {
  QB_FATAL("the field rates of the electromagnetic plane wave are not available\n");
}

}  // namespace qb
