/*
 * Reads tokens, numbers, flags and vectors from text input while skipping comments, and holds
 * small string helpers and a stream buffer over a C FILE. readValueSkipComments() is the core: the
 * readFlag() and readValueOrFatal() families call it and differ in how they treat a missing or
 * unconvertible token. A token that does not convert goes back into the stream, so another reader
 * can try it. Comment skipping works on the stream buffer directly and therefore sets eofbit
 * itself.
 */
#include "common/iohelpers.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/inputfile.h"
#include "common/keywordblock.h"

namespace qb {

namespace {

// Converts the leading part of the token and ignores the rest: for an int, "12abc" gives 12 and
// "3.7" gives 3. On failure value keeps its old content.
template <typename T>
bool convertToken(const std::string& token, T& value) {
  std::istringstream ss(token);
  T v{};
  ss >> v;
  if (ss.fail() || ss.bad()) return false;
  value = v;
  return true;
}

// Takes the token whole, so a string read never ends in kTokenUnconverted.
template <>
bool convertToken<std::string>(const std::string& token, std::string& value) {
  value = token;
  return true;
}

// Puts the characters of token back into the stream so that the next extraction reads it again.
void pushBackToken(std::istream& in, const std::string& token) {
  // Reading the last token of the input sets eofbit, which would make the next extraction fail
  // although characters are available again.
  in.clear(in.rdstate() & ~std::ios::eofbit);
  std::streambuf* buf = in.rdbuf();
  // Goes from the last character to the first, since each put-back moves the read position one
  // step to the left.
  for (std::size_t k = token.size(); k > 0; --k) {
    if (buf->sputbackc(token[k - 1]) != std::streambuf::traits_type::eof()) continue;
    // The buffer holds no more put-back room: step back by position instead.
    const std::streampos here = buf->pubseekoff(0, std::ios::cur, std::ios::in);
    // k characters are still to be returned. For "abc" with only c put back, k is 2 and the
    // position moves back by two, onto a.
    if (here != std::streampos(-1) &&
        buf->pubseekpos(here - std::streamoff(k), std::ios::in) != std::streampos(-1))
      return;
    QB_INPUT_ERROR("cannot push back the token [" + token + "] on this input stream.");
  }
}

// Consumes the rest of a line comment: it ends at a line feed or at a token equal to lineCommentEnd.
void skipLineComment(std::istream& in, const std::string& lineCommentEnd) {
  // An empty lineCommentEnd makes this the line feed, which the loop handles first, so the word
  // test is then not reached.
  const char endStart = lineCommentEnd.empty() ? '\n' : lineCommentEnd[0];
  std::streambuf* buf = in.rdbuf();
  for (;;) {
    const int c = buf->sbumpc();
    if (c == std::streambuf::traits_type::eof()) {
      in.setstate(std::ios::eofbit);
      return;
    }
    if (c == '\n') return;
    if (c == static_cast<unsigned char>(endStart)) {
      // The possible end is put back and read as a word, so it may be glued to the text before it
      // but must be followed by white space. The extraction stops before a line feed, which the
      // loop still sees.
      buf->sputbackc(static_cast<char>(c));
      std::string word;
      in >> word;
      if (word == lineCommentEnd) return;
      if (!in) return;
    }
  }
}

// Consumes a block comment after its opening token; it ends at a token "%}".
void skipBlockComment(std::istream& in) {
  std::streambuf* buf = in.rdbuf();
  // Drops the one character that ended the opening token.
  if (buf->sbumpc() == std::streambuf::traits_type::eof()) {
    in.setstate(std::ios::eofbit);
    return;
  }
  for (;;) {
    const int c = buf->sbumpc();
    if (c == std::streambuf::traits_type::eof()) {
      in.setstate(std::ios::eofbit);
      return;
    }
    // Any % may begin the end token, even directly after other text; "%}" followed by more
    // characters does not close the comment.
    if (c == '%') {
      buf->sputbackc('%');
      std::string word;
      in >> word;
      if (word == "%}") return;
      if (!in) return;
    }
  }
}

bool matchesAny(const std::string& word, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return word == n; });
}

// Must not return: the bool version of readFlag() ends with this call and has no return value
// after it.
[[noreturn]] void invalidFlag(std::istream& in, const std::string& token, const char* typeWord) {
  QB_INPUT_ERROR(atInputPlace(
      "Invalid flag:[" + token + "]. Improper format for " + typeWord + " reading.", in));
}

