// Regular expressions for the double: a backtracking matcher over code points.
//
// The subset: literals and escaped literals; . ^ $ (with UREGEX_DOTALL, UREGEX_MULTILINE and
// UREGEX_UNIX_LINES); \w \W \d \D \s \S \b \B \A \z; \n \t \r \f \e \uhhhh \xhh \x{h...};
// sets [...] with ranges, negation and the class escapes; groups (...) and (?:...);
// alternation; greedy and lazy * + ? {n} {n,} {n,m}; UREGEX_CASE_INSENSITIVE by simple
// lower-casing. \w is Unicode-aware for the Basic Multilingual Plane (letters, digits, marks,
// connector punctuation, ZWNJ/ZWJ, as the system classifies them). Any other construct
// (properties, back references, look-around, possessive quantifiers, nested sets, named groups,
// inline flags) is refused with U_REGEX_UNIMPLEMENTED.
#include <windows.h>

#include <cwctype>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "icu_double.hpp"

namespace {

using Text = std::vector<char32_t>;

enum class ClassEscape { Word, NotWord, Digit, NotDigit, Space, NotSpace };

// A code point belongs when any range or class accepts it; negated then flips that joint result.
// Range bounds are inclusive, and a lone character is stored as a range from itself to itself.
struct CharSet {
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
  std::vector<ClassEscape> classes;
};

struct Node;
using Sequence = std::vector<Node>;

// One element of a parsed pattern. kind decides which other fields count: ch for Char, set for
// Set, alternatives and capture for Group, child, min, max and greedy for Repeat. The remaining
// kinds carry no data.
struct Node {
  enum class Kind {
    Char,
    Any,
    Set,
    LineStart,
    LineEnd,
    InputStart,
    InputEnd,
    WordBoundary,
    NotWordBoundary,
    Group,
    Repeat
  };
  Kind kind = Kind::Char;
  char32_t ch = 0;
  CharSet set;
  std::vector<Sequence> alternatives;  // Group
  int capture = -1;                    // Group: its number, -1 when not capturing
  // Held by pointer because a Node cannot contain itself by value; copies of a Repeat share the
  // child.
  std::shared_ptr<Node> child;         // Repeat
  int min = 0;
  int max = -1;  // -1: no limit
  bool greedy = true;
};

// top holds a single non-capturing Group around the whole pattern. Capturing groups are numbered
// from 1 to groups.
struct Program {
  Sequence top;
  int groups = 0;
  uint32_t flags = 0;
};

// The query takes one UTF-16 unit, so a code point above 0xFFFF gets no type bits. It is neither
// word, digit nor space, and \W, \D and \S accept it.
WORD ctype(char32_t c, DWORD which) {
  if (c > 0xFFFF) return 0;
  const wchar_t unit = static_cast<wchar_t>(c);
  WORD type = 0;
  GetStringTypeW(which, &unit, 1, &type);
  return type;
}

bool is_word(char32_t c) {
  if (c == U'_' || c == 0x200C || c == 0x200D) return true;
  if (c < 0x80)
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  return (ctype(c, CT_CTYPE1) & (C1_ALPHA | C1_DIGIT)) != 0 ||
         (ctype(c, CT_CTYPE3) & C3_NONSPACING) != 0;
}
bool is_digit(char32_t c) {
  return c < 0x80 ? (c >= U'0' && c <= U'9') : (ctype(c, CT_CTYPE1) & C1_DIGIT) != 0;
}
bool is_space(char32_t c) {
  return c == 0x85 || (ctype(c, CT_CTYPE1) & C1_SPACE) != 0 || c == 0x2028 || c == 0x2029;
}

// wint_t has 16 bits on Windows, so the cast would cut a larger code point down to a different
// character. Such code points are returned unchanged.
char32_t fold(char32_t c) {
  return c <= 0xFFFF ? static_cast<char32_t>(std::towlower(static_cast<wint_t>(c))) : c;
}

bool in_class(ClassEscape k, char32_t c) {
  switch (k) {
    case ClassEscape::Word:
      return is_word(c);
    case ClassEscape::NotWord:
      return !is_word(c);
    case ClassEscape::Digit:
      return is_digit(c);
    case ClassEscape::NotDigit:
      return !is_digit(c);
    case ClassEscape::Space:
      return is_space(c);
    case ClassEscape::NotSpace:
      return !is_space(c);
  }
  return false;
}

bool set_contains(const CharSet& set, char32_t c, bool ci) {
  bool found = false;
  for (const auto& [lo, hi] : set.ranges) {
    // With ci set, [a-f] accepts 'C': it folds to 'c', which lies between the folded bounds.
    if ((c >= lo && c <= hi) || (ci && fold(c) >= fold(lo) && fold(c) <= fold(hi))) found = true;
  }
  for (ClassEscape k : set.classes) found = found || in_class(k, c);
  return found != set.negated;
}

// A recursive descent over one shared cursor, i_: alternation() reads atoms, atom() calls back
// into alternation() for a group, and quantifier() wraps the atom just read. A false result means
// error_ was set through fail(), and callers pass it straight up, so i_ still stands where reading
// stopped. An object serves for one parse, because parse() moves program_ out.
class Parser {
 public:
  Parser(Text pattern, uint32_t flags) : p_(std::move(pattern)) { program_.flags = flags; }

