// Script files and the inputs of the script generators. The input's first line names the form:
// "script" (one configuration script of the script generator), "generator" (the generator file of
// a batch, read by both readers of the solid-mechanics generator) or "parameters" (the input of the
// parameter-file generator); the rest is the text.
#include <sstream>
#include <string>

#include "fuzzdriver.h"
#include "scriptgen/phyconfigmaker.h"
#include "scriptgen/phyconfigmakergenerator.h"

namespace {

void readOne(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string form;
  std::getline(in, form);
  if (form == "script") {
    qb::PhyConfigMaker script;
    script.scriptNumber = 7;
    script.version = 2;
    script.read(in);
  } else if (form == "generator") {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    qb::PhyConfigMakerGeneratorSL generator;
    std::istringstream base(text);
    generator.PhyConfigMakerGenerator::readStream(base);
    std::istringstream solid(text);
    generator.readStream(solid);
  } else if (form == "parameters") {
    qb::readDealiiParameterInput(in);
  }
}

}  // namespace

QB_FUZZ_HARNESS(readOne)
