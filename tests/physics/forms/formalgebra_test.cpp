// The form algebra against derivations by hand from its rules: the basis, sign, linkOp and
// computation type of every term that an operator or a wedge product gives.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "common/processstate.h"
#include "physics/forms/differentialforms.h"
#include "support/testsupport.h"

using namespace qb;
using namespace qb::DiffForm;

namespace {

// Some tests provoke fatal stops, so process state is reset before and after each test to keep
// what one leaves behind away from the next.
class FormAlgebraTest : public ::testing::Test {
protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

bool sameRational(const Rational& a, const Rational& b) { return a.num == b.num && a.den == b.den; }

std::string text(const Rational& r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

// A one-factor term of field (phyFIn, cT) on the basis (p, q, top) whose part links with linkOp.
STFormTerm oneFactorTerm(phyF field, compT cT, int p, int q, bool top, DiffLinkOp linkOp,
                         Rational coefficient = Rational(2, 3), bool isWeight = false) {
  STFormTerm term;
  // A new part has factor 1/1, so one factor makes the part factor equal to coefficient. setBasis
  // follows because it clears the part when the basis is invalid, which would be undone by adding
  // the factor later.
  term.part.addTensorFactor(field, cT, linkOp, coefficient, Val, true, isWeight);
  term.setBasis(p, q, top);
  return term;
}

FormSingleTerms single(const STFormTerm& term) {
  FormSingleTerms terms;
  terms.addTerm(term, Rational(1, 1));
  return terms;
}

// What a test expects of one resulting term.
struct Expected {
  // One row per resulting term, compared in key order. linkOp is the number of the DiffLinkOp: 0
  // is juxtaposition and 1 a wedge; the tables below use 2 for a tensor and 3 for a cross link.
  bool top;
  int p;
  int q;
  int linkOp;
  Rational factor;  // the whole part factor
  compT cT;         // of the first factor
};

// The pointers lead into terms itself, so the list is valid only while that sum is alive and
// unchanged. Passing a temporary would leave them dangling.
std::vector<const STFormTerm*> termsOf(const FormSingleTerms& terms) {
  std::vector<const STFormTerm*> list;
  terms.forEachTerm([&list](const FormBasisKey&, const STFormTerm& t) { list.push_back(&t); });
  return list;
}

void expectTerms(const FormSingleTerms& got, const std::vector<Expected>& expected,
                 const std::string& label) {
  const std::vector<const STFormTerm*> terms = termsOf(got);
  ASSERT_EQ(expected.size(), terms.size()) << label;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const STFormTerm& t = *terms[i];
    const Expected& e = expected[i];
    const std::string where = label + " term " + std::to_string(i);
    EXPECT_EQ(e.top, t.topSide) << where;
    EXPECT_EQ(e.p, t.spaceOrder) << where;
    EXPECT_EQ(e.q, t.timeOrder) << where;
    EXPECT_EQ(e.linkOp, static_cast<int>(t.linkOp)) << where;
    // The link is held in three places, on the term, on the part and on the last factor, and an
    // operator must keep them equal. The check on tensors sits in between because back() and
    // front() need a factor.
    EXPECT_EQ(e.linkOp, static_cast<int>(t.part.linkOp)) << where;
    ASSERT_FALSE(t.part.tensors.empty()) << where;
    EXPECT_EQ(e.linkOp, static_cast<int>(t.part.tensors.back().linkOp)) << where;
    EXPECT_TRUE(sameRational(e.factor, t.part.factor))
        << where << ": " << text(t.part.factor) << " instead of " << text(e.factor);
    // Only the first factor's computation type is compared, so tests of products check the fields
    // of the other factors themselves.
    EXPECT_EQ(e.cT, t.part.tensors.front().field.cT) << where;
  }
}

// The report a statement stopped with: form and message.
void expectStop(const std::optional<FatalEvent>& stop, FatalForm form, const std::string& message) {
  ASSERT_TRUE(stop.has_value()) << "no stop, expected: " << message;
  EXPECT_EQ(form, stop->form) << message;
  EXPECT_EQ(message, stop->message);
}

const Rational k23(2, 3);
Rational times(int n) { return Rational(2 * n, 3); }  // n times the input factor 2/3

// The one-term inputs of the operator table: u = Disp with compT Val and factor 2/3.
struct Input {
  // Names give the side, S for standard and T for top-side, then the two orders p and q. A
  // trailing letter gives the link: j juxtaposition, w wedge, t tensor, x cross; inputs without a
  // letter have p = 0 and use juxtaposition.
  const char* name;
  bool top;
  int p;
  int q;
  DiffLinkOp linkOp;
};

const Input kS00{"S00", false, 0, 0, dlo_juxtaposition};
const Input kS10w{"S10w", false, 1, 0, dlo_wedge};
const Input kS01{"S01", false, 0, 1, dlo_juxtaposition};
const Input kS11w{"S11w", false, 1, 1, dlo_wedge};
const Input kS20w{"S20w", false, 2, 0, dlo_wedge};
const Input kS21x{"S21x", false, 2, 1, dlo_cross};
const Input kT00{"T00", true, 0, 0, dlo_juxtaposition};
// The three T10 inputs differ only in their link, because the exterior derivative picks the
// computation type by it: Div for a wedge, DX for juxtaposition and tensor.
const Input kT10j{"T10j", true, 1, 0, dlo_juxtaposition};
const Input kT10w{"T10w", true, 1, 0, dlo_wedge};
const Input kT10t{"T10t", true, 1, 0, dlo_tensor};
const Input kT01{"T01", true, 0, 1, dlo_juxtaposition};
const Input kT11w{"T11w", true, 1, 1, dlo_wedge};

struct OperatorCase {
  // Kept as int because applyOperator is also called with a plain number. An empty results list
  // means that the operator gives no term and answers false.
  int op;
  Input input;
  std::vector<Expected> results;  // in key order
};

// Derived by hand from the operator rules; F standard, T top-side basis.
const bool F = false, T = true;
// Signs come from moving dt past dx. d of u dx gives DT with -1, as dt ^ dx = -dx ^ dt, while u dx
// dx passes two and keeps +1. Star of S20w is empty because a top-side basis stops at order 1. The
// space Lie derivative agrees with d after iSpace plus iSpace after d: for S10w, iSpace gives 3
// and d keeps it; d first gives order 2 and iSpace then -2, so 3 - 2 = 1. The two time parts, 3
// and -3, cancel.
const std::vector<OperatorCase> kOperatorCases = {
    // Exterior derivative.
    {duo_d, kS00, {{F, 0, 1, 0, times(1), DT}, {F, 1, 0, 1, times(1), DX}}},
    {duo_d, kS10w, {{F, 1, 1, 1, times(-1), DT}, {F, 2, 0, 1, times(1), DX}}},
    {duo_d, kS01, {{F, 1, 1, 1, times(1), DX}}},
    {duo_d, kS11w, {{F, 2, 1, 1, times(1), DX}}},
    {duo_d, kS20w, {{F, 2, 1, 1, times(1), DT}, {F, 3, 0, 1, times(1), DX}}},
    {duo_d, kS21x, {{F, 3, 1, 1, times(1), DX}}},
    {duo_d, kT00, {}},
    {duo_d, kT10j, {{T, 0, 0, 0, times(1), DX}}},
    {duo_d, kT10w, {{T, 0, 0, 0, times(1), Div}}},
    {duo_d, kT10t, {{T, 0, 0, 0, times(1), DX}}},
    {duo_d, kT01, {{T, 0, 0, 0, times(1), DT}}},
    {duo_d, kT11w, {{T, 0, 1, 0, times(-1), Div}, {T, 1, 0, 1, times(1), DT}}},
    // Star.
    {duo_star, kS00, {{T, 0, 0, 0, times(1), Val}}},
    {duo_star, kS10w, {{T, 1, 0, 1, times(1), Val}}},
    {duo_star, kS01, {{T, 0, 1, 0, times(1), Val}}},
    {duo_star, kS11w, {{T, 1, 1, 1, times(1), Val}}},
    {duo_star, kS20w, {}},
    {duo_star, kS21x, {}},
    {duo_star, kT00, {{F, 0, 0, 0, times(1), Val}}},
    {duo_star, kT10j, {{F, 1, 0, 0, times(1), Val}}},
    {duo_star, kT10w, {{F, 1, 0, 1, times(1), Val}}},
    {duo_star, kT10t, {{F, 1, 0, 2, times(1), Val}}},
    {duo_star, kT01, {{F, 0, 1, 0, times(1), Val}}},
    {duo_star, kT11w, {{F, 1, 1, 1, times(1), Val}}},
    // Interior product with the time direction.
    {duo_iTime, kS00, {}},
    {duo_iTime, kS10w, {}},
    {duo_iTime, kS01, {{F, 0, 0, 0, times(1), Val}}},
    {duo_iTime, kS11w, {{F, 1, 0, 1, times(-1), Val}}},
    {duo_iTime, kS20w, {}},
    {duo_iTime, kS21x, {{F, 2, 0, 3, times(1), Val}}},
    {duo_iTime, kT00, {{T, 0, 1, 0, times(1), Val}}},
    {duo_iTime, kT10j, {{T, 1, 1, 0, times(1), Val}}},
    {duo_iTime, kT10w, {{T, 1, 1, 1, times(1), Val}}},
    {duo_iTime, kT10t, {{T, 1, 1, 2, times(1), Val}}},
    {duo_iTime, kT01, {}},
    {duo_iTime, kT11w, {}},
    // Lie derivative in time.
    {duo_LieTime, kS00, {{F, 0, 0, 0, times(1), DT}}},
    {duo_LieTime, kS10w, {{F, 1, 0, 1, times(1), DT}}},
    {duo_LieTime, kS01, {{F, 0, 1, 0, times(1), DT}}},
    {duo_LieTime, kS11w, {{F, 1, 1, 1, times(1), DT}}},
    {duo_LieTime, kS20w, {{F, 2, 0, 1, times(1), DT}}},
    {duo_LieTime, kS21x, {{F, 2, 1, 3, times(1), DT}}},
    {duo_LieTime, kT00, {{T, 0, 0, 0, times(1), DT}}},
    {duo_LieTime, kT10j, {{T, 1, 0, 0, times(1), DT}}},
    {duo_LieTime, kT10w, {{T, 1, 0, 1, times(1), DT}}},
    {duo_LieTime, kT10t, {{T, 1, 0, 2, times(1), DT}}},
    {duo_LieTime, kT01, {{T, 0, 1, 0, times(1), DT}}},
    {duo_LieTime, kT11w, {{T, 1, 1, 1, times(1), DT}}},
    // Interior product with the spatial directions: (3 - p + 1), negative for even p.
    {duo_iSpace, kS00, {}},
    {duo_iSpace, kS10w, {{F, 0, 0, 0, times(3), Val}}},
    {duo_iSpace, kS01, {}},
    {duo_iSpace, kS11w, {{F, 0, 1, 0, times(3), Val}}},
    {duo_iSpace, kS20w, {{F, 1, 0, 1, times(-2), Val}}},
    {duo_iSpace, kS21x, {{F, 1, 1, 1, times(-2), Val}}},
    {duo_iSpace, kT00, {{T, 1, 0, 1, times(1), Val}}},
    {duo_iSpace, kT10j, {}},
    {duo_iSpace, kT10w, {}},
    {duo_iSpace, kT01, {{T, 1, 1, 1, times(-1), Val}}},
    {duo_iSpace, kT11w, {}},
    // Lie derivative in space.
    {duo_LieSpace, kS00, {{F, 0, 0, 0, times(3), DX}}},
    {duo_LieSpace, kS10w, {{F, 1, 0, 1, times(1), DX}}},
    {duo_LieSpace, kS01, {{F, 0, 1, 0, times(3), DX}}},
    {duo_LieSpace, kS11w, {{F, 1, 1, 1, times(1), DX}}},
    {duo_LieSpace, kS20w, {{F, 2, 0, 1, times(-1), DX}}},
    {duo_LieSpace, kS21x, {{F, 2, 1, 1, times(-1), DX}}},
    {duo_LieSpace, kT00, {{T, 0, 0, 0, times(1), Div}}},
    {duo_LieSpace, kT10j, {{T, 1, 0, 1, times(1), DX}}},
    {duo_LieSpace, kT10w, {{T, 1, 0, 1, times(1), Div}}},
    {duo_LieSpace, kT10t, {{T, 1, 0, 1, times(1), DX}}},
    {duo_LieSpace, kT01, {{T, 0, 1, 0, times(1), Div}}},
    {duo_LieSpace, kT11w, {{T, 1, 1, 1, times(1), Div}}},
};

TEST_F(FormAlgebraTest, UnaryOperatorsOnOneTermInputs) {
  for (const OperatorCase& c : kOperatorCases) {
    const STFormTerm in =
        oneFactorTerm(pf_Disp, Val, c.input.p, c.input.q, c.input.top, c.input.linkOp);
    const std::string label = "op " + std::to_string(c.op) + " on " + c.input.name;
    ASSERT_EQ(c.input.top, in.topSide) << label;
    FormSingleTerms out;
    // The last argument empties the receiver first. The returned flag has to agree with the
    // result: true exactly when at least one term came out.
    const bool any = out.applyOperator(c.op, single(in), true);
    expectTerms(out, c.results, label);
    EXPECT_EQ(!c.results.empty(), any) << label;
  }
}

TEST_F(FormAlgebraTest, OperatorsAddIntoTheReceiverUnlessEmptiedAndMayReadIt) {
  // d u added to a receiver that already holds -DT(u) dt: the time part cancels.
  const STFormTerm u = oneFactorTerm(pf_Disp, Val, 0, 0, false, dlo_juxtaposition);
  // Its star type is derived from DT just as for a differentiated factor, so the two parts are
  // equal and can merge: -2/3 + 2/3 = 0, and only the DX term stays.
  STFormTerm minusDt = oneFactorTerm(pf_Disp, DT, 0, 1, false, dlo_juxtaposition, Rational(-2, 3));
  FormSingleTerms out = single(minusDt);
  out.exteriorDerivative(single(u), false);
  expectTerms(out, {{F, 1, 0, 1, k23, DX}}, "kept receiver");
  // Emptied first, and the receiver as its own input: star twice gives the term back.
  FormSingleTerms terms = single(u);
  // With the emptying flag set and the receiver as input, the input must be read before the
  // receiver is cleared, or the result would be empty.
  EXPECT_TRUE(terms.star(terms, true));
  expectTerms(terms, {{T, 0, 0, 0, k23, Val}}, "star once");
  EXPECT_TRUE(terms.star(terms, true));
  expectTerms(terms, {{F, 0, 0, 0, k23, Val}}, "star twice");
}

TEST_F(FormAlgebraTest, StarOfSeveralTermsIsRebuiltUnderTheNewKeys) {
  // Standard keys (0,1) before (1,0); their stars are top-side keys, (0,1) again first.
  FormSingleTerms in;
  in.addTerm(oneFactorTerm(pf_Disp, Val, 1, 0, false, dlo_wedge), Rational(1, 1));
  in.addTerm(oneFactorTerm(pf_Vel, Val, 0, 1, false, dlo_juxtaposition), Rational(1, 1));
  // Order 2 in space has no top-side partner, so of the three input terms this one is dropped and
  // two stars remain.
  in.addTerm(oneFactorTerm(pf_T, Val, 2, 0, false, dlo_wedge), Rational(1, 1));
  FormSingleTerms out;
  EXPECT_TRUE(out.star(in, true));
  const std::vector<const STFormTerm*> terms = termsOf(out);
  ASSERT_EQ(2u, terms.size());
  EXPECT_EQ(pf_Vel, terms[0]->part.tensors[0].field.phyF);
  EXPECT_EQ(1, terms[0]->timeOrder);
  EXPECT_EQ(pf_Disp, terms[1]->part.tensors[0].field.phyF);
  EXPECT_EQ(1, terms[1]->spaceOrder);
  // Only invalid new bases: nothing, and the answer says so.
  EXPECT_FALSE(out.star(single(oneFactorTerm(pf_T, Val, 2, 0, false, dlo_wedge)), true));
  EXPECT_EQ(0, out.numTerms());
}

TEST_F(FormAlgebraTest, ExteriorDerivativeWithACrossLinkStops) {
  // On a top-side basis with p = 1 the link decides between Div and DX, and a cross link has
  // neither, so the derivative stops.
  const STFormTerm t = oneFactorTerm(pf_Disp, Val, 1, 0, true, dlo_cross);
  FormSingleTerms out;
  QB_EXPECT_FATAL(out.exteriorDerivative(single(t), true),
                  "this operator option has not implemented yet!\n");
  // The operator table runs six operators; 6 matches none of them, and the call is expected to
  // stop instead of returning an empty sum.
  expectStop(qbtest::fatalStopOf([&] { out.applyOperator(6, single(t), true); }),
             FatalForm::Raised, "could not find the unirary operand type!\n");
}

// ---------------------------------------------------------------------------------------------
// Wedge products.

struct WedgeCase {
  // The test gives a the field Disp and b the field Vel, so the order of the factors can be seen
  // in the product. No result means both that the term wedge answers false and that the sum wedge
  // stays empty.
  const char* name;
  Input a;
  Input b;
  std::optional<Expected> result;  // on the part a.u times b.v
};

TEST_F(FormAlgebraTest, WedgeOfTwoTermsOverTheFourSignCases) {
  // u has factor 2/3, v has -3/5: the product factor is -2/5 before the sign.
  const Rational plus(-2, 5), minus(2, 5);
  // Standard products add the orders, and each dt that passes a dx flips the sign: dt ^ dx is
  // minus, dt ^ dx dx plus. Two dt give nothing. With one top-side operand the orders are
  // subtracted, and a negative difference gives nothing, as in sdX ^ dt with q = 0 - 1. For T11 ^
  // dx the exponent is (3 - 1 - 1 + 1)(1 + 0) + 1 (1 - 0) = 3, odd, so -2/5 becomes 2/5. For dx ^
  // T11 it is 1 (1 - 0) = 1, odd again.
  const std::vector<WedgeCase> cases = {
      {"top ^ top", kT00, kT01, std::nullopt},
      {"dt ^ dt", kS01, kS01, std::nullopt},
      {"dx ^ dt", kS10w, kS01, Expected{F, 1, 1, 1, plus, Val}},
      {"dt ^ dx", kS01, kS10w, Expected{F, 1, 1, 1, minus, Val}},
      {"1 ^ dt", kS00, kS01, Expected{F, 0, 1, 0, plus, Val}},
      {"dx dx ^ dt", kS20w, kS01, Expected{F, 2, 1, 1, plus, Val}},
      {"dt ^ dx dx", kS01, kS20w, Expected{F, 2, 1, 1, plus, Val}},
      {"dt ^ dx dt", kS01, kS11w, std::nullopt},
      // Top-side on the left: exponent (3 - q - p + 1)(B.p + B.q) + B.p (A.q - B.q).
      {"T11 ^ dx", kT11w, kS10w, Expected{T, 0, 1, 0, minus, Val}},
      {"T11 ^ dt", kT11w, kS01, Expected{T, 1, 0, 1, plus, Val}},
      {"T10 ^ dx", kT10w, kS10w, Expected{T, 0, 0, 0, minus, Val}},
      {"sdt ^ dt", kT01, kS01, Expected{T, 0, 0, 0, minus, Val}},
      {"sdt ^ 1", kT01, kS00, Expected{T, 0, 1, 0, plus, Val}},
      {"sdX ^ 1", kT10w, kS00, Expected{T, 1, 0, 1, plus, Val}},
      {"sdX ^ dt", kT10w, kS01, std::nullopt},
      {"Omega ^ dx", kT00, kS10w, std::nullopt},
      {"sdt ^ dx", kT01, kS10w, std::nullopt},
      // Top-side on the right: exponent A.p (B.q - A.q).
      {"dx ^ T11", kS10w, kT11w, Expected{T, 0, 1, 0, minus, Val}},
      {"dt ^ sdt", kS01, kT01, Expected{T, 0, 0, 0, plus, Val}},
      {"1 ^ sdX", kS00, kT10w, Expected{T, 1, 0, 1, plus, Val}},
      {"dx ^ Omega", kS10w, kT00, std::nullopt},
  };
  for (const WedgeCase& c : cases) {
    const STFormTerm a = oneFactorTerm(pf_Disp, Val, c.a.p, c.a.q, c.a.top, c.a.linkOp);
    const STFormTerm b =
        oneFactorTerm(pf_Vel, Val, c.b.p, c.b.q, c.b.top, c.b.linkOp, Rational(-3, 5));
    STFormTerm r;
    const bool made = r.wedge(a, b);
    EXPECT_EQ(c.result.has_value(), made) << c.name;
    FormSingleTerms both;
    both.wedge(single(a), single(b), true);
    if (!c.result) {
      EXPECT_EQ(0, both.numTerms()) << c.name;
      continue;
    }
    expectTerms(both, {*c.result}, c.name);
    // The factors in product order, linked by a wedge, the last one by the result's link.
    ASSERT_EQ(2, r.part.num_tensorFactors) << c.name;
    EXPECT_EQ(pf_Disp, r.part.tensors[0].field.phyF) << c.name;
    EXPECT_EQ(dlo_wedge, r.part.tensors[0].linkOp) << c.name;
    EXPECT_EQ(pf_Vel, r.part.tensors[1].field.phyF) << c.name;
    EXPECT_EQ(c.result->linkOp, static_cast<int>(r.part.tensors[1].linkOp)) << c.name;
  }
}

TEST_F(FormAlgebraTest, WedgeWithAZeroPartGivesNoTerm) {
  const STFormTerm a = oneFactorTerm(pf_Disp, Val, 0, 0, false, dlo_juxtaposition);
  // The coefficient 0/1 goes into the part factor, which makes the whole part zero. The basis 1 ^
  // dt is valid, so the zero is the only reason for the refusal.
  STFormTerm zero = oneFactorTerm(pf_Vel, Val, 0, 1, false, dlo_juxtaposition, Rational(0, 1));
  STFormTerm r;
  EXPECT_FALSE(r.wedge(a, zero));
  EXPECT_EQ(0, r.part.num_tensorFactors);
}

TEST_F(FormAlgebraTest, WedgeOfSumsVisitsBothInKeyOrderAndMerges) {
  // (u dt + u dx) ^ (v dt + v dx) = u v dx^dt + u v dt^dx = (1 - 1) u v dx dt: cancels.
  FormSingleTerms left, right;
  // All four terms use Disp, so u and v are the same field here. The products dx ^ dt and dt ^ dx
  // carry equal factors and links and differ in sign alone, which lets them merge to zero.
  left.addTerm(oneFactorTerm(pf_Disp, Val, 0, 1, false, dlo_juxtaposition, Rational(1, 1)),
               Rational(1, 1));
  left.addTerm(oneFactorTerm(pf_Disp, Val, 1, 0, false, dlo_wedge, Rational(1, 1)),
               Rational(1, 1));
  right.addTerm(oneFactorTerm(pf_Disp, Val, 0, 1, false, dlo_juxtaposition, Rational(1, 1)),
                Rational(1, 1));
  right.addTerm(oneFactorTerm(pf_Disp, Val, 1, 0, false, dlo_wedge, Rational(1, 1)),
                Rational(1, 1));
  FormSingleTerms out;
  EXPECT_TRUE(out.wedge(left, right, true));
  // dx ^ dx survives (standard p = 2); dt ^ dx and dx ^ dt cancel; dt ^ dt vanishes.
  expectTerms(out, {{F, 2, 0, 1, Rational(1, 1), Val}}, "sum wedge");
  // The receiver as its own left input.
  EXPECT_TRUE(left.wedge(left, right, true));
  // left had two terms before; the one now is dx ^ dx, so its old terms were read before they were
  // replaced.
  EXPECT_EQ(1, left.numTerms());
}

// ---------------------------------------------------------------------------------------------
// Adding terms and tensorial parts.

TEST_F(FormAlgebraTest, AddTermAnswersNothingNewMergedAndCancelled) {
  const STFormTerm u = oneFactorTerm(pf_Disp, Val, 1, 0, false, dlo_wedge, Rational(1, 2));
  FormSingleTerms terms;
  EXPECT_EQ(far_none, terms.addTerm(u, Rational(0, 1)));
  EXPECT_EQ(0, terms.numTerms());
  EXPECT_EQ(far_new, terms.addTerm(u, Rational(1, 1)));
  EXPECT_EQ(far_merged, terms.addTerm(u, Rational(1, 1)));
  expectTerms(terms, {{F, 1, 0, 1, Rational(1, 1), Val}}, "doubled");
  EXPECT_EQ(far_merged, terms.addTerm(u, Rational(-1, 1)));
  EXPECT_EQ(far_cancelled, terms.addTerm(u, Rational(-1, 1)));
  EXPECT_EQ(0, terms.numTerms());
  // A different part under the same basis is a new term; the linkOp is not part of the key.
  EXPECT_EQ(far_new, terms.addTerm(u, Rational(1, 1)));
  EXPECT_EQ(far_new, terms.addTerm(oneFactorTerm(pf_Vel, Val, 1, 0, false, dlo_wedge),
                                   Rational(3, 1)));
  EXPECT_EQ(2, terms.numTerms());
}

TEST_F(FormAlgebraTest, ScaledCopiesAndTheAddingCopy) {
  FormSingleTerms terms;
  terms.name = "u";
  terms.latexName = "\\mathbf{u}";
  terms.addTerm(oneFactorTerm(pf_Disp, Val, 1, 0, false, dlo_wedge), Rational(1, 1));
  terms.addTerm(oneFactorTerm(pf_Disp, Val, 0, 1, false, dlo_juxtaposition), Rational(1, 1));
  // 2/3 * (-3/4) = -1/2 for both terms. The names are copied along, and the source keeps its
  // factors, as the later copy still finds 2/3.
  const FormSingleTerms scaled = terms.scaledCopy(Rational(-3, 4));
  EXPECT_EQ("u", scaled.name);
  EXPECT_EQ("\\mathbf{u}", scaled.latexName);
  expectTerms(scaled, {{F, 0, 1, 0, Rational(-1, 2), Val}, {F, 1, 0, 1, Rational(-1, 2), Val}},
              "scaled");
  EXPECT_EQ(0, terms.scaledCopy(Rational(0, 1)).numTerms());
  FormSingleTerms copy;
  // This term is put in to be displaced: despite its name, copyByAddingTerms does not keep what
  // the receiver held, and it takes over the source's name as well.
  copy.addTerm(oneFactorTerm(pf_T, Val, 0, 0, false, dlo_juxtaposition), Rational(1, 1));
  copy.copyByAddingTerms(terms);
  EXPECT_EQ("u", copy.name);
  expectTerms(copy, {{F, 0, 1, 0, k23, Val}, {F, 1, 0, 1, k23, Val}}, "added copy");
}

TEST_F(FormAlgebraTest, AddTensorFactorAndProduct) {
  tensorialPart a;
  // Each added factor multiplies its coefficient into the part factor, raises the count and hands
  // its link to the part. Here 1 * 3/2 = 3/2, and the next one gives 3/2 * (-2/3) = -1.
  a.addTensorFactor(pf_Disp, DT, dlo_tensor, Rational(3, 2), Val, true, true);
  EXPECT_EQ(1, a.num_tensorFactors);
  EXPECT_TRUE(sameRational(Rational(3, 2), a.factor));
  EXPECT_EQ(dlo_tensor, a.linkOp);
  EXPECT_FALSE(a.tensors[0].hasStar);
  EXPECT_EQ(PhyFldC(pf_Disp, StarDot), a.tensors[0].star);
  EXPECT_TRUE(a.tensors[0].isWeight);
  a.addTensorFactor(pf_Vel, TFlux, dlo_cross, Rational(-2, 3), TFluxStar, false, false);
  EXPECT_EQ(2, a.num_tensorFactors);
  EXPECT_TRUE(sameRational(Rational(-1, 1), a.factor));
  EXPECT_EQ(dlo_cross, a.linkOp);
  EXPECT_TRUE(a.tensors[1].hasStar);
  EXPECT_EQ(PhyFldC(pf_Vel, TFluxStar), a.tensors[1].star);
  // An explicit star type has to be one the method accepts, and StarDot is not. The product below
  // finds three factors and the factor -4, so the refused call left a as it was.
  expectStop(qbtest::fatalStopOf([&] {
               a.addTensorFactor(pf_Vel, Val, dlo_wedge, Rational(1, 1), StarDot, true, false);
             }),
             FatalForm::Raised, "wrong star value is input to the function!\n");

  tensorialPart b;
  b.addTensorFactor(pf_T, Val, dlo_juxtaposition, Rational(4, 1), Val, true, false);
  tensorialPart p;
  // These three members stay with the receiver: product replaces its factors, its part factor and
  // its link, but not the index, the name or the constness flag.
  p.e_Index = -2;
  p.name = "c";
  p.hasConstFact = false;
  EXPECT_TRUE(p.product(a, b, dlo_wedge, dlo_tensor));
  ASSERT_EQ(3, p.num_tensorFactors);
  EXPECT_EQ(dlo_tensor, p.tensors[0].linkOp);  // a's inner link stays
  EXPECT_EQ(dlo_wedge, p.tensors[1].linkOp);   // a's last factor: the link between
  EXPECT_EQ(dlo_tensor, p.tensors[2].linkOp);  // the last factor: the last link
  EXPECT_EQ(dlo_tensor, p.linkOp);
  EXPECT_TRUE(sameRational(Rational(-4, 1), p.factor));
  EXPECT_EQ(-2, p.e_Index);
  EXPECT_EQ("c", p.name);
  EXPECT_FALSE(p.hasConstFact);
  // A zero product changes nothing; the receiver may be an operand.
  tensorialPart zero;
  // p keeps its three factors after the zero product, so a caller has to look at the return value
  // to learn that nothing was formed.
  zero.addTensorFactor(pf_T, Val, dlo_juxtaposition, Rational(0, 1), Val, true, false);
  EXPECT_FALSE(p.product(p, zero, dlo_wedge, dlo_wedge));
  EXPECT_EQ(3, p.num_tensorFactors);
  // Receiver and both operands are the same object, so the operands must be read before the
  // receiver is written; 4 * 4 = 16 and two factors show that both were.
  EXPECT_TRUE(b.product(b, b, dlo_cross, dlo_juxtaposition));
  EXPECT_EQ(2, b.num_tensorFactors);
  EXPECT_EQ(dlo_cross, b.tensors[0].linkOp);
  EXPECT_TRUE(sameRational(Rational(16, 1), b.factor));
}

TEST_F(FormAlgebraTest, DerivativesOfTensorialParts) {
  // none has no factors, so there is nothing to differentiate. out gets contents first, because
  // the call must empty it and set its factor to 0 besides answering false.
  tensorialPart none;
  tensorialPart out;
  out.addTensorFactor(pf_T, Val, dlo_wedge, Rational(5, 1), Val, true, false);
  EXPECT_FALSE(none.getDT(out));
  EXPECT_EQ(0, out.num_tensorFactors);
  EXPECT_EQ(0, out.factor.num);
  EXPECT_FALSE(none.getDX(out));
  EXPECT_FALSE(none.getDiv(out));

  struct Case {
    compT in;
    compT dt, dx, div;
  };
  // The derivative types of the computation-type maps.
  const std::vector<Case> cases = {{Val, DT, DX, Div},
                                   {DT, DT2, DXDT, DivDT},
                                   {DX, DXDT, DXY, Laplacian},
                                   {Div, DivDT, DXDiv, Laplacian}};
  for (const Case& c : cases) {
    tensorialPart one;
    one.addTensorFactor(pf_Disp, c.in, dlo_wedge, Rational(-7, 2), Val, true, true);
    one.e_Index = -3;
    one.hasConstFact = false;
    one.name = "k";
    for (int which = 0; which < 3; ++which) {
      tensorialPart d;
      const bool ok = which == 0 ? one.getDT(d) : which == 1 ? one.getDX(d) : one.getDiv(d);
      const compT want = which == 0 ? c.dt : which == 1 ? c.dx : c.div;
      EXPECT_TRUE(ok);
      ASSERT_EQ(1, d.num_tensorFactors);
      EXPECT_EQ(PhyFldC(pf_Disp, want), d.tensors[0].field) << c.in << " " << which;
      // The star type follows the new type, not the one of the input, so it is derived again after
      // differentiating.
      EXPECT_EQ(PhyFldC(pf_Disp, baseCompT2Star(want)), d.tensors[0].star);
      EXPECT_TRUE(d.tensors[0].isWeight);
      EXPECT_TRUE(sameRational(Rational(-7, 2), d.factor));
      EXPECT_EQ(dlo_wedge, d.linkOp);
      // Unlike product, a derivative passes e_Index, name and hasConstFact on from its input,
      // along with the factor, link and weight flag.
      EXPECT_EQ(-3, d.e_Index);
      EXPECT_EQ("k", d.name);
      EXPECT_FALSE(d.hasConstFact);
    }
  }

  // Two factors would need the product rule, which gives a sum of two parts, and a single receiver
  // can't hold that.
  tensorialPart two;
  two.addTensorFactor(pf_Disp, Val, dlo_wedge, Rational(1, 1), Val, true, false);
  two.addTensorFactor(pf_Vel, Val, dlo_wedge, Rational(1, 1), Val, true, false);
  tensorialPart starred;
  starred.addTensorFactor(pf_Disp, Val, dlo_wedge, Rational(1, 1), Star, true, false);
  tensorialPart sym;
  sym.addTensorFactor(pf_Disp, DXSym, dlo_wedge, Rational(1, 1), Val, true, false);
  // The calls are stored and run one by one later. The lambdas capture by reference, so the parts
  // and d have to stay alive until the loop is done.
  struct Failure {
    std::function<void()> call;
    std::string message;
  };
  tensorialPart d;
  const std::vector<Failure> failures = {
      {[&] { two.getDT(d); }, "tensorialPart::getDT is not implemented for tensor Factors > 1\n"},
      {[&] { two.getDX(d); }, "tensorialPart::getDX is not implemented for tensor Factors > 1\n"},
      {[&] { two.getDiv(d); },
       "tensorialPart::getDiv is not implemented for tensor Factors > 1\n"},
      {[&] { starred.getDT(d); }, "cannot do getDTType for hasStar == true\n"},
      {[&] { starred.getDiv(d); }, "cannot do getDTType for hasStar == true\n"},
      {[&] { sym.getDX(d); }, "getDXType cannot produce DX\n"},
      {[&] { sym.getDiv(d); }, "getDivType cannot produce DDivX\n"},
  };
  for (const Failure& f : failures)
    expectStop(qbtest::fatalStopOf(f.call), FatalForm::Raised, f.message);
}

// ---------------------------------------------------------------------------------------------
// Evaluation.

// A FormU standing for u as a standard 0-form.
FormU formUOf(phyF field, bool isWeight, const Rational& factor, std::vector<DiffUOp> ops) {
  FormU u;
  u.value = single(oneFactorTerm(field, Val, 0, 0, false, dlo_juxtaposition, Rational(1, 1),
                                 isWeight));
  u.factor = factor;
  u.ops = std::move(ops);
  // The count is read from u.ops, as ops has just been moved from.
  u.numOps = static_cast<int>(u.ops.size());
  return u;
}

TEST_F(FormAlgebraTest, EvaluationOfFormUWedgeAndSum) {
  // star d (2 u) = 2 DT(u) sdt + 2 DX(u) sdX.
  const FormU du = formUOf(pf_Disp, false, Rational(2, 1), {duo_d, duo_star});
  expectTerms(du.evaluate(), {{T, 0, 1, 0, Rational(2, 1), DT}, {T, 1, 0, 1, Rational(2, 1), DX}},
              "star d u");
  // -1/2 w ^ star d (2 u): w DT(u) on sdt and w DX(u) on sdX, each times -1.
  FormWedge wedge;
  wedge.formUs = {formUOf(pf_Vel, true, Rational(1, 1), {}), du};
  wedge.numFormUs = 2;
  // -1/2 times 1 for w times 2 from du gives -1 on each basis. The weight comes first in the
  // product, so the computation type compared below is its Val and not DT or DX.
  wedge.factor = Rational(-1, 2);
  wedge.hasConstFact = false;
  wedge.name = "c";
  const FormSingleTerms wf = wedge.evaluate();
  expectTerms(wf, {{T, 0, 1, 0, Rational(-1, 1), Val}, {T, 1, 0, 1, Rational(-1, 1), Val}},
              "w ^ star d u");
  for (const STFormTerm* t : termsOf(wf)) {
    ASSERT_EQ(2, t->part.num_tensorFactors);
    EXPECT_TRUE(t->part.tensors[0].isWeight);
    EXPECT_EQ(pf_Disp, t->part.tensors[1].field.phyF);
    // The constness flag and the name are set on the wedge and have to reach every resulting term,
    // as the terms are what evaluate returns.
    EXPECT_FALSE(t->part.hasConstFact);
    EXPECT_EQ("c", t->part.name);
  }
  // A sum of the wedge and its negative vanishes; a sum of one wedge is the wedge.
  FormWedge negative = wedge;
  negative.factor = Rational(1, 2);
  FormSum sum;
  sum.wedges = {wedge, negative};
  sum.numWedges = 2;
  EXPECT_EQ(0, sum.evaluate().numTerms());
  sum.wedges = {wedge, wedge};
  expectTerms(sum.evaluate(),
              {{T, 0, 1, 0, Rational(-2, 1), Val}, {T, 1, 0, 1, Rational(-2, 1), Val}}, "sum");
  // A wedge without forms gives no term, not the constant 1.
  EXPECT_EQ(0, FormSum().evaluate().numTerms());
  EXPECT_EQ(0, FormWedge().evaluate().numTerms());
  // The value 9 is accepted when the FormU is built; the stop comes with evaluate, when the
  // operator is run.
  FormU bad = formUOf(pf_Disp, false, Rational(1, 1), {static_cast<DiffUOp>(9)});
  expectStop(qbtest::fatalStopOf([&] { bad.evaluate(); }), FatalForm::Raised,
             "could not find the unirary operand type!\n");
}

}  // namespace
