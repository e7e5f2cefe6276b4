/*
 * Feeds short brace-delimited texts to the readers of material records, nonlinear options and
 * material blocks, then checks the members they fill, the text they print and the messages they
 * stop with. Data flows one way: a record text becomes an EMMatIJ, records are stored in a map
 * under integer keys, and a block text picks entries of that map by key and copies them into its 2
 * by 2 table. The record tests therefore pin what the block tests build on. The case tables read
 * into a new object per row, so no member carries over from one text to the next.
 */
#include "physics/em/emicbcmat.h"

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/processstate.h"
#include "physics/em/ade.h"
#include "support/consoleecho.h"
#include "support/testsupport.h"

using namespace qb;

namespace {

// Starts from a default record, so a member the text does not name keeps its default, and the
// tests can check that the unnamed sets stayed empty. Malformed text does not return from here;
// callers that expect this wrap the call in a stop check.
EMMatIJ readRecord(const std::string& text) {
  EMMatIJ r;
  std::istringstream in(text);
  r.read(in);
  return r;
}

// The value of the one instruction of a scalar set, or -1 when it has none.
double onlyValue(const TensorInstructionSet<gScalar>& set) {
  // Any size other than 1 gives -1, two instructions included, so a result of 2.5 also proves that
  // the set holds exactly one instruction.
  return set.instructionSize == 1 ? set.instructionValues[0].value : -1.0;
}

// Holds one instruction of value 2.5, which binary floating point represents exactly, so the tests
// can compare it with plain equality instead of a tolerance.
const std::string kScalarSet = "{ tensor { order 0 } size 1 sym all 2.5 }";

} // namespace

// Each key is read alone and all the scalar sets are then checked, so a key sent to the wrong set
// fails at both places. This matters because the keys overlap: eps8Inc starts with eps8, yet must
// fill only the incident set.
TEST(EMMaterialRecord, KeysAndTheirSpellings) {
  enum Member { Eps, Sig, Inc };
  struct Case {
    const char* key;
    Member member;
  };
  const Case cases[] = {{"eps", Eps},       {"Eps", Eps},        {"eps8", Eps},
                        {"Eps8", Eps},      {"epsilon", Eps},    {"Epsilon", Eps},
                        {"sig", Sig},       {"Sig", Sig},        {"sigma", Sig},
                        {"Sigma", Sig},     {"epsInc", Inc},     {"EpsInc", Inc},
                        {"eps8Inc", Inc},   {"Eps8Inc", Inc},    {"epsilonInc", Inc},
                        {"EpsilonInc", Inc}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const EMMatIJ r = readRecord(std::string("{ ") + c.key + " " + kScalarSet + " }");
    EXPECT_EQ(c.member == Eps ? 2.5 : -1.0, onlyValue(r.eps8Inst));
    EXPECT_EQ(c.member == Sig ? 2.5 : -1.0, onlyValue(r.sigInst));
    EXPECT_EQ(c.member == Inc ? 2.5 : -1.0, onlyValue(r.eps8IncInst));
    EXPECT_EQ(0, r.epswlInst.instructionSize);
  }
  for (const char* key : {"epswl", "Epswl"}) {
    SCOPED_TRACE(key);
    // After the symmetry word comes the number of entries, then for each entry its number of terms
    // and one d block per term. Here "1 2 d { } d { }" is one entry with two terms, which gives
    // the sizes 1 and 2 checked below.
    const EMMatIJ r = readRecord(std::string("{ ") + key +
                                 " { tensor { order 0 } size 1 sym all 1 2 d { } d { } } }");
    // The two assertions end the test before the indexing below could reach past an empty vector.
    ASSERT_EQ(1, r.epswlInst.instructionSize);
    ASSERT_EQ(1u, r.epswlInst.instructionValues[0].numbers.size());
    EXPECT_EQ(2u, r.epswlInst.instructionValues[0].numbers[0].numbers.size());
    EXPECT_EQ(0, r.eps8Inst.instructionSize);
  }
}