// good() is also false once eofbit is set, so this raises an error when the previous token was the
// last thing in the input with no white space after it.
void requireReadable(std::istream& in) {
  if (!in.good()) QB_INPUT_ERROR("input stream not open for read.");
}

} // namespace

// Returns kNoToken with an empty token at the end of input, kTokenConverted with value set, or
// kTokenUnconverted with token filled and also back in the stream. With skipUnreadable, tokens
// that do not convert are dropped until one does. Comments are recognised only at the start of a
// token: "5#x" read as an int gives 5.
template <typename T>
int readValueSkipComments(std::istream& in, T& value, std::string& token, bool skipUnreadable,
                          char commentChar, const std::string& lineCommentEnd) {
  for (;;) {
    token.clear();
    in >> token;
    if (in.fail() || in.bad()) {
      token.clear();
      return kNoToken;
    }
    if (token[0] == commentChar) {
      // "#index\#" closes itself, as "# index \#" does: only the rest of an open comment is
      // skipped.
      const bool closed = !lineCommentEnd.empty() && token.size() > lineCommentEnd.size() &&
                          token.compare(token.size() - lineCommentEnd.size(), lineCommentEnd.size(),
                                        lineCommentEnd) == 0;
      if (!closed) skipLineComment(in, lineCommentEnd);
      continue;
    }
    if (token.size() >= 2 && token[0] == '%' && token[1] == '{') {
      skipBlockComment(in);
      continue;
    }
    if (convertToken(token, value)) return kTokenConverted;
    if (skipUnreadable) continue;
    pushBackToken(in, token);
    return kTokenUnconverted;
  }
}

// The template body is in this file, so other sources can link only against the types instantiated
// here; a new type needs its own line.
template int readValueSkipComments<std::string>(std::istream&, std::string&, std::string&, bool,
                                                char, const std::string&);
template int readValueSkipComments<int>(std::istream&, int&, std::string&, bool, char,
                                        const std::string&);
template int readValueSkipComments<double>(std::istream&, double&, std::string&, bool, char,
                                           const std::string&);
template int readValueSkipComments<bool>(std::istream&, bool&, std::string&, bool, char,
                                         const std::string&);

// An empty result means that the input ended.
std::string readCommentedToken(std::istream& in) {
  std::string token, value;
  readValueSkipComments(in, value, token);
  return token;
}

// Only the first character counts and case matters: "yes" and "10" give true, while "Yes" matches
// neither test and leaves value as it was.
void readYesNoWord(std::istream& in, bool& value) {
  const std::string word = readCommentedToken(in);
  if (word.empty()) {
    console() << "buf\n\n";
    QB_FATAL("invalid file format for reading boolean\n");
  }
  if (word[0] == 'y' || word[0] == '1') value = true;
  else if (word[0] == 'n' || word[0] == '0') value = false;
}

// The end of input is no error here: token comes back empty and value unchanged, so callers have
// to look at token.
template <>
std::istream& readFlag<int>(std::istream& in, std::string& token, int& value) {
  requireReadable(in);
  if (readValueSkipComments(in, value, token) == kTokenUnconverted) invalidFlag(in, token, "int");
  return in;
}

template <>
std::istream& readFlag<double>(std::istream& in, std::string& token, double& value) {
  requireReadable(in);
  if (readValueSkipComments(in, value, token) == kTokenUnconverted) invalidFlag(in, token, "double");
  return in;
}

template <>
std::istream& readFlag<std::string>(std::istream& in, std::string& token, std::string& value) {
  requireReadable(in);
  if (readValueSkipComments(in, value, token) == kTokenUnconverted) invalidFlag(in, token, "string");
  return in;
}

// Reads text instead of a bool because stream extraction would accept only 0 and 1. At the end of
// input the empty token matches no word, so unlike the int and double versions this one raises an
// error.
template <>
std::istream& readFlag<bool>(std::istream& in, std::string& token, bool& value) {
  requireReadable(in);
  std::string text;
  if (readValueSkipComments(in, text, token) != kTokenUnconverted) {
    const std::string word = toLower(token);
    if (matchesAny(word, {"y", "yes", "t", "true", "on", "1"})) {
      value = true;
      return in;
    }
    if (matchesAny(word, {"n", "no", "f", "false", "off", "0"})) {
      value = false;
      return in;
    }
  }
  invalidFlag(in, token, "bool");
}

namespace {

// The general text serves every type without its own specialization.
template <typename T>
const char* typedReadMessage() {
  return "invalid file format for reading double\n";
}

template <>
const char* typedReadMessage<int>() {
  return "invalid file format for reading integer\n";
}

} // namespace