  UErrorCode parse(Program& out, int32_t& error_at) {
    program_.top = {};
    Node group;
    if (!alternation(group.alternatives)) {
      error_at = static_cast<int32_t>(i_);
      return error_;
    }
    if (i_ < p_.size()) {  // a ')' without its '('
      error_at = static_cast<int32_t>(i_);
      return U_REGEX_MISMATCHED_PAREN;
    }
    // The wrapping Group lets the matcher treat a|b at top level like (?:a|b). Its capture stays
    // -1, as run() records the whole match itself.
    group.kind = Node::Kind::Group;
    program_.top.push_back(std::move(group));
    out = std::move(program_);
    return U_ZERO_ERROR;
  }

 private:
  bool fail(UErrorCode code) {
    error_ = code;
    return false;
  }
  bool more() const { return i_ < p_.size(); }
  char32_t peek() const { return p_[i_]; }

  // Starts with one empty sequence and adds another at each '|', so "a|" and "()" contain an
  // alternative that matches the empty string.
  bool alternation(std::vector<Sequence>& alternatives) {
    alternatives.emplace_back();
    while (more()) {
      const char32_t c = peek();
      // The ')' is left unread: atom() consumes it for an open group, and parse() reports it when
      // none is open.
      if (c == U')') break;
      if (c == U'|') {
        ++i_;
        alternatives.emplace_back();
        continue;
      }
      Node atom_node;
      if (!atom(atom_node)) return false;
      if (!quantifier(atom_node)) return false;
      alternatives.back().push_back(std::move(atom_node));
    }
    return true;
  }

  bool number(int& value) {
    if (!more() || peek() < U'0' || peek() > U'9') return fail(U_REGEX_BAD_INTERVAL);
    value = 0;
    while (more() && peek() >= U'0' && peek() <= U'9') {
      value = value * 10 + static_cast<int>(peek() - U'0');
      // Checking after each digit keeps value at 1000009 or less, so it cannot overflow an int.
      if (value > 100000) return fail(U_REGEX_NUMBER_TOO_BIG);
      ++i_;
    }
    return true;
  }

