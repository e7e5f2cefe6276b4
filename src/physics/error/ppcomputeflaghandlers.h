// Lets the field requests of the element library own computation flags.
#pragma once

namespace qb {

// Installs how a field request makes, copies and releases its ppComputeFlag record. Called once at
// start-up, before the first request is made; installing again changes nothing.
void installPpComputeFlagHandlers();

}  // namespace qb
