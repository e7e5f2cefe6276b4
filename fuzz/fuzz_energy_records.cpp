// The private physics files of the end-of-run energy post-processing. The input's first line names
// the form ("text" or "binary"); the rest is one private physics file, read and summed with the
// solid-like energy set-up of the tests (two e_t terms, one e_x term, two e_s terms, two error
// scalars, one front), its front levels growing with the records.
#include <sstream>
#include <string>

#include "fuzzdriver.h"
#include "physics/postprocess/energyaccumulation.h"
#include "physics/postprocess/energyoutput.h"
#include "physics/postprocess/energytestrecords.h"

namespace {

void readOne(const std::string& bytes) {
  const std::size_t lineEnd = std::min(bytes.find('\n'), bytes.size());
  const std::string form = bytes.substr(0, lineEnd);
  if (form != "text" && form != "binary") return;
  const bool text = form == "text";
  std::istringstream in(text ? std::ios::in : std::ios::in | std::ios::binary);
  in.str(bytes.substr(std::min(bytes.size(), lineEnd + 1)));
  const qb::PPEnergyTerms terms = qbtest::solidLikeEnergyTerms();
  qb::PostProcessBaseEnergies energies;
  energies.setTerms(&terms);
  energies.processPhysicsFile(in, text, "fuzz");
  // The sums are written as the energies file holds them.
  std::ostringstream out;
  qb::writeEnergyBlocks(out, energies);
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