TEST(EMMaterialRecord, MalformedRecordsStop) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The last text closes the instruction set but not the record, so the input runs out at the
  // record's own brace. Its set of size 0 is accepted as complete; otherwise a different message
  // would come first.
  const Case cases[] = {
      // Record keys are whole words: a longer word that begins with one is no key.
      {"{ sigmaE { } }", "invalid option\n"},
      {"{ epsilonR { } }", "invalid option\n"},
      {"eps { }", "istream should start with {"},
      {"{ eps { tensor { order 0 } size 0 } ", "end of input while reading the closing } of the "
                                               "material record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readRecord(c.text); }));
  }
  // The table compares only the final message. This check also requires the refused word to be
  // echoed first, which tells the user which key was wrong.
  QB_EXPECT_ECHO_THEN_FATAL(readRecord("{ sigmaE 1 }"), "buf:\tsigmaE\n", "invalid option\n");
}

TEST(EMMaterialRecord, ClearedAsABlockWithoutMaterial) {
  // Three sets are filled first, so that clearing has instructions to remove and the empty checks
  // below cannot pass merely because nothing was read.
  EMMatIJ r = readRecord(std::string("{ eps ") + kScalarSet + " sig " + kScalarSet +
                         " epswl { tensor { order 0 } size 1 sym all 1 1 d { } } }");
  r.clearAsEmpty();
  // Clearing marks the values as vd_z, which differs from the vd_neval a freshly read record
  // carries: a cleared block is known to be zero, not waiting for evaluation.
  for (valDepT vt : {r.eps8vt, r.sigvt, r.epswlvt, r.SIGMAvt, r.eps8Incvt}) EXPECT_EQ(vd_z, vt);
  EXPECT_EQ(0, r.eps8Inst.instructionSize);
  EXPECT_TRUE(r.eps8Inst.instructionValues.empty());
  EXPECT_EQ(vd_z, r.sigInst.valueDependence);
  EXPECT_TRUE(r.epswlInst.instructionValues.empty());
  EXPECT_TRUE(r.epswlInst.values.isEmpty());
}

TEST(EMMaterialRecord, CopiesShareOrRenewTheirDispersionRecords) {
  registerEMBase();
  // Two entries with one term each: the leading 2 counts the entries, and each following 1 counts
  // the d blocks of its entry. The test gives one entry an owned record and the other a shared
  // one.
  EMMatIJ source = readRecord("{ epswl { tensor { order 0 } size 1 sym all 2 1 d { } 1 d { } } }");
  auto& terms = source.epswlInst.instructionValues[0].numbers;
  ASSERT_EQ(2u, terms.size());
  std::shared_ptr<datGL2> owned(createDatGL2(kADEDataType));
  std::shared_ptr<datGL2> shared(createDatGL2(kADEDataType));
  // From here each record has two holders, the local pointer and the source's term, so both use
  // counts are 2 before the copy is made.
  terms[0].ade = owned;
  terms[0].ownsAde = true;
  terms[1].ade = shared;
  terms[1].ownsAde = false;
  {
    // The copy lives in an inner scope so that its destruction can be observed through the use
    // counts after the closing brace.
    const EMMatIJ copy = source;
    const auto& copied = copy.epswlInst.instructionValues[0].numbers;
    ASSERT_EQ(2u, copied.size());
    // An owned record is not shared: the copy has a fresh record of the same type.
    ASSERT_NE(nullptr, copied[0].ade);
    EXPECT_NE(owned.get(), copied[0].ade.get());
    EXPECT_EQ(kADEDataType, copied[0].ade->typeCode);
    EXPECT_EQ(shared.get(), copied[1].ade.get());
    // The three holders are the local pointer, the source and the copy. The owned record below
    // stays at 2, because the copy made a record of its own instead of taking a reference.
    EXPECT_EQ(3, shared.use_count());
    EXPECT_EQ(2, owned.use_count());
  }
  // Each holder let go of its records once.
  EXPECT_EQ(2, shared.use_count());
  // Back at the counts from before the copy: destroying it released its reference to the shared
  // record and left the source's owned record alone.
  EXPECT_EQ(2, owned.use_count());
  resetProcessState();
}