// Treats a missing token like an unconvertible one. The latter has been pushed back by then, so
// the reported line is the one on which it stands.
template <typename T>
T readValueOrFatal(std::istream& in) {
  T value{};
  std::string token;
  if (readValueSkipComments(in, value, token) != kTokenConverted) {
    console() << "buf\n" << token << "\n";
    QB_FATAL(atInputPlace(typedReadMessage<T>(), in));
  }
  return value;
}

// For tokens already taken from a stream; without the stream the message cannot name a place.
template <typename T>
T valueOfTokenOrFatal(const std::string& token) {
  T value{};
  if (!fromString(token, value)) {
    console() << "buf\n" << token << "\n";
    QB_FATAL(typedReadMessage<T>());
  }
  return value;
}

template int valueOfTokenOrFatal<int>(const std::string&);
template double valueOfTokenOrFatal<double>(const std::string&);

template std::string readValueOrFatal<std::string>(std::istream&);
template int readValueOrFatal<int>(std::istream&);
template double readValueOrFatal<double>(std::istream&);

template <typename T>
T readRequired(std::istream& in, const std::string& what) {
  std::string token;
  T value{};
  // readFlag() raises its own error on a stream that is not good. Skipping it leaves token empty,
  // so input that ended earlier gets the message naming what was expected.
  if (in.good()) readFlag(in, token, value);
  if (token.empty()) QB_FATAL(atInputPlace("end of input while reading " + what, in));
  return value;
}

template std::string readRequired<std::string>(std::istream&, const std::string&);
template int readRequired<int>(std::istream&, const std::string&);
template double readRequired<double>(std::istream&, const std::string&);
template bool readRequired<bool>(std::istream&, const std::string&);

// Returns the next significant character without consuming it, or eof. The character test is valid
// for isspace() because sbumpc() delivers values from 0 to 255.
int skipWhitespaceAndComments(std::istream& in) {
  std::streambuf* buf = in.rdbuf();
  using traits = std::streambuf::traits_type;
  for (;;) {
    const int c = buf->sbumpc();
    if (c == traits::eof()) {
      in.setstate(std::ios::eofbit);
      return traits::eof();
    }
    if (std::isspace(c)) continue;
    if (c == '#') {
      int d;
      do {
        d = buf->sbumpc();
      } while (d != traits::eof() && d != '\n');
      // If the comment ran into the end of input, the next round meets eof again and sets the
      // flag.
      continue;
    }
    buf->sputbackc(static_cast<char>(c));
    return c;
  }
}

// Accepts a delimited list or a count followed by values: with "[" and "]" as tokens, "[ 1 2 3 ]"
// and "3 1 2 3" give the same vector. Returns the number of entries; old contents of v are lost.
int readVector(std::istream& in, std::vector<double>& v, const std::string& openToken,
               const std::string& closeToken) {
  v.clear();
  std::string token, word;
  readFlag(in, token, word);
  if (token == openToken) {
    const BlockFailure notAValue("value not a valid type for input.", BlockStop::InputError);
    KeywordBlock list("vector");
    // Reading the entries through readFlag() allows comments inside the list.
    list.words([](std::istream& s) {
          std::string t, w;
          readFlag(s, t, w);
          return t;
        })
        .caseBlind()
        .delimiters(openToken, closeToken)
        .opening(BlockOpen::Consumed)
        .endOfInput(notAValue)
        .otherWords([&v, &notAValue](std::istream&, const std::string& entry) {
          double x = 0;
          if (!fromString(entry, x)) notAValue.raise(entry);
          v.push_back(x);
        });
    list.read(in);
    return static_cast<int>(v.size());
  }
  int count = 0;
  if (!fromString(token, count))
    QB_INPUT_ERROR("File must begin with '" + openToken + "' character or valid vector length.");
  if (count < 1) {
    std::string countText;
    if (!toString(count, countText, false)) QB_INPUT_ERROR("Error: invalid number of elements data type.");
    QB_INPUT_ERROR("vector length must be positive non-zero value. Invalid length " + countText);
  }
  // Tested before the loop, so that an implausible count is caught before any entry is read.
  checkInputCount(count, "vector", "entries");
  for (int i = 0; i < count; ++i) {
    readFlag(in, token, word);
    double x = 0;
    // Also catches input that ends early, since an empty token does not convert.
    if (!fromString(token, x)) QB_INPUT_ERROR("value not a valid type for input.");
    v.push_back(x);
  }
  return static_cast<int>(v.size());
}

