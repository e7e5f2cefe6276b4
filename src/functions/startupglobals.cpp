#include "functions/startupglobals.h"

#include "common/processstate.h"
#include "functions/startupfiles.h"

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

BufferedOutputFile& debugLog() {
  static BufferedOutputFile log("db.txt", "debug file");
  return log;
}

// Tests start every case without the file, so that each writes its own "db.txt" in its own folder.
const StateResetRegistrar kDebugStreamReset("debug log db.txt", StateScope::PerProcess,
                                            &closeDebugStream);

} // namespace

void openDebugStream() { debugLog().open(); }

std::ostream& debugStream() { return debugLog().stream(); }

void closeDebugStream() { debugLog().close(); }

bool isDebugStreamOpen() { return debugLog().isOpen(); }

const std::string& debugStreamPath() { return debugLog().path(); }

}  // namespace qb