TEST(EMMaterialRecord, PrintedForm) {
  EMMatIJ r = readRecord(std::string("{ eps ") + kScalarSet + " }");
  // Reading leaves this at vd_neval. Setting it by hand makes one dependence print as c while the
  // others print neval, so a printer that mixed up the members would be caught.
  r.eps8vt = vd_c;
  std::ostringstream out;
  printEMMatIJ(out, r);
  // The comparison is letter for letter, so the label spellings, tabs and blank lines are all part
  // of the expected output.
  const std::string built = "{\ttensor\t{\torder\t0\tdimension\t-1\ttype\ttenFULL\t}\n"
                            "InstrucionSize\t1\n\t#InstructionValue0\t\\#\n\t#Instruction\n"
                            "\t\tSumbol\tall\t\n\t#Value\n\t\t2.5\n}\n";
  // The form of a set that no key filled: it has no value tensor and size 0, and printing it
  // writes an ERROR text in place of the tensor without stopping.
  const std::string never = "{\ttensor\tERROR:Value tensor empty\nInstrucionSize\t0\n}\n";
  EXPECT_EQ("---------------eps8\neps8Inst\n" + built + "\n" +
                "eps8vt\nc\teps8d\nNULLTENSOR\n"
                "---------------sig\nsigInst\n" + never + "\n" +
                "sigvt\nneval\tsigd\nNULLTENSOR\n"
                "SIGMAvt\nneval\tsigd\nNULLTENSOR\n"
                "---------------eps8Inc\neps8IncInst\n" + never + "\n" +
                "eps8Incvt\nneval\teps8Incd\nNULLTENSOR\n"
                "---------------epswl\nepswlInst\n" + never + "\n" +
                "epswlvt\nneval\n",
            out.str());
}

TEST(EMNonlinearOptions, OptionsAndBlocks) {
  struct Case {
    const char* text;
    int optionNumber, I, m;
    std::vector<double> parameters;
    bool single, has;
  };
  const Case cases[] = {
      {"{ optionNumber 10 I 0 m 2 parameters { 1 2.5 } }", 10, 0, 2, {1.0, 2.5}, true, true},
      {"{ optionNumber 3 }", 3, -1, -1, {}, false, true},
      {"{ I 1 m 0 }", -1, 1, 0, {}, true, false},
      {"{ I 1 }", -1, 1, -1, {}, false, false},
      {"{ }", -1, -1, -1, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EMNonlinearOption o;
    std::istringstream in(c.text);
    o.read(in);
    EXPECT_EQ(c.optionNumber, o.optionNumber);
    EXPECT_EQ(c.I, o.I);
    EXPECT_EQ(c.m, o.m);
    EXPECT_EQ(c.parameters, o.parameters);
    EXPECT_EQ(c.single, o.isSingleDependency);
    EXPECT_EQ(c.has, o.hasOption);
  }

  EMNonlinearBlock block;
  // The two numbers after comp are the row and column of the option. Entries that are not named
  // keep their defaults, which the check on [0][0] confirms.
  std::istringstream in("{ comp 0 1 { optionNumber 2 } comp 1 1 { I 1 m 0 } }");
  block.read(in);
  EXPECT_TRUE(block.isSet);
  EXPECT_EQ(2, block.options[0][1].optionNumber);
  EXPECT_TRUE(block.options[1][1].isSingleDependency);
  EXPECT_FALSE(block.options[0][0].hasOption);
  EMNonlinearBlock empty;
  std::istringstream none("{ }");
  empty.read(none);
  EXPECT_FALSE(empty.isSet);

  struct Stop {
    const char* text;
    const char* message;
  };
  const Stop stops[] = {
      {"{ comp 2 0 { } }", "block index must be 0 or 1"},
      {"{ comp 0 -1 { } }", "block index must be 0 or 1"},
      {"{ part 0 0 { } }", "invalid option\n"},
      {"{ comp 0 0 { law 3 } }", "invalid option\n"},
      {"{ comp 0 0 { I x } }", "invalid file format for reading double\n"},
      {"comp 0 0 { } }", "istream should start with {"},
      {"{ comp 0 0 optionNumber }", "istream should start with {"},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.text);
    EMNonlinearBlock b;
    std::istringstream text(s.text);
    EXPECT_EQ(s.message, qbtest::stopMessageOf([&] { b.read(text); }));
  }
}