  // Returns true with node untouched when no quantifier follows. Otherwise node becomes a Repeat
  // with the former node as its child.
  bool quantifier(Node& node) {
    if (!more()) return true;
    int min, max;
    switch (peek()) {
      case U'*':
        min = 0;
        max = -1;
        ++i_;
        break;
      case U'+':
        min = 1;
        max = -1;
        ++i_;
        break;
      case U'?':
        min = 0;
        max = 1;
        ++i_;
        break;
      case U'{': {
        ++i_;
        if (!number(min)) return false;
        // {3} keeps max equal to min, {3,} leaves it at -1 for no limit, and {3,5} reads 5 into
        // it.
        max = min;
        if (more() && peek() == U',') {
          ++i_;
          max = -1;
          if (more() && peek() != U'}' && !number(max)) return false;
        }
        if (!more() || peek() != U'}') return fail(U_REGEX_BAD_INTERVAL);
        ++i_;
        if (max >= 0 && max < min) return fail(U_REGEX_MAX_LT_MIN);
        break;
      }
      default:
        return true;
    }
    if (node.kind == Node::Kind::LineStart || node.kind == Node::Kind::LineEnd ||
        node.kind == Node::Kind::WordBoundary || node.kind == Node::Kind::NotWordBoundary) {
      return fail(U_REGEX_RULE_SYNTAX);
    }
    Node repeat;
    repeat.kind = Node::Kind::Repeat;
    repeat.min = min;
    repeat.max = max;
    if (more() && peek() == U'?') {
      repeat.greedy = false;
      ++i_;
    } else if (more() && peek() == U'+') {
      return fail(U_REGEX_UNIMPLEMENTED);  // possessive
    }
    repeat.child = std::make_shared<Node>(std::move(node));
    node = std::move(repeat);
    // A quantifier cannot follow another: a** fails here, while (?:a*)* passes because the group
    // is an atom of its own.
    if (more() && (peek() == U'*' || peek() == U'+' || peek() == U'?' || peek() == U'{'))
      return fail(U_REGEX_RULE_SYNTAX);
    return true;
  }

  bool hex(int digits, char32_t& value) {
    value = 0;
    for (int k = 0; k < digits; ++k) {
      if (!more()) return fail(U_REGEX_BAD_ESCAPE_SEQUENCE);
      const char32_t c = p_[i_++];
      int d;
      if (c >= U'0' && c <= U'9')
        d = static_cast<int>(c - U'0');
      else if (c >= U'a' && c <= U'f')
        d = static_cast<int>(c - U'a' + 10);
      else if (c >= U'A' && c <= U'F')
        d = static_cast<int>(c - U'A' + 10);
      else
        return fail(U_REGEX_BAD_ESCAPE_SEQUENCE);
      // For \x41 the value goes 4, then 4 * 16 + 1 = 65, which is 'A'.
      value = value * 16 + static_cast<char32_t>(d);
    }
    return true;
  }

  // An escape after '\': a literal code point or a class. Assertions are handled by atom().
  bool escape(char32_t& literal, std::optional<ClassEscape>& klass) {
    if (!more()) return fail(U_REGEX_BAD_ESCAPE_SEQUENCE);
    const char32_t c = p_[i_++];
    switch (c) {
      case U'w':
        klass = ClassEscape::Word;
        return true;
      case U'W':
        klass = ClassEscape::NotWord;
        return true;
      case U'd':
        klass = ClassEscape::Digit;
        return true;
      case U'D':
        klass = ClassEscape::NotDigit;
        return true;
      case U's':
        klass = ClassEscape::Space;
        return true;
      case U'S':
        klass = ClassEscape::NotSpace;
        return true;
      case U'n':
        literal = U'\n';
        return true;
      case U't':
        literal = U'\t';
        return true;
      case U'r':
        literal = U'\r';
        return true;
      case U'f':
        literal = U'\f';
        return true;
      case U'e':
        literal = 0x1B;
        return true;
      case U'u':
        return hex(4, literal);
      case U'x':
        if (more() && peek() == U'{') {
          ++i_;
          literal = 0;
          int digits = 0;
          while (more() && peek() != U'}') {
            char32_t d;
            if (!hex(1, d)) return false;
            literal = literal * 16 + d;
            if (++digits > 6 || literal > 0x10FFFF) return fail(U_REGEX_BAD_ESCAPE_SEQUENCE);
          }
          if (!more() || digits == 0) return fail(U_REGEX_BAD_ESCAPE_SEQUENCE);
          ++i_;
          return true;
        }
        return hex(2, literal);
      default:
        // Refused instead of being taken as themselves, so a pattern that relies on such a
        // construct fails at uregex_open and does not quietly match something else. Punctuation,
        // as in \., goes on to become a literal.
        if ((c >= U'0' && c <= U'9') || c == U'p' || c == U'P' || c == U'Q' || c == U'E' ||
            c == U'k' || c == U'h' || c == U'H' || c == U'v' || c == U'V' || c == U'R' ||
            c == U'X' || c == U'N' || c == U'G' || c == U'Z' || c == U'c') {
          return fail(U_REGEX_UNIMPLEMENTED);
        }
        literal = c;
        return true;
    }
  }

