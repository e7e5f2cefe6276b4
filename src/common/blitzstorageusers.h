// The number of arrays that share a blitz array's memory block: blitz keeps the count protected,
// and storage that is reused in place must not be shared with another array.
#pragma once

#include <blitz/array.h>

namespace qb {

namespace blitz_detail {
template <class T>
struct BlockUsers : blitz::MemoryBlockReference<T> {
  static int of(const blitz::MemoryBlockReference<T>& a) {
    return (a.*(&BlockUsers::numReferences))();
  }
};
}  // namespace blitz_detail

template <class T, int N>
int storageUsers(const blitz::Array<T, N>& a) {
  return blitz_detail::BlockUsers<T>::of(a);
}

}  // namespace qb
