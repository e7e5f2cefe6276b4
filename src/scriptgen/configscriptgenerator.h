// The command-line entries of the configuration-script generators ("-g" and "-gd"). Neither
// generator is built yet: each entry stops with status 1, naming its option.
#pragma once

namespace qb {

// "-g": asks for a version number and writes a batch of configuration scripts.
void runConfigMaker();
// "-gd": writes a batch of plain parameter files.
void generateDealiiParameterFiles();

}  // namespace qb
