/*
 * Reads the serialization library's text form while keeping its own account of class numbers,
 * object numbers and the reads in progress. load_object and load_pointer push a frame and call the
 * library, which fetches its records through the load_override overloads; these check each record
 * against the innermost frame before the library gets the value. A class number, with a name where
 * needed, has to come first for a pointer, because it sets the serializer that the tracking,
 * version and object number checks rely on. Failures are thrown, and the frames unwind with them.
 */
#include "mesh/meshtextiarchive.h"

#include <stdexcept>

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>
#include <boost/serialization/extended_type_info.hpp>

namespace boost {
namespace archive {
// The library is built with these templates for its own archives only. The .ipp headers above
// supply the definitions, and these instantiations give this archive its copies; without them the
// program does not link.
template class detail::archive_serializer_map<qb::newMesh::MeshTextIArchive>;
template class basic_text_iarchive<qb::newMesh::MeshTextIArchive>;
template class text_iarchive_impl<qb::newMesh::MeshTextIArchive>;
}  // namespace archive
}  // namespace boost

namespace qb {
namespace newMesh {

MeshTextIArchive::MeshTextIArchive(std::istream& in, std::size_t inputSize)
    : Base(in, 0), m_inputSize(inputSize) {
  // Taken before init() reads the header, so that the header counts as consumed, just as inputSize
  // counts it. A stream that cannot tell its position starts at 0.
  const std::streamoff at = in.tellg();
  m_start = at < 0 ? 0 : at;
  init();
}

void MeshTextIArchive::malformed(const std::string& what) { throw std::runtime_error(what); }

std::size_t MeshTextIArchive::bytesLeft() {
  const std::streamoff at = is.tellg();
  // A failed stream reports -1, which is below m_start, so nothing is left and any count above
  // zero is refused. Otherwise, with a start of 0, a size of 100 and a position of 40, the answer
  // is 60.
  if (at < m_start) return 0;
  const auto consumed = static_cast<std::size_t>(at - m_start);
  return consumed >= m_inputSize ? 0 : m_inputSize - consumed;
}

// The reference is valid until the next frame is pushed, since that may move the stack.
MeshTextIArchive::Frame& MeshTextIArchive::innermost(const char* record) {
  if (m_frames.empty()) malformed(std::string(record) + " outside an object");
  return m_frames.back();
}

void MeshTextIArchive::noteClass(const Serializer& serializer) {
  // The number of a class is its index in m_classes. A class already known keeps its number,
  // because emplace then inserts nothing.
  if (m_classNumbers.emplace(&serializer, static_cast<int>(m_classes.size())).second)
    m_classes.push_back(&serializer);
}

// Registered classes take their numbers here, before any object is read, in the order of
// registration. Reordering the registrations would make the numbers in an archive point at other
// classes.
void MeshTextIArchive::register_basic_serializer(const Serializer& serializer) {
  noteClass(serializer);
  Base::register_basic_serializer(serializer);
}

namespace {
// Takes a frame off the stack however its read ends.
template <class Stack>
struct FramePop {
  Stack& stack;
  ~FramePop() { stack.pop_back(); }
};
}  // namespace

void MeshTextIArchive::load_object(void* t, const Serializer& serializer) {
  // The library numbers a class read by value when it first meets it, as done here.
  noteClass(serializer);
  m_frames.push_back({&serializer, false, nullptr, nullptr, false, false});
  // Declared after the push, so it removes exactly that frame; reads nested inside have already
  // popped their own by then.
  FramePop<std::vector<Frame>> pop{m_frames};
  Base::load_object(t, serializer);
}

const MeshTextIArchive::PointerSerializer* MeshTextIArchive::load_pointer(
    void*& t, const PointerSerializer* declared, Finder finder) {
  // The class of a pointer is not known yet, so its serializer stays null until the class number
  // or the class name has been read.
  m_frames.push_back({nullptr, true, declared, finder, false, false});
  FramePop<std::vector<Frame>> pop{m_frames};
  // The library makes the object right after reading its new object number and sets t to it
  // before reading the object, so a read that fails inside it has still made it.
  void* const before = t;
  const auto noteMade = [&] {
    const Frame& f = m_frames.back();
    // A null pointer or a back reference leaves newObject false, so no object is listed twice. The
    // comparison with before leaves out a read that failed before the object was made. As this
    // runs when the read has ended, an object is listed after those made inside it.
    if (f.newObject && t && t != before) m_made.push_back({t, f.serializer});
  };
  const PointerSerializer* found = nullptr;
  try {
    found = Base::load_pointer(t, declared, finder);
  } catch (...) {
    noteMade();
    throw;
  }
  noteMade();
  return found;
}

void MeshTextIArchive::load_override(boost::archive::class_id_type& t) {
  Base::load_override(t);
  Frame& f = innermost("a class number");
  const int number = t;
  // An object read by value has its class from load_object, so a class number belongs to a
  // pointer.
  if (!f.pointer) malformed("class number " + std::to_string(number) + " inside an object");
  if (number == -1) return;  // a null pointer
  const int known = static_cast<int>(m_classes.size());
  // The number equal to the count is allowed, as it introduces the next class. With 3 classes
  // known, 0 to 2 name one of them, 3 is new and 4 is refused.
  if (number < 0 || number > known)
    malformed("class number " + std::to_string(number) + " beyond the " + std::to_string(known) +
              " classes known");
  if (number < known) {
    f.serializer = m_classes[static_cast<std::size_t>(number)];
    // The class may have been met by value only, in which case there is no pointer serializer to
    // make an object with.
    if (!f.serializer->get_bpis_ptr())
      malformed("class number " + std::to_string(number) + " is never read through a pointer");
    return;
  }
  // A class met for the first time: its name follows unless the declared type names it.
  if (!f.declared || f.declared->get_basic_serializer().is_polymorphic()) {
    f.awaitingClassName = true;
    return;
  }
  const Serializer& s = f.declared->get_basic_serializer();
  // Accepting a second number for one class would put m_classes out of step with the library's
  // numbering.
  if (m_classNumbers.count(&s))
    malformed("class number " + std::to_string(number) + " given to a class already numbered");
  noteClass(s);
  f.serializer = &s;
}

void MeshTextIArchive::load_override(boost::archive::class_name_type& t) {
  Base::load_override(t);
  Frame& f = innermost("a class name");
  if (!f.awaitingClassName) malformed("a class name out of place");
  f.awaitingClassName = false;
  const std::string name(static_cast<const char*>(t));
  const boost::serialization::extended_type_info* type =
      name.empty() ? nullptr : boost::serialization::extended_type_info::find(name.c_str());
  // The name must belong to a known type, and the finder must also have a pointer serializer of
  // that type for this archive. An empty name is not looked up.
  const PointerSerializer* found = type && f.finder ? f.finder(*type) : nullptr;
  if (!found) malformed("unknown class name \"" + name + "\"");
  const Serializer& s = found->get_basic_serializer();
  if (m_classNumbers.count(&s)) malformed("class \"" + name + "\" numbered twice");
  noteClass(s);
  f.serializer = &s;
}

void MeshTextIArchive::load_override(boost::archive::tracking_type& t) {
  Base::load_override(t);
  Frame& f = innermost("a tracking record");
  if (!f.serializer) malformed("a tracking record before its class");
  // A tracked object carries an object number in the text and an untracked one does not, so a
  // wrong record here would shift everything read after it.
  if (bool(t) != f.serializer->tracking(get_flags()))
    malformed("a tracking record that does not match its class");
}

void MeshTextIArchive::load_override(boost::archive::version_type& t) {
  Base::load_override(t);
  Frame& f = innermost("a version record");
  if (!f.serializer) malformed("a version record before its class");
  const unsigned int version = t;
  // An older version passes, as the class's own serialize function is given the number and can
  // deal with it.
  if (version > static_cast<unsigned int>(f.serializer->version()))
    malformed("version " + std::to_string(version) + " newer than its class");
}

void MeshTextIArchive::load_override(boost::archive::object_id_type& t) {
  Base::load_override(t);
  Frame& f = innermost("an object number");
  const std::size_t number = static_cast<unsigned int>(t);
  if (!f.serializer) malformed("an object number before its class");
  // The next free number announces a new object. With 5 objects read, 5 is new, 6 is refused and 0
  // to 4 are back references. The entry is added before the object's content is read, so pointers
  // inside the object may already refer to it.
  if (number == m_objects.size()) {
    m_objects.push_back({f.serializer, f.pointer});
    f.newObject = f.pointer;
    return;
  }
  if (number > m_objects.size())
    malformed("object number " + std::to_string(number) + " beyond the " +
              std::to_string(m_objects.size()) + " objects read");
  // A back reference: only a pointer may name an object read before, one made through a pointer
  // and of the class the reference is read as.
  const ReadObject& earlier = m_objects[number];
  if (!f.pointer || !earlier.madeThroughPointer || earlier.serializer != f.serializer)
    malformed("object number " + std::to_string(number) + " names an object of another kind");
}

void MeshTextIArchive::load_override(boost::serialization::collection_size_type& t) {
  Base::load_override(t);
  // Every entry takes at least one character.
  const std::size_t count = t;
  if (count > bytesLeft())
    malformed("a count of " + std::to_string(count) + " entries beyond the end of the input");
}

// A text is stored as its length, one blank and then the raw characters, which may themselves
// contain blanks.
void MeshTextIArchive::load(std::string& s) {
  std::size_t size = 0;
  *this >> size;
  // Checked before the resize, so a wrong length cannot ask for a huge block of memory.
  if (size > bytesLeft())
    malformed("a text of " + std::to_string(size) + " characters beyond the end of the input");
  is.get();  // the blank before the text
  s.resize(size);
  if (size > 0) is.read(&s[0], static_cast<std::streamsize>(size));
}

}  // namespace newMesh
}  // namespace qb
