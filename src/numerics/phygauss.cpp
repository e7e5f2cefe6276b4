/*
 * Supplies quadrature points and weights on the unit simplex of dimension 0 to 4. Low orders
 * expand tabulated symmetry orbits or compute Gauss-Legendre nodes; higher orders fall back to
 * Grundmann-Moeller rules built from multi-indices. The weights of a rule sum to 1, so the measure
 * of the simplex is not included in them. getQuadPts(dim, ...) asks getNumQuadPts for the count,
 * sizes the arrays, lets the template for the dimension fill them and checks that the sizes still
 * agree. The count tables, the orbit tables and the order ranges in both sets of templates must
 * therefore be changed together.
 */
#include "numerics/phygauss.h"

#include <algorithm>
#include <cmath>

#include "common/fatalerror.h"
#include "common/phymath.h"

namespace qb {

void quadratureError(const std::string& sourcePath, int line, const std::string& message) {
  reportFatal(FatalForm::Quadrature, sourcePath, line, message);
}

namespace {

// One symmetry orbit of a tabulated rule: the weight of each of its points and the generating
// tuple (barycentric, d + 1 entries, or Cartesian, d entries, as the table says).
struct OrbitEntry {
  // Each point of the orbit gets this full weight; it is not divided among them. Over a whole rule
  // the weights sum to 1, as in 3 times 1/3 for kTriangle2.
  double weight;
  // Five slots hold the barycentric tuple of a 4-simplex. Shorter tuples leave the rest at 0, and
  // fillFromOrbits does not read past its tupleLength.
  double coords[5];
};

// Symmetric rules of the triangle (Dunavant), of the tetrahedron (Keast and the degree-8 and -9
// rules) and of the 4-simplex (degree 5). Orbits over all barycentric permutations; the values are
// the published rules solved again on their moment equations to double precision.
const OrbitEntry kTriangle2[] = {
  {0.3333333333333333, {0.6666666666666666, 0.16666666666666666, 0.16666666666666666}},
};

// One centroid and three permutations of (0.6, 0.2, 0.2) give 4 points, and -0.5625 + 3 *
// 0.5208333 = 1. The negative weight means that a positive integrand can produce a negative term
// in the sum.
const OrbitEntry kTriangle3[] = {
  {-0.5625, {0.3333333333333333, 0.3333333333333333, 0.3333333333333333}},
  {0.5208333333333334, {0.6, 0.2, 0.2}},
};

const OrbitEntry kTriangle4[] = {
  {0.22338158967801147, {0.10810301816807023, 0.4459484909159649, 0.4459484909159649}},
  {0.10995174365532187, {0.8168475729804585, 0.09157621350977074, 0.09157621350977074}},
};

const OrbitEntry kTriangle5[] = {
  {0.225, {0.3333333333333333, 0.3333333333333333, 0.3333333333333333}},
  {0.1323941527885062, {0.05971587178976982, 0.4701420641051151, 0.4701420641051151}},
  {0.12593918054482714, {0.7974269853530873, 0.10128650732345634, 0.10128650732345634}},
};

// A tuple with two equal entries expands to 3 points and one with three different entries to 6, so
// this rule has 3 + 3 + 6 = 12 points, the count listed for order 6.
const OrbitEntry kTriangle6[] = {
  {0.11678627572637937, {0.5014265096581791, 0.24928674517091043, 0.24928674517091043}},
  {0.05084490637020682, {0.8738219710169955, 0.06308901449150223, 0.06308901449150223}},
  {0.08285107561837357, {0.3103524510337844, 0.053145049844816945, 0.6365024991213987}},
};

const OrbitEntry kTriangle7[] = {
  {-0.14957004446768174, {0.3333333333333333, 0.3333333333333333, 0.3333333333333333}},
  {0.1756152574332078, {0.47930806784192037, 0.2603459660790398, 0.2603459660790398}},
  {0.05334723560883849, {0.8697397941955683, 0.06513010290221581, 0.06513010290221581}},
  {0.07711376089025714, {0.31286549600487384, 0.04869031542531641, 0.6384441885698098}},
};

const OrbitEntry kTriangle8[] = {
  {0.14431560767778717, {0.3333333333333333, 0.3333333333333333, 0.3333333333333333}},
  {0.09509163426728462, {0.0814148234145537, 0.4592925882927232, 0.4592925882927232}},
  {0.10321737053471824, {0.6588613844964796, 0.1705693077517602, 0.1705693077517602}},
  {0.03245849762319808, {0.8989055433659381, 0.05054722831703098, 0.05054722831703098}},
  {0.027230314174434993, {0.7284923929554042, 0.2631128296346381, 0.008394777409957605}},
};

const OrbitEntry kTriangle9[] = {
  {0.09713579628279884, {0.3333333333333333, 0.3333333333333333, 0.3333333333333333}},
  {0.03133470022713907, {0.020634961602524746, 0.4896825191987376, 0.4896825191987376}},
  {0.07782754100477428, {0.12582081701412673, 0.43708959149293664, 0.43708959149293664}},
  {0.07964773892721025, {0.6235929287619345, 0.18820353561903272, 0.18820353561903272}},
  {0.02557767565869803, {0.9105409732110946, 0.04472951339445271, 0.04472951339445271}},
  {0.043283539377289376, {0.741198598784498, 0.036838412054736286, 0.2219629891607657}},
};

const OrbitEntry kTriangle10[] = {
  {0.09081799038275358, {0.3333333333333333, 0.3333333333333333, 0.3333333333333333}},
  {0.036725957756466705, {0.028844733232685247, 0.4855776333836574, 0.4855776333836574}},
  {0.04532105943552794, {0.7810368490299259, 0.10948157548503705, 0.10948157548503705}},
  {0.07275791684542011, {0.14170721941487996, 0.30793983876412095, 0.5503529418209991}},
  {0.028327242531057485, {0.025003534762686387, 0.2466725606399027, 0.7283239045974109}},
  {0.009421666963732823, {0.009540815400299458, 0.06680325101220026, 0.9236559335875003}},
};

// The orbits have 1, 4 and 6 points, 11 in all: a tuple of two equal pairs has 4! / (2! * 2!) = 6
// distinct permutations.
const OrbitEntry kTetrahedron4[] = {
  {-0.07893333333333333, {0.25, 0.25, 0.25, 0.25}},
  {0.045733333333333334, {0.7857142857142857, 0.07142857142857142, 0.07142857142857142, 0.07142857142857142}},
  {0.14933333333333335, {0.3994035761667992, 0.3994035761667992, 0.10059642383320079, 0.10059642383320079}},
};

const OrbitEntry kTetrahedron5[] = {
  {0.18170206858253504, {0.25, 0.25, 0.25, 0.25}},
  {0.03616071428571429, {0.0, 0.3333333333333333, 0.3333333333333333, 0.3333333333333333}},
  {0.06987149451617382, {0.7272727272727273, 0.09090909090909091, 0.09090909090909091, 0.09090909090909091}},
  {0.06569484936831875, {0.0665501535736643, 0.0665501535736643, 0.4334498464263357, 0.4334498464263357}},
};

const OrbitEntry kTetrahedron6[] = {
  {0.039922750258167494, {0.3561913862225439, 0.21460287125915203, 0.21460287125915203, 0.21460287125915203}},
  {0.010077211055320643, {0.877978124396166, 0.04067395853461135, 0.04067395853461135, 0.04067395853461135}},
  {0.055357181543654724, {0.03298632957317347, 0.3223378901422755, 0.3223378901422755, 0.3223378901422755}},
  {0.048214285714285716, {0.06366100187501753, 0.06366100187501753, 0.2696723314583158, 0.6030056647916492}},
};

// The orbit (0, 0, 0.5, 0.5) puts points at the midpoints of the six edges, so the integrand is
// evaluated on the boundary of the tetrahedron. The total is 1 + 6 + 4 + 4 + 4 + 12 = 31 points.
const OrbitEntry kTetrahedron7[] = {
  {0.10958534079665293, {0.25, 0.25, 0.25, 0.25}},
  {0.00582010582010582, {0.0, 0.0, 0.5, 0.5}},
  {0.06359964914648213, {0.7653604230090458, 0.07821319233031807, 0.07821319233031807, 0.07821319233031807}},
  {-0.3751064406859911, {0.6344703500082844, 0.12184321666390517, 0.12184321666390517, 0.12184321666390517}},
  {0.029348551578440997, {0.0023825066607381274, 0.3325391644464206, 0.3325391644464206, 0.3325391644464206}},
  {0.16534391534391535, {0.1, 0.1, 0.2, 0.6}},
};

const OrbitEntry kTetrahedron8[] = {
  {-0.1230011319518395, {0.25, 0.25, 0.25, 0.25}},
  {0.08550183493720141, {0.3795102051679804, 0.2068299316106732, 0.2068299316106732, 0.2068299316106732}},
  {0.011802199878803406, {0.7536892350683598, 0.08210358831054672, 0.08210358831054672, 0.08210358831054672}},
  {0.0010190046545573244, {0.982654148484406, 0.005781950505197997, 0.005781950505197997, 0.005781950505197997}},
  {0.027478102946803692, {0.050532740018894226, 0.050532740018894226, 0.44946725998110576, 0.44946725998110576}},
  {0.03422691485209151, {0.22906653611681113, 0.22906653611681113, 0.03563958278853405, 0.5062273449778437}},
  {0.012843114846972556, {0.03660774955319742, 0.03660774955319742, 0.19048604193463345, 0.7362984589589717}},
};

// The last orbit has a slightly negative coordinate, so its 12 points lie just outside the
// tetrahedron and the integrand must be defined there too. The count is 1 + 4 * 4 + 3 * 12 = 53.
const OrbitEntry kTetrahedron9[] = {
  {-0.8267942299566519, {0.25, 0.25, 0.25, 0.25}},
  {0.011192019414511737, {0.8549468843507898, 0.04835103854973674, 0.04835103854973674, 0.04835103854973674}},
  {0.025856543816960405, {0.026262159646352902, 0.32457928011788234, 0.32457928011788234, 0.32457928011788234}},
  {-0.5411085988872092, {0.6561503793280143, 0.11461654022399521, 0.11461654022399521, 0.11461654022399521}},
  {0.26803545721506866, {0.32353014426545823, 0.22548995191151391, 0.22548995191151391, 0.22548995191151391}},
  {0.20820243530730456, {0.13162780924686981, 0.13162780924686981, 0.08366470161718496, 0.6530796798890754}},
  {0.02011550341596388, {0.4339514614114068, 0.4339514614114068, 0.10776985954942861, 0.024327217627757844}},
  {0.0025897732533419816, {-0.0013762773181382006, -0.0013762773181382006, 0.726199081999469, 0.27655347263680735}},
};

// Orbits of 1, 5, 5, 10 and 10 points make 31; three equal entries and two other equal ones have
// 5! / (3! * 2!) = 10 distinct permutations.
const OrbitEntry kPentatope5[] = {
  {0.06315218989234964, {0.2, 0.2, 0.2, 0.2, 0.2}},
  {0.047045614570120575, {0.6631006813231743, 0.08422482966920643, 0.08422482966920643, 0.08422482966920643, 0.08422482966920643}},
  {0.03715301858585084, {0.030776869695817607, 0.2423057825760456, 0.2423057825760456, 0.2423057825760456, 0.2423057825760456}},
  {0.026136874071258212, {0.30731092938385424, 0.30731092938385424, 0.30731092938385424, 0.03903360592421865, 0.03903360592421865}},
  {0.02544859036152112, {0.053344808321287254, 0.053344808321287254, 0.053344808321287254, 0.4199827875180691, 0.4199827875180691}},
};

// Orders 2 of the tetrahedron and of the 4-simplex: the d + 1 permutations of (b, a, ..., a).
// The tetrahedral coordinates are the seven-digit values of the published rule.
const OrbitEntry kTetrahedron2[] = {{0.25, {0.5854102, 0.1381966, 0.1381966, 0.1381966}}};
const OrbitEntry kPentatope2[] = {
    {0.2, {0.5265986323710904, 0.1183503419072274, 0.1183503419072274, 0.1183503419072274,
           0.1183503419072274}}};
// Grundmann-Moeller rules with s = 1.
const OrbitEntry kTetrahedron3[] = {{-0.8, {0.25, 0.25, 0.25, 0.25}},
                                    {0.45, {0.5, 1.0 / 6.0, 1.0 / 6.0, 1.0 / 6.0}}};
const OrbitEntry kPentatope3[] = {
    {-25.0 / 24.0, {0.2, 0.2, 0.2, 0.2, 0.2}},
    {49.0 / 120.0, {3.0 / 7.0, 1.0 / 7.0, 1.0 / 7.0, 1.0 / 7.0, 1.0 / 7.0}}};
// The degree-4 rule of the 4-simplex is not fully symmetric: its orbits permute the four stored
// Cartesian coordinates only.
const OrbitEntry kPentatope4Cartesian[] = {
    {32.0 / 105.0, {1.0 / 8.0, 1.0 / 8.0, 1.0 / 8.0, 1.0 / 8.0}},
    {32.0 / 105.0, {3.0 / 8.0, 1.0 / 8.0, 1.0 / 8.0, 1.0 / 8.0}},
    {16.0 / 105.0, {3.0 / 8.0, 3.0 / 8.0, 1.0 / 8.0, 1.0 / 8.0}},
    {16.0 / 105.0, {5.0 / 8.0, 1.0 / 8.0, 1.0 / 8.0, 1.0 / 8.0}},
    {-27.0 / 35.0, {1.0 / 6.0, 1.0 / 6.0, 1.0 / 6.0, 1.0 / 6.0}},
    {-27.0 / 70.0, {1.0 / 2.0, 1.0 / 6.0, 1.0 / 6.0, 1.0 / 6.0}},
    {4.0 / 15.0, {1.0 / 4.0, 1.0 / 4.0, 1.0 / 4.0, 1.0 / 4.0}}};

// Writes every distinct permutation of each orbit's first `tupleLength` entries; a point keeps the
// first d entries of its permuted tuple. The arrays are resized to the number of points.
template <size_t N>
void fillFromOrbits(const OrbitEntry (&orbits)[N], int d, int tupleLength,
                    blitz::Array<VECTOR, 1>& points, VECTOR& weights) {
  // Gathered in lists first, because the number of points is known only once every orbit has been
  // expanded.
  std::vector<std::vector<double>> tuples;
  std::vector<double> tupleWeights;
  for (const OrbitEntry& orbit : orbits) {
    std::vector<double> t(orbit.coords, orbit.coords + tupleLength);
    // next_permutation runs from ascending to descending order, so an unsorted start would lose
    // points. Equal entries must be identical literals: a difference in the last digit would make
    // them distinct and add points. Sorted, (0.6, 0.2, 0.2) gives (0.2, 0.2, 0.6), (0.2, 0.6, 0.2)
    // and (0.6, 0.2, 0.2), which for d = 2 become the points (0.2, 0.2), (0.2, 0.6) and (0.6,
    // 0.2).
    std::sort(t.begin(), t.end());
    do {
      tuples.push_back(t);
      tupleWeights.push_back(orbit.weight);
    } while (std::next_permutation(t.begin(), t.end()));
  }
  const int n = static_cast<int>(tuples.size());
  points.resize(n);
  weights.resize(n);
  for (int i = 0; i < n; ++i) {
    points(i).resize(d);
    for (int j = 0; j < d; ++j) points(i)(j) = tuples[i][j];
    weights(i) = tupleWeights[i];
  }
}

// Permutes all d + 1 barycentric entries and drops the last of each permutation. Nothing is lost,
// since the entries of a tuple sum to 1.
template <size_t N>
void fillFromBarycentricOrbits(const OrbitEntry (&orbits)[N], int d,
                               blitz::Array<VECTOR, 1>& points, VECTOR& weights) {
  fillFromOrbits(orbits, d, d + 1, points, weights);
}

// The one-point rule, exact for linear functions: each coordinate is 1 / (d + 1), so 1/3 in the
// triangle.
void setCentroid(int d, blitz::Array<VECTOR, 1>& points, VECTOR& weights) {
  points.resize(1);
  weights.resize(1);
  points(0).resize(d);
  points(0) = 1.0 / (d + 1);
  weights(0) = 1.0;
}

// Gauss-Legendre rule of n points mapped to [0, 1], ascending: Newton's method on the Legendre
// recurrence in extended precision gives nodes and weights to double precision.
void setGaussLegendre01(int n, blitz::Array<VECTOR, 1>& points, VECTOR& weights) {
  points.resize(n);
  weights.resize(n);
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int i = 0; i < n; ++i) {
    // Root i counted from t = +1 downwards.
    long double t = std::cos(pi * (i + 0.75L) / (n + 0.5L));
    long double derivative = 1.0L;
    for (int iteration = 0; iteration < 100; ++iteration) {
      long double p0 = 1.0L, p1 = t;
      // Three-term recurrence for the Legendre polynomials: afterwards p1 holds the value of
      // degree n at t and p0 that of degree n - 1. For k = 2 it gives (3 t * t - 1) / 2.
      for (int k = 2; k <= n; ++k) {
        const long double p2 = ((2 * k - 1) * t * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      if (n == 1) p0 = 1.0L;
      // The derivative follows from the two last polynomial values. The formula divides by t * t -
      // 1, which is nonzero because the roots and the starting guesses lie strictly between -1 and
      // 1.
      derivative = n * (t * p1 - p0) / (t * t - 1.0L);
      const long double step = p1 / derivative;
      t -= step;
      // The limit of 100 iterations ends the loop where rounding keeps the step above this
      // tolerance.
      if (std::fabs(step) < 1e-19L) break;
    }
    // t has moved since the last evaluation, so the recurrence runs once more to give the
    // derivative at the final root, which the weight depends on.
    long double p0 = 1.0L, p1 = t;
    for (int k = 2; k <= n; ++k) {
      const long double p2 = ((2 * k - 1) * t * p1 - (k - 1) * p0) / k;
      p0 = p1;
      p1 = p2;
    }
    derivative = n * (t * p1 - p0) / (t * t - 1.0L);
    // This is the weight on [-1, 1]; it is halved below because [0, 1] is half as long. For n = 2
    // the root 0.57735 has derivative 1.73205, so w = 2 / (2/3 * 3) = 1, stored as 0.5 at the node
    // 0.788675.
    const long double w = 2.0L / ((1.0L - t * t) * derivative * derivative);
    // Ascending on [0, 1]: the largest root goes last.
    const int slot = n - 1 - i;
    points(slot).resize(1);
    points(slot)(0) = static_cast<double>((1.0L + t) / 2.0L);
    weights(slot) = static_cast<double>(w / 2.0L);
  }
}

} // namespace

// Closed form of the sum of binomial(n + s - i, n) over the layers i = 0 to s that getGMQuadPts
// writes. For n = 3 and order 11, s is 5 and the count is binomial(9, 4) = 126; order 10 has the
// same s and so the same count.
int getNumGMQuadPts(int n, int order) {
  const int s = order / 2;
  // A count beyond the int range stops the run instead of wrapping round.
  return binomial(n + s + 1, n + 1);
}

// Lists all n-tuples of non-negative integers whose sum is at most bound. For n = 2 and bound 1
// these are (0, 0), (0, 1) and (1, 0), and the count is binomial(3, 2) = 3. A bound of 0 gives the
// zero tuple alone; n below 1 or a negative bound gives an empty list.
void getMultiIndices(int n, int bound, std::vector<std::vector<int>>& indices, int& count) {
  indices.clear();
  count = 0;
  if (n < 1 || bound < 0) return;
  count = binomial(n + bound, n);
  indices.reserve(count);
  std::vector<int> beta(n, 0);
  int sum = 0;
  while (true) {
    indices.push_back(beta);
    // Next tuple, last entry fastest: raise the last entry while the sum allows it, otherwise
    // clear trailing entries until one can be raised.
    int j = n - 1;
    // The sum equals the bound, so nothing can be raised until a nonzero entry has been cleared.
    // Clearing an entry that is 0 leaves the sum alone and the loop moves on to the left.
    while (j >= 0 && sum == bound) {
      sum -= beta[j];
      beta[j] = 0;
      --j;
    }
    // Running off the front means that the last tuple, (bound, 0, ..., 0), has already been
    // stored.
    if (j < 0) break;
    ++beta[j];
    ++sum;
  }
}

// Builds the rule in layers i = 0 to s, whose weights alternate in sign. The degree must be odd, 2
// s + 1, for the formula to hold, and callers round it that way. For degree 3 and n = 3, layer 0
// has denominator 6 and four points such as (1/6, 1/6, 1/2) with weight 0.45, and layer 1 has
// denominator 4 and the centroid with weight -0.8: the same rule as kTetrahedron3.
void getGMQuadPts(blitz::Array<VECTOR, 1>& points, VECTOR& weights, int degree, int n) {
  const int s = degree / 2;
  const int total = getNumGMQuadPts(n, degree);
  weights.resize(total);
  points.resize(total);
  int k = 0;
  std::vector<std::vector<int>> betas;
  for (int i = 0; i <= s; ++i) {
    const double denominator = degree + n - 2 * i;
    const double sign = (i % 2 == 0) ? 1.0 : -1.0;
    // The factor factorial(n) cancels the simplex volume 1 / n!, which makes the weights sum to 1
    // like those of the tables.
    const double w = sign * std::pow(2.0, -2 * s) * std::pow(denominator, degree) *
                     factorial(n) / (factorial(i) * factorial(degree + n - i));
    int count = 0;
    // Layer i takes the tuples with sum up to s - i, so later layers have fewer points. Together
    // they fill the arrays exactly to total.
    getMultiIndices(n, s - i, betas, count);
    for (const std::vector<int>& beta : betas) {
      points(k).resize(n);
      for (int j = 0; j < n; ++j) points(k)(j) = (2.0 * beta[j] + 1.0) / denominator;
      weights(k) = w;
      ++k;
    }
  }
}

template <> int getNumQuadPts<1>(int order) {
  // This limit must match the one in getQuadPts<1>, which switches rules at the same order.
  if (order >= 40) return getNumGMQuadPts(1, order);
  // An n-point Gauss rule is exact up to degree 2 n - 1, so order 4 and order 5 both need 3
  // points.
  return order / 2 + 1;
}

template <> int getNumQuadPts<2>(int order) {
  // Indexed by order; each entry is the number of points the matching orbit table expands to.
  // Order 8, for example, has orbits of 1, 3, 3, 3 and 6 points, which makes 16.
  static const int counts[] = {1, 1, 3, 4, 6, 7, 12, 13, 16, 19, 25};
  if (order < 0) QB_QUAD_ERROR("\n Wrong Polynomial Order in getNumQuadPts<2>");
  if (order <= 10) return counts[order];
  return getNumGMQuadPts(2, order);
}

template <> int getNumQuadPts<3>(int order) {
  // The last entry is not from an orbit table: order 10 already uses the Grundmann-Moeller rule,
  // and 126 is what getNumGMQuadPts(3, 10) gives.
  static const int counts[] = {1, 1, 4, 5, 11, 15, 24, 31, 43, 53, 126};
  if (order < 0) QB_QUAD_ERROR("\n Wrong Polynomial Order in getNumQuadPts<3>");
  if (order <= 10) return counts[order];
  return getNumGMQuadPts(3, order);
}

template <> int getNumQuadPts<4>(int order) {
  static const int counts[] = {1, 1, 5, 6, 21, 31};
  if (order < 0) QB_QUAD_ERROR("\n Wrong Polynomial Order in getNumQuadPts<4>");
  if (order <= 5) return counts[order];
  // From order 6 on the count comes from the formula: order 6 has s = 3 and binomial(8, 5) = 56
  // points.
  return getNumGMQuadPts(4, order);
}

template <> void getQuadPts<1>(int order, blitz::Array<VECTOR, 1>& points, VECTOR& weights) {
  if (order < 0) QB_QUAD_ERROR("\n Wrong Polynomial Order in getQuadPts<4>");
  if (order <= 1)
    setCentroid(1, points, weights);
  else if (order < 40)
    setGaussLegendre01(order / 2 + 1, points, weights);
  else
    getGMQuadPts(points, weights, 2 * (order / 2) + 1, 1);
}

template <> void getQuadPts<2>(int order, blitz::Array<VECTOR, 1>& points, VECTOR& weights) {
  if (order < 0) QB_QUAD_ERROR("\n Wrong Polynomial Order in getQuadPts<4>");
  switch (order) {
  case 0:
  case 1: setCentroid(2, points, weights); break;
  case 2: fillFromBarycentricOrbits(kTriangle2, 2, points, weights); break;
  case 3: fillFromBarycentricOrbits(kTriangle3, 2, points, weights); break;
  case 4: fillFromBarycentricOrbits(kTriangle4, 2, points, weights); break;
  case 5: fillFromBarycentricOrbits(kTriangle5, 2, points, weights); break;
  case 6: fillFromBarycentricOrbits(kTriangle6, 2, points, weights); break;
  case 7: fillFromBarycentricOrbits(kTriangle7, 2, points, weights); break;
  case 8: fillFromBarycentricOrbits(kTriangle8, 2, points, weights); break;
  case 9: fillFromBarycentricOrbits(kTriangle9, 2, points, weights); break;
  case 10: fillFromBarycentricOrbits(kTriangle10, 2, points, weights); break;
  // 2 * (order / 2) + 1 is the smallest odd degree that covers the order: 11 stays 11 and 12
  // becomes 13. Halving either gives the same s, so the size agrees with getNumQuadPts<2>.
  default: getGMQuadPts(points, weights, 2 * (order / 2) + 1, 2);
  }
}

template <> void getQuadPts<3>(int order, blitz::Array<VECTOR, 1>& points, VECTOR& weights) {
  if (order < 0) QB_QUAD_ERROR("\n Wrong Polynomial Order in getQuadPts<4>");
  switch (order) {
  case 0:
  case 1: setCentroid(3, points, weights); break;
  case 2: fillFromBarycentricOrbits(kTetrahedron2, 3, points, weights); break;
  case 3: fillFromBarycentricOrbits(kTetrahedron3, 3, points, weights); break;
  case 4: fillFromBarycentricOrbits(kTetrahedron4, 3, points, weights); break;
  case 5: fillFromBarycentricOrbits(kTetrahedron5, 3, points, weights); break;
  case 6: fillFromBarycentricOrbits(kTetrahedron6, 3, points, weights); break;
  case 7: fillFromBarycentricOrbits(kTetrahedron7, 3, points, weights); break;
  case 8: fillFromBarycentricOrbits(kTetrahedron8, 3, points, weights); break;
  case 9: fillFromBarycentricOrbits(kTetrahedron9, 3, points, weights); break;
  // Order 10 is the degree-11 Grundmann-Moeller rule, the same rule order 11 gives.
  default: getGMQuadPts(points, weights, 2 * (order / 2) + 1, 3);
  }
}

template <> void getQuadPts<4>(int order, blitz::Array<VECTOR, 1>& points, VECTOR& weights) {
  if (order < 0) QB_QUAD_ERROR("\n Wrong Polynomial Order in getQuadPts<4>");
  switch (order) {
  case 0:
  case 1: setCentroid(4, points, weights); break;
  case 2: fillFromBarycentricOrbits(kPentatope2, 4, points, weights); break;
  case 3: fillFromBarycentricOrbits(kPentatope3, 4, points, weights); break;
  // The tuples are Cartesian, so 4 entries are permuted and all are kept. The orbits give 1 + 4 +
  // 6 + 4 + 1 + 4 + 1 = 21 points.
  case 4: fillFromOrbits(kPentatope4Cartesian, 4, 4, points, weights); break;
  case 5: fillFromBarycentricOrbits(kPentatope5, 4, points, weights); break;
  default: getGMQuadPts(points, weights, 2 * (order / 2) + 1, 4);
  }
}

int getNumQuadPts(int dim, int order) {
  // A negative order gives 0 points whatever the dimension, so the stops for negative orders
  // inside the templates are not reached from here.
  if (order < 0) return 0;
  switch (dim) {
  case 0: return 1;
  case 1: return getNumQuadPts<1>(order);
  case 2: return getNumQuadPts<2>(order);
  case 3: return getNumQuadPts<3>(order);
  case 4: return getNumQuadPts<4>(order);
  default: QB_QUAD_ERROR("\n Wrong dimension Order in getNumQuadPts");
  }
}

// Fills the rule for a dimension chosen at run time and returns its number of points. Dimension 0
// is a single point without coordinates and with weight 1, and its order is not looked at.
int getQuadPts(int dim, int order, blitz::Array<VECTOR, 1>& points, VECTOR& weights) {
  int count = 0;
  switch (dim) {
  case 0:
    points.resize(1);
    points(0).resize(0);
    weights.resize(1);
    weights(0) = 1.0;
    return 1;
  case 1:
    // Tested here because getNumQuadPts<1>, unlike its siblings, does not refuse a negative order.
    if (order < 0) QB_QUAD_ERROR("\n Wrong Polynomial Order in getQuadPts<4>");
    count = getNumQuadPts<1>(order);
    break;
  case 2: count = getNumQuadPts<2>(order); break;
  case 3: count = getNumQuadPts<3>(order); break;
  case 4: count = getNumQuadPts<4>(order); break;
  default: QB_QUAD_ERROR("\n Wrong dimension Order in getQuadPts");
  }
  weights.resize(count);
  points.resize(count);
  for (int i = 0; i < count; ++i) points(i).resize(dim);
  // Only dimensions 1 to 4 get this far, so the default case stands for 4.
  switch (dim) {
  case 1: getQuadPts<1>(order, points, weights); break;
  case 2: getQuadPts<2>(order, points, weights); break;
  case 3: getQuadPts<3>(order, points, weights); break;
  default: getQuadPts<4>(order, points, weights); break;
  }
  // Catches a count table that disagrees with the orbits, since the fill functions resize the
  // arrays to the number of points they really produce.
  QB_CHECK(points.extent(0) == count && weights.extent(0) == count,
           "quadrature rule size differs from its point count\n");
  return count;
}

// For dimension 1, 39 is the last order served by Gauss-Legendre. In dimensions 2 to 4 the limits
// lie beyond the tables, in the Grundmann-Moeller range; getQuadPts itself does not enforce them.
int getMaxIntOrder(int dim) {
  switch (dim) {
  case 0: return 2147483646;
  case 1: return 39;
  case 2: return 25;
  case 3: return 25;
  case 4: return 15;
  default: QB_QUAD_ERROR("\n Wrong dimension Order in getNumQuadPts");
  }
}

// One entry per dimension 0 to 4, each the largest int, which amounts to no limit.
void getMaxGeomBaseEPolyOrder(std::vector<int>& maxOrders) { maxOrders.assign(5, 2147483647); }

// Finds, for each dimension, the highest polynomial order whose interior and facet integrals both
// stay within getMaxIntOrder. With factors of 2, an interior offset of 1 and a facet offset of 0,
// dimension 2 allows (25 - 1) / 2 = 12 inside and 39 / 2 = 19 on its edges, so the result is 12.
// Entry 0 stays unlimited.
void getMaxQuadOrders(std::vector<int>& maxOrders, int interiorFactor, int interiorOffset,
                      int facetFactor, int facetOffset) {
  getMaxGeomBaseEPolyOrder(maxOrders);
  // The largest p with offset + factor p <= the largest rule of the dimension (-1: none).
  const auto largestOrder = [](int intDim, int factor, int offset) {
    // Widened before subtracting, so that a large negative offset cannot overflow int.
    const long long room = static_cast<long long>(getMaxIntOrder(intDim)) - offset;
    // A factor below 1 counts as 1, which avoids a division by zero.
    return room < 0 ? -1LL : room / std::max(factor, 1);
  };
  for (int d = 1; d <= 4; ++d) {
    long long limit = std::min<long long>(maxOrders[d], largestOrder(d, interiorFactor,
                                                                     interiorOffset));
    // Points (dimension 0) take every order.
    if (d > 1) limit = std::min(limit, largestOrder(d - 1, facetFactor, facetOffset));
    // The cast loses nothing: the limit is at least -1 and at most the int it started from.
    maxOrders[d] = static_cast<int>(limit);
  }
}

// The tetrahedral rules of orders 5 and 7 are the tabulated ones with points on the boundary,
// where a barycentric coordinate is 0. getQuadPts still serves both orders, so leaving them out is
// up to the caller.
bool skipQuadOrder(int dim, int order) { return dim == 3 && (order == 5 || order == 7); }

}  // namespace qb
