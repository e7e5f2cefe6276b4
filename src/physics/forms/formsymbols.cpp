// The symbols of form terms in LaTeX (mode 0) and plain text (mode 1): fields with their
// decorations, operators, basis forms, terms, sums and whole form lines.
#include <cstddef>
#include <string>
#include <vector>

#include "common/differentialforms.h"
#include "common/fatalerror.h"
#include "physics/forms/differentialforms.h"

namespace qb {
namespace DiffForm {

namespace {

// Symbol writers call this before building text, because their later tests treat whatever is not
// one mode as the other.
void checkMode(int mode) {
  if (mode != 0 && mode != 1) QB_RAISED_ERROR("unknown print option!\n");
}

// A count of zero or less gives an empty text, so callers can pass order - 1: order 3 writes one
// leading factor and two repeated ones.
std::string repeated(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

Rational negated(const Rational& r) { return r * Rational(-1, 1); }

bool isNegative(const Rational& r) { return r.sign() < 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Factors.

bool writeRational(std::string& out, const Rational& r, bool plainText, bool showMinus,
                   bool trailingSpace) {
  // The result tells whether r is strictly positive, so zero returns false. With showMinus false a
  // negative number is written without its sign, and the caller has to write the sign itself.
  out.clear();
  const bool positive = r.sign() > 0;
  if (r.num == 0) {
    out = "0";
    return false;
  }
  // Widened before the negation, so that the smallest value of a narrower integer type does not
  // overflow.
  const long long magnitude = r.num < 0 ? -static_cast<long long>(r.num) : r.num;
  if (r.den == 1) {
    // A factor of one is implied: 1 gives an empty text and -1 gives at most "-", both without a
    // trailing space.
    if (magnitude == 1) {
      if (!positive && showMinus) out = "-";
      return positive;
    }
    if (!positive && showMinus) out = "-";
    out += std::to_string(magnitude);
    if (trailingSpace) out += " ";
    return positive;
  }
  if (!positive && showMinus) out = "-";
  if (plainText) {
    out += std::to_string(magnitude) + "/" + std::to_string(r.den);
    if (trailingSpace) out += " ";
  } else {
    // The LaTeX fraction brings its own closing blank, so trailingSpace has no effect in this
    // branch.
    out += "\\frac{ " + std::to_string(magnitude) + " }{ " + std::to_string(r.den) + " } ";
  }
  return positive;
}

bool writeSignedRational(std::string& out, const Rational& r, bool plainText, bool showMinus,
                         int signMode) {
  // Mode 0 writes a leading number, whose plus is left out. The other modes write an explicit sign
  // between terms: mode 1 keeps the sign and mode 2 flips it, so -2 becomes "- 2" or "+ 2".
  if (signMode == 0) return writeRational(out, r, plainText, showMinus, true);
  const bool positive = r.sign() > 0;
  std::string value;
  writeRational(value, r, plainText, false, false);
  out = (positive == (signMode == 1) ? "+ " : "- ") + value;
  // This is the sign of r itself, not the sign written, so the two differ when signMode flips it.
  return positive;
}

// ---------------------------------------------------------------------------------------------
// Fields and operators.

void tensorOrderSymbol(std::string& out, const std::string& base, int tensorOrder, int mode,
                       bool formFlag) {
  checkMode(mode);
  // Plain text drops the tensor order and the form flag, so an order outside 0..2 is refused only
  // in LaTeX.
  if (mode == 1) {
    out = base;
    return;
  }
  const char* macro = nullptr;
  switch (tensorOrder) {
  case 0: macro = formFlag ? "\\fms{ " : "\\vc{ "; break;
  case 1: macro = formFlag ? "\\fmv{ " : "\\vc{ "; break;
  case 2: macro = formFlag ? "\\fmt{ " : "\\tns{ "; break;
  default: QB_RAISED_ERROR("unsupported tensor dimension!\n");
  }
  // The macro text already opens its argument, so the two closing braces end first the argument
  // and then the outer group.
  out = std::string("{ ") + macro + base + " } }";
}

void fieldSymbol(std::string& out, const std::string& base, int tensorOrder, compT cT,
                 bool isWeight, bool hasStar, int mode, bool formFlag) {
  // Decorations are applied from the inside out: tensor macro, time derivative, weight, the mark
  // for cT and last the jump. Another order would put the weight or the jump around a different
  // part of the symbol.
  std::string text;
  tensorOrderSymbol(text, base, tensorOrder, mode, formFlag);
  std::string timed;
  timeDerivativeSymbol(cT, text, timed, mode, true);
  if (isWeight) timed = mode == 0 ? "{\\wt{ " + timed + " }}" : "W " + timed;
  compTSymbol(cT, timed, out, mode);
  if (hasStar) out = mode == 0 ? "{\\jump{ " + out + " }}" : "[" + out + "]";
}

void tensorFactorSymbol(std::string& out, const TensorFactor& factor, int mode, bool formFlag) {
  checkMode(mode);
  std::string base;
  getPhyFName(factor.field.phyF, base, mode);
  fieldSymbol(out, base, getPhyFTensorOrder(factor.field.phyF), factor.field.cT, factor.isWeight,
              factor.hasStar, mode, formFlag);
}

void diffUOpSymbol(std::string& out, int op, int mode) {
  checkMode(mode);
  static const char* const kLatex[] = {" {\\mathrm d} ", " \\star ",   " {\\insr} ",
                                       " {\\Liet} ",     " {\\insrx} ", " {\\Liex} "};
  static const char* const kText[] = {"d ", "*", "i", "L", "i_x ", "L_x "};
  // op indexes both tables directly, so their entries must keep the order of the operator values,
  // and this limit must follow the table size.
  if (op < 0 || op > 5) QB_RAISED_ERROR("unknown DiffUOp!\n");
  out = mode == 0 ? kLatex[op] : kText[op];
}

void diffLinkOpSymbol(std::string& out, int op, int mode, bool omit) {
  checkMode(mode);
  static const char* const kLatex[] = {" \\: ", " \\wedge ", " \\otimes ", " \\times "};
  static const char* const kText[] = {" ", " ^ ", " o ", " x "};
  if (op < 0 || op > 3) QB_RAISED_ERROR("unknown DiffLinkOp!\n");
  // Only juxtaposition and wedge may be left out between factors; the other two products are
  // written even with omit set.
  if (omit && (op == dlo_juxtaposition || op == dlo_wedge)) {
    out.clear();
    return;
  }
  out = mode == 0 ? kLatex[op] : kText[op];
}

// On the top side the orders count the i and i_x signs in front of \Omega, not wedge factors.
// Orders up to one have short names; p = 2, q = 1 in plain text is spelled out as "i i_x i_x
// \Omega ".
void basisFormSymbol(std::string& out, bool topSide, int spaceOrder, int timeOrder, int mode) {
  checkMode(mode);
  const int p = spaceOrder;
  const int q = timeOrder;
  out.clear();
  if (mode == 1 && topSide) {
    if (p == 0 && q == 0)
      out = "\\Omega ";
    else if (p == 0 && q == 1)
      out = "*sdt ";
    else if (p == 1 && q == 0)
      out = "*dx ";
    else if (p == 1 && q == 1)
      out = "i *dx ";
    else
      out = repeated("i ", q) + repeated("i_x ", p) + "\\Omega ";
    return;
  }
  if (mode == 1) {
    // The wedge between the dx and dt groups needs both to be present. With p = 2 and q = 1 there
    // are two dx factors and then one dt; with both zero the text stays empty.
    if (p > 0) out += "dx " + repeated("^ dx ", p - 1);
    if (p > 0 && q > 0) out += " ^ ";
    if (q > 0) out += "dt " + repeated("^ dt ", q - 1);
    return;
  }
  if (topSide) {
    if (p == 0 && q == 0)
      out = " { \\bm \\Omega } ";
    else if (p == 0 && q == 1)
      out = " { \\sdt } ";
    else if (p == 1 && q == 0)
      out = " { \\sdX } ";
    else if (p == 1 && q == 1)
      out = " \\insr \\sdX ";
    else
      out = "{" + repeated(" \\insr ", q) + repeated(" \\insrx ", p) + "  \\bm \\Omega } ";
    return;
  }
  // The leading blank means that order zero gives a single blank here, where plain text gives an
  // empty string.
  out = " ";
  if (p > 0) out += "\\dx " + repeated(" \\wedge \\dx ", p - 1);
  if (p > 0 && q > 0) out += " \\wedge ";
  if (q > 0) out += "\\dt " + repeated(" \\wedge \\dt ", q - 1);
}

// ---------------------------------------------------------------------------------------------
// Terms.

bool tensorialPart::symbol(std::string& out, int mode, bool withLink, int signOption,
                           bool formFlag, bool withName, bool negate, bool withFactor) const {
  checkMode(mode);
  out.clear();
  std::string factorText;
  // The number is worked out even when withFactor is false, because its sign is the result. negate
  // acts on a copy and leaves the stored factor alone.
  const bool positive = writeSignedRational(factorText, negate ? negated(factor) : factor,
                                            mode == 1, true, signOption);
  if (withFactor) {
    out = factorText;
    // A signed number ("+ 2") is kept apart from the symbol after it.
    if (!out.empty() && out.back() >= '0' && out.back() <= '9') out += " ";
  }
  if (withName && !hasConstFact) out += name + (mode == 1 ? " " : "\\: ");
  const std::size_t count = static_cast<std::size_t>(num_tensorFactors);
  // Both limits are tested, so a count larger than the list does not read past its end.
  for (std::size_t i = 0; i < count && i < tensors.size(); ++i) {
    if (i > 0) {
      std::string link;
      // The link in front of factor i is stored with factor i - 1. Juxtaposed and wedged factors
      // are separated by a blank only.
      diffLinkOpSymbol(link, tensors[i - 1].linkOp, mode, true);
      out += " " + link;
    }
    std::string text;
    tensorFactorSymbol(text, tensors[i], mode, formFlag);
    out += text;
  }
  // This is the link of the part to the basis form after it, so here juxtaposition and wedge are
  // written too.
  if (withLink) {
    std::string link;
    diffLinkOpSymbol(link, linkOp, mode, false);
    out += " " + link + " ";
  }
  return positive;
}

bool STFormTerm::symbol(std::string& out, int mode, bool withBasis, bool withLink,
                        int signOption, bool negate) const {
  // A form of order zero in space and time has no basis to link to, so its link is dropped even
  // when asked for. On the top side \Omega remains and the link is kept.
  const bool zeroForm = !topSide && spaceOrder == 0 && timeOrder == 0;
  const bool positive =
      part.symbol(out, mode, withLink && !zeroForm, signOption, false, true, negate, true);
  if (withBasis) {
    std::string basis;
    basisFormSymbol(basis, topSide, spaceOrder, timeOrder, mode);
    out += basis + " ";
  }
  return positive;
}

bool STFormTerm::tableTexts(std::string& expanded, std::string& symbolText, int mode,
                            int signOption, bool negate) const {
  // Number and name are left out of both texts, since STForm::symbol writes the component factor
  // in front of them. negate therefore changes only the returned sign, and signOption changes
  // nothing.
  const bool positive =
      part.symbol(expanded, mode, true, signOption, false, false, negate, false);
  std::string basis;
  basisFormSymbol(basis, topSide, spaceOrder, timeOrder, mode);
  expanded += basis;
  part.symbol(symbolText, mode, false, signOption, true, false, negate, false);
  return positive;
}

void termGroupSymbol(std::string& out, const std::vector<STFormTerm>& terms, int mode,
                     int signOption) {
  checkMode(mode);
  out.clear();
  if (terms.empty()) return;
  if (terms.size() == 1) {
    terms.front().symbol(out, mode, true, true, signOption, false);
    return;
  }
  // When every factor is negative the minus moves in front of the braces and the terms are negated
  // inside: -2 a and -3 b are written as minus the group of 2 a + 3 b. With signOption 2 that
  // outer minus becomes a plus.
  bool allNegative = true;
  for (const STFormTerm& term : terms) {
    if (term.part.factor.sign() == 0)
      QB_RAISED_ERROR("the factor of one of FormSingleTerms is zero!. This term should not even "
                      "be in the set; make sure terms with zero factor are removed from the "
                      "list!\n");
    if (!isNegative(term.part.factor)) allNegative = false;
  }
  std::string sign;
  if (allNegative) {
    sign = signOption == 2 ? "+" : "-";
  } else {
    switch (signOption) {
    case 0: break;
    case 1: sign = "+"; break;
    case 2: sign = "-"; break;
    default: QB_RAISED_ERROR("unknown precSign option!\n");
    }
  }
  out = sign;
  if (signOption != 0 && !sign.empty()) out += " ";
  out += mode == 1 ? "{ " : "\\{ ";
  bool oneLink = true;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (terms[i].linkOp != terms.front().linkOp) oneLink = false;
    std::string text;
    // Link and basis are held back, because they follow the closing brace once for the whole
    // group. The first term has no leading plus, while later ones need an explicit sign.
    terms[i].symbol(text, mode, false, false, i == 0 ? 0 : 1, allNegative);
    if (i > 0) out += " ";
    out += text;
  }
  out += mode == 1 ? "} " : "\\} ";
  if (oneLink) {
    std::string link;
    diffLinkOpSymbol(link, terms.front().linkOp, mode, false);
    out += link + " ";
  }
  std::string basis;
  // The first term supplies the basis for the whole group, so callers must pass terms that share
  // side, space order and time order.
  const STFormTerm& first = terms.front();
  basisFormSymbol(basis, first.topSide, first.spaceOrder, first.timeOrder, mode);
  out += basis;
}

bool FormSingleTerms::symbol(std::string& out, int mode, int signOption) const {
  checkMode(mode);
  out.clear();
  bool first = true;
  for (const auto& group : terms) {
    if (group.second.empty()) continue;
    std::string text;
    // signOption is used for the first group that is not empty; later groups take an explicit sign
    // so that they join on to it.
    termGroupSymbol(text, group.second, mode, first ? signOption : 1);
    if (!first) out += " ";
    out += text;
    first = false;
  }
  return !first;
}

// ---------------------------------------------------------------------------------------------
// Integrands and forms.

bool FormWedge::symbol(std::string& out, int mode, int signOption) const {
  checkMode(mode);
  out.clear();
  if (formUs.empty()) return false;
  // One number is written for the whole product: a wedge factor of 2 with form factors 1/2 and -3
  // multiplies to -3.
  Rational total = factor;
  for (const FormU& u : formUs) total = total * u.factor;
  writeSignedRational(out, total, mode == 1, true, signOption);
  if (!name.empty()) out += name + (mode == 1 ? " " : " \\: ");
  for (std::size_t k = 0; k < formUs.size(); ++k) {
    const FormU& u = formUs[k];
    if (k > 0) out += mode == 1 ? " ^ " : " \\wedge ";
    // Operators are written from last to first, so the one stored first stands next to the form
    // value.
    for (auto op = u.ops.rbegin(); op != u.ops.rend(); ++op) {
      std::string text;
      diffUOpSymbol(text, *op, mode);
      out += text;
    }
    out += mode == 0 ? u.value.latexName : u.value.name;
  }
  return true;
}

int FormSum::symbol(std::string& out, int mode) const {
  checkMode(mode);
  out.clear();
  int written = 0;
  for (const FormWedge& wedge : wedges) {
    std::string text;
    // A wedge without factors is skipped and not counted, so the first one really written starts
    // the sum without a plus even if empty ones come before it.
    if (written == 0) {
      if (wedge.formUs.empty()) continue;
      wedge.symbol(text, mode, 0);
    } else {
      wedge.symbol(text, mode, 1);
      if (text.empty()) continue;
      out += " ";
    }
    out += text;
    ++written;
  }
  return written;
}

void STForm::symbol(std::string& out, int mode, bool aligned) const {
  checkMode(mode);
  // The left side is the name of the value variant of the whole form, so the variants must be
  // built and named before the line is written.
  const FormSingleTerms& first = whole.variants[0][0];
  out = (mode == 0 ? first.latexName : first.name) + (mode == 0 && aligned ? " &:= " : " := ");
  const bool plain = mode == 1;
  const auto partText = [&](const Rational& factorIn, const std::string& text, int signMode) {
    std::string factorText;
    writeSignedRational(factorText, factorIn, plain, true, signMode);
    return factorText + text;
  };
  const auto expanded = [plain](const STFormComponent& c) {
    return plain ? c.expandedText : c.expandedLatex;
  };
  const auto symbolOf = [plain](const STFormComponent& c) {
    return plain ? c.symbolText : c.symbolLatex;
  };
  if (formOrder == 0) {
    out += partText(xFactor, expanded(xPart), 0);
    return;
  }
  if (topSide && formOrder > 2)
    QB_RAISED_ERROR("for top side form we cannot have formOrderIn > 2 because all the components "
                    "will become zero!\n");
  if (topSide && formOrder == 2) {
    out += partText(tFactor, expanded(tPart), 0);
    return;
  }
  // Top-side forms lead with the time part.
  const STFormComponent& a = topSide ? tPart : xPart;
  const STFormComponent& b = topSide ? xPart : tPart;
  const Rational& fa = topSide ? tFactor : xFactor;
  const Rational& fb = topSide ? xFactor : tFactor;
  // The sum is written twice, first with symbols and then expanded. For a form that is not top
  // side, factors 1 and -1 give the shape name := X - T = x - t.
  out += partText(fa, symbolOf(a), 0) + " " + partText(fb, symbolOf(b), 1) + " = " +
         partText(fa, expanded(a), 0) + " " + partText(fb, expanded(b), 1);
}

}  // namespace DiffForm
}  // namespace qb
