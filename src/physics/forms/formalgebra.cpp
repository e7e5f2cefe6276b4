// The exact algebra of spacetime forms: products and derivatives of tensorial parts, wedge
// products of terms, the unary operators on sums of terms, and the evaluation of FormU, FormWedge
// and FormSum. Signs come only from reordering differentials; every factor stays a Rational.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "physics/forms/differentialforms.h"

namespace qb {
namespace DiffForm {

namespace {

const Rational kOne(1, 1);
const Rational kMinusOne(-1, 1);

// Testing against zero rather than one keeps the answer right for a negative exponent, since -3 %
// 2 is -1 in C++.
bool isOdd(int value) { return value % 2 != 0; }

// The new linkOp of a term, of its last factor and of its part.
void setLinks(STFormTerm& term, DiffLinkOp linkOp) {
  // The link is stored in three places that must agree: the derivatives read it from the term,
  // star reads it from the part, and the last factor carries it inside a product. A part without
  // factors has no last one to update.
  term.linkOp = linkOp;
  term.part.linkOp = linkOp;
  if (!term.part.tensors.empty()) term.part.tensors.back().linkOp = linkOp;
}

// A term without space differentials has nothing to wedge with, so its link falls back to
// juxtaposition.
DiffLinkOp linkWhenSpace(int spaceOrder, DiffLinkOp linkOp) {
  return spaceOrder > 0 ? linkOp : dlo_juxtaposition;
}

// Sets the basis of a new term, its sign and links, and adds it to out; an invalid basis adds
// nothing.
void addOnBasis(FormSingleTerms& out, STFormTerm term, int spaceOrder, int timeOrder,
                bool topSide, DiffLinkOp linkOp, const Rational& multiplier) {
  // The term arrives by value, so the new basis and links never reach the caller's term; the
  // interior products rely on this when they pass an input term straight in.
  if (!term.setBasis(spaceOrder, timeOrder, topSide)) return;
  setLinks(term, linkOp);
  out.addTerm(term, multiplier);
}

Rational signFor(bool negate) { return negate ? kMinusOne : kOne; }

using PartDerivative = bool (tensorialPart::*)(tensorialPart&) const;

// term with its part replaced by the derivative; false when the part has no factor.
bool derivedTerm(const STFormTerm& term, PartDerivative derivative, STFormTerm& out) {
  // The whole term is copied first, so the basis, links and names of the input carry over; the
  // derivative then rewrites the part alone, and addOnBasis sets the new basis afterwards.
  out = term;
  return (term.part.*derivative)(out.part);
}

// Shared body of getDT, getDX and getDiv. The derivative is symbolic: the single factor keeps its
// field and coefficient, and only its component type is mapped by typeOf.
bool derivative(const tensorialPart& in, tensorialPart& out, compT (*typeOf)(compT),
                const char* tooManyFactors) {
  // With no field to differentiate the derivative vanishes; false tells the operators to add no
  // term.
  if (in.num_tensorFactors == 0) {
    out.clear();
    return false;
  }
  // No product rule is applied here, so a form has to be differentiated before it is wedged with
  // another one that also carries a factor.
  if (in.num_tensorFactors > 1) QB_RAISED_ERROR(tooManyFactors);
  out = in;
  TensorFactor& factor = out.tensors.front();
  if (factor.hasStar) QB_RAISED_ERROR("cannot do getDTType for hasStar == true\n");
  factor.field.cT = typeOf(factor.field.cT);
  // Without a given star type the star stays the one of the new type.
  factor.star.cT = baseCompT2Star(factor.field.cT);
  return true;
}

// The input of an operator, copied when it is the receiver itself.
const FormSingleTerms& prepare(FormSingleTerms& receiver, const FormSingleTerms& input,
                               bool emptyFirst, FormSingleTerms& copy) {
  const FormSingleTerms* source = &input;
  if (&input == &receiver) {
    copy = input;
    source = &copy;
  }
  // Clearing has to follow the copy above, or an operator applied to its own receiver would find
  // no input left. Only the terms go; the names of the receiver stay.
  if (emptyFirst) receiver.terms.clear();
  return *source;
}

// Runs perTerm on every input term in key order (the input read whole first when it is the
// receiver); answers whether the receiver then holds a term.
template <class PerTerm>
bool forEachInputTerm(FormSingleTerms& receiver, const FormSingleTerms& input, bool emptyFirst,
                      PerTerm perTerm) {
  // Declared here because the reference returned by prepare may point to it and must stay valid
  // through the loop.
  FormSingleTerms copy;
  const FormSingleTerms& in = prepare(receiver, input, emptyFirst, copy);
  in.forEachTerm([&perTerm](const FormBasisKey&, const STFormTerm& term) { perTerm(term); });
  // With emptyFirst false, terms held before the call count too, so true does not prove that this
  // call added one.
  return receiver.numTerms() > 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tensorial parts.

void tensorialPart::addTensorFactor(phyF phyFIn, compT cT, DiffLinkOp linkOpIn,
                                    const Rational& coefficient, compT starCT,
                                    bool fieldOnlyFunctionOfOwningElement, bool isWeight) {
  // Val stands for "no star type given"; a star type that is given must be the one derived from
  // cT.
  if (starCT != Val && starCT != baseCompT2Star(cT))
    QB_RAISED_ERROR("wrong star value is input to the function!\n");
  tensors.emplace_back(PhyFldC(phyFIn, cT), coefficient, linkOpIn, starCT,
                       fieldOnlyFunctionOfOwningElement, isWeight);
  ++num_tensorFactors;
  // The coefficient goes into the factor of the part as well as into the new entry; product
  // multiplies the former. A part with factor 3 that gets a coefficient of 2 ends with factor 6.
  factor *= coefficient;
  linkOp = linkOpIn;
}

// Concatenates the factors of a and b in that order and multiplies their numbers. Everything is
// read into locals before a member changes, so either operand may be the receiver; a zero factor
// returns false and leaves the receiver untouched.
bool tensorialPart::product(const tensorialPart& a, const tensorialPart& b, DiffLinkOp between,
                            DiffLinkOp last) {
  const Rational productFactor = a.factor * b.factor;
  if (productFactor.num == 0) return false;
  std::vector<TensorFactor> factors(a.tensors.begin(),
                                    a.tensors.begin() + a.num_tensorFactors);
  // The link between the operands belongs on the last factor of a, so it is set before those of b
  // are appended. If b has no factors, the later assignment of last replaces it.
  if (!factors.empty()) factors.back().linkOp = between;
  factors.insert(factors.end(), b.tensors.begin(), b.tensors.begin() + b.num_tensorFactors);
  if (!factors.empty()) factors.back().linkOp = last;
  tensors = std::move(factors);
  num_tensorFactors = static_cast<int>(tensors.size());
  factor = productFactor;
  linkOp = last;
  return true;
}

// The three derivatives share one signature so that the operators can choose among them through a
// PartDerivative pointer.
bool tensorialPart::getDT(tensorialPart& out) const {
  return derivative(*this, out, getDTType,
                    "tensorialPart::getDT is not implemented for tensor Factors > 1\n");
}

bool tensorialPart::getDX(tensorialPart& out) const {
  return derivative(*this, out, getDXType,
                    "tensorialPart::getDX is not implemented for tensor Factors > 1\n");
}

bool tensorialPart::getDiv(tensorialPart& out) const {
  return derivative(*this, out, getDivType,
                    "tensorialPart::getDiv is not implemented for tensor Factors > 1\n");
}

// ---------------------------------------------------------------------------------------------
// Terms.

bool STFormTerm::wedge(const STFormTerm& a, const STFormTerm& b) {
  // Copies are needed because clear() below would wipe an operand that is the receiver itself.
  const STFormTerm A = a;
  const STFormTerm B = b;
  const DiffLinkOp d = A.spaceOrder > 0 ? dlo_wedge : B.linkOp;
  int p = 0, q = 0;
  int signExponent = 0;
  bool top = false;
  clear();
  if (A.topSide && B.topSide) return false;
  if (!A.topSide && !B.topSide) {
    // Both factors are plain differentials, so the orders add up; a second dt makes the product
    // vanish.
    q = A.timeOrder + B.timeOrder;
    if (q > 1) return false;
    p = A.spaceOrder + B.spaceOrder;
    // Space differentials stand before dt in a term, so the dt of a has to pass the space
    // differentials of b. With one of them the exponent is 1 and the sign flips; with two it
    // stays.
    signExponent = A.timeOrder * B.spaceOrder;
  } else if (A.topSide) {
    // A top-side factor is a complement, so the plain factor lowers its orders instead of raising
    // them; a negative order means that the product vanishes.
    p = A.spaceOrder - B.spaceOrder;
    q = A.timeOrder - B.timeOrder;
    if (p < 0 || q < 0) return false;
    // The first product is the sign of exchanging the two factors, whose degrees it multiplies;
    // the second is the sign of the last branch with the roles swapped. For a of full space order
    // without dt and b with one space differential it gives 1 * 1 + 1 * 0 = 1, a minus.
    signExponent = (kFormSpaceDimension - A.timeOrder - A.spaceOrder + 1) *
                       (B.spaceOrder + B.timeOrder) +
                   B.spaceOrder * (A.timeOrder - B.timeOrder);
    top = true;
  } else {
    p = B.spaceOrder - A.spaceOrder;
    q = B.timeOrder - A.timeOrder;
    if (p < 0 || q < 0) return false;
    // For a with one space differential and no dt, and b with timeOrder 1, the exponent is 1 * (1
    // - 0) = 1 and the product changes sign.
    signExponent = A.spaceOrder * (B.timeOrder - A.timeOrder);
    top = true;
  }
  // The product names the element that supplies a field when one factor does, and keeps a
  // varying factor's name.
  part.e_Index = A.part.e_Index != -4 ? A.part.e_Index : B.part.e_Index;
  part.hasConstFact = A.part.hasConstFact && B.part.hasConstFact;
  part.name = !A.part.hasConstFact ? A.part.name : B.part.name;
  // Links the factors with a wedge inside the product and with d at its end. On failure the names
  // set above are cleared too, so that no half-built term remains.
  if (!part.product(A.part, B.part, dlo_wedge, d)) {
    clear();
    return false;
  }
  // The sign must come after product, which assigns the factor anew.
  if (isOdd(signExponent)) part.factor *= kMinusOne;
  if (!setBasis(p, q, top)) {
    clear();
    return false;
  }
  // Replaces the end link left by product, because a result without space differentials must be
  // juxtaposed.
  setLinks(*this, linkWhenSpace(p, d));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Sums of terms.

FormSingleTerms FormSingleTerms::scaledCopy(const Rational& scale) const {
  FormSingleTerms result;
  result.latexName = latexName;
  result.name = name;
  // A zero scale yields a named sum without terms rather than terms with a zero factor.
  if (scale.num == 0) return result;
  result.terms = terms;
  for (auto& group : result.terms)
    for (STFormTerm& term : group.second) term.part.factor *= scale;
  return result;
}

// Rebuilds the sum term by term through addTerm instead of copying the map; the local result
// allows source to be the receiver.
void FormSingleTerms::copyByAddingTerms(const FormSingleTerms& source) {
  FormSingleTerms result;
  result.latexName = source.latexName;
  result.name = source.name;
  source.forEachTerm([&result](const FormBasisKey&, const STFormTerm& term) {
    result.addTerm(term, kOne);
  });
  *this = std::move(result);
}

// Each term yields up to two new ones, a space and a time derivative. On the top side these lower
// the space or time order; otherwise they raise it.
bool FormSingleTerms::exteriorDerivative(const FormSingleTerms& input, bool emptyFirst) {
  return forEachInputTerm(*this, input, emptyFirst, [this](const STFormTerm& term) {
    const int p = term.spaceOrder, q = term.timeOrder;
    const DiffLinkOp L = term.linkOp;
    STFormTerm result;
    if (term.topSide) {
      if (p > 0) {
        // The link decides how the new derivative meets the field: juxtaposition and tensor take
        // the gradient type, wedge the divergence type.
        PartDerivative space = nullptr;
        if (L == dlo_juxtaposition || L == dlo_tensor)
          space = &tensorialPart::getDX;
        else if (L == dlo_wedge)
          space = &tensorialPart::getDiv;
        else
          QB_FATAL("this operator option has not implemented yet!\n");
        if (derivedTerm(term, space, result))
          addOnBasis(*this, result, p - 1, q, true, linkWhenSpace(p - 1, L), signFor(isOdd(q)));
      }
      if (q >= 1 && derivedTerm(term, &tensorialPart::getDT, result))
        addOnBasis(*this, result, p, q - 1, true, linkWhenSpace(p, L), kOne);
      return;
    }
    if (derivedTerm(term, &tensorialPart::getDX, result))
      addOnBasis(*this, result, p + 1, q, false, dlo_wedge, kOne);
    // A term that already has dt gets no time derivative, as dt would appear twice. Otherwise the
    // new dt passes p space differentials: a minus for p = 1, a plus for p = 2.
    if (q <= 0 && derivedTerm(term, &tensorialPart::getDT, result))
      addOnBasis(*this, result, p, q + 1, false, linkWhenSpace(p, L), signFor(isOdd(p)));
  });
}

bool FormSingleTerms::star(const FormSingleTerms& input, bool emptyFirst) {
  bool anyValid = false;
  // Built under the new keys: changing the keys in place would break the order of the map.
  forEachInputTerm(*this, input, emptyFirst, [this, &anyValid](const STFormTerm& term) {
    STFormTerm result = term;
    const DiffLinkOp linkOp = linkWhenSpace(term.spaceOrder, term.part.linkOp);
    // The star keeps both orders and only switches the side; no sign is introduced.
    if (!result.setBasis(term.spaceOrder, term.timeOrder, !term.topSide)) return;
    anyValid = true;
    setLinks(result, linkOp);
    addTerm(result, kOne);
  });
  // Unlike the other operators, this reports whether a term of this input got a valid basis,
  // whatever the receiver held before.
  return anyValid;
}

bool FormSingleTerms::interiorProductTime(const FormSingleTerms& input, bool emptyFirst) {
  return forEachInputTerm(*this, input, emptyFirst, [this](const STFormTerm& term) {
    const int p = term.spaceOrder, q = term.timeOrder;
    const DiffLinkOp linkOp = linkWhenSpace(p, term.linkOp);
    if (term.topSide) {
      if (q == 0) addOnBasis(*this, term, p, 1, true, linkOp, kOne);
    } else if (q == 1) {
      // Removing dt means moving it to the front past p space differentials, hence a minus for odd
      // p. Terms without dt contribute nothing.
      addOnBasis(*this, term, p, 0, false, linkOp, signFor(isOdd(p)));
    }
  });
}

// Orders and side stay as they are; only the component type of the field changes to its time
// derivative.
bool FormSingleTerms::lieDerivativeTime(const FormSingleTerms& input, bool emptyFirst) {
  return forEachInputTerm(*this, input, emptyFirst, [this](const STFormTerm& term) {
    STFormTerm result;
    if (derivedTerm(term, &tensorialPart::getDT, result))
      addOnBasis(*this, result, term.spaceOrder, term.timeOrder, term.topSide,
                 linkWhenSpace(term.spaceOrder, term.linkOp), kOne);
  });
}

bool FormSingleTerms::interiorProductSpace(const FormSingleTerms& input, bool emptyFirst) {
  return forEachInputTerm(*this, input, emptyFirst, [this](const STFormTerm& term) {
    const int p = term.spaceOrder, q = term.timeOrder;
    if (term.topSide) {
      if (p == 0) addOnBasis(*this, term, 1, q, true, dlo_wedge, signFor(isOdd(q)));
      return;
    }
    if (p <= 0) return;
    // The multiplier is the space dimension for p = 1, and minus (dimension - 1) for p = 2: the
    // count falls by one with each order while the sign alternates.
    Rational multiplier(kFormSpaceDimension - p + 1, 1);
    if (!isOdd(p)) multiplier *= kMinusOne;
    addOnBasis(*this, term, p - 1, q, false, linkWhenSpace(p - 1, dlo_wedge), multiplier);
  });
}

bool FormSingleTerms::lieDerivativeSpace(const FormSingleTerms& input, bool emptyFirst) {
  return forEachInputTerm(*this, input, emptyFirst, [this](const STFormTerm& term) {
    const int p = term.spaceOrder, q = term.timeOrder;
    const DiffLinkOp L = term.linkOp;
    STFormTerm result;
    if (term.topSide) {
      // A top-side term of order one that is not linked by a wedge takes the gradient; the other
      // top-side terms take the divergence.
      const bool gradient = p == 1 && (L == dlo_juxtaposition || L == dlo_tensor);
      if (derivedTerm(term, gradient ? &tensorialPart::getDX : &tensorialPart::getDiv, result))
        addOnBasis(*this, result, p, q, true, linkWhenSpace(p, dlo_wedge), kOne);
      return;
    }
    if (!derivedTerm(term, &tensorialPart::getDX, result)) return;
    // The multiplier is the space dimension for p = 0, one for odd p and minus one for the
    // remaining even orders.
    Rational multiplier = kOne;
    if (p == 0)
      multiplier = Rational(kFormSpaceDimension, 1);
    else if (!isOdd(p))
      multiplier = kMinusOne;
    addOnBasis(*this, result, p, q, false, linkWhenSpace(p, dlo_wedge), multiplier);
  });
}

// Dispatches on the operator code; an unknown code raises an error instead of passing the input
// through.
bool FormSingleTerms::applyOperator(int op, const FormSingleTerms& input, bool emptyFirst) {
  switch (op) {
  case duo_d: return exteriorDerivative(input, emptyFirst);
  case duo_star: return star(input, emptyFirst);
  case duo_iTime: return interiorProductTime(input, emptyFirst);
  case duo_LieTime: return lieDerivativeTime(input, emptyFirst);
  case duo_iSpace: return interiorProductSpace(input, emptyFirst);
  case duo_LieSpace: return lieDerivativeSpace(input, emptyFirst);
  default: break;
  }
  QB_RAISED_ERROR("could not find the unirary operand type!\n");
}

bool FormSingleTerms::wedge(const FormSingleTerms& left, const FormSingleTerms& right,
                            bool emptyFirst) {
  // Both inputs are read whole before the receiver changes: either may be the receiver.
  const FormSingleTerms leftCopy = left;
  const FormSingleTerms rightCopy = right;
  if (emptyFirst) terms.clear();
  // Pairs every left term with every right one, left first, because the sign depends on the order;
  // products that vanish are skipped.
  leftCopy.forEachTerm([this, &rightCopy](const FormBasisKey&, const STFormTerm& a) {
    rightCopy.forEachTerm([this, &a](const FormBasisKey&, const STFormTerm& b) {
      STFormTerm product;
      if (product.wedge(a, b)) addTerm(product, kOne);
    });
  });
  return numTerms() > 0;
}

// ---------------------------------------------------------------------------------------------
// Evaluation.

FormSingleTerms FormU::evaluate() const {
  FormSingleTerms result = value.scaledCopy(factor);
  // Operators run in list order, each on the result of the one before. The names are copied by
  // hand because each step starts from a fresh sum.
  for (DiffUOp op : ops) {
    FormSingleTerms next;
    next.latexName = result.latexName;
    next.name = result.name;
    next.applyOperator(op, result, true);
    result = std::move(next);
  }
  return result;
}

FormSingleTerms FormWedge::evaluate() const {
  if (formUs.empty()) return FormSingleTerms();
  // The factor of the wedge scales the first form alone, which scales the whole product once:
  // factor 2 with forms scaled by 3 and 5 gives 30.
  FormSingleTerms result = formUs.front().evaluate().scaledCopy(factor);
  for (std::size_t i = 1; i < formUs.size(); ++i) {
    const FormSingleTerms next = formUs[i].evaluate();
    FormSingleTerms product;
    product.latexName = result.latexName;
    product.name = result.name;
    product.wedge(result, next, true);
    result = std::move(product);
  }
  for (auto& group : result.terms)
    for (STFormTerm& term : group.second) {
      // The flag of the wedge overrides what the products derived from their operands; the name is
      // replaced only when the factor varies.
      term.part.hasConstFact = hasConstFact;
      if (!hasConstFact) term.part.name = name;
    }
  return result;
}

FormSingleTerms FormSum::evaluate() const {
  // The sum of all evaluated wedges; it takes over their terms but not their names.
  FormSingleTerms result;
  for (const FormWedge& wedge : wedges)
    wedge.evaluate().forEachTerm([&result](const FormBasisKey&, const STFormTerm& term) {
      result.addTerm(term, kOne);
    });
  return result;
}

}  // namespace DiffForm
}  // namespace qb
