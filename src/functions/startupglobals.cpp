#include "functions/startupglobals.h"

#include <fstream>
#include <memory>

#include "common/fatalerror.h"
#include "common/processstate.h"

namespace qb {

StatDomainSettings& getStatDomainSettings() {
  static StatDomainSettings settings;
  return settings;
}

namespace {

void resetStatDomainSettings() { getStatDomainSettings() = StatDomainSettings(); }

const StateResetRegistrar kStatDomainReset("material-domain settings", StateScope::PerRun,
                                           &resetStatDomainSettings);

} // namespace

// ---- the debug log ----

namespace {

constexpr const char* kDebugFileName = "db.txt";
// Debug lines come from per-point and per-call code; a large buffer keeps them off the disk until
// it fills.
constexpr std::size_t kDebugBufferBytes = 1 << 16;

struct DebugLog {
  std::unique_ptr<char[]> buffer;
  std::ofstream file;
};

DebugLog& debugLog() {
  static DebugLog log;
  return log;
}

// Tests start every case without the file, so that each writes its own "db.txt" in its own folder.
const StateResetRegistrar kDebugStreamReset("debug log db.txt", StateScope::PerProcess,
                                            &closeDebugStream);

} // namespace

void openDebugStream() {
  DebugLog& log = debugLog();
  if (log.file.is_open()) return;
  log.file.clear();
  if (!log.buffer) log.buffer.reset(new char[kDebugBufferBytes]);
  // The buffer must be given before the file is opened to take effect.
  log.file.rdbuf()->pubsetbuf(log.buffer.get(), kDebugBufferBytes);
  log.file.open(kDebugFileName, std::ios::out | std::ios::trunc);
  if (!log.file.is_open())
    QB_FATAL(std::string("Cannot open the debug file ") + kDebugFileName + " for writing\n");
}

std::ostream& debugStream() {
  DebugLog& log = debugLog();
  if (!log.file.is_open()) openDebugStream();
  return log.file;
}

void closeDebugStream() {
  DebugLog& log = debugLog();
  if (log.file.is_open()) log.file.close();
  log.file.clear();
}

bool isDebugStreamOpen() { return debugLog().file.is_open(); }

}  // namespace qb
