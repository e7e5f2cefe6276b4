// Carries a value from one distribution onto another through the two cumulative distributions.
#pragma once

namespace qb {

class gRandVar;

// finalDist.inverseCdf(ref.cdf(x)); a null pointer stops the process.
double transformDistribution(const gRandVar* ref, const gRandVar* finalDist, double x);

}  // namespace qb
