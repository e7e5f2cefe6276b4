// File names taken apart, put together and derived from an input name (numbered variants, output
// names in another folder or with another extension, prefix or suffix). Both "/" and "\" count as
// folder separators; the extension is what follows the last "." of the whole name, except for
// addNumberToFileName, which numbers the last path component.
#pragma once

#include <string>

namespace qb {

// The number and mode that renumberFileName applies: the variant numbered -1 is used when it exists.
constexpr int kRenumberingNumber = -1;
constexpr int kRenumberingMode = 2;

// Folder, base name, extension (without its dot) and the separator found ("/" when none).
void splitFileName(const std::string& name, std::string& folder, std::string& base,
                   std::string& extension, std::string& separator);
// folder + separator (unless folder is empty or already ends with it) + base + "." + extension.
std::string& joinFileName(std::string& out, const std::string& folder, const std::string& base,
                          const std::string& extension, std::string separator);
// in with the trailing digits of its base name replaced by number (zero-padded to as many digits
// as were replaced). mode < 1: no check; mode 1: the result must exist (fatal otherwise); mode > 1:
// a result that does not exist falls back to in.
void makeNumberedFileName(const std::string& in, std::string& out, int number, int mode);
void renumberFileName(std::string& name);
// in with separator and number put before its extension, which is that of the last path component
// only (dotted folders, a leading dot and "." or ".." are no extension: "run.v2/file" gives
// "run.v2/file_3"). A number 0 whose file does not exist falls back to in; with mustOpen the final
// name must exist (fatal otherwise). Always returns true.
bool addNumberToFileName(const std::string& in, std::string& out, int number,
                         std::string separator, bool mustOpen);
// An output name derived from in. Empty extension, folder or base take in's; "none"/"None" drop
// the extension or folder; folderRelative puts the folder inside in's folder. removeSuffix and
// removePrefix are cut from the base when present, addSuffix and addPrefix added.
void makeOutputFileName(std::string& out, const std::string& in, std::string extension,
                        std::string folder, std::string base, bool folderRelative,
                        std::string removeSuffix, std::string addSuffix, std::string removePrefix,
                        std::string addPrefix);

// name without its last "." and what follows (the dot may lie in a folder name).
std::string removeExtension(const std::string& name);

}  // namespace qb
