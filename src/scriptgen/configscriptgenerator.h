// The command-line entries of the configuration-script generators ("-g" and "-gd").
#pragma once

namespace qb {

// "-g": asks for a version number ("versionNo\t"; none, or one of 0 or below, gives 101) and
// writes the batch of configuration scripts of that version.
void runConfigMaker();
// "-gd": asks for a version number the same way and writes the batch of plain parameter files
// that "config/_configScriptGeneratorDealii_v_<version>.txt" describes.
void generateDealiiParameterFiles();

// Prints "versionNo\t" and reads the version from standard input; none, a word that is no
// number, or a number of 0 or below gives 101.
int readVersionFromConsole();

}  // namespace qb