  bool set(CharSet& out) {
    if (more() && peek() == U'^') {
      out.negated = true;
      ++i_;
    }
    // A ']' in first place, also after '^', is an ordinary member, so []a] holds ']' and 'a'.
    bool first = true;
    while (true) {
      if (!more()) return fail(U_REGEX_MISSING_CLOSE_BRACKET);
      char32_t c = p_[i_];
      if (c == U']' && !first) {
        ++i_;
        return true;
      }
      if (c == U'[' || (c == U'&' && i_ + 1 < p_.size() && p_[i_ + 1] == U'&'))
        return fail(U_REGEX_UNIMPLEMENTED);
      first = false;
      ++i_;
      char32_t low = c;
      if (c == U'\\') {
        std::optional<ClassEscape> klass;
        if (!escape(low, klass)) return false;
        if (klass) {
          out.classes.push_back(*klass);
          // A class cannot begin a range, so the '-' in [\w-] is read on the next round as a
          // literal.
          continue;
        }
      }
      char32_t high = low;
      // A '-' makes a range only if something other than ']' follows: [a-f] stores one pair,
      // whereas [a-] stores 'a' and '-' as two members.
      if (i_ + 1 < p_.size() && p_[i_] == U'-' && p_[i_ + 1] != U']') {
        ++i_;
        high = p_[i_++];
        if (high == U'\\') {
          std::optional<ClassEscape> klass;
          if (!escape(high, klass)) return false;
          if (klass) return fail(U_REGEX_INVALID_RANGE);
        }
        if (high < low) return fail(U_REGEX_INVALID_RANGE);
      }
      out.ranges.emplace_back(low, high);
    }
  }

  bool atom(Node& node) {
    // Reads without a bounds check, since alternation() calls in only while input remains.
    const char32_t c = p_[i_++];
    switch (c) {
      case U'(': {
        node.kind = Node::Kind::Group;
        if (more() && peek() == U'?') {
          if (i_ + 1 < p_.size() && p_[i_ + 1] == U':') {
            i_ += 2;
          } else {
            return fail(U_REGEX_UNIMPLEMENTED);
          }
        } else {
          // The number is taken before the contents are parsed, so (a(b))(c) numbers its groups 1,
          // 2 and 3 by opening parenthesis.
          node.capture = ++program_.groups;
        }
        if (!alternation(node.alternatives)) return false;
        if (!more() || peek() != U')') return fail(U_REGEX_MISMATCHED_PAREN);
        ++i_;
        return true;
      }
      case U'[':
        node.kind = Node::Kind::Set;
        return set(node.set);
      case U'.':
        node.kind = Node::Kind::Any;
        return true;
      case U'^':
        node.kind = Node::Kind::LineStart;
        return true;
      case U'$':
        node.kind = Node::Kind::LineEnd;
        return true;
      case U'*':
      case U'+':
      case U'?':
      case U'{':
        // Reached when a quantifier has nothing in front of it, as in "*a" or "a|+".
        return fail(U_REGEX_RULE_SYNTAX);
      case U'\\': {
        if (more()) {
          switch (peek()) {
            case U'b':
              ++i_;
              node.kind = Node::Kind::WordBoundary;
              return true;
            case U'B':
              ++i_;
              node.kind = Node::Kind::NotWordBoundary;
              return true;
            case U'A':
              ++i_;
              node.kind = Node::Kind::InputStart;
              return true;
            case U'z':
              ++i_;
              node.kind = Node::Kind::InputEnd;
              return true;
            default:
              break;
          }
        }
        std::optional<ClassEscape> klass;
        char32_t literal = 0;
        if (!escape(literal, klass)) return false;
        // Outside brackets, \d becomes a Set with a single class, so the matcher needs no separate
        // kind for it.
        if (klass) {
          node.kind = Node::Kind::Set;
          node.set.classes.push_back(*klass);
        } else {
          node.kind = Node::Kind::Char;
          node.ch = literal;
        }
        return true;
      }
      default:
        node.kind = Node::Kind::Char;
        node.ch = c;
        return true;
    }
  }

