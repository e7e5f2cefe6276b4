/*
 * Maps each StartupFile value to one lazily created output file and routes opening, writing,
 * closing and removal through it. The enumerator's number indexes both the path table and the
 * table of file objects, so the three must stay in step. Asking for a stream creates the object
 * and opens the file; asking only whether it is open creates the object but leaves the disk
 * untouched. The reset table closes the files one by one, while removal closes and deletes them
 * together with the debug log.
 */
#include "functions/startupfiles.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "common/fatalerror.h"
#include "common/processstate.h"
#include "functions/startupglobals.h"

namespace qb {

namespace {

// Debug lines come from per-point and per-call code; a large buffer keeps them off the disk until
// it fills.
constexpr std::size_t kBufferBytes = 1 << 16;

} // namespace

// The order of the members matters: the stream is destroyed before the buffer declared above it,
// so its final flush still reads valid memory.
struct BufferedOutputFile::Impl {
  std::unique_ptr<char[]> buffer;
  std::ofstream file;
};

BufferedOutputFile::BufferedOutputFile(std::string path, std::string kind)
    : m_path(std::move(path)), m_kind(std::move(kind)), m_impl(new Impl) {}

// Defined here because unique_ptr needs the complete Impl to delete it. An open file is flushed
// and closed by the ofstream destructor.
BufferedOutputFile::~BufferedOutputFile() = default;

void BufferedOutputFile::open() {
  if (m_impl->file.is_open()) return;
  m_impl->file.clear();
  if (!m_impl->buffer) m_impl->buffer.reset(new char[kBufferBytes]);
  // The buffer must be given before the file is opened to take effect.
  m_impl->file.rdbuf()->pubsetbuf(m_impl->buffer.get(), kBufferBytes);
  m_impl->file.open(m_path, std::ios::out | std::ios::trunc);
  if (!m_impl->file.is_open())
    QB_FATAL("Cannot open the " + m_kind + " " + m_path + " for writing\n");
}

// After close() the next call opens the file again and so empties it: text written before the
// close is lost.
std::ostream& BufferedOutputFile::stream() {
  if (!m_impl->file.is_open()) open();
  return m_impl->file;
}

void BufferedOutputFile::close() {
  if (m_impl->file.is_open()) m_impl->file.close();
  m_impl->file.clear();
}

bool BufferedOutputFile::isOpen() const { return m_impl->file.is_open(); }

namespace {

constexpr const char* kStatisticsFolder = "../SVEStats/StatisticOutput";

// The order must follow StartupFile: WaveSpeed has the value 3 and finds "ws.txt" at index 3.
const std::array<std::string, kNumStartupFiles>& filePaths() {
  static const std::array<std::string, kNumStartupFiles> paths = {{
      "dbRetrievalBug.txt",
      "dbRetrievalFlipSign.txt",
      "dbRetrievalFlipSignNotSureWhichSign.txt",
      "ws.txt",
      "_ellipticSolverWarnings.txt",
      "_EHActiveComponents.txt",
      "dbKappaBC.txt",
      std::string(kStatisticsFolder) + "/numberOfFractureStrengthEQInf.txt",
  }};
  return paths;
}

BufferedOutputFile& fileOf(StartupFile file) {
  static std::array<std::unique_ptr<BufferedOutputFile>, kNumStartupFiles> files;
  auto& slot = files[static_cast<std::size_t>(file)];
  if (!slot) slot.reset(new BufferedOutputFile(filePaths()[static_cast<std::size_t>(file)]));
  return *slot;
}

// The error_code overload does not throw; a failed query counts as a missing folder.
bool statisticsFolderExists() {
  std::error_code ec;
  return std::filesystem::is_directory(kStatisticsFolder, ec);
}

// The reset table takes a plain function without arguments, so the enumerator is bound as a
// template parameter.
template <StartupFile F> void closeFile() { closeStartupFile(F); }

// Each file is its own item; tests start every case with all of them closed, so that each writes
// its files in its own folder.
const StateResetRegistrar kResets[] = {
    {"start-up file dbRetrievalBug.txt", StateScope::PerProcess,
     &closeFile<StartupFile::RetrievalBug>},
    {"start-up file dbRetrievalFlipSign.txt", StateScope::PerProcess,
     &closeFile<StartupFile::RetrievalFlipSign>},
    {"start-up file dbRetrievalFlipSignNotSureWhichSign.txt", StateScope::PerProcess,
     &closeFile<StartupFile::RetrievalFlipSignNotSureWhichSign>},
    {"start-up file ws.txt", StateScope::PerProcess, &closeFile<StartupFile::WaveSpeed>},
    {"start-up file _ellipticSolverWarnings.txt", StateScope::PerProcess,
     &closeFile<StartupFile::EllipticSolverWarnings>},
    {"start-up file _EHActiveComponents.txt", StateScope::PerProcess,
     &closeFile<StartupFile::EHActiveComponents>},
    {"start-up file dbKappaBC.txt", StateScope::PerProcess, &closeFile<StartupFile::KappaBC>},
    {"start-up file numberOfFractureStrengthEQInf.txt", StateScope::PerProcess,
     &closeFile<StartupFile::FractureStrengthEQInf>},
};

} // namespace

const std::string& startupFilePath(StartupFile file) {
  return filePaths()[static_cast<std::size_t>(file)];
}

std::ostream& startupFileStream(StartupFile file) {
  BufferedOutputFile& f = fileOf(file);
  // The folder is looked up only while the file is closed, so writing further lines costs no file
  // system query.
  if (!f.isOpen() && file == StartupFile::FractureStrengthEQInf && !statisticsFolderExists())
    QB_FATAL("Cannot open the file " + f.path() + " for writing: its folder " +
             kStatisticsFolder + " does not exist\n");
  return f.stream();
}

bool isStartupFileOpen(StartupFile file) { return fileOf(file).isOpen(); }

void closeStartupFile(StartupFile file) { fileOf(file).close(); }

namespace {

// symlink_status does not follow links, so a link stays in place even when it points to a regular
// file. Errors from the removal are dropped.
void removePlainFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
  if (!ec && std::filesystem::is_regular_file(status)) std::filesystem::remove(path, ec);
}

} // namespace

// Each file is closed before it is removed, so no open stream goes on writing to a deleted file
// and the next use creates a new one.
void removeStartupFiles() {
  closeDebugStream();
  removePlainFile(debugStreamPath());
  for (int k = 0; k < kNumStartupFiles; ++k) {
    BufferedOutputFile& f = fileOf(static_cast<StartupFile>(k));
    f.close();
    removePlainFile(f.path());
  }
}

}  // namespace qb
