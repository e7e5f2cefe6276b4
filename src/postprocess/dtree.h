// Result trees of simplex post-processing: nodes addressed by index paths, each with a payload.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "common/fatalerror.h"

namespace qb {

template <class T>
class dtree {
 public:
  dtree* parent = nullptr;  // null at the root; not owned
  std::vector<int> inds;    // index path from the root
  int level = 0;
  T data{};
  std::vector<std::unique_ptr<dtree>> children;  // in child-number order, owned
  int nChild = 0;
  std::vector<bool> childFlags;

  // A root without a parent; otherwise child number `childNumber` of parent (path and level
  // follow the parent's). The payload starts empty; the node is not linked into the parent.
  explicit dtree(dtree* parentIn = nullptr, int childNumber = 0) : parent(parentIn) {
    if (parent) {
      inds = parent->inds;
      inds.push_back(childNumber);
      level = parent->level + 1;
    }
  }
  dtree(const dtree&) = delete;
  dtree& operator=(const dtree&) = delete;

  // The payload of the node reached from this one along path[position], path[position + 1], ...;
  // missing children are made on the way, in order of creation.
  T& getData(const std::vector<int>& path, int position = 0) {
    if (position < 0 || position > static_cast<int>(path.size())) QB_FATAL("(childLevel < 0)\n");
    dtree* node = this;
    for (std::size_t k = static_cast<std::size_t>(position); k < path.size(); ++k) {
      const int c = path[k];
      if (c < 0) QB_FATAL("(childLevel < 0)\n");
      while (node->nChild <= c) {
        node->children.push_back(std::make_unique<dtree>(node, node->nChild));
        node->childFlags.push_back(true);
        ++node->nChild;
      }
      node = node->children[static_cast<std::size_t>(c)].get();
    }
    return node->data;
  }
};

}  // namespace qb