  Text p_;
  std::size_t i_ = 0;
  Program program_;
  UErrorCode error_ = U_ZERO_ERROR;
};

using Captures = std::vector<std::pair<int, int>>;  // code-point positions, -1 when unset
using Continue = std::function<bool(int)>;

// Matches by continuation: sequence(), repeat_single() and repeat() take the rest of the work as a
// callback and call it with the position they reached. true means that everything after that point
// succeeded too; false makes the caller try its next option, which is how backtracking works.
// Program, text and captures are held by reference and must outlive the object.
class Matcher {
 public:
  Matcher(const Program& program, const Text& text, Captures& captures)
      : program_(program), text_(text), captures_(captures), n_(static_cast<int>(text.size())) {}

  // Handles the node at index here and the remainder by a call with index + 1, so next runs only
  // after the last node has matched.
  bool sequence(const Sequence& seq, std::size_t index, int pos, const Continue& next) {
    if (index == seq.size()) return next(pos);
    const Node& node = seq[index];
    switch (node.kind) {
      case Node::Kind::Group: {
        // Alternatives are tried in written order, and the first that lets the rest succeed wins
        // even if a later one is longer: a|ab finds just "a" in "ab".
        for (const Sequence& alternative : node.alternatives) {
          const bool ok = sequence(alternative, 0, pos, [&](int end) {
            if (node.capture < 0) return sequence(seq, index + 1, end, next);
            // The old value comes back when the rest fails, so an abandoned path leaves no trace.
            // For (a)*ab on "aab" the second iteration stores 1 to 2, the rest fails at 2, and the
            // group returns to 0 to 1, with which the match succeeds.
            const auto saved = captures_[static_cast<std::size_t>(node.capture)];
            captures_[static_cast<std::size_t>(node.capture)] = {pos, end};
            if (sequence(seq, index + 1, end, next)) return true;
            captures_[static_cast<std::size_t>(node.capture)] = saved;
            return false;
          });
          if (ok) return true;
        }
        return false;
      }
      case Node::Kind::Repeat:
        // A one-character child can be counted in a loop, without a nested call for each
        // repetition. Other children may vary in length and need repeat().
        if (single(*node.child)) return repeat_single(node, seq, index, pos, next);
        return repeat(node, 0, pos, [&](int end) { return sequence(seq, index + 1, end, next); });
      default:
        if (single(node)) {
          return pos < n_ && one(node, text_[static_cast<std::size_t>(pos)]) &&
                 sequence(seq, index + 1, pos + 1, next);
        }
        return assertion(node, pos) && sequence(seq, index + 1, pos, next);
    }
  }

 private:
  static bool single(const Node& node) {
    return node.kind == Node::Kind::Char || node.kind == Node::Kind::Any ||
           node.kind == Node::Kind::Set;
  }
  bool ci() const { return (program_.flags & UREGEX_CASE_INSENSITIVE) != 0; }

  bool terminator(char32_t c) const {
    // Both '.' and the line assertions ask here, so this flag changes them together: with it, '.'
    // also matches '\r'.
    if (program_.flags & UREGEX_UNIX_LINES) return c == U'\n';
    return c == U'\n' || c == 0x0B || c == 0x0C || c == U'\r' || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
  }

  bool one(const Node& node, char32_t c) const {
    switch (node.kind) {
      case Node::Kind::Char:
        return c == node.ch || (ci() && fold(c) == fold(node.ch));
      case Node::Kind::Any:
        return (program_.flags & UREGEX_DOTALL) || !terminator(c);
      case Node::Kind::Set:
        return set_contains(node.set, c, ci());
      default:
        return false;
    }
  }

