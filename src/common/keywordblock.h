// One reader for the "{ key value ... }" blocks of settings files.
//
// A block states its keys (bound to members, or to handlers for nested blocks, lists and values
// that need more than one read), how its words are read, and its own texts: the wrong opening word,
// an unknown word, the end of the input. read() then takes the keys in any order until the closing
// word. A key may be given more than once; the last value wins.
//
//   KeywordBlock block("position-value block");
//   block.opening(BlockOpen::ReadOrEmpty, "istream should start with {")
//       .unknownWords(BlockFailure("invalid option", BlockStop::Fatal, "buf:\t"))
//       .key("mode", b.mode)
//       .key("defaultVal", b.defaultVal)
//       .key("pos2Values", [&](std::istream& in) { readPositionMap(in, b.pos2Values); });
//   if (block.read(in)) b.buildValues();
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace qb {

// The most entries, members or positions that a reader takes from a count or a range in its input
// before it allocates or loops over them.
constexpr long long kMaxInputEntries = 1000000;

// Stops the process (fatal) with "<what> has <count> <noun>, more than <bound>\n" when count
// exceeds bound (kMaxInputEntries unless the reader states a smaller one).
void checkInputCount(long long count, const std::string& what, const std::string& noun,
                     long long bound = kMaxInputEntries);

// How a failure of a block stops the process: the fatal sink (exit 2, crash-report entry), the
// input-error report (exit 1), the paused report (waits for a key on a terminal, exit 1) or the
// raised report after two key presses on a terminal (the script files' report), or the raised
// report at once (the form files' report).
enum class BlockStop { Fatal, InputError, Paused, Raised, RaisedAtOnce };

// A failure text of a block: when echo is not empty, "<echo><word>\n" goes to console() first;
// then the message stops the process. The message may be built from the offending word.
class BlockFailure {
public:
  using Text = std::function<std::string(const std::string& word)>;

  BlockFailure() = default;
  BlockFailure(const char* message, BlockStop stop = BlockStop::Fatal, std::string echo = {});
  BlockFailure(std::string message, BlockStop stop = BlockStop::Fatal, std::string echo = {});
  BlockFailure(Text message, BlockStop stop = BlockStop::Fatal, std::string echo = {});

  bool isSet() const { return static_cast<bool>(m_text); }
  [[noreturn]] void raise(const std::string& word) const;

private:
  Text m_text;
  BlockStop m_stop = BlockStop::Fatal;
  std::string m_echo;
};

// How the words of a block (its opening and closing words, keys and word values) are read.
enum class BlockTokens {
  Commented, // comments skipped (readCommentedToken); nothing left is the end of the input
  Plain,     // whitespace-separated words, no comments
  Typed,     // readValueOrFatal<std::string>: the end of the input is its typed-read failure
};

// How the numbers and switches bound to keys are read.
enum class BlockValues {
  Typed,    // readValueOrFatal (int, double) and readFlag (bool)
  Required, // readRequired, naming the key when the input ends
  Plain,    // in >> value; a failed read stops with the typed-read message
};

// What the block does with its opening word.
enum class BlockOpen {
  Read,        // reads it; another word stops with the opening failure
  ReadOrEmpty, // the same, but a closing word in its place is an empty block (read returns false)
  Any,         // reads one word, whatever it is
  AnyOrEmpty,  // the same, but the closing word in its place is an empty block (read returns false)
  Consumed,    // the caller has read it
};

class KeywordBlock;

// Sees every block as its reading starts; the fuzzing harnesses list the blocks an input reaches
// (and their words) through it. Null, the default, observes nothing. A process-wide item.
using KeywordBlockObserver = void (*)(const KeywordBlock& block);
void setKeywordBlockObserver(KeywordBlockObserver observer);

class KeywordBlock {
public:
  using Handler = std::function<void(std::istream&)>;
  using WordHandler = std::function<void(std::istream&, const std::string& word)>;
  // Returns the next word, "" at the end of the input.
  using WordReader = std::function<std::string(std::istream&)>;

  // name: the block as messages call it ("solver settings").
  explicit KeywordBlock(std::string name);

  // ---- how words and values are read ----
  KeywordBlock& words(BlockTokens how);
  KeywordBlock& words(WordReader how);
  // The opening word only, when it is read otherwise than the rest.
  KeywordBlock& openingWords(BlockTokens how);
  KeywordBlock& values(BlockValues how);
  // Words are lower-cased before they are compared (opening, closing, keys and the words handed
  // to the number and other-word handlers); word values keep their case.
  KeywordBlock& caseBlind();
  KeywordBlock& delimiters(std::string open, std::string close);

  // ---- the block's texts ----
  // Defaults: wrongWord "the <name> should start with {"; endOfInput is wrongWord when that is
  // given, otherwise "end of input while reading the opening { of the <name>" (for Any: the
  // block's end-of-input failure).
  KeywordBlock& opening(BlockOpen how, BlockFailure wrongWord = {}, BlockFailure endOfInput = {});
  // Default: fatal "end of input while reading the closing } of the <name>".
  KeywordBlock& endOfInput(BlockFailure failure);
  // The end of the input closes the block as its closing word does (files of keys without a
  // closing word).
  KeywordBlock& closesAtEndOfInput();
  // A word that is no key stops the process (the default: "unknown word <word> in the <name>").
  KeywordBlock& unknownWords(BlockFailure failure);
  // A word that is no key is skipped with "<prefix><word>\n" on the error stream; the default
  // prefix is "<name>: skipping unknown word ".
  KeywordBlock& warnUnknownWords(std::string prefix = {});
  // A word that is no key is skipped without a note.
  KeywordBlock& skipUnknownWords();
  // Every word that is no key goes to handler (the entries of a list).
  KeywordBlock& otherWords(WordHandler handler);
  // A word that begins with a number ("3", "-1", ".5") and is no key goes to handler.
  KeywordBlock& numbers(WordHandler handler);
  // A word that is no key and passes test ends the block as its closing word does (the word is
  // consumed); tried before the number and other-word handlers.
  using WordTest = std::function<bool(const std::string& word)>;
  KeywordBlock& endsOn(WordTest test);

  // ---- keys ----
  KeywordBlock& key(const std::string& name, int& target);
  KeywordBlock& key(const std::string& name, double& target);
  // A switch: readFlag's words (y/yes/t/true/on/1, n/no/f/false/off/0).
  KeywordBlock& key(const std::string& name, bool& target);
  // The next word.
  KeywordBlock& key(const std::string& name, std::string& target);
  // Nested blocks, lists and anything else: handler reads what follows the key.
  KeywordBlock& key(const std::string& name, Handler handler);
  // Read through the type's stream operator (enumerations, records with their own block).
  template <typename T>
  KeywordBlock& streamKey(const std::string& name, T& target) {
    return key(name, Handler([&target](std::istream& in) { in >> target; }));
  }
  // A key without a value: present becomes true.
  KeywordBlock& presence(const std::string& name, bool& present);
  // Every word that begins with prefix (the prefix alone included) goes to handler with the whole
  // word. Keys are tried in the order they were added and the first that matches wins, so a
  // whole-word key added before a prefix key it shares letters with keeps its own words.
  KeywordBlock& prefixKey(const std::string& prefix, WordHandler handler);

  // Modifiers of the key added last: another name for it (another prefix for a prefix key); the block must give it (fatal "the key
  // <key> is missing from the <name>\n" otherwise); given becomes true when it is read.
  KeywordBlock& alias(const std::string& name);
  KeywordBlock& required();
  KeywordBlock& marks(bool& given);

  // Reads the block; false when it was empty by a closing word in place of the opening one.
  bool read(std::istream& in) const;

  const std::string& name() const { return m_name; }
  // Every word the block gives a meaning to: its opening and closing words, keys and aliases.
  std::vector<std::string> knownWords() const;

private:
  enum class Kind { Int, Double, Bool, Word, Call, Presence, Prefix };
  struct Key {
    std::vector<std::string> names;
    Kind kind = Kind::Call;
    void* target = nullptr;
    Handler handler;
    WordHandler wordHandler;
    bool required = false;
    bool* given = nullptr;
  };

  KeywordBlock& add(const std::string& name, Kind kind, void* target, Handler handler);
  // fold: lower-case the word in a case-blind block (not for word values).
  std::string readWord(std::istream& in, bool opening, bool fold = true) const;
  void readValue(std::istream& in, const Key& key, const std::string& word) const;
  // The first key, in the order added, that the word matches.
  const Key* find(const std::string& word) const;
  // Whether a key or alias has exactly this name (binding it twice is a fault).
  bool isBound(const std::string& name) const;
  Key& last();
  BlockFailure endFailure() const;
  BlockFailure wrongOpening() const;

  std::string m_name;
  std::string m_open = "{";
  std::string m_close = "}";
  BlockTokens m_tokens = BlockTokens::Commented;
  bool m_ownOpeningWords = false;
  BlockTokens m_openingTokens = BlockTokens::Commented;
  WordReader m_wordReader;
  BlockValues m_values = BlockValues::Typed;
  bool m_caseBlind = false;
  BlockOpen m_openHow = BlockOpen::Read;
  BlockFailure m_wrongOpening;
  BlockFailure m_openingEnd;
  BlockFailure m_end;
  bool m_closesAtEnd = false;
  enum class Unknown { Fail, Warn, Skip, Handle };
  Unknown m_unknown = Unknown::Fail;
  BlockFailure m_unknownFailure;
  std::string m_warnPrefix;
  WordHandler m_otherWords;
  WordHandler m_numbers;
  WordTest m_endsOn;
  std::vector<Key> m_keys;
};

}  // namespace qb
