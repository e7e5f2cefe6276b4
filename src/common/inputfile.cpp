/*
 * Works out the line of a read position for error messages and tests announced record counts
 * against the bytes left in a stream. Both jobs ask the stream for its position and put back what
 * they disturb, so a reader can call them in the middle of its work.
 */
#include "common/inputfile.h"

#include <algorithm>
#include <ios>
#include <string>

#include "common/fatalerror.h"

namespace qb {

std::string inputPlace(std::istream& in) {
  const auto* file = dynamic_cast<const InputFile*>(&in);
  if (file == nullptr) return std::string();
  const std::ios::iostate state = in.rdstate();
  // tellg() returns -1 on a failed stream, and a failed read is the usual reason to be here; the
  // flags are restored right after.
  in.clear();
  const std::streampos at = in.tellg();
  in.clear(state);
  std::string place = " (file " + file->path();
  if (at < 0) return place + ")";
  // A second stream counts the lines, so the caller's buffer and position stay untouched. Binary
  // mode keeps offsets equal to bytes.
  std::ifstream again(file->path(), std::ios::in | std::ios::binary);
  std::string before(static_cast<std::size_t>(at), '\0');
  again.read(&before[0], static_cast<std::streamsize>(before.size()));
  before.resize(static_cast<std::size_t>(std::max<std::streamsize>(again.gcount(), 0)));
  // At the end of the input the place is the last token, not the blank lines after it.
  if (again.peek() == std::char_traits<char>::eof()) {
    const std::size_t last = before.find_last_not_of(" \t\r\n");
    before.resize(last == std::string::npos ? 0 : last + 1);
  }
  const auto lines = std::count(before.begin(), before.end(), '\n');
  return place + ", line " + std::to_string(lines + 1) + ")";
}

void checkCountFitsInput(std::istream& in, std::int64_t count, std::int64_t minBytesPerRecord,
                         const std::string& what, const std::string& fileName) {
  if (count <= 0 || minBytesPerRecord <= 0 || !in.good()) return;
  const std::streampos at = in.tellg();
  if (at < 0) return;
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  // Clears whatever the trip to the end set; the stream was good on entry, so no earlier flag is
  // lost.
  in.clear();
  in.seekg(at);
  if (end < 0 || !in) return;
  const std::int64_t rest = static_cast<std::int64_t>(end - at);
  // Dividing avoids the overflow that count * minBytesPerRecord could run into. With 100 bytes
  // left and 8 per record, 12 records pass and 13 stop.
  if (count <= rest / minBytesPerRecord) return;
  QB_FATAL(fileName + ": the count " + std::to_string(count) + " of " + what +
           " cannot fit in the rest of the file (" + std::to_string(rest) + " bytes)\n");
}

std::string atInputPlace(const std::string& message, std::istream& in) {
  const std::string place = inputPlace(in);
  if (place.empty()) return message;
  if (!message.empty() && message.back() == '\n')
    return message.substr(0, message.size() - 1) + place + "\n";
  return message + place;
}

}  // namespace qb
