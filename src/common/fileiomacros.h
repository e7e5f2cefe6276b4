// File and folder operations for result folders and files, done directly on the file system
// (never through a shell, so a name is only ever a name), and a wall-clock timer with a run-time
// banner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace qb {

// Path types answered by getPathType.
constexpr int kPathMissing = 0;
constexpr int kPathFolder = 1;
constexpr int kPathFile = 2;

// Codes of fileOperation.
enum fileOperationT : int {
  fop_join = 0,         // target = name1 + name2
  fop_move = 1,         // copy the file target to name1, then remove target
  fop_copy = 2,         // copy the file target to name1
  fop_moveIntoFolder = 3, // move the file target into the folder name1
  fop_remove = 4,       // remove target (file or folder tree)
  fop_makeFolder = 5,   // make the folder target
  fop_removeAlso = 6,   // as fop_remove
};

// Carries out one operation of the table above and returns its result (fop_join returns true).
// Any other code is a fatal error.
bool fileOperation(int command, std::string& target, std::string name1 = std::string(),
                   std::string name2 = std::string());

// 0 the path does not exist (or is not accessible), 1 a folder, 2 a regular file. A trailing "/"
// or "\" is ignored.
int getPathType(const std::string& path);
// Removes a file or a whole folder tree. True only when the path existed and is gone afterwards;
// "" and "NULL" remove nothing and give false, and so does any path that resolves to the current
// folder, a folder above it or a root ("..", "../here", "/", its absolute name). A symbolic link
// named last is removed as a link; what it points to stays.
bool removePath(const std::string& name);
// Creates the folder and any missing parents. Returns true when it could not be created (the
// reason goes to the error stream), false when it was created or already existed.
bool makeFolder(const std::string& name);
// out = a + b.
void joinNames(const std::string& a, const std::string& b, std::string& out);
// Copies the file source over destination (a folder of that name is removed first); true on
// success. Equal names, or two names of the same file, do nothing and give true.
bool copyFile(const std::string& source, const std::string& destination);
// The size of the pieces copyFileBytes reads and writes.
constexpr std::size_t kCopyChunkBytes = 16000;
// Copies the bytes of source into destination (created or emptied), in pieces of kCopyChunkBytes,
// through binary streams. When source cannot be opened, "\nCannot open file = <source> to read
// from.\n" goes to standard output and destination is not touched; when destination cannot be
// opened, "\nCannot open file = <destination> to write to.\n". False, after a line naming the
// file, also when a read or a write falls short. Callers stop, naming the path. Two names of
// one file copy nothing and give true.
bool copyFileBytes(const std::string& source, const std::string& destination);
// Moves the file source to folder + its file name (no separator is inserted, so folder should end
// with one); the folder is created when missing. True on success; on failure source stays.
bool moveIntoFolder(const std::string& source, const std::string& folder);

// Wall-clock timer in whole calendar seconds. Users set start (from currentTime) when a piece of
// work begins and call update when it ends.
class WallTimer {
public:
  std::int64_t start = 0;
  double elapsed = 0.0;

  // The current calendar time in whole seconds.
  static std::int64_t currentTime();
  // elapsed = seconds from start to now.
  void update();
  // A line of 43 "=", title, " Run Time = ", elapsed, " [s]", a second line of 43 "=" and a blank
  // line, written in one piece with the stream's number format.
  void printRunTime(std::ostream& out, const std::string& title) const;
};

}  // namespace qb
