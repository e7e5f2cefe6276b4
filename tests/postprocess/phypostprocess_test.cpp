#include "postprocess/phypostprocess.h"

#include <vector>

#include <gtest/gtest.h>

using namespace qb;

TEST(VertexHandle, CopyMakesAnOwnRecordAssignmentShares) {
  gCrdRef a;
  EXPECT_EQ(a.useCount(), 1);
  a->crd.eCrdFacet.resize(2);
  a->valuesReady = true;
  a->secondFlag = false;

  gCrdRef copy(a);
  EXPECT_NE(copy.get(), a.get());
  EXPECT_EQ(a.useCount(), 1);  // the source's count is untouched
  EXPECT_EQ(copy.useCount(), 1);
  EXPECT_EQ(copy->crd.eCrdFacet.size(), 2u);
  EXPECT_TRUE(copy->valuesReady);
  EXPECT_FALSE(copy->secondFlag);
  copy->crd.eCrdFacet.resize(5);
  EXPECT_EQ(a->crd.eCrdFacet.size(), 2u);  // the source is unchanged

  gCrdRef shared;
  const std::weak_ptr<gCrdRecord> fresh = shared.watch();
  shared = a;
  EXPECT_TRUE(fresh.expired());  // its own record went with its last handle
  EXPECT_EQ(shared.get(), a.get());
  EXPECT_EQ(a.useCount(), 2);
  shared->crd.eCrdFacet.resize(3);
  EXPECT_EQ(a->crd.eCrdFacet.size(), 3u);  // a change through either handle shows in both
}

TEST(VertexHandle, NullSelfAndSameRecordAssignmentAndRelease) {
  gCrdRef a;
  const std::weak_ptr<gCrdRecord> rec = a.watch();
  gCrdRef b;
  b = a;
  EXPECT_EQ(a.useCount(), 2);

  // Assigning a handle to itself or to one of the same record changes nothing.
  gCrdRef& alias = a;
  a = alias;
  EXPECT_EQ(a.useCount(), 2);
  a = b;
  EXPECT_EQ(a.useCount(), 2);
  EXPECT_FALSE(rec.expired());

  // A null assignment releases one sharer; the last one destroys the record.
  a = gCrdRef::null();
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(a.useCount(), 0);
  EXPECT_FALSE(rec.expired());
  EXPECT_EQ(b.useCount(), 1);
  b.release();
  EXPECT_TRUE(b.isNull());
  EXPECT_TRUE(rec.expired());

  // Copying a null handle gives a fresh record.
  gCrdRef fromNull(a);
  EXPECT_FALSE(fromNull.isNull());
  EXPECT_FALSE(fromNull->valuesReady);
  EXPECT_TRUE(fromNull->secondFlag);
}

TEST(VertexHandle, ListsOfHandlesCopyAndShareElementWise) {
  std::vector<gCrdRef> verts(3);
  std::vector<std::weak_ptr<gCrdRecord>> recs;
  for (const auto& v : verts) recs.push_back(v.watch());
  {
    std::vector<gCrdRef> copied(verts);  // a copied simplex duplicates its vertex records
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(copied[i].get(), verts[i].get());
    std::vector<gCrdRef> shared(2);
    shared[0] = verts[0];
    shared[1] = verts[2];
    EXPECT_EQ(verts[0].useCount(), 2);
    EXPECT_EQ(verts[1].useCount(), 1);
    EXPECT_EQ(verts[2].useCount(), 2);
  }
  EXPECT_EQ(verts[0].useCount(), 1);
  verts.clear();
  for (const auto& r : recs) EXPECT_TRUE(r.expired());
}
