// Coefficient transfers of element bases: each factor (base, extrusion) converts on its own index.
#include <algorithm>

#include "common/fatalerror.h"
#include "numerics/phybasiselement.h"
#include "numerics/phybasistransfers.h"

namespace qb {

namespace {

// The conversion matrix of one factor (rows: the factor's functions, columns: monomials), or null
// for the identity.
const DenseMatrix* factorTransform(const PhyBasisTransfers& t, const PhyBasis& factor,
                                   bool toMonomial) {
  const int d = factor.dim, p = factor.p, n = factor.dof;
  switch (factor.m_basetype) {
  case MONOMIALHIER:
  case CARTPOLY:
    return nullptr;
  case NATURALPOLY: {
    const auto& table = toMonomial ? t.naturalToMonomial : t.monomialToNatural;
    QB_CHECK(d < static_cast<int>(table.size()) && p >= 0 &&
                 p < static_cast<int>(table[d].size()) && table[d][p].extent(0) >= n,
             "no NATURALPOLY transfer for this dimension and order\n");
    // The pointer leads into the tables of t, so it holds only until setUp rebuilds them.
    return &table[d][p];
  }
  case L2HIERARCHIC: {
    t.checkL2HierarchicBuilt(d);
    const auto& table = toMonomial ? t.l2HierarchicTransform : t.l2HierarchicInverse;
    QB_CHECK(d < static_cast<int>(table.size()) && table[d].extent(0) >= n,
             "no L2HIERARCHIC transfer for this dimension and order\n");
    return &table[d];
  }
  default:
    QB_FATAL("invalid base\n");
  }
}

// out(e', b') = sum over e, b of T_ext(e, e') T_base(b, b') in(e, b), identities where null.
void convertElement(const PhyBasisTransfers& t, const PhyBasisElement& basis, const VECTOR& in,
                    VECTOR& out, bool toMonomial) {
  const PhyBasis& base = basis.BASE;
  const PhyBasis& ext = basis.EXT;
  // For a product extrusion only the children's types are looked up below, so ext's own type is
  // tested here.
  if (base.m_basetype == CUBEORTHONORMAL || ext.m_basetype == CUBEORTHONORMAL ||
      base.m_basetype == MULTILAYEREXT || ext.m_basetype == MULTILAYEREXT)
    QB_FATAL("invalid base\n");
  const DenseMatrix* tb = factorTransform(t, base, toMonomial);
  const DenseMatrix* te = nullptr;
  if (ext.children.size() > 1) {
    // A product of factors converts only when every factor is already monomial.
    for (const PhyBasis& child : ext.children)
      if (factorTransform(t, child, toMonomial) != nullptr) QB_FATAL("invalid base\n");
  } else {
    te = factorTransform(t, ext, toMonomial);
  }
  // The base index runs fastest: with nb = 3, the entry e = 1, b = 2 sits at 5.
  const int nb = basis.dofBase, ne = basis.dofExt;
  QB_CHECK(in.extent(0) == nb * ne, "coefficient vector size differs from the basis dof\n");
  VECTOR result(nb * ne);
  result = 0.0;
  for (int e = 0; e < ne; ++e)
    for (int b = 0; b < nb; ++b) {
      // Each input entry is spread over the outputs it contributes to. Example with nb = 2, te
      // null and base rows (1, -1) and (0, 1): the value 4 at e = 1, b = 0 adds 4 to result(2) and
      // -4 to result(3). Skipping zeros leaves the sums unchanged and saves the inner loops for
      // identity and triangular factors.
      const double c = in(e * nb + b);
      if (c == 0.0) continue;
      for (int e2 = 0; e2 < ne; ++e2) {
        const double fe = te ? (*te)(e, e2) : (e == e2 ? 1.0 : 0.0);
        if (fe == 0.0) continue;
        for (int b2 = 0; b2 < nb; ++b2) {
          const double fb = tb ? (*tb)(b, b2) : (b == b2 ? 1.0 : 0.0);
          result(e2 * nb + b2) += fe * fb * c;
        }
      }
    }
  // The sums are gathered in separate storage which out then takes over, so in and out may be the
  // same vector.
  out.reference(result);
}

// Every child gets the one extType, so a caller that restores the types this way relies on the
// children having had EXT's type.
void setFactorTypes(PhyBasisElement& basis, BasisType baseType, BasisType extType) {
  basis.BASE.m_basetype = baseType;
  basis.EXT.m_basetype = extType;
  for (PhyBasis& child : basis.EXT.children) child.m_basetype = extType;
}

} // namespace

void PhyBasisTransfers::transferElementCoefficient_to_NATURALPOLYASYMCoefficient(
    PhyBasisElement* basis, const VECTOR& coef, VECTOR& asymCoef) {
  if (!basis->bExt) {
    // Without an extrusion the result may share storage with coef, namely for a monomial base;
    // convertElement hands back new storage.
    transferBasisCoefficient_to_NATURALPOLYASYMCoefficient(&basis->BASE, coef, asymCoef, true);
    return;
  }
  convertElement(*this, *basis, coef, asymCoef, true);
}

void PhyBasisTransfers::transferNATURALPOLYASYMCoefficient_to_ElementCoefficient(
    PhyBasisElement* basis, const VECTOR& asymCoef, VECTOR& coef) {
  if (!basis->bExt) {
    transferNATURALPOLYASYMCoefficient_to_BasisCoefficient(&basis->BASE, asymCoef, coef, true);
    return;
  }
  convertElement(*this, *basis, asymCoef, coef, false);
}

void PhyBasisTransfers::transferElementCoefficientsToOrder(PhyBasisElement& basis, VECTOR& coef,
                                                           int pBase, int pExt) {
  if (!basis.bExt) {
    // The coefficients go first, because this call reads the old order from BASE.p. pExt has no
    // effect without an extrusion.
    transferBasisCoefficientsToOrder(basis.BASE, coef, pBase);
    basis.setOrder(pBase);
    return;
  }
  // This return also ends the recursion below, which comes back here once the orders have been
  // moved.
  if (pBase == basis.BASE.p && pExt == basis.EXT.p) return;
  const BasisType baseType = basis.BASE.m_basetype, extType = basis.EXT.m_basetype;
  // Both factors must be hierarchical for the direct block copy; a single one that is not sends
  // the whole vector through monomials.
  if (isHierarchicalBasisType(baseType) && isHierarchicalBasisType(extType)) {
    QB_CHECK(coef.extent(0) == basis.dof, "coefficient vector size differs from the basis dof\n");
    VECTOR old(coef.extent(0));
    old = coef;
    // The old sizes are saved because setOrders changes them and the old vector is still laid out
    // by oldBase. Example: growing the base from 2 to 3 functions with two extrusion functions
    // turns (a, b, c, d) into (a, b, 0, c, d, 0).
    const int oldBase = basis.dofBase, oldExt = basis.dofExt;
    basis.setOrders(pBase, pExt);
    const int nb = basis.dofBase, ne = basis.dofExt;
    VECTOR fresh(std::max(nb * ne, 0));
    fresh = 0.0;
    for (int e = 0; e < std::min(oldExt, ne); ++e)
      for (int b = 0; b < std::min(oldBase, nb); ++b) fresh(e * nb + b) = old(e * oldBase + b);
    coef.reference(fresh);
  }
  // Through the monomial form: for hierarchical factors the orders have already moved and this
  // gives back the same coefficients; for the others the block copy happens on monomials.
  VECTOR scratch;
  transferElementCoefficient_to_NATURALPOLYASYMCoefficient(&basis, coef, scratch);
  VECTOR monomial(scratch.extent(0));
  monomial = scratch;
  // The coefficients are monomial from here on, so the types must say so for the nested call to
  // take the block copy. The real types have to be back before the final transfer, which chooses
  // its tables by type and by the new orders.
  setFactorTypes(basis, MONOMIALHIER, MONOMIALHIER);
  transferElementCoefficientsToOrder(basis, monomial, pBase, pExt);
  setFactorTypes(basis, baseType, extType);
  basis.setOrders(pBase, pExt); // the evaluation tables of the factors' own types
  transferNATURALPOLYASYMCoefficient_to_ElementCoefficient(&basis, monomial, coef);
}

}  // namespace qb