  // Positions outside the text count as non-word. That makes \b hold at 0 and 2 in "ab", and lets
  // assertion() pass pos - 1 when pos is 0.
  bool word_at(int pos) const {
    return pos >= 0 && pos < n_ && is_word(text_[static_cast<std::size_t>(pos)]);
  }

  bool assertion(const Node& node, int pos) const {
    const bool multiline = (program_.flags & UREGEX_MULTILINE) != 0;
    switch (node.kind) {
      case Node::Kind::InputStart:
        return pos == 0;
      case Node::Kind::InputEnd:
        return pos == n_;
      case Node::Kind::LineStart:
        // The test for 0 guards the access to pos - 1. The test against n_ keeps '^' from matching
        // after a final terminator: in "a\n" it holds at 0 but not at 2.
        return pos == 0 ||
               (multiline && pos < n_ && terminator(text_[static_cast<std::size_t>(pos - 1)]));
      case Node::Kind::LineEnd:
        if (pos == n_) return true;
        if (!terminator(text_[static_cast<std::size_t>(pos)])) return false;
        // Without UREGEX_MULTILINE '$' also holds just before a terminator that ends the text, so
        // in "ab\n" it holds at 2 and 3.
        return multiline || pos + 1 == n_;
      case Node::Kind::WordBoundary:
        return word_at(pos - 1) != word_at(pos);
      case Node::Kind::NotWordBoundary:
        return word_at(pos - 1) == word_at(pos);
      default:
        return false;
    }
  }

  // A repeated single code point: count the run once, then try the rest from each end.
  bool repeat_single(const Node& node, const Sequence& seq, std::size_t index, int pos,
                     const Continue& next) {
    // For a{2,3} on "aaaa" the count stops at 3; the greedy form then tries lengths 3 and 2, the
    // lazy one 2 and 3.
    int count = 0;
    while ((node.max < 0 || count < node.max) && pos + count < n_ &&
           one(*node.child, text_[static_cast<std::size_t>(pos + count)])) {
      ++count;
    }
    if (count < node.min) return false;
    if (node.greedy) {
      for (int k = count; k >= node.min; --k) {
        if (sequence(seq, index + 1, pos + k, next)) return true;
      }
    } else {
      for (int k = node.min; k <= count; ++k) {
        if (sequence(seq, index + 1, pos + k, next)) return true;
      }
    }
    return false;
  }

  // done counts the iterations finished before pos, and rest matches what follows the Repeat.
  bool repeat(const Node& node, int done, int pos, const Continue& rest) {
    const bool may_stop = done >= node.min;
    const bool may_go = node.max < 0 || done < node.max;
    auto again = [&]() {
      if (!may_go) return false;
      // sequence() needs a Sequence, so the child is copied into a local one. It must live until
      // the call returns, since callbacks made during it refer to its node.
      const Sequence one_more{*node.child};
      return sequence(one_more, 0, pos, [&](int end) {
        // Without this, (a*)* would recurse forever at one position. Below min an empty iteration
        // is let through, so (?:a*){3} can match an empty text.
        if (end == pos && may_stop) return false;  // an empty iteration gains nothing
        return repeat(node, done + 1, end, rest);
      });
    };
    // The operand order is the whole difference: greedy tries another iteration first, lazy tries
    // to leave first, and the short circuit drops the other option on success.
    if (node.greedy) return again() || (may_stop && rest(pos));
    return (may_stop && rest(pos)) || again();
  }

  const Program& program_;
  const Text& text_;
  Captures& captures_;
  int n_;
};

}  // namespace

// Ties a parsed program to one text and its latest match. Positions are kept in code points;
// group_edge() turns them into UTF-16 indices for the caller.
struct URegularExpression {
  std::shared_ptr<const Program> program;
  Text text;
  // For U+1F600 followed by 'a' the entries are 0, 2 and 3; the last is the length of the text.
  std::vector<int32_t> utf16_at;  // code-point index -> UTF-16 index, one past the end included
  bool has_text = false;
  bool matched = false;
  Captures captures;
  int last_end = 0;  // code-point position after the last match
};

