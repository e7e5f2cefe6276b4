// Configuration text: one comment-skipping token reader and the typed readers built on it.
//
// Syntax: whitespace-separated tokens; a token starting with "#" opens a line comment that runs to
// the end of the line or to a token "\#"; a token starting with "%{" opens a block comment that runs
// to a token "%}" (no nesting). Comments are recognised only at the start of a token.
#pragma once

#include <cstdio>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace qb {

// Sets a stream's precision for the life of the scope.
class PrecisionScope {
public:
  PrecisionScope(std::ostream& out, std::streamsize digits)
      : m_out(out), m_old(out.precision(digits)) {}
  ~PrecisionScope() { m_out.precision(m_old); }
  PrecisionScope(const PrecisionScope&) = delete;
  PrecisionScope& operator=(const PrecisionScope&) = delete;

private:
  std::ostream& m_out;
  std::streamsize m_old;
};

// Result of readValueSkipComments.
constexpr int kTokenConverted = 1;
constexpr int kTokenUnconverted = 0;
constexpr int kNoToken = -1;

// Reads the next value token, skipping comments. Returns 1 when a token was read and converted
// (value set), 0 when a token did not convert, -1 when no token could be read (token emptied).
// On 0 with skipUnreadable false the token is pushed back so that the next read sees it again;
// with skipUnreadable true unreadable tokens are dropped and reading goes on.
// Defined for std::string, int, double and bool.
template <typename T>
int readValueSkipComments(std::istream& in, T& value, std::string& token,
                          bool skipUnreadable = false, char commentChar = '#',
                          const std::string& lineCommentEnd = "\\#");

// The next token with comments skipped, or "" at the end of the stream. (A text token always
// converts, so the keyword readers built on this have no unreadable-token case.)
std::string readCommentedToken(std::istream& in);

// A yes/no switch word, comments skipped: "y..." or "1..." sets value, "n..." or "0..." clears it,
// any other word leaves it as it is. The end of the input echoes "buf\n" and stops with
// "invalid file format for reading boolean\n".
void readYesNoWord(std::istream& in, bool& value);

// A word or value that must be there: like readFlag, and the end of the input stops with
// "end of input while reading <what>". Defined for std::string, int, double and bool.
template <typename T>
T readRequired(std::istream& in, const std::string& what);

// A value that a reader of a concrete format needs, comments skipped. A token that does not
// convert, or the end of the input, echoes "buf\n", the token and a line break on standard output
// and stops with "invalid file format for reading integer\n" (int) or "... double\n" (double and
// text, as the format readers report it). Defined for std::string, int and double.
template <typename T>
T readValueOrFatal(std::istream& in);
// The same conversion and failure for a token that the caller has already read. Defined for int
// and double.
template <typename T>
T valueOfTokenOrFatal(const std::string& token);

// Reads a value that must be present; stops the process on a token of the wrong form.
// Defined for std::string, int, double and bool (y/yes/t/true/on/1, n/no/f/false/off/0, any case).
template <typename T>
std::istream& readFlag(std::istream& in, std::string& token, T& value);

// Returns the next character that is neither whitespace nor inside a "#" line comment and leaves it
// in the stream; end of file is returned as EOF.
int skipWhitespaceAndComments(std::istream& in);

// Past the record count of a cell descriptor (".phy") file: the rest of the count line when it
// holds words ("113 cells"), else, the count standing alone, the heading line below it. False,
// with nothing read, when a count alone is followed by a line that starts like a record (a
// number): taking it as the heading would lose that record.
bool skipCountLineOrHeading(std::istream& in);

// Reads "{ v v ... }" (openToken/closeToken) or "N v1 ... vN" into v; returns the number of values.
int readVector(std::istream& in, std::vector<double>& v, const std::string& openToken = "{",
               const std::string& closeToken = "}");

bool fromString(const std::string& text, int& value);
bool fromString(const std::string& text, double& value);
bool toString(int value, std::string& text, bool fatalOnFailure = true);
bool toString(double value, std::string& text);

// Appends the fields of text (trimmed of blanks and tabs) separated by any one delimiter character.
void splitString(std::vector<std::string>& out, const std::string& text,
                 const std::string& delimiters);
// The part of name after its last ".", or "" when there is none.
std::string getExtension(const std::string& name);
// The fields of name separated by "/", "|" or "\".
std::vector<std::string> splitPath(const std::string& name);

std::string toLower(const std::string& text);
void toLowerInPlace(std::string& text);

// Input stream buffer over a C FILE handle that the caller opened and closes. Characters that a
// reader pushes back are kept in a small stack, so a whole token can be pushed back.
class cfilebuf : public std::streambuf {
public:
  explicit cfilebuf(std::FILE* file) : m_file(file) {}
  ~cfilebuf() override = default;

protected:
  int_type underflow() override;
  int_type pbackfail(int_type c) override;

private:
  std::FILE* m_file = nullptr;
  char m_current = 0;
  std::string m_pushedBack; // last pushed back character at the end
};

class icfilestream : private cfilebuf, public std::istream {
public:
  explicit icfilestream(std::FILE* file) : cfilebuf(file), std::istream(static_cast<cfilebuf*>(this)) {}
  ~icfilestream() override = default;
};

}  // namespace qb
