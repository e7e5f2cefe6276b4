// The one list through which cells and patches that are freed from inside their own operations
// pass. An object is torn down at once and queued; the queue is emptied when the outermost
// DeletionScope ends, so that no operation runs on freed memory while the cascade unwinds.
#pragma once

namespace qb {
namespace newMesh {

class SDGCell;
class SDGPatch;

// Open one at the entry of every mesh operation that may free cells or patches.
class DeletionScope {
 public:
  DeletionScope();
  ~DeletionScope();
  DeletionScope(const DeletionScope&) = delete;
  DeletionScope& operator=(const DeletionScope&) = delete;
};

// Queue an object that has been torn down; it is freed when the outermost scope ends (at once when
// no scope is open).
void deferDelete(SDGCell* cell);
void deferDelete(SDGPatch* patch);

}  // namespace newMesh
}  // namespace qb
