#include "common/fileiomacros.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/console.h"
#include "common/fatalerror.h"

namespace qb {

namespace fs = std::filesystem;

namespace {

// The path without one trailing separator ("/" itself stays the root).
std::string withoutTrailingSeparator(const std::string& path) {
  if (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
    return path.substr(0, path.size() - 1);
  return path;
}

bool isSameExistingFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

// The path that removing name would take away, resolved through links and ".." as the system
// reads it; false when that is the current folder, a folder above it or a root (however spelled:
// "../here", its absolute name, a path through a link), or when it cannot be resolved. A link
// named last is kept as the link itself: removal never follows it.
bool resolveForRemoval(const std::string& name, fs::path& target) {
  std::error_code ec;
  const fs::path current = fs::canonical(fs::current_path(ec), ec);
  if (ec) return false;
  const fs::path absolute = fs::absolute(name, ec);
  if (ec) return false;
  const fs::path last = absolute.filename();
  target = (last.empty() || last == "." || last == "..")
               ? fs::weakly_canonical(absolute, ec)
               : fs::weakly_canonical(absolute.parent_path(), ec) / last;
  if (ec || target == target.root_path()) return false;
  // The current folder and those above it are the paths made of its first names.
  fs::path::iterator here = current.begin();
  for (const fs::path& part : target) {
    if (here == current.end() || part != *here) return true;
    ++here;
  }
  return false;
}

} // namespace

int getPathType(const std::string& path) {
  const std::string full = withoutTrailingSeparator(path);
  std::error_code ec;
  const fs::file_status status = fs::status(full, ec);
  if (!ec) {
    if (fs::is_directory(status)) return kPathFolder;
    if (fs::is_regular_file(status)) return kPathFile;
    return kPathMissing;
  }
  std::ifstream in(full);
  return in.is_open() ? kPathFile : kPathMissing;
}

bool removePath(const std::string& name) {
  if (name.empty() || name == "NULL") return false;
  if (getPathType(name) == kPathMissing) return false;
  // Remove the folder the name stands for ("out/." is "out"), never the current, a parent or the
  // root folder: names that say so are refused at once, other spellings once resolved.
  const fs::path normal = fs::path(withoutTrailingSeparator(name)).lexically_normal();
  if (normal.empty() || normal == "." || normal.filename() == ".." || normal == normal.root_path())
    return false;
  fs::path path;
  if (!resolveForRemoval(withoutTrailingSeparator(name), path)) return false;
  std::error_code ec;
  fs::remove_all(path, ec);
  std::error_code statusError;
  return fs::symlink_status(path, statusError).type() == fs::file_type::not_found;
}

bool makeFolder(const std::string& name) {
  if (getPathType(name) == kPathFolder) return false;
  std::error_code ec;
  fs::create_directories(withoutTrailingSeparator(name), ec);
  if (getPathType(name) == kPathFolder) return false;
  std::cerr << "cannot create the folder " << name;
  if (ec) std::cerr << ": " << ec.message();
  std::cerr << '\n';
  return true;
}

void joinNames(const std::string& a, const std::string& b, std::string& out) { out = a + b; }

bool copyFile(const std::string& source, const std::string& destination) {
  // Copying a file onto itself must not remove it first.
  if (source == destination || isSameExistingFile(source, destination)) return true;
  // A copy that cannot happen leaves the destination alone.
  if (getPathType(source) != kPathFile) return false;
  removePath(destination);
  std::error_code ec;
  const bool copied = fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
  return copied && !ec;
}

bool copyFileBytes(const std::string& source, const std::string& destination) {
  std::ifstream in(source, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    console() << "\nCannot open file = " << source << " to read from.\n";
    return false;
  }
  // Opening the destination empties it: a file copied onto itself would lose its bytes.
  if (source == destination || isSameExistingFile(source, destination)) return true;
  std::ofstream out(destination, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    console() << "\nCannot open file = " << destination << " to write to.\n";
    return false;
  }
  std::vector<char> buffer(kCopyChunkBytes);
  const auto chunk = static_cast<std::streamsize>(kCopyChunkBytes);
  for (;;) {
    in.read(buffer.data(), chunk);
    const std::streamsize got = in.gcount();
    if (in.bad()) {
      console() << "\nCannot read all of file = " << source << "\n";
      return false;
    }
    if (got > 0 && !out.write(buffer.data(), got)) {
      console() << "\nCannot write all of file = " << destination << "\n";
      return false;
    }
    if (got < chunk) break;
  }
  out.close();
  if (out.fail()) {
    console() << "\nCannot write all of file = " << destination << "\n";
    return false;
  }
  return true;
}

bool moveIntoFolder(const std::string& source, const std::string& folder) {
  const std::size_t split = source.find_last_of("/\\");
  const std::string fileName = split == std::string::npos ? source : source.substr(split + 1);
  const std::string destination = folder + fileName;
  if (getPathType(folder) != kPathFolder) makeFolder(folder);
  if (destination == source) return true;
  std::error_code ec;
  const bool copied = fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
  if (!copied || ec) return false;
  removePath(source);
  return true;
}

bool fileOperation(int command, std::string& target, std::string name1, std::string name2) {
  switch (command) {
  case fop_join:
    joinNames(name1, name2, target);
    return true;
  case fop_move:
    // Moving a file onto itself leaves it where it is.
    if (target == name1 || isSameExistingFile(target, name1)) return true;
    if (!copyFile(target, name1)) return false;
    return removePath(target);
  case fop_copy:
    return copyFile(target, name1);
  case fop_moveIntoFolder:
    return moveIntoFolder(target, name1);
  case fop_remove:
  case fop_removeAlso:
    return removePath(target);
  case fop_makeFolder:
    return makeFolder(target);
  default:
    console() << "Common: FileIOMacros: inline bool fileOperation(op command: command" << command << '\n';
    QB_FATAL("ERROR: Invalid option");
  }
}

std::int64_t WallTimer::currentTime() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void WallTimer::update() { elapsed = static_cast<double>(currentTime() - start); }

void WallTimer::printRunTime(std::ostream& out, const std::string& title) const {
  const std::string rule(43, '=');
  std::ostringstream text;
  text.copyfmt(out);
  text << rule << '\n' << title << " Run Time = " << elapsed << " [s]\n" << rule << "\n\n";
  out << text.str();
}

}  // namespace qb