namespace {

// Material records under keys 5 (permittivity 2.5) and 6 (conductivity 2.5).
std::map<int, EMMatIJ> twoMaterials() {
  // Returned by value, so a test can change its own map, as the copy test does, without affecting
  // another.
  std::map<int, EMMatIJ> materials;
  materials[5] = readRecord("{ eps " + kScalarSet + " }");
  materials[6] = readRecord("{ sig " + kScalarSet + " }");
  return materials;
}

void readBlock(EMICMat& block, const std::string& text, std::map<int, EMMatIJ>& materials) {
  std::istringstream in(text);
  // The 3 is the block's flag. It comes back in block.flag, in the message about a missing key and
  // in the first line of the printed form.
  block.read(in, nullptr, materials, 3);
}

} // namespace

TEST(EMMaterialBlock, FormulationWordsAndPrefixKeys) {
  struct Case {
    const char* text;
    int emFT;
  };
  // Both the key and its value may run on: formType is read as form, and totalField as total. When
  // the formulation is given twice the later one wins, so "form 1 form totalField" ends at 0.
  const Case cases[] = {{"{ form total }", 0},        {"{ formulation To }", 0},
                        {"{ Form 0 }", 0},            {"{ form scattered }", 1},
                        {"{ Formulation Sc }", 1},    {"{ form 1 form totalField }", 0},
                        {"{ form 0 formType 1 }", 1}};
  auto materials = twoMaterials();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EMICMat block;
    readBlock(block, c.text, materials);
    EXPECT_EQ(c.emFT, block.emFT);
    EXPECT_EQ(3, block.flag);
    EXPECT_FALSE(block.hasNonlinear);
  }

  // Longer words that begin with a key are that key.
  EMICMat block;
  // The scale has to be present because a nonlinear J is set; without it the read stops. The empty
  // NonlinearFlux block leaves its isSet false, so hasNonlinear comes from J alone.
  readBlock(block,
            "{ sigmaEScale 2.5 nonlinearJacobian { comp 0 0 { optionNumber 1 } } NonlinearFlux { } "
            "}",
            materials);
  EXPECT_EQ(2.5, block.sigmaEScale);
  EXPECT_TRUE(block.nonlinearJ.isSet);
  EXPECT_EQ(1, block.nonlinearJ.options[0][0].optionNumber);
  EXPECT_FALSE(block.nonlinearF.isSet);
  EXPECT_TRUE(block.hasNonlinear);
  // A nonlinear F alone needs no scale.
  EMICMat flux;
  readBlock(flux, "{ NonlinearF { comp 1 0 { I 0 m 1 } } }", materials);
  EXPECT_TRUE(flux.hasNonlinear);
  EXPECT_EQ(1.0, flux.sigmaEScale);
}

TEST(EMMaterialBlock, PropertyEntriesCopyTheirRecords) {
  auto materials = twoMaterials();
  EMICMat block;
  // An entry is IJ, row, column, a word and the map key. The word is skipped whatever it says, as
  // "anything" shows; only the key 6 decides which record is copied to [1][1].
  readBlock(block, "{ properties { IJ 0 0 eps 5 IJ 1 1 anything 6 } }", materials);
  EXPECT_EQ(5, block.matIndex[0][0]);
  EXPECT_EQ(-1, block.matIndex[0][1]);
  EXPECT_EQ(-1, block.matIndex[1][0]);
  EXPECT_EQ(6, block.matIndex[1][1]);
  EXPECT_EQ(2.5, onlyValue(block.MatData[0][0].eps8Inst));
  EXPECT_EQ(vd_neval, block.MatData[0][0].eps8vt);
  EXPECT_EQ(2.5, onlyValue(block.MatData[1][1].sigInst));
  // Blocks without a key are cleared.
  for (const EMMatIJ* r : {&block.MatData[0][1], &block.MatData[1][0]}) {
    EXPECT_EQ(vd_z, r->eps8vt);
    EXPECT_EQ(vd_z, r->SIGMAvt);
    EXPECT_EQ(vd_z, r->eps8Incvt);
    EXPECT_EQ(0, r->eps8Inst.instructionSize);
    EXPECT_EQ(vd_z, r->epswlInst.valueDependence);
  }
  // The records are copies: a later change of the map does not reach them.
  materials[5].eps8Inst.instructionValues[0].value = 9.0;
  EXPECT_EQ(2.5, onlyValue(block.MatData[0][0].eps8Inst));

  // A key the map lacks: an empty record, a line naming it, and the map gains nothing.
  testing::internal::CaptureStderr();
  EMICMat missing;
  readBlock(missing, "{ Prop { IJ 0 1 x 9 } }", materials);
  const std::string err = testing::internal::GetCapturedStderr();
  // A lookup with operator[] would insert an empty record under key 9 and make the size 3.
  EXPECT_EQ(2u, materials.size());
  EXPECT_EQ(9, missing.matIndex[0][1]);
  // A block named with an unknown key stays vd_neval, unlike an unnamed block, which is cleared to
  // vd_z. The index 9 is kept as well, so the two cases remain distinguishable.
  EXPECT_EQ(vd_neval, missing.MatData[0][1].eps8vt);
  EXPECT_EQ(0, missing.MatData[0][1].eps8Inst.instructionSize);
  EXPECT_NE(std::string::npos, err.find("key 9")) << err;
  EXPECT_NE(std::string::npos, err.find("material block 3")) << err;
  EXPECT_EQ(vd_z, missing.MatData[0][0].eps8vt);  // not named: cleared
}

