#include "postprocess/phypostprocess.h"

namespace qb {

gCrdRecord::gCrdRecord(const gCrdRecord& src)
    : basisValues(src.basisValues),
      cell(src.cell),
      valuesReady(src.valuesReady),
      secondFlag(src.secondFlag) {
  crd = src.crd;
  fieldValues = src.fieldValues;
}

gCrdRef::gCrdRef() : m_record(std::make_shared<gCrdRecord>()) {}

gCrdRef::gCrdRef(const gCrdRef& src)
    : m_record(src.m_record ? std::make_shared<gCrdRecord>(*src.m_record)
                            : std::make_shared<gCrdRecord>()) {}

}  // namespace qb
