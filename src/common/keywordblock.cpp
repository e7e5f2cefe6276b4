/*
 * Reads a block of keywords from a stream by a table that the caller builds first with chained
 * calls. The builder calls bind keys to targets or handlers and set how words are split and what
 * happens on failures; read() then takes the opening word, passes each word to its key until the
 * block closes, and checks the required keys. Targets are held as plain pointers, so they must
 * outlive every read. Modifiers such as alias() and required() act on the key bound last, so their
 * order in the chain matters.
 */
#include "common/keywordblock.h"

#include <cctype>
#include <iostream>
#include <utility>

#include "common/console.h"
#include "common/fatalerror.h"
#include "common/inputfile.h"
#include "common/iohelpers.h"
#include "common/processstate.h"

namespace qb {

// A count equal to the bound passes: with a bound of 100, 100 is accepted and 101 is fatal.
void checkInputCount(long long count, const std::string& what, const std::string& noun,
                     long long bound) {
  if (count > bound)
    QB_FATAL(what + " has " + std::to_string(count) + " " + noun + ", more than " +
             std::to_string(bound) + "\n");
}

// ---- failures ----

BlockFailure::BlockFailure(const char* message, BlockStop stop, std::string echo)
    : BlockFailure(std::string(message), stop, std::move(echo)) {}

// A fixed message is wrapped in a function that ignores the offending word, so raise() handles
// fixed and word-dependent messages alike.
BlockFailure::BlockFailure(std::string message, BlockStop stop, std::string echo)
    : m_text([message](const std::string&) { return message; }), m_stop(stop),
      m_echo(std::move(echo)) {}

BlockFailure::BlockFailure(Text message, BlockStop stop, std::string echo)
    : m_text(std::move(message)), m_stop(stop), m_echo(std::move(echo)) {}

// The echo goes out before the failure is raised, with the word appended. A failure without a text
// function reports "invalid input: " and the word, and a stop kind matched by none of the tests
// ends in QB_FATAL.
void BlockFailure::raise(const std::string& word) const {
  if (!m_echo.empty()) console() << m_echo << word << std::endl;
  const std::string message = m_text ? m_text(word) : std::string("invalid input: " + word);
  if (m_stop == BlockStop::InputError) QB_INPUT_ERROR(message);
  if (m_stop == BlockStop::Paused) QB_PAUSED_ERROR(message);
  if (m_stop == BlockStop::Raised) ::qb::raisedError(__FILE__, __LINE__, message, 2);
  if (m_stop == BlockStop::RaisedAtOnce) QB_RAISED_ERROR(message);
  QB_FATAL(message);
}

// ---- the block ----

namespace {

KeywordBlockObserver g_observer = nullptr;

void resetObserver() { g_observer = nullptr; }

// Registers the reset during static initialisation, so a process-scope state reset also drops the
// observer.
const StateResetRegistrar kObserverReset("keyword-block observer", StateScope::PerProcess,
                                         resetObserver);

// A sign, then an optional point, then a digit.
bool beginsWithNumber(const std::string& word) {
  // Sign and point may both be missing: "7" passes at k = 0 and "-.5" at k = 2, while "-" and "."
  // run out of characters and fail. Only the beginning is tested, so "3abc" passes too.
  std::size_t k = 0;
  if (k < word.size() && (word[k] == '+' || word[k] == '-')) ++k;
  if (k < word.size() && word[k] == '.') ++k;
  return k < word.size() && std::isdigit(static_cast<unsigned char>(word[k]));
}

template <typename T>
T readPlain(std::istream& in, const char* failure) {
  // Plain extraction knows no comments: a "#" in front of the number fails the conversion.
  T value{};
  if (!(in >> value)) QB_FATAL(failure);
  return value;
}

} // namespace

// Room for the keys of most blocks: readers build their block for every read, and growing the list
// key by key was a good part of reading a short block.
KeywordBlock::KeywordBlock(std::string name) : m_name(std::move(name)) { m_keys.reserve(16); }

KeywordBlock& KeywordBlock::words(BlockTokens how) {
  m_tokens = how;
  // readWord() prefers a word reader over the token kind, so the reader must be dropped for this
  // choice to take effect.
  m_wordReader = nullptr;
  return *this;
}

KeywordBlock& KeywordBlock::words(WordReader how) {
  m_wordReader = std::move(how);
  return *this;
}

KeywordBlock& KeywordBlock::openingWords(BlockTokens how) {
  // The flag makes the opening word use its own token kind even when a word reader serves the rest
  // of the block.
  m_ownOpeningWords = true;
  m_openingTokens = how;
  return *this;
}

KeywordBlock& KeywordBlock::values(BlockValues how) {
  m_values = how;
  return *this;
}

KeywordBlock& KeywordBlock::caseBlind() {
  // Folding applies to the words read, not to the bound names or delimiters, so those must be
  // given in lower case to match.
  m_caseBlind = true;
  return *this;
}

KeywordBlock& KeywordBlock::delimiters(std::string open, std::string close) {
  m_open = std::move(open);
  m_close = std::move(close);
  return *this;
}

KeywordBlock& KeywordBlock::opening(BlockOpen how, BlockFailure wrongWord,
                                    BlockFailure endOfInput) {
  m_openHow = how;
  m_wrongOpening = std::move(wrongWord);
  m_openingEnd = std::move(endOfInput);
  return *this;
}

KeywordBlock& KeywordBlock::endOfInput(BlockFailure failure) {
  m_end = std::move(failure);
  return *this;
}

KeywordBlock& KeywordBlock::closesAtEndOfInput() {
  m_closesAtEnd = true;
  return *this;
}

KeywordBlock& KeywordBlock::unknownWords(BlockFailure failure) {
  // The unknown-word policies share one setting, so the last one chosen wins.
  m_unknown = Unknown::Fail;
  m_unknownFailure = std::move(failure);
  return *this;
}

KeywordBlock& KeywordBlock::warnUnknownWords(std::string prefix) {
  m_unknown = Unknown::Warn;
  m_warnPrefix = std::move(prefix);
  return *this;
}

KeywordBlock& KeywordBlock::skipUnknownWords() {
  m_unknown = Unknown::Skip;
  return *this;
}

KeywordBlock& KeywordBlock::otherWords(WordHandler handler) {
  m_unknown = Unknown::Handle;
  m_otherWords = std::move(handler);
  return *this;
}

KeywordBlock& KeywordBlock::numbers(WordHandler handler) {
  m_numbers = std::move(handler);
  return *this;
}

KeywordBlock& KeywordBlock::endsOn(WordTest test) {
  m_endsOn = std::move(test);
  return *this;
}

KeywordBlock& KeywordBlock::add(const std::string& name, Kind kind, void* target, Handler handler) {
  // A second binding would never be reached, because find() returns the first match. The kind must
  // fit the target's real type, since readValue() casts the untyped pointer back by kind alone.
  if (isBound(name)) QB_FATAL("the key " + name + " is bound twice in the " + m_name);
  Key k;
  k.names.push_back(name);
  k.kind = kind;
  k.target = target;
  k.handler = std::move(handler);
  m_keys.push_back(std::move(k));
  return *this;
}

KeywordBlock& KeywordBlock::key(const std::string& name, int& target) {
  return add(name, Kind::Int, &target, nullptr);
}

KeywordBlock& KeywordBlock::key(const std::string& name, double& target) {
  return add(name, Kind::Double, &target, nullptr);
}

KeywordBlock& KeywordBlock::key(const std::string& name, bool& target) {
  return add(name, Kind::Bool, &target, nullptr);
}

KeywordBlock& KeywordBlock::key(const std::string& name, std::string& target) {
  return add(name, Kind::Word, &target, nullptr);
}

KeywordBlock& KeywordBlock::key(const std::string& name, Handler handler) {
  if (!handler) QB_FATAL("the key " + name + " of the " + m_name + " has no handler");
  return add(name, Kind::Call, nullptr, std::move(handler));
}

KeywordBlock& KeywordBlock::presence(const std::string& name, bool& present) {
  return add(name, Kind::Presence, &present, nullptr);
}

KeywordBlock& KeywordBlock::prefixKey(const std::string& prefix, WordHandler handler) {
  if (!handler) QB_FATAL("the key " + prefix + " of the " + m_name + " has no handler");
  // An empty prefix would match every word and hide all keys bound after it.
  if (prefix.empty()) QB_FATAL("an empty prefix key in the " + m_name);
  // The word handler has another signature than add() takes, so it is attached to the new key
  // afterwards. Keys match in binding order: an exact key "abc" bound after the prefix "ab" is
  // never reached.
  add(prefix, Kind::Prefix, nullptr, nullptr);
  m_keys.back().wordHandler = std::move(handler);
  return *this;
}

KeywordBlock::Key& KeywordBlock::last() {
  if (m_keys.empty()) QB_FATAL("a key modifier comes before any key of the " + m_name);
  return m_keys.back();
}

KeywordBlock& KeywordBlock::alias(const std::string& name) {
  if (isBound(name)) QB_FATAL("the key " + name + " is bound twice in the " + m_name);
  // An alias shares the key's kind, target and required state, so reading any one of the names
  // satisfies required().
  last().names.push_back(name);
  return *this;
}

KeywordBlock& KeywordBlock::required() {
  last().required = true;
  return *this;
}

KeywordBlock& KeywordBlock::marks(bool& given) {
  // read() only ever sets this flag to true, so the caller must clear it beforehand.
  last().given = &given;
  return *this;
}

const KeywordBlock::Key* KeywordBlock::find(const std::string& word) const {
  for (const Key& k : m_keys)
    for (const std::string& n : k.names) {
      // With the prefix "size", "size12" matches and "siz" does not, as the comparison covers at
      // most the word's own length.
      const bool match =
          k.kind == Kind::Prefix ? word.compare(0, n.size(), n) == 0 && !word.empty() : n == word;
      if (match) return &k;
    }
  return nullptr;
}

bool KeywordBlock::isBound(const std::string& name) const {
  for (const Key& k : m_keys)
    for (const std::string& n : k.names)
      if (n == name) return true;
  return false;
}

// An empty result means the end of the input to the callers. Typed tokens don't get that far:
// their reader stops by itself at the end, before the block's own end handling.
std::string KeywordBlock::readWord(std::istream& in, bool opening, bool fold) const {
  std::string word;
  if (m_wordReader && !(opening && m_ownOpeningWords)) {
    word = m_wordReader(in);
  } else {
    switch (opening && m_ownOpeningWords ? m_openingTokens : m_tokens) {
    case BlockTokens::Commented: word = readCommentedToken(in); break;
    case BlockTokens::Typed: word = readValueOrFatal<std::string>(in); break;
    case BlockTokens::Plain:
      if (!(in >> word)) word.clear();
      break;
    }
  }
  // Values are read with fold false, so a file name keeps its case even in a case-blind block.
  if (m_caseBlind && fold) toLowerInPlace(word);
  return word;
}

void KeywordBlock::readValue(std::istream& in, const Key& key, const std::string& word) const {
  const std::string& keyName = key.names.front();
  switch (key.kind) {
  case Kind::Int: {
    int& target = *static_cast<int*>(key.target);
    switch (m_values) {
    case BlockValues::Typed: target = readValueOrFatal<int>(in); break;
    case BlockValues::Required: target = readRequired<int>(in, keyName); break;
    case BlockValues::Plain:
      target = readPlain<int>(in, "invalid file format for reading integer\n");
      break;
    }
    return;
  }
  case Kind::Double: {
    double& target = *static_cast<double*>(key.target);
    switch (m_values) {
    case BlockValues::Typed: target = readValueOrFatal<double>(in); break;
    case BlockValues::Required: target = readRequired<double>(in, keyName); break;
    case BlockValues::Plain:
      target = readPlain<double>(in, "invalid file format for reading double\n");
      break;
    }
    return;
  }
  case Kind::Bool: {
    bool& target = *static_cast<bool*>(key.target);
    // Only Required has its own path for switches; Typed and Plain both go through readFlag.
    if (m_values == BlockValues::Required) {
      target = readRequired<bool>(in, keyName);
    } else {
      std::string token;
      readFlag(in, token, target);
    }
    return;
  }
  case Kind::Word: {
    // Text values use the block's own word reading, so a custom word reader also supplies them.
    std::string word = readWord(in, false, false);
    if (word.empty()) endFailure().raise(word);
    *static_cast<std::string*>(key.target) = std::move(word);
    return;
  }
  // The word alone is the information; nothing more is taken from the stream.
  case Kind::Presence: *static_cast<bool*>(key.target) = true; return;
  case Kind::Call: key.handler(in); return;
  case Kind::Prefix: key.wordHandler(in, word); return;
  }
}

void setKeywordBlockObserver(KeywordBlockObserver observer) { g_observer = observer; }

// Lists the delimiters first, then every name and alias in binding order; a prefix key contributes
// just its prefix.
std::vector<std::string> KeywordBlock::knownWords() const {
  std::vector<std::string> all{m_open, m_close};
  for (const Key& k : m_keys) all.insert(all.end(), k.names.begin(), k.names.end());
  return all;
}

// Returns false only when the closing word stands where the opening was expected and the mode
// allows that; a block read to its end returns true, even with no keys in it.
bool KeywordBlock::read(std::istream& in) const {
  if (KeywordBlockObserver observer = g_observer) observer(*this);
  const BlockFailure end = endFailure();
  // In Consumed mode the caller has already read the opening word, so the first word here belongs
  // to the content.
  if (m_openHow != BlockOpen::Consumed) {
    const std::string first = readWord(in, true);
    if (first.empty()) {
      // The most specific failure set by the caller goes first: end of input at the opening, then
      // wrong opening. Modes that accept any opening word fall back to the block's general end
      // failure.
      if (m_openingEnd.isSet()) m_openingEnd.raise(first);
      if (m_wrongOpening.isSet()) m_wrongOpening.raise(first);
      if (m_openHow == BlockOpen::Any || m_openHow == BlockOpen::AnyOrEmpty) end.raise(first);
      QB_FATAL("end of input while reading the opening " + m_open + " of the " + m_name);
    }
    const bool anyWord = m_openHow == BlockOpen::Any || m_openHow == BlockOpen::AnyOrEmpty;
    const bool mayBeEmpty =
        m_openHow == BlockOpen::ReadOrEmpty || m_openHow == BlockOpen::AnyOrEmpty;
    // This comes before the test of the opening word, which would otherwise reject the closing
    // word. Required keys are not checked on this path.
    if (mayBeEmpty && first == m_close) return false;
    if (!anyWord && first != m_open)
      (m_wrongOpening.isSet() ? m_wrongOpening : wrongOpening()).raise(first);
  }

  // Runs parallel to m_keys and is indexed by a key's position there, so the key list must not
  // change while a read is under way.
  std::vector<bool> seen(m_keys.size(), false);
  for (;;) {
    const std::string word = readWord(in, false);
    // Must precede the failure below, or a block allowed to close at the end of the input would
    // fail there.
    if (word.empty() && m_closesAtEnd) break;
    if (word.empty()) end.raise(word);
    // The closing word is tested before the keys, so a key of the same name could never match. The
    // opening word has no such test and is treated like any other word here.
    if (word == m_close) break;
    if (const Key* k = find(word)) {
      readValue(in, *k, word);
      // Repeats are allowed: a later value overwrites the earlier one, or the handler runs again.
      seen[static_cast<std::size_t>(k - m_keys.data())] = true;
      if (k->given) *k->given = true;
      continue;
    }
    // Keys take precedence over this test, and it over numbers and unknown words. The ending word
    // is already consumed and is not put back.
    if (m_endsOn && m_endsOn(word)) break;
    if (m_numbers && beginsWithNumber(word)) {
      m_numbers(in, word);
      continue;
    }
    switch (m_unknown) {
    case Unknown::Handle: m_otherWords(in, word); break;
    case Unknown::Skip: break;
    case Unknown::Warn:
      // Only the word itself is skipped. A value after it is examined as the next word, so "foo
      // bar" with both unknown gives two warnings.
      std::cerr << (m_warnPrefix.empty() ? m_name + ": skipping unknown word " : m_warnPrefix)
                << word << inputPlace(in) << std::endl;
      break;
    case Unknown::Fail:
      if (m_unknownFailure.isSet()) m_unknownFailure.raise(word);
      QB_FATAL("unknown word " + word + " in the " + m_name);
    }
  }

  // Reached however the loop ended, the end of the input included. The first missing key in
  // binding order is reported under its main name, not an alias.
  for (std::size_t i = 0; i < m_keys.size(); ++i)
    if (m_keys[i].required && !seen[i])
      QB_FATAL("the key " + m_keys[i].names.front() + " is missing from the " + m_name + "\n");
  return true;
}

BlockFailure KeywordBlock::endFailure() const {
  if (m_end.isSet()) return m_end;
  return BlockFailure("end of input while reading the closing " + m_close + " of the " + m_name);
}

BlockFailure KeywordBlock::wrongOpening() const {
  return BlockFailure("the " + m_name + " should start with " + m_open);
}

}  // namespace qb