TEST(EMMaterialBlock, MalformedBlocksStop) {
  static const char* const kScaleMessage =
      "Problem has nonlinear J (sigmaE or sigma H). For ADR, Ampere's law is divided by sigmaE, "
      "need to provide a linear scale of sigmaE (for conditioning) so that this equation is "
      "divided by this approximate value rather than the actual nonlinear sigmaE\n";
  struct Case {
    const char* text;
    const char* message;
  };
  // "formation" begins with form and is therefore taken as the key, so the stop comes from the
  // absent value. "sigma" is shorter than the key sigmaE and matches nothing. The property entries
  // check the opening brace, the word IJ, the index range and the integer key, each with its own
  // message.
  const Case cases[] = {
      {"form total }", "istream should start with {"},
      {"{ form total", "end of input while reading the closing } of the material block"},
      {"{ form field }", "Invalid formulation type"},
      {"{ form 2 }", "Invalid formulation type"},
      {"{ sigma 1 }", "invalid option\n"},
      {"{ formation", "end of input while reading the formulation of the material block"},
      {"{ prop IJ 0 0 x 5 }", "Material property indices must start with {"},
      {"{ prop { JI 0 0 x 5 } }",
       "entry for MATIJ entry for material properties must start with IJ\n"},
      {"{ prop { IJ 2 0 x 5 } }", "block index must be 0 or 1"},
      {"{ prop { IJ 0 -1 x 5 } }", "block index must be 0 or 1"},
      {"{ prop { IJ 0 0 x y } }", "invalid file format for reading integer\n"},
      {"{ sigmaE x }", "invalid file format for reading double\n"},
      {"{ nonlinearJ { comp 0 0 { optionNumber 1 } } }", kScaleMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto materials = twoMaterials();
    EMICMat block;
    EXPECT_EQ(c.message, qbtest::stopMessageOf([&] { readBlock(block, c.text, materials); }));
  }
  // Repeats the last case of the table to check the hint that is echoed before the stop.
  QB_EXPECT_ECHO_THEN_FATAL(
      {
        auto materials = twoMaterials();
        EMICMat block;
        readBlock(block, "{ nonlinearJ { comp 0 0 { optionNumber 1 } } }", materials);
      },
      "Provide scale for sigmaE through option (sigmaE) above\n", kScaleMessage);
  EMICMat block;
  // Stops even on a block that was never read; a block is reused by reading into it again.
  QB_EXPECT_FATAL(block.reset(), "This function must be implemented.");
}

// The material kind the advection-diffusion-reaction route reads: ordinary by default, the
// logarithmic kind 10 when named; any other kind stops.
TEST(EMMaterialBlock, MaterialKind) {
  const std::pair<const char*, int> read[] = {
      {"{ form total }", 0}, {"{ kind 10 }", 10}, {"{ Kind 0 form sc }", 0},
      {"{ form total kindOfMaterial 10 prop { IJ 0 0 x 5 } }", 10}};
  for (const auto& c : read) {
    SCOPED_TRACE(c.first);
    auto materials = twoMaterials();
    EMICMat block;
    readBlock(block, c.first, materials);
    EXPECT_EQ(c.second, block.materialKind);
  }
  // A block read again starts from the ordinary kind.
  auto materials = twoMaterials();
  EMICMat block;
  readBlock(block, "{ kind 10 }", materials);
  readBlock(block, "{ form total }", materials);
  EXPECT_EQ(0, block.materialKind);

  // The value is first read as an integer and then compared with the permitted kinds. So -10 gets
  // as far as the kind message, while "ln" fails in the integer read.
  const std::pair<const char*, const char*> refused[] = {
      {"{ kind 3 }", "invalid material kind 3 (0 or 10)\n"},
      {"{ kind -10 }", "invalid material kind -10 (0 or 10)\n"},
      {"{ kind ln }", "invalid file format for reading integer\n"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.first);
    EMICMat refusedBlock;
    EXPECT_EQ(c.second, qbtest::stopMessageOf([&] { readBlock(refusedBlock, c.first, materials); }));
  }
  QB_EXPECT_FATAL(
      {
        EMICMat b;
        readBlock(b, "{ kind 11 }", materials);
      },
      "invalid material kind 11 (0 or 10)\n");
}

TEST(EMMaterialBlock, PrintedForm) {
  auto materials = twoMaterials();
  EMICMat block;
  readBlock(block, "{ form sc prop { IJ 0 0 x 5 } }", materials);
  // The first index is the group and the second the PML level. Only group 1, level 0 is changed,
  // so exactly one of the nine group lines differs and a swap of the indices would show.
  block.ADE_FEMFieldMap[1][0] = 0;
  block.fld[1][0] = PhyFldC(101, 0);
  block.src[1][0] = PhyFldC(101, 7);
  block.JsPropvt[0] = vd_c;
  block.maxWaveSpeed = 0.5;
  std::ostringstream out;
  block.print(out);

  // The parts with printers of their own are written by them.
  std::ostringstream records, tables, noneKey, valueKey, sourceKey;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      records << "I" << i << "J" << j << "\tmatIndex\t" << (i == 0 && j == 0 ? 5 : -1)
              << "\nMatData\n";
      // Uses the record printer itself, whose text is pinned by the record test above. This test
      // then checks only the order and the framing of the parts.
      printEMMatIJ(records, block.MatData[i][j]);
      records << "\n";
    }
  for (const char* name : {"inst_eps8", "inst_sig", "inst_epswl", "inst_ujn2fin"})
    tables << name << "\n" << EMInstMat() << "\n";
  noneKey << PhyFldC(0, 0);
  // The number and labels are written out by hand and only the type name comes from its own
  // printer, so the layout of the field key is still checked independently.
  valueKey << "phyF\t101\tcT\t" << static_cast<compT>(0);
  sourceKey << "phyF\t101\tcT\t" << static_cast<compT>(7);
  std::string groups;
  for (int g = 0; g < 3; ++g)
    for (int l = 0; l < 3; ++l) {
      const bool aux = g == 1 && l == 0;
      groups += "group" + std::to_string(g) + "\tPMLLevel" + std::to_string(l) +
                "\tADE_FEMFieldMap\t" + (aux ? "0" : "-1") + "\tfld\t" +
                (aux ? valueKey.str() : noneKey.str()) + "\tsrc\t" +
                (aux ? sourceKey.str() : noneKey.str()) + "\n";
    }
  EXPECT_EQ("flag\t3\temFT\t1\ndepthPML\t1\ndepthMatGroupTypes\t0\n"
            "##################PML\npmlvt\tneval\npmlS1\nNULLTENSOR\npmlS2\nNULLTENSOR\npmlS3\n"
            "NULLTENSOR\n"
            "##################materialComputeTypeFlags\neps8IsotropyLevel\t0\n"
            "eps8IncIJAll\tneval\nallMatPropvt\tneval\tJPropvt\tneval\tJsPropvt\tc\tneval\t\n"
            "maxWaveSpeed\t0.5\tZ\t-1\tY\t-1\n"
            "##################MaterialProperties\n" +
                records.str() +
                "##################ADEs\nspecificGroupMatPropvt\nneval\tneval\tneval\t\n" + groups +
                "##################Instructions\n" + tables.str() + "ujn2fin\tsz\t0\n",
            out.str());
  EXPECT_EQ(std::string::npos, valueKey.str().find("phyF\t101\tcT\t\t")) << "a named type";
}
