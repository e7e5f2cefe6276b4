// Vertex handles of post-processing simplices.
#pragma once

#include <memory>

#include "numerics/cellbasisvalues.h"
#include "numerics/ptcoords.h"
#include "physics/element/phyfieldvals.h"

namespace qb {

class PhyIntCellBASE;

// What a vertex handle refers to.
struct gCrdRecord {
  ptCoords crd;
  CellBasisValues basisValues;
  PhyFieldVals fieldValues;
  PhyIntCellBASE* cell = nullptr;  // the integration cell the point lies in; not owned
  bool valuesReady = false;        // basis and field values prepared
  bool secondFlag = true;

  gCrdRecord() = default;
  // Member-wise copy (coordinates, basis values, field values, cell, both flags).
  gCrdRecord(const gCrdRecord& src);
  gCrdRecord& operator=(const gCrdRecord&) = delete;
};

// A handle of a vertex record. A new handle has a fresh record; a copy gets its own new record
// copied from the source's; assignment shares the source's record. A record lives exactly as long
// as a handle refers to it.
class gCrdRef {
 public:
  gCrdRef();
  gCrdRef(const gCrdRef& src);
  gCrdRef& operator=(const gCrdRef& src) = default;
  gCrdRef(gCrdRef&&) noexcept = default;
  gCrdRef& operator=(gCrdRef&&) noexcept = default;
  ~gCrdRef() = default;

  // A handle that refers to nothing.
  static gCrdRef null() { return gCrdRef(nullptr); }

  bool isNull() const { return !m_record; }
  gCrdRecord* get() const { return m_record.get(); }
  gCrdRecord* operator->() const { return m_record.get(); }
  // Number of handles sharing the record (0 for a null handle).
  long useCount() const { return m_record.use_count(); }
  // Drops this handle's reference; the handle becomes null.
  void release() { m_record.reset(); }
  // Observes the record without keeping it alive.
  std::weak_ptr<gCrdRecord> watch() const { return m_record; }

 private:
  explicit gCrdRef(std::nullptr_t) {}
  std::shared_ptr<gCrdRecord> m_record;
};

}  // namespace qb