bool fromString(const std::string& text, int& value) { return convertToken(text, value); }
bool fromString(const std::string& text, double& value) { return convertToken(text, value); }

bool toString(int value, std::string& text, bool fatalOnFailure) {
  text.clear();
  std::ostringstream ss;
  ss << value;
  if (ss.fail()) {
    if (fatalOnFailure)
      QB_INPUT_ERROR("Error casting data to string. Non integral type possibly missing "
                     "operator<<() function definition.");
    return false;
  }
  text = ss.str();
  return true;
}

// Uses the default stream precision of six significant digits: 1234567.0 becomes "1.23457e+06", so
// reading the text back may give another value.
bool toString(double value, std::string& text) {
  text.clear();
  std::ostringstream ss;
  ss << value;
  if (ss.fail()) return false;
  text = ss.str();
  return true;
}

// Appends to out without clearing it. Every character of delimiters splits on its own;
// neighbouring ones give empty fields, but a trailing one adds none: " a,,b, " split at "," gives
// "a", "" and "b".
void splitString(std::vector<std::string>& out, const std::string& text,
                 const std::string& delimiters) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return;
  const std::size_t last = text.find_last_not_of(" \t");
  std::string rest = text.substr(first, last - first + 1);
  std::size_t pos;
  while ((pos = rest.find_first_of(delimiters)) != std::string::npos) {
    out.push_back(rest.substr(0, pos));
    rest.erase(0, pos + 1);
  }
  if (!rest.empty()) out.push_back(rest);
}

// "a.tar.gz" gives "gz"; "name" and "name." give an empty string. Directories are not split off
// first, so "run.d/file" gives "d/file".
std::string getExtension(const std::string& name) {
  std::vector<std::string> fields;
  splitString(fields, name, ".");
  return fields.size() > 1 ? fields.back() : std::string();
}

// A leading separator yields an empty first field: "/a/b" gives "", "a" and "b".
std::vector<std::string> splitPath(const std::string& name) {
  std::vector<std::string> fields;
  splitString(fields, name, "/|\\");
  return fields;
}

std::string toLower(const std::string& text) {
  std::string out = text;
  toLowerInPlace(out);
  return out;
}

void toLowerInPlace(std::string& text) {
  // tolower() is undefined for negative values, which a plain char can hold; hence the cast to
  // unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Serves pushed-back characters first, the latest one first, and then the file. The get area holds
// a single character, so the FILE is not read ahead in blocks. A null file acts as an empty one.
cfilebuf::int_type cfilebuf::underflow() {
  if (!m_pushedBack.empty()) {
    m_current = m_pushedBack.back();
    m_pushedBack.pop_back();
  } else {
    const int c = m_file ? std::fgetc(m_file) : EOF;
    if (c == EOF) return traits_type::eof();
    m_current = static_cast<char>(c);
  }
  setg(&m_current, &m_current, &m_current + 1);
  return traits_type::to_int_type(m_current);
}

// Called when the get area cannot take the character back itself. The character still waiting
// there is stored first, so it comes out after c: with a blank waiting, putting back b and then a
// gives a, b, blank.
cfilebuf::int_type cfilebuf::pbackfail(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
  // The one-character get area cannot step back: keep the character until the next underflow.
  if (gptr() != nullptr && gptr() < egptr()) m_pushedBack.push_back(*gptr());
  m_pushedBack.push_back(traits_type::to_char_type(c));
  // Empties the get area, so that the next read has to go through underflow() and finds the stored
  // characters.
  setg(nullptr, nullptr, nullptr);
  return c;
}

// Called after a count has been read. Returns true when a heading was consumed, either the rest of
// the count line or the next non-blank line, and false when data follows. After "12", a next line
// "1 0.5" stays unread and gives false, whereas "x y z" is consumed and gives true.
bool skipCountLineOrHeading(std::istream& in) {
  std::string rest;
  std::getline(in, rest);
  if (rest.find_first_not_of(" \t\r") != std::string::npos) return true;
  in >> std::ws;
  const int next = in.peek();
  // Data is recognised by a digit or sign alone, so a line starting with ".5" counts as a heading.
  // The end of input also leads to true.
  if (next != std::char_traits<char>::eof() &&
      (std::isdigit(next) != 0 || next == '-' || next == '+'))
    return false;
  std::getline(in, rest);
  return true;
}

}  // namespace qb
