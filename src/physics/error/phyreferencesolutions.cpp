/*
 * Reads and writes, as plain words on a stream, the settings that describe a reference solution,
 * and derives the few numbers that follow from them. Named blocks share one frame, a KeywordBlock
 * whose handlers store straight into the target object, while the two plane-wave records are read
 * by position, so their readers and writers must keep the same order. A PhyRefSln block hands the
 * stream on to the harmonic record, which hands it on to the damped wave, and to the pde_nonE
 * block, which needs the dimension first. Copies are deep where a record owns a heap object. The
 * comparison tolerance is the one piece of state shared by the whole process.
 */
#include "physics/error/phyreferencesolutions.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <type_traits>
#include <utility>

#include "common/enumnames.h"
#include "common/fatalerror.h"
#include "common/iohelpers.h"
#include "common/keywordblock.h"
#include "common/processstate.h"
#include "physics/error/dampedhyperbolic.h"
#include "physics/error/emexact.h"

namespace qb {

namespace {

// Both stream operators of pdeT use this one table, so a word that is written is also a word that
// can be read.
constexpr EnumNameEntry kPdeNames[] = {{pde_dh, "dh"}, {pde_h, "h"}, {pde_p, "p"}, {pde_e, "e"}};
// "fact" reads as factor; the table's first name of a value is the one written.
constexpr EnumNameEntry kTransferNames[] = {
    {b2d_fix, "fix"}, {b2d_factor, "factor"}, {b2d_factor, "fact"}, {b2d_flex, "flex"}};

template <typename T>
const char* typedReadMessage() {
  // Types other than int and bool fall through to the double message, so a further type needs its
  // own line above the last return.
  if (std::is_same<T, int>::value) return "invalid file format for reading integer\n";
  if (std::is_same<T, bool>::value) return "invalid file format for reading boolean\n";
  return "invalid file format for reading double\n";
}

// One value of a plain-word block. A value cut off by the end of the input stops with the block's
// own end message; a word that does not convert with the typed-read message. Switches are 0 or 1.
template <typename T>
T readPlainValue(std::istream& in, const std::string& endOfBlock) {
  T value{};
  // Success is tested before the end of the input: a number that is the very last text sets eof
  // while it is read, yet it is still a good value. Both failure paths rely on QB_FATAL not
  // returning.
  if (in >> value) return value;
  if (in.eof()) QB_FATAL(endOfBlock);
  QB_FATAL(typedReadMessage<T>());
}

// One plain word; the end of the input stops with the block's end message.
std::string readPlainWord(std::istream& in, const std::string& endOfBlock) {
  std::string word;
  if (!(in >> word)) QB_FATAL(endOfBlock);
  return word;
}

// One positional entry: a label word, which is not checked, then its value.
template <typename T>
void readLabelled(std::istream& in, const std::string& endOfBlock, T& target) {
  // Since the label is thrown away, values are matched by position alone; a field added to a
  // writer but not to its reader shifts each value after it.
  readPlainWord(in, endOfBlock);
  target = readPlainValue<T>(in, endOfBlock);
}

// A count that sizes a list: non-negative and within the input bound.
int readPlainCount(std::istream& in, const std::string& endOfBlock, const std::string& what) {
  const int count = readPlainValue<int>(in, endOfBlock);
  // The sign is checked here because callers cast the count to std::size_t, where -1 would become
  // a huge size.
  if (count < 0) QB_FATAL(what + " has a negative count " + std::to_string(count) + "\n");
  checkInputCount(count, what, "entries");
  return count;
}

template <typename T>
KeywordBlock::Handler plainInto(T& target, const std::string& endOfBlock) {
  // The target is held by reference and the message by value, so the target must outlive the block
  // that stores this handler.
  return [&target, endOfBlock](std::istream& in) { target = readPlainValue<T>(in, endOfBlock); };
}

// A switch written as an int: any non-zero value is on.
KeywordBlock::Handler switchInto(bool& target, const std::string& endOfBlock) {
  return [&target, endOfBlock](std::istream& in) {
    // Reading an int accepts words such as 2 or -1, at which plainInto on a bool would stop with
    // the boolean message.
    target = readPlainValue<int>(in, endOfBlock) != 0;
  };
}

// The block frame and the value handlers use the same text, so input that ends early gives one
// message whether it is cut between keys or inside a value.
std::string endMessageOf(const std::string& name) {
  return name + " does not end with end_" + name + "\n";
}

// The frame of a "start_<name> ... end_<name>" block of plain words.
KeywordBlock referenceBlock(const std::string& name) {
  KeywordBlock block(name + " block");
  block.words(BlockTokens::Plain)
      .values(BlockValues::Plain)
      .delimiters("start_" + name, "end_" + name)
      .opening(BlockOpen::Read, BlockFailure(name + " does not start with start_" + name + "\n"))
      .endOfInput(BlockFailure(endMessageOf(name)))
      .unknownWords(BlockFailure("invalid flag\n", BlockStop::Fatal, "flag\t"));
  return block;
}


// A double needs 17 significant digits to survive being written and read again, so 30 loses
// nothing.
constexpr int kRefSlnPrecision = 30;

// The tolerance of PhyRefSln::isSameProblem; a script's reference-solution modifiers may change
// it, so every run starts again from the default.
constexpr double kDefaultCompTol = 1e-13;
double g_compTol = kDefaultCompTol;
void resetCompTol() { g_compTol = kDefaultCompTol; }
const StateResetRegistrar kCompTolReset("reference-solution comparison tolerance",
                                        StateScope::PerRun, resetCompTol);

}  // namespace

// The tolerance belongs to the process, not to one record: setting it changes the comparison for
// all PhyRefSln objects until the next per-run reset.
double PhyRefSln::compTol() { return g_compTol; }
void PhyRefSln::setCompTol(double tol) { g_compTol = tol; }

// ---- words ----

std::istream& operator>>(std::istream& in, pdeT& value) {
  std::string word;
  in >> word;
  int v = 0;
  // The lookup works on int so that one helper serves different enums; the cast is made only once
  // a table entry has matched.
  if (!enumValueOf(kPdeNames, word, v)) QB_FATAL("invalid st\n");
  value = static_cast<pdeT>(v);
  return in;
}

std::ostream& operator<<(std::ostream& out, pdeT value) {
  const char* name = enumNameOf(kPdeNames, static_cast<int>(value));
  // The null check has to come before the output, because streaming a null char pointer is
  // undefined.
  if (name == nullptr) QB_FATAL("invalid pde\n");
  return out << name;
}

std::istream& operator>>(std::istream& in, b2dTransferT& value) {
  std::string word;
  in >> word;
  int v = 0;
  if (!enumValueOf(kTransferNames, word, v)) QB_FATAL("invlaid st\n");
  value = static_cast<b2dTransferT>(v);
  return in;
}

// ---- b2d ----

bool b2dCoef::computeGap(double errorTarget, double* gap, double baseIn, double derivedIn) {
  // Finds the gap between derived and base and returns true if it had to be cut to zero. An
  // argument within 1e-9 of kB2dUseOwnValue stands for "use the stored member"; other values
  // replace it for this call only.
  const auto isOwn = [](double v) { return std::fabs(v - kB2dUseOwnValue) < 1e-9; };
  const double b = isOwn(baseIn) ? base : baseIn;
  double g = 0.0;
  bool cut = false;
  // The flexible case computes derived from the error target, ignores derivedIn and overwrites the
  // member, so a later call or a write sees the last result. The other transfers leave the object
  // unchanged.
  if (transfer == b2d_flex) {
    const double t = f2merrF * errorTarget;
    if (setDerived2Base4SmallError) {
      derived = t;
      // With f2merrF 0.5 and a target of 1, t is 0.5: base 0.2 gives derived 0.5 and a gap of 0.3,
      // while base 2 gives derived 2, gap 0 and a cut. Equality counts as a cut here, unlike in
      // the fixed branch below.
      if (b >= t) {
        derived = b;
        cut = true;
      } else {
        g = t - b;
      }
    } else {
      // Here t is added on top of the base, so the gap is t itself and is not cut: base 2 and t
      // 0.5 give derived 2.5.
      derived = b + t;
      g = t;
    }
  } else {
    const double d = isOwn(derivedIn) ? derived : derivedIn;
    g = d - b;
    // Base 3 and derived 1 would give -2, which becomes 0 with a cut; equal values give 0 without
    // one.
    if (g < 0.0) {
      g = 0.0;
      cut = true;
    }
  }
  // Callers that need only the cut flag, or the updated derived value, may pass null.
  if (gap != nullptr) *gap = g;
  return cut;
}

std::istream& operator>>(std::istream& in, b2dCoef& coef) {
  const std::string end = endMessageOf("b2d");
  KeywordBlock block = referenceBlock("b2d");
  // The handlers write directly into coef, so a key that does not occur leaves its field as it
  // was.
  block.key("b", plainInto(coef.base, end))
      .key("d", plainInto(coef.derived, end))
      .key("f", plainInto(coef.factor, end))
      .key("f2merrF", plainInto(coef.f2merrF, end))
      .key("setDerived2Base4SmallError", plainInto(coef.setDerived2Base4SmallError, end))
      .streamKey("t", coef.transfer);
  block.read(in);
  return in;
}

std::ostream& operator<<(std::ostream& out, const b2dCoef& coef) {
  // The name is looked up before anything is written, so an invalid transfer stops without leaving
  // half a block in the output.
  const char* word = enumNameOf(kTransferNames, static_cast<int>(coef.transfer));
  if (word == nullptr) QB_FATAL("invalid b2d\n");
  out << "start_b2d\t"
      << "b " << coef.base << "\t"
      << "t " << word << "\t"
      << "setDerived2Base4SmallError " << (coef.setDerived2Base4SmallError ? 1 : 0) << "\t"
      << "f2merrF " << coef.f2merrF << "\t"
      << "d " << coef.derived << "\t";
  // The factor appears only for b2d_factor; for the other transfers its value is not kept in the
  // text.
  if (coef.transfer == b2d_factor) out << "f " << coef.factor << "\t";
  return out << "end_b2d ";
}

// ---- damped plane wave ----

void dampedWaveExactSln::setup() {
  // Derives decay rate, frequency and damping regime from rho, d, G and k; it must run again after
  // one of these changes. rho is a divisor and must not be zero.
  beta = d / (2.0 * rho);
  speed = std::sqrt(G / rho);
  // The sign of the wave number only turns the wave round; the frequency takes its size, so an
  // unset (negative) wave number cannot give an imaginary decay rate.
  omega0 = std::fabs(k) * speed;
  // The tolerance scales with omega0, so the regime does not depend on the units chosen. If k or G
  // is zero, it is zero too, both strict comparisons fail and even an undamped wave ends in regime
  // 3.
  const double tol = 1e-7 * omega0;
  if (beta < tol) {
    regime = 0;
    omegaD = omega0;
    lambda = 0.0;
    return;
  }
  lambda = -beta;
  // Near-equality is tested before the two strict cases, so rounding cannot turn critical damping
  // into a tiny omegaD or a tiny root.
  if (std::fabs(beta - omega0) < tol) {
    regime = 2;
    omegaD = 0.0;
  } else if (beta < omega0) {
    // With rho 1, G 4, k 1 and d 2, beta is 1 and omega0 is 2, so omegaD is the square root of 3
    // and lambda stays -1.
    regime = 1;
    omegaD = std::sqrt(omega0 * omega0 - beta * beta);
  } else {
    regime = 3;
    omegaD = 0.0;
    const double root = std::sqrt(beta * beta - omega0 * omega0);
    // Overdamping has two real decay rates and the switch picks one. With beta 2.5 and omega0 2
    // the root is 1.5, so lambda is -1 with the switch on, the slower decay, and -4 with it off.
    lambda = useLowerDampedSln ? -beta + root : -beta - root;
  }
}

std::istream& operator>>(std::istream& in, dampedWaveExactSln& wave) {
  const std::string end = "end of input in the dampedWaveExactSln block\n";
  // The type of each field selects the conversion and the error message, so the calls below only
  // have to keep the order of the writer.
  const auto next = [&in, &end](auto& target) { readLabelled(in, end, target); };
  next(wave.spaceDim);
  next(wave.rho);
  next(wave.d);
  next(wave.G);
  next(wave.k);
  next(wave.useCosSln);
  next(wave.useLowerDampedSln);
  // Two words precede the count of the direction, written as "n" and "sz"; neither is checked.
  readPlainWord(in, end);
  readPlainWord(in, end);
  const int count = readPlainCount(in, end, "dampedWaveExactSln direction");
  std::vector<double> n(static_cast<std::size_t>(count));
  for (double& v : n) v = readPlainValue<double>(in, end);
  wave.n = std::move(n);
  // The derived values are not part of the text, so they are recomputed once all inputs are in
  // place.
  wave.setup();
  return in;
}

// ---- solid plane wave ----

std::istream& operator>>(std::istream& in, SLHarmonicSln& sln) {
  const std::string end = "end of input in the SLHarmonicSln block\n";
  const auto next = [&in, &end](auto& target) { readLabelled(in, end, target); };
  next(sln.dim);
  next(sln.E);
  next(sln.nu);
  next(sln.rho);
  next(sln.cd);
  next(sln.cs);
  next(sln.alpha);
  next(sln.sqrtM);
  next(sln.b_cdWave);
  next(sln.csWaveOption);
  // This order must match the four rows of the writer: f, A, m, L, each with its indices 0 to 2.
  for (double* v : {&sln.f0, &sln.f1, &sln.f2, &sln.A0, &sln.A1, &sln.A2, &sln.m0, &sln.m1,
                    &sln.m2, &sln.L0, &sln.L1, &sln.L2})
    next(*v);
  readPlainWord(in, end);  // the heading of the damped wave
  return in >> sln.dampedWave;
}

std::ostream& operator<<(std::ostream& out, const SLHarmonicSln& sln) {
  // The precision also covers the damped wave, which is written inline below instead of through an
  // operator of its own.
  PrecisionScope precision(out, kRefSlnPrecision);
  out << "\t\t\tdim: " << sln.dim << "\tE\t" << sln.E << "\tnu\t" << sln.nu << "\trho\t" << sln.rho
      << "\tcd\t" << sln.cd << "\tcs\t" << sln.cs << "\n";
  out << "\t\t\talpha\t" << sln.alpha << "\tsqrtM\t" << sln.sqrtM << "\tb_cdWave\t"
      << (sln.b_cdWave ? 1 : 0) << "\tcsWaveOption\t" << sln.csWaveOption;
  const auto row = [&out](char name, double v0, double v1, double v2) {
    out << "\n\t\t\t" << name << "0\t" << v0 << "\t" << name << "1\t" << v1 << "\t" << name << "2\t"
        << v2;
  };
  row('f', sln.f0, sln.f1, sln.f2);
  row('A', sln.A0, sln.A1, sln.A2);
  row('m', sln.m0, sln.m1, sln.m2);
  row('L', sln.L0, sln.L1, sln.L2);
  out << "\n";
  const dampedWaveExactSln& w = sln.dampedWave;
  // This heading is the single word the reader skips before it hands the stream to the damped
  // wave, so it must stay one word.
  out << "\ndampedWaveExactSln\n"
      << "spaceDim\t" << w.spaceDim << "\t"
      << "rho\t" << w.rho << "\t"
      << "d\t" << w.d << "\t"
      << "G\t" << w.G << "\t"
      << "k\t" << w.k << "\t"
      << "useCosSln\t" << (w.useCosSln ? 1 : 0) << "\t"
      << "useLowerDampedSln\t" << (w.useLowerDampedSln ? 1 : 0) << "\t"
      << "n\tsz\t" << w.n.size();
  for (double v : w.n) out << "\t" << v;
  return out << "\n";
}

// ---- damped-hyperbolic block ----

nonEPDE::nonEPDE() = default;
// Moving and destroying the owned family need nonEPDEFamily as a complete type, which it is here.
nonEPDE::nonEPDE(nonEPDE&&) noexcept = default;
nonEPDE& nonEPDE::operator=(nonEPDE&&) noexcept = default;
nonEPDE::~nonEPDE() = default;

// The family is owned, so a copy clones it, and a null family stays null. A new field must be
// added to this list, or copies, including those made by assignment, will hold its default.
nonEPDE::nonEPDE(const nonEPDE& other)
    : family(other.family ? std::make_unique<nonEPDEFamily>(*other.family) : nullptr),
      slnIndex(other.slnIndex), ks(other.ks), dim(other.dim), betaAbs(other.betaAbs),
      epsilon(other.epsilon), epsilon0(other.epsilon0), AxxRef(other.AxxRef),
      errorFrac(other.errorFrac), maxIt(other.maxIt) {}

nonEPDE& nonEPDE::operator=(const nonEPDE& other) {
  if (this != &other) {
    // The copy is finished before this object changes, so an exception while copying leaves it as
    // it was.
    nonEPDE copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void nonEPDE::read(std::istream& in) {
  const std::string end = endMessageOf("nonEPDE");
  KeywordBlock block = referenceBlock("nonEPDE");
  block.key("maxIt", plainInto(maxIt, end))
      .key("errorFrac", plainInto(errorFrac, end))
      .key("ks", [this, &end](std::istream& s) {
        // A dimension below 0 is as unset as -1: it cannot size the list.
        if (dim < 0) QB_FATAL("dimension is not set yet\n");
        // The list length comes from dim, not from the text, so the owner must set dim before the
        // block is read; a wrong dim would take too few or too many words.
        checkInputCount(dim, "nonEPDE block", "mode numbers");
        std::vector<double> values(static_cast<std::size_t>(dim));
        for (double& v : values) v = readPlainValue<double>(s, end);
        ks = std::move(values);
      });
  block.read(in);
  // A list that already has entries is kept. With dim 2 and an empty list, ks becomes 1 1.
  if (dim > 0 && ks.empty()) ks.assign(static_cast<std::size_t>(dim), 1.0);
}

void nonEPDE::write(std::ostream& out) const {
  // Only maxIt, errorFrac and ks go into the block. The loop writes exactly dim entries, the
  // number the reader takes: dim 3 with ks holding just 2 gives 2 1 1.
  out << "start_nonEPDE\t"
      << "maxIt " << maxIt << "\t"
      << "errorFrac " << errorFrac << "\t"
      << "ks ";
  // Entries the list lacks are written as 1, the value a block without "ks" gives them.
  for (int i = 0; i < dim; ++i)
    out << (static_cast<std::size_t>(i) < ks.size() ? ks[static_cast<std::size_t>(i)] : 1.0) << " ";
  out << "end_nonEPDE\t";
}

// ---- the record ----

PhyRefSln::PhyRefSln() : emExact(std::make_unique<EMPlaneWaveSln>()) {}
PhyRefSln::PhyRefSln(PhyRefSln&&) noexcept = default;
PhyRefSln& PhyRefSln::operator=(PhyRefSln&&) noexcept = default;
PhyRefSln::~PhyRefSln() = default;

// Each copy gets its own emExact. A source without one, such as a moved-from record, yields a
// default object, so a copy does not inherit the null pointer.
PhyRefSln::PhyRefSln(const PhyRefSln& other)
    : genState(other.genState), pdeBase(other.pdeBase), pdeDerived(other.pdeDerived),
      Att(other.Att), At(other.At), Axx(other.Axx), AxxRef(other.AxxRef), dim(other.dim),
      probN(other.probN), pde_nonE(other.pde_nonE), pdeNonElliptic(other.pdeNonElliptic),
      harmonic(other.harmonic), exactSlnMode(other.exactSlnMode), fTime(other.fTime),
      waveSpeed(other.waveSpeed), coefGap(other.coefGap), errorScale(other.errorScale),
      maxPoly(other.maxPoly), maxPolyS(other.maxPolyS),
      emExact(other.emExact ? std::make_unique<EMPlaneWaveSln>(*other.emExact)
                            : std::make_unique<EMPlaneWaveSln>()) {}

PhyRefSln& PhyRefSln::operator=(const PhyRefSln& other) {
  if (this != &other) {
    PhyRefSln copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The order of the tests matters: a non-elliptic problem is local whatever the mode. Otherwise
// mode 0 depends on the harmonic record's probN, mode 2 is not local, and any other mode, 1
// included, stops the program.
bool PhyRefSln::isLocalCoordinate() const {
  if (pdeNonElliptic) return true;
  if (exactSlnMode == 0) return harmonic.probN == 18;
  if (exactSlnMode == 2) return false;
  QB_FATAL("function not implemented for other cases (elliptic and other dh,h,p");
}

// The dimension is stored in three places. The copy in pde_nonE fixes how many mode numbers are
// read and written, so setting only dim would leave them out of step.
void PhyRefSln::setDimension(int d) {
  dim = d;
  harmonic.dim = d;
  pde_nonE.dim = d;
}

std::istream& operator>>(std::istream& in, PhyRefSln& r) {
  const std::string end = endMessageOf("refSln");
  // The word carries no value and can only turn the flag on, so the flag is cleared first;
  // otherwise a record read a second time would keep the old setting.
  r.pdeNonElliptic = false;
  KeywordBlock block = referenceBlock("refSln");
  block.streamKey("pdeBase", r.pdeBase)
      .streamKey("pdeDerived", r.pdeDerived)
      .streamKey("Att", r.Att)
      .streamKey("At", r.At)
      .streamKey("Axx", r.Axx)
      .key("AxxRef", plainInto(r.AxxRef, end))
      .key("fTime", plainInto(r.fTime, end))
      .key("waveSpeed", plainInto(r.waveSpeed, end))
      .key("maxPoly", plainInto(r.maxPoly, end))
      .key("maxPolyS", plainInto(r.maxPolyS, end))
      .key("dim",
           [&r, &end](std::istream& s) {
             // Zero and negative values count as unset, so the dimension can be given once, either
             // here or earlier through setDimension.
             if (r.dim > 0) QB_FATAL("dimension already set! cannot overwrite it\n");
             r.dim = readPlainValue<int>(s, end);
           })
      .key("probN",
           [&r, &end](std::istream& s) {
             r.probN = readPlainValue<int>(s, end);
             // The harmonic record keeps its own copy, which isLocalCoordinate tests.
             r.harmonic.probN = r.probN;
           })
      .key("SLHarmonicSln",
           [&r, &end](std::istream& s) {
             // The word is followed by an index that must be 0, the value the writer puts there,
             // and then by the harmonic record itself. Its presence also selects mode 0.
             if (readPlainValue<int>(s, end) != 0)
               QB_FATAL("something is wrong, so far this output block is only used for SL, maybe "
                        "it can also be used for thermal too\n");
             r.exactSlnMode = 0;
             s >> r.harmonic;
           })
      .presence("pdeNonElliptic", r.pdeNonElliptic)
      .key("pde_nonE", [&r](std::istream& s) {
        // The check runs when the word is met, so a "dim" entry in the same block has to come
        // before pde_nonE. The dimension is then passed on, because the nested block does not
        // carry it.
        if (r.probN != 0 || r.dim == -1)
          QB_FATAL("cannot use pdeFEM for either problemNumber == 0 OR dimension not set yet\n");
        r.pde_nonE.dim = r.dim;
        r.pde_nonE.read(s);
      });
  block.read(in);
  return in;
}

std::ostream& operator<<(std::ostream& out, const PhyRefSln& r) {
  PrecisionScope precision(out, kRefSlnPrecision);
  out << "start_refSln\t"
      << "probN\t" << r.probN << "\t"
      << "pdeBase\t" << r.pdeBase << "\t"
      << "AxxRef\t" << r.AxxRef << "\t";
  // Optional values are written only when set. A polynomial order of 0 is a real value and is
  // written, while a time or wave speed of 0 is left out.
  if (r.fTime > 0) out << "fTime\t" << r.fTime << "\t";
  if (r.waveSpeed > 0) out << "waveSpeed\t" << r.waveSpeed << "\t";
  if (r.maxPoly >= 0) out << "maxPoly\t" << r.maxPoly << "\t";
  if (r.maxPolyS >= 0) out << "maxPolyS\t" << r.maxPolyS << "\t";
  out << "pdeDerived\t" << r.pdeDerived << "\n\t"
      << "Att\t" << r.Att << "\t\t"
      << "At\t" << r.At << "\t\t"
      << "Axx\t" << r.Axx << "\n";
  if (r.pdeNonElliptic) out << "\t\tpdeNonElliptic\t";
  if (r.exactSlnMode == 0) out << "\t\tSLHarmonicSln\n\t\t\t" << 0 << "\n" << r.harmonic;
  // dim itself is not written, so a record that reads this part back needs its dimension set
  // beforehand, for instance with setDimension.
  if (r.probN == 0 && r.dim > 0) {
    out << "\tpde_nonE\t";
    r.pde_nonE.write(out);
    out << "\n";
  }
  return out << "\tend_refSln";
}

// ---- comparison and norm switches ----

std::istream& ppComputeFlag::readBlock(std::istream& in) {
  // This brace-delimited form carries only the flag number, and an unknown word gives a warning,
  // whereas the start_/end_ blocks treat one as fatal.
  KeywordBlock block("post-processing flag block");
  block.words(BlockTokens::Commented)
      .openingWords(BlockTokens::Typed)
      .values(BlockValues::Plain)
      .opening(BlockOpen::Read, BlockFailure("ppComputeFlag does not start with {"))
      .warnUnknownWords("post-processing flag block: skipping unknown word ")
      .key("flg", pType);
  block.read(in);
  return in;
}

std::ostream& ppComputeFlag::writeBlock(std::ostream& out) const {
  return out << "{\nflg\n" << pType << "\n} ";
}

// Values outside 0 to limit become -1: with limit 3, a pType of 2 gives 2 and a pType of 5 gives
// -1.
int ppComputeFlag::getFlagUpTo(int limit) const {
  return (pType >= 0 && pType <= limit) ? pType : -1;
}

// The test uses pType itself, not the result of getFlagUpTo, so 5 is inactive although
// getFlagUpTo(3) returns -1 for it. Zero is inactive too.
bool ppComputeFlag::isActiveFlag() const { return pType == -1 || (pType >= 1 && pType <= 3); }

void ppComputeFlag::writeOutputFlags(std::ostream& out) const {
  out << "pType\t" << pType << "\t";
  // These names are also keys in readRfOut, so a new switch has to be added in both places under
  // the same word.
  const std::pair<const char*, bool> switches[] = {
      {"computeNorms", computeNorms},
      {"computeErrors", computeErrors},
      {"computeL1", computeL1},
      {"computeL2", computeL2},
      {"computeFEM2Reference", computeFEM2Reference},
      {"computeExact2Reference", computeExact2Reference},
      {"testIntegrals", testIntegrals},
      {"compute_q", compute_q},
      {"computeEnergies", computeEnergies},
      {"computeVSL_HEM", computeVSL_HEM}};
  for (const auto& s : switches) out << s.first << "\t" << (s.second ? 1 : 0) << "\t";
  out << "computationIndexStart\t" << computationIndexStart << "\t"
      << "computationIndexEnd\t" << computationIndexEnd << "\t";
  out << "nameReferences\tsz\t" << nameReferences.size() << "\n";
  // Names are separated by white space only, so a name that contains a blank would be read as two
  // words.
  for (const std::string& name : nameReferences) out << name << "\t";
}

void readRfOut(std::istream& in, ppComputeFlag& flag) {
  const std::string end = endMessageOf("rfOut");
  KeywordBlock block = referenceBlock("rfOut");
  block.key("pType", plainInto(flag.pType, end))
      .key("computationIndexStart", plainInto(flag.computationIndexStart, end))
      .key("computationIndexEnd", plainInto(flag.computationIndexEnd, end))
      .key("computeNorms", switchInto(flag.computeNorms, end))
      .key("computeErrors", switchInto(flag.computeErrors, end))
      .key("computeL1", switchInto(flag.computeL1, end))
      .key("computeL2", switchInto(flag.computeL2, end))
      .key("computeFEM2Reference", switchInto(flag.computeFEM2Reference, end))
      .key("computeExact2Reference", switchInto(flag.computeExact2Reference, end))
      .key("testIntegrals", switchInto(flag.testIntegrals, end))
      .key("compute_q", switchInto(flag.compute_q, end))
      .key("computeEnergies", switchInto(flag.computeEnergies, end))
      .key("computeVSL_HEM", switchInto(flag.computeVSL_HEM, end))
      .alias("computeV")
      .alias("computeH")
      .key("nameReferences", [&flag, &end](std::istream& s) {
        // The label and the count come first, then that many single words. The new list replaces
        // the old one rather than adding to it.
        readPlainWord(s, end);  // the count's label
        const int count = readPlainCount(s, end, "rfOut nameReferences");
        std::vector<std::string> names(static_cast<std::size_t>(count));
        for (std::string& name : names) name = readPlainWord(s, end);
        flag.nameReferences = std::move(names);
      });
  block.read(in);
}

std::istream& operator>>(std::istream& in, ppComputeFlag& flag) {
  KeywordBlock block = referenceBlock("ppCompFlag");
  // After ppFlag comes a whole rfOut block with its own start and end words; readRfOut consumes it
  // from the same stream before this block goes on.
  block.key("ppFlag", [&flag](std::istream& s) { readRfOut(s, flag); });
  block.read(in);
  return in;
}

std::ostream& operator<<(std::ostream& out, const ppComputeFlag& flag) {
  out << "start_ppCompFlag\t"
      << "ppFlag ";
  flag.writeOutputFlags(out);
  return out << "\t"
             << "end_ppCompFlag ";
}

// Gives the number used as exactSlnMode: 0 for pt_SL, 2 for pt_EM, and 1 for pt_CL if its first
// option is 2.
int exactSolutionModeFromPhysics(physicsT type, const blitz::Array<int, 1>& options) {
  switch (type) {
  case pt_CL:
    // The extent is tested first so that an empty option array is not indexed. The fatal stop
    // below is all that keeps pt_CL from falling through into the pt_SL case.
    if (options.extent(0) > 0 && options(0) == 2) return 1;
    QB_FATAL("Exact solution mode must be specified\n");
  case pt_SL:
    return 0;
  case pt_EM:
    return 2;
  default:
    QB_FATAL("Exact solution mode is not implemnented\n");
  }
}

}  // namespace qb
