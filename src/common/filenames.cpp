/*
 * Derives new file names from given ones by cutting them at the last dot and folder separator and
 * joining the parts again. Splitting and joining are pure text work, whereas the numbering
 * functions also open files to see whether a derived name exists, and then keep it, fall back to
 * the input name or stop fatally. makeNumberedFileName and makeOutputFileName are built on
 * splitFileName and joinFileName; addNumberToFileName looks for its dot within the last path
 * component instead.
 */
#include "common/filenames.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

namespace {

// Existence is tested by opening the file, so one that exists but cannot be read counts as
// missing.
bool canOpenForReading(const std::string& name) {
  std::ifstream in(name);
  return in.is_open();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The dot that starts the extension of the last path component, or npos: a dot in a folder name is
// none, nor is one that begins the component (a hidden file such as ".cfg", or "." and "..").
std::size_t lastComponentExtensionDot(const std::string& name) {
  const std::size_t separator = name.find_last_of("/\\");
  const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
  const std::size_t dot = name.rfind('.');
  // A dot before start lies in a folder name, and a dot at start begins the component. In
  // "run.v2/file" start is 7 and the last dot is at 3, so there is no extension.
  if (dot == std::string::npos || dot <= start) return std::string::npos;
  // In ".." the last dot is one past start, so it passes the test above and needs its own check.
  if (name.compare(start, std::string::npos, "..") == 0) return std::string::npos;
  return dot;
}

} // namespace

void splitFileName(const std::string& name, std::string& folder, std::string& base,
                   std::string& extension, std::string& separator) {
  std::string rest;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    extension.clear();
    rest = name;
  } else {
    extension = name.substr(dot + 1);
    rest = name.substr(0, dot);
  }
  separator = "/";
  // With both separators present the earlier of their last occurrences splits the name.
  const std::size_t slash = rest.rfind('/');
  const std::size_t backslash = rest.rfind('\\');
  // npos is the largest size_t, so the minimum is also right when just one kind of separator
  // occurs; it is npos when there is none.
  const std::size_t split = std::min(slash, backslash);
  if (split == std::string::npos) {
    folder.clear();
    base = rest;
    return;
  }
  folder = rest.substr(0, split);
  base = rest.substr(split + 1);
  if (split == backslash) separator = "\\";
}

std::string& joinFileName(std::string& out, const std::string& folder, const std::string& base,
                          const std::string& extension, std::string separator) {
  // out is overwritten first, so it must not be the same string as base or extension.
  out = folder;
  if (!folder.empty() && !separator.empty() && folder.back() != separator[0]) out += separator;
  out += base;
  if (!extension.empty()) {
    if (extension[0] != '.') out += '.';
    out += extension;
  }
  return out;
}

void makeNumberedFileName(const std::string& in, std::string& out, int number, int mode) {
  std::string folder, base, extension, separator;
  splitFileName(in, folder, base, extension, separator);
  std::size_t kept = base.size();
  while (kept > 0 && isDigit(base[kept - 1])) --kept;
  // For "run007.txt" and number 12, kept and digitCount are both 3, so "12" is padded to "012" and
  // the result is "run012.txt". A longer number is not cut: "f9" with 10 gives "f10".
  const std::size_t digitCount = base.size() - kept;
  std::string numberText = std::to_string(number);
  if (numberText.size() < digitCount)
    numberText.insert(0, digitCount - numberText.size(), '0');
  joinFileName(out, folder, base.substr(0, kept) + numberText, extension, separator);
  if (mode < 1 || canOpenForReading(out)) return;
  if (mode == 1) {
    console() << "filename\t" << in << '\n' << "filenameNew\t" << out << '\n';
    QB_FATAL("Cannot open filenameNew made from filename\n");
  }
  out = in;
}

void renumberFileName(std::string& name) {
  // The copy is needed because name is also the output: makeNumberedFileName writes out before it
  // may have to fall back to in.
  const std::string in = name;
  makeNumberedFileName(in, name, kRenumberingNumber, kRenumberingMode);
}

bool addNumberToFileName(const std::string& in, std::string& out, int number,
                         std::string separator, bool mustOpen) {
  // in must be a different string from out, since the fallback for number 0 reads in after out has
  // been rewritten.
  out = in;
  if (number >= 0) {
    const std::size_t dot = lastComponentExtensionDot(in);
    const std::string stem = dot == std::string::npos ? in : in.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : in.substr(dot + 1);
    out = stem + separator + std::to_string(number);
    if (!extension.empty()) out += "." + extension;
    if (!canOpenForReading(out) && number == 0) out = in;
  } else if (!mustOpen) {
    return true;
  }
  if (mustOpen && !canOpenForReading(out)) {
    console() << "fileNameOut\t" << out << " cannot be opened\n";
    QB_FATAL("File cannot be opened\n");
  }
  return true;
}

void makeOutputFileName(std::string& out, const std::string& in, std::string extension,
                        std::string folder, std::string base, bool folderRelative,
                        std::string removeSuffix, std::string addSuffix, std::string removePrefix,
                        std::string addPrefix) {
  std::string inFolder, inBase, inExtension, separator;
  splitFileName(in, inFolder, inBase, inExtension, separator);

  if (extension.empty())
    extension = inExtension;
  else if (extension == "none" || extension == "None")
    extension.clear();

  if (folder.empty())
    folder = inFolder;
  else if (folder == "none" || folder == "None")
    folder.clear();
  else if (folderRelative && !inFolder.empty())
    // An input in the current folder keeps the given folder relative to it, not to the root.
    folder = inFolder + separator + folder;

  if (base.empty()) base = inBase;
  // The old suffix is cut before the new one is added, so a new suffix is not cut again. "run_in"
  // with "_in" removed, "_out" added and the prefix "new_" added becomes "new_run_out".
  if (!removeSuffix.empty() && base.size() >= removeSuffix.size() &&
      base.compare(base.size() - removeSuffix.size(), removeSuffix.size(), removeSuffix) == 0)
    base.erase(base.size() - removeSuffix.size());
  base += addSuffix;
  if (!removePrefix.empty() && base.compare(0, removePrefix.size(), removePrefix) == 0)
    base.erase(0, removePrefix.size());
  base = addPrefix + base;

  joinFileName(out, folder, base, extension, separator);
}

std::string removeExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace qb
