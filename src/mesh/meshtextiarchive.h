// The input archive that reads the mesh text archive. It reads the text form of the serialization
// library's text archive unchanged, and checks every number the library would trust before the
// library acts on it: class numbers against the classes known so far, object numbers against the
// objects read so far (a back reference must name an object of the class it is read as, made
// through a pointer), tracking and version records against the class's own, and every collection
// count and string length against the bytes left in the input. A number that fails its check
// throws std::runtime_error naming it; the reader reports that through the fatal sink.
#pragma once

#include <cstddef>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include <boost/archive/detail/basic_iserializer.hpp>
#include <boost/archive/detail/basic_pointer_iserializer.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>

namespace qb {
namespace newMesh {

class MeshTextIArchive : public boost::archive::text_iarchive_impl<MeshTextIArchive> {
  using Base = boost::archive::text_iarchive_impl<MeshTextIArchive>;
  using Serializer = boost::archive::detail::basic_iserializer;
  using PointerSerializer = boost::archive::detail::basic_pointer_iserializer;
  using Finder = const PointerSerializer* (*)(const boost::serialization::extended_type_info&);

 public:
  // Reads the archive's header; inputSize is the number of bytes from the stream's position on.
  MeshTextIArchive(std::istream& in, std::size_t inputSize);
  ~MeshTextIArchive() override = default;

  // ---- what the serialization library calls (public, so that its templates reach them) ----
  using Base::load;
  template <class T>
  void load_override(T& t) {
    Base::load_override(t);
  }
  void load_override(boost::archive::class_id_type& t);
  void load_override(boost::archive::class_name_type& t);
  void load_override(boost::archive::object_id_type& t);
  void load_override(boost::archive::tracking_type& t);
  void load_override(boost::archive::version_type& t);
  void load_override(boost::serialization::collection_size_type& t);
  void load(std::string& s);

  void register_basic_serializer(const Serializer& serializer);
  void load_object(void* t, const Serializer& serializer);
  const PointerSerializer* load_pointer(void*& t, const PointerSerializer* declared, Finder finder);

  // Every object the library has made on the heap for a pointer, with its class, in the order made
  // (also one whose reading failed). A read that succeeds hands each to its owner; one that fails
  // frees them through their classes (Serializer::destroy).
  struct MadeObject {
    void* address;
    const Serializer* serializer;
  };
  const std::vector<MadeObject>& madeObjects() const { return m_made; }

 private:
  // One object or pointer being read: the class its records belong to (for a pointer, known once
  // its class number is read) and, for a pointer, whether it names an object not read before (the
  // library then makes one).
  struct Frame {
    const Serializer* serializer;
    bool pointer;
    const PointerSerializer* declared;  // a pointer's declared type
    Finder finder;
    bool awaitingClassName;
    bool newObject;
  };
  struct ReadObject {
    const Serializer* serializer;
    bool madeThroughPointer;
  };

  // Mirrors the library's class numbering: a class gets the next number when first met.
  void noteClass(const Serializer& serializer);
  Frame& innermost(const char* record);
  std::size_t bytesLeft();
  [[noreturn]] void malformed(const std::string& what);

  std::size_t m_inputSize;
  std::streamoff m_start = 0;
  std::vector<const Serializer*> m_classes;
  std::map<const Serializer*, int> m_classNumbers;
  std::vector<ReadObject> m_objects;
  std::vector<Frame> m_frames;
  std::vector<MadeObject> m_made;
};

}  // namespace newMesh
}  // namespace qb

BOOST_SERIALIZATION_REGISTER_ARCHIVE(qb::newMesh::MeshTextIArchive)
