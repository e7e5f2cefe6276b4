// The debug and log files of the working folder: each is one buffered output stream for the whole
// process, created (or emptied) on its first use, so that a run that writes nothing to one leaves
// no file. At start-up the process removes those that an earlier process left (removeStartupFiles),
// so that none reads as this process's. Writers only append lines; nothing is flushed line by
// line, so close a file before a stop to get its text onto the disk.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

namespace qb {

// One buffered output file. Opening empties the file; a file that cannot be opened for writing
// stops the process, naming it ("Cannot open the <kind> <path> for writing").
class BufferedOutputFile {
public:
  explicit BufferedOutputFile(std::string path, std::string kind = "file");
  ~BufferedOutputFile();
  BufferedOutputFile(const BufferedOutputFile&) = delete;
  BufferedOutputFile& operator=(const BufferedOutputFile&) = delete;

  // The stream, opened now when it is not open.
  std::ostream& stream();
  // Opens and empties the file unless it is open already.
  void open();
  // Writes out what is buffered and closes the file.
  void close();
  bool isOpen() const;
  const std::string& path() const { return m_path; }

private:
  struct Impl;
  std::string m_path;
  std::string m_kind;
  std::unique_ptr<Impl> m_impl;
};

// The files beside the debug log "db.txt" (which has its own accessor, debugStream()).
enum class StartupFile {
  RetrievalBug,                        // "dbRetrievalBug.txt"
  RetrievalFlipSign,                   // "dbRetrievalFlipSign.txt"
  RetrievalFlipSignNotSureWhichSign,   // "dbRetrievalFlipSignNotSureWhichSign.txt"
  WaveSpeed,                           // "ws.txt"
  EllipticSolverWarnings,              // "_ellipticSolverWarnings.txt"
  EHActiveComponents,                  // "_EHActiveComponents.txt"
  KappaBC,                             // "dbKappaBC.txt" (only created)
  FractureStrengthEQInf,               // "../SVEStats/StatisticOutput/numberOfFractureStrengthEQInf.txt"
};
constexpr int kNumStartupFiles = 8;

// The path of a file, relative to the working folder.
const std::string& startupFilePath(StartupFile file);

// The file's stream, opened (and emptied) on first use. The statistics file lives in a folder of
// its own: when that folder does not exist, asking for its stream stops, naming the path.
std::ostream& startupFileStream(StartupFile file);
bool isStartupFileOpen(StartupFile file);
void closeStartupFile(StartupFile file);

// Closes "db.txt" and every file above and removes each of them that exists as a plain file (the
// statistics file only when its folder exists); anything else in a file's place is left alone.
void removeStartupFiles();

}  // namespace qb