namespace {

// A call does nothing when status already holds a failure, so a caller can check once after
// several calls. A null status also stops the call.
bool valid(URegularExpression* re, UErrorCode* status, bool need_text) {
  if (status == nullptr || U_FAILURE(*status)) return false;
  if (re == nullptr) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return false;
  }
  if (need_text && !re->has_text) {
    *status = U_REGEX_INVALID_STATE;
    return false;
  }
  return true;
}

// Finds the first code point that begins at or after utf16. An index inside a surrogate pair moves
// on to the next character: with entries 0, 2, 3 the index 1 yields 1.
int to_code_point_index(const URegularExpression* re, int32_t utf16) {
  int k = 0;
  while (k < static_cast<int>(re->text.size()) && re->utf16_at[static_cast<std::size_t>(k)] < utf16)
    ++k;
  return k;
}

enum class Mode { Find, Matches, LookingAt };

bool run(URegularExpression* re, int from, Mode mode) {
  const int n = static_cast<int>(re->text.size());
  // The loop includes n, as a pattern can match the empty string after the last character.
  for (int start = from; start <= n; ++start) {
    // Each start begins with all groups unset. The extra slot, index 0, is the whole match, so a
    // group number serves directly as an index.
    re->captures.assign(static_cast<std::size_t>(re->program->groups) + 1, {-1, -1});
    Matcher matcher(*re->program, re->text, re->captures);
    int end = -1;
    const bool ok = matcher.sequence(re->program->top, 0, start, [&](int at) {
      // Refusing here sends the matcher back to other options: a|ab on "ab" first arrives with 1,
      // is refused, then succeeds with 2.
      if (mode == Mode::Matches && at != n) return false;
      end = at;
      return true;
    });
    if (ok) {
      re->captures[0] = {start, end};
      re->matched = true;
      re->last_end = end;
      return true;
    }
    if (mode != Mode::Find) break;
  }
  re->matched = false;
  return false;
}

bool start_search(URegularExpression* re, int32_t start_index, Mode mode, UErrorCode* status) {
  if (!valid(re, status, true)) return false;
  const auto length = re->utf16_at.back();
  if (start_index < -1 || start_index > length) {
    *status = U_INDEX_OUTOFBOUNDS_ERROR;
    return false;
  }
  // -1 means the start of the text, except for Find, where it means to continue after the previous
  // match.
  int from = start_index < 0 ? 0 : to_code_point_index(re, start_index);
  if (start_index < 0 && mode == Mode::Find) {
    from = re->last_end;
    // After an empty match the search steps one further, or it would find the same match again. a*
    // on "ba" gives an empty match at 0, then 1 to 2, then an empty one at 2; the next start, 3,
    // is past the size and ends the search.
    if (re->matched && re->captures[0].first == re->captures[0].second) ++from;
    if (from > static_cast<int>(re->text.size())) {
      re->matched = false;
      return false;
    }
  }
  return run(re, from, mode);
}

// A group that took no part in the match yields -1 with status unchanged, whereas a bad group
// number or the lack of a match sets an error.
int32_t group_edge(URegularExpression* re, int32_t group, bool end, UErrorCode* status) {
  if (!valid(re, status, true)) return -1;
  if (!re->matched) {
    *status = U_REGEX_INVALID_STATE;
    return -1;
  }
  if (group < 0 || group > re->program->groups) {
    *status = U_INDEX_OUTOFBOUNDS_ERROR;
    return -1;
  }
  const auto [first, second] = re->captures[static_cast<std::size_t>(group)];
  const int at = end ? second : first;
  return at < 0 ? -1 : re->utf16_at[static_cast<std::size_t>(at)];
}

}  // namespace

