// Input files that know their path, so that a reader's failure names the file and the line.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <string>

namespace qb {

// An input file that keeps its path. Readers of files that a user writes open them through this
// type; the typed reads of the token reader then say where they failed.
class InputFile : public std::ifstream {
public:
  InputFile() = default;
  explicit InputFile(const std::string& path, std::ios::openmode mode = std::ios::in) {
    open(path, mode);
  }
  void open(const std::string& path, std::ios::openmode mode = std::ios::in) {
    m_path = path;
    std::ifstream::open(path, mode);
  }
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

// " (file <path>, line <n>)" when in is an InputFile, "" otherwise: the line that the read
// position is on (at the end of the input, the last line that holds a token). The stream's state
// and position are kept.
std::string inputPlace(std::istream& in);
// message with inputPlace(in) put before its final line end.
std::string atInputPlace(const std::string& message, std::istream& in);

// Stops with "<fileName>: the count <count> of <what> cannot fit in the rest of the file (<n>
// bytes)" when count records of at least minBytesPerRecord bytes each cannot follow the read
// position, so that a damaged count stops at once instead of driving a loop or an allocation.
// Streams whose size is unknown are not checked.
void checkCountFitsInput(std::istream& in, std::int64_t count, std::int64_t minBytesPerRecord,
                         const std::string& what, const std::string& fileName);

}  // namespace qb