U_CAPI URegularExpression* U_EXPORT2 uregex_open(const UChar* pattern, int32_t length,
                                                 uint32_t flags, UParseError* pe,
                                                 UErrorCode* status) {
  if (status == nullptr || U_FAILURE(*status)) return nullptr;
  if (pattern == nullptr || length < -1 || length == 0) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  constexpr uint32_t known = UREGEX_CASE_INSENSITIVE | UREGEX_COMMENTS | UREGEX_DOTALL |
                             UREGEX_LITERAL | UREGEX_MULTILINE | UREGEX_UNIX_LINES | UREGEX_UWORD |
                             UREGEX_ERROR_ON_UNKNOWN_ESCAPES | UREGEX_CANON_EQ;
  if (flags & ~known) {
    *status = U_REGEX_INVALID_FLAG;
    return nullptr;
  }
  if (flags & (UREGEX_COMMENTS | UREGEX_LITERAL | UREGEX_UWORD | UREGEX_CANON_EQ)) {
    *status = U_REGEX_UNIMPLEMENTED;
    return nullptr;
  }
  // A length of -1 announces a null-terminated pattern.
  if (length < 0) {
    length = 0;
    while (pattern[length] != 0) ++length;
  }
  Program program;
  int32_t error_at = 0;
  const UErrorCode result =
      Parser(icu_double::code_points(pattern, length), flags).parse(program, error_at);
  if (pe) {
    *pe = UParseError{};
    pe->line = result == U_ZERO_ERROR ? 0 : 1;
    pe->offset = result == U_ZERO_ERROR ? 0 : error_at;
  }
  if (result != U_ZERO_ERROR) {
    *status = result;
    return nullptr;
  }
  // Created only after the pattern has parsed, so a refusal leaves nothing to free.
  auto* re = new URegularExpression;
  re->program = std::make_shared<const Program>(std::move(program));
  return re;
}

U_CAPI void U_EXPORT2 uregex_close(URegularExpression* re) { delete re; }

U_CAPI URegularExpression* U_EXPORT2 uregex_clone(const URegularExpression* re,
                                                  UErrorCode* status) {
  if (!valid(const_cast<URegularExpression*>(re), status, false)) return nullptr;
  auto* copy = new URegularExpression;
  // Only the program is carried over, shared and const. The copy has no text, so uregex_setText
  // must come before a search on it.
  copy->program = re->program;
  return copy;
}

U_CAPI int32_t U_EXPORT2 uregex_groupCount(URegularExpression* re, UErrorCode* status) {
  return valid(re, status, false) ? re->program->groups : 0;
}

U_CAPI void U_EXPORT2 uregex_setText(URegularExpression* re, const UChar* text, int32_t length,
                                     UErrorCode* status) {
  if (!valid(re, status, false)) return;
  if (text == nullptr || length < -1) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return;
  }
  if (length < 0) {
    length = 0;
    while (text[length] != 0) ++length;
  }
  // The text is copied, so the caller's buffer is not needed after this call.
  re->text = icu_double::code_points(text, length);
  re->utf16_at.clear();
  int32_t at = 0;
  for (char32_t c : re->text) {
    re->utf16_at.push_back(at);
    at += c > 0xFFFF ? 2 : 1;
  }
  re->utf16_at.push_back(at);
  re->has_text = true;
  // Results for the old text are dropped, and the next uregex_findNext starts at 0.
  re->matched = false;
  re->last_end = 0;
}

U_CAPI UBool U_EXPORT2 uregex_find(URegularExpression* re, int32_t start_index,
                                   UErrorCode* status) {
  return start_search(re, start_index, Mode::Find, status);
}

U_CAPI UBool U_EXPORT2 uregex_findNext(URegularExpression* re, UErrorCode* status) {
  return start_search(re, -1, Mode::Find, status);
}

U_CAPI UBool U_EXPORT2 uregex_matches(URegularExpression* re, int32_t start_index,
                                      UErrorCode* status) {
  return start_search(re, start_index, Mode::Matches, status);
}

U_CAPI UBool U_EXPORT2 uregex_lookingAt(URegularExpression* re, int32_t start_index,
                                        UErrorCode* status) {
  return start_search(re, start_index, Mode::LookingAt, status);
}

U_CAPI int32_t U_EXPORT2 uregex_start(URegularExpression* re, int32_t group, UErrorCode* status) {
  return group_edge(re, group, false, status);
}

U_CAPI int32_t U_EXPORT2 uregex_end(URegularExpression* re, int32_t group, UErrorCode* status) {
  // The end is exclusive, so end minus start is the group's length in UTF-16 units.
  return group_edge(re, group, true, status);
}
