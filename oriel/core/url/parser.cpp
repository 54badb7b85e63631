/*
 * Turns URL text, with an optional base, into a Url whose href is one normalised string with
 * offsets marking its components. UrlParser::parse trims the input and hands it to
 * run_state_machine, which fills a Record piece by piece; parse then joins the Record's strings
 * into the href. A base is read through a BaseView, and its pieces are copied into the Record
 * where the input leaves them out. Text is encoded on its way into the Record, so the serialiser
 * copies it unchanged. The Record is per-thread scratch space and must be reset before each run of
 * the state machine.
 */
#include "url/parser.hpp"

#include <cstddef>

#include "url/host.hpp"
#include "url/percent_encoding.hpp"
#include "url/scheme.hpp"

namespace oriel {
namespace {

using url::append_percent_encoded;
using url::ascii_lower;
using url::EncodeSet;
using url::Failure;
using url::is_ascii_alpha;
using url::is_ascii_digit;
using url::SchemeKind;

// The URL record while it is being parsed. The path is kept serialised: a list path as "/" before
// each segment (so the empty list is "" and a list of one empty segment is "/"), an opaque path as
// its text.
struct Record {
  std::string scheme;
  SchemeKind kind = SchemeKind::NotSpecial;
  std::string username;
  std::string password;
  std::string host;
  bool has_host = false;
  // -1 means there is no port to write, either because none was given or because it equals the
  // scheme's default.
  int port = -1;
  std::string path;
  bool opaque_path = false;
  std::string query;
  bool has_query = false;
  std::string fragment;
  bool has_fragment = false;

  // Every field has to be cleared here, because the same Record serves the next parse on the
  // thread and a forgotten field would carry over into another URL. clear() keeps the strings'
  // capacity, which is the point of reusing them.
  void reset() {
    scheme.clear();
    kind = SchemeKind::NotSpecial;
    username.clear();
    password.clear();
    host.clear();
    has_host = false;
    port = -1;
    path.clear();
    opaque_path = false;
    query.clear();
    has_query = false;
    fragment.clear();
    has_fragment = false;
  }

  // Scratch records keep their capacity between parses, but not without bound.
  void release_if_large() {
    constexpr std::size_t kKeep = 16 * 1024;
    // clear() would not give memory back, so an oversized string is swapped with an empty
    // temporary that frees the old buffer. The limit applies to each string separately.
    for (std::string* s : {&scheme, &username, &password, &host, &path, &query, &fragment}) {
      if (s->capacity() > kKeep) std::string().swap(*s);
    }
  }

  [[nodiscard]] bool special() const { return kind != SchemeKind::NotSpecial; }

  // Removes the path's last segment, except a file URL's lone drive letter.
  void shorten_path() {
    // Only a path that is exactly "/C:" is protected. "/C:/a" is longer, so it is cut to "/C:",
    // and a further ".." then stops here.
    if (kind == SchemeKind::File && path.size() == 3 && path[0] == '/' && is_ascii_alpha(path[1]) &&
        path[2] == ':') {
      return;
    }
    // Cutting at the last slash removes the slash together with its segment: "/a/b" becomes "/a",
    // then "". An empty path has no slash and stays empty.
    const auto slash = path.rfind('/');
    if (slash != std::string::npos) path.resize(slash);
  }
};

// The parser's buffer is always a run of consecutive input bytes, so it is kept as a range.
struct Buffer {
  // A half-open range of offsets into the input. Equal ends mean empty whatever their value, so
  // the first push or extend_to after clear() sets a new begin.
  std::ptrdiff_t begin = 0;
  std::ptrdiff_t end = 0;

  [[nodiscard]] bool empty() const { return begin == end; }
  [[nodiscard]] std::ptrdiff_t size() const { return end - begin; }
  // Bytes must be added in input order without gaps: only end moves once the range has started, so
  // a skipped byte would silently become part of it.
  void push(std::ptrdiff_t p) {
    if (begin == end) begin = p;
    end = p + 1;
  }
  // Adds the bytes from p up to, but not including, stop. The states use it to take a whole run in
  // one step.
  void extend_to(std::ptrdiff_t p, std::ptrdiff_t stop) {
    if (begin == end) begin = p;
    end = stop;
  }
  void clear() { begin = end = 0; }
  [[nodiscard]] std::string_view view(std::string_view in) const {
    return in.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
  }
};

enum class State : std::uint8_t {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Stands for the position after the last byte. It is negative so that it differs from every input
// byte, which the reader widens as 0 to 255.
constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The letter pair must also be a whole segment: "C:" and "C|/x" qualify, but "C:x" does not,
// because its third byte does not end the segment.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Whether a list path's first segment is a drive letter with ":".
bool first_segment_is_normalized_drive_letter(std::string_view path) {
  return path.size() >= 3 && path[0] == '/' && is_ascii_alpha(path[1]) && path[2] == ':' &&
         (path.size() == 3 || path[3] == '/');
}

// OR-ing in 0x20 folds "E" to "e", so "%2E" and "%2e" are both taken as a dot.
bool is_encoded_dot(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e';
}

bool is_single_dot_segment(std::string_view s) { return s == "." || is_encoded_dot(s); }

bool is_double_dot_segment(std::string_view s) {
  // The length alone selects the possible spellings: ".." has two bytes, ".%2e" and "%2e." have
  // four, and "%2e%2e" has six.
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_encoded_dot(s.substr(1))) ||
             (is_encoded_dot(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return is_encoded_dot(s.substr(0, 3)) && is_encoded_dot(s.substr(3));
    default:
      return false;
  }
}

// The components of the base URL that a relative parse takes over.
struct BaseView {
  // These views point into the base Url's own text, so the base must stay alive and unchanged
  // during the run. There is no fragment member because a relative URL never inherits the base's
  // fragment.
  std::string_view scheme;
  SchemeKind kind = SchemeKind::NotSpecial;
  std::string_view username;
  std::string_view password;
  std::string_view host;
  bool has_host = false;
  int port = -1;
  std::string_view path;
  bool opaque_path = false;
  std::string_view query;
  bool has_query = false;
};

void copy_authority(Record& rec, const BaseView& base) {
  rec.username.assign(base.username);
  rec.password.assign(base.password);
  rec.host.assign(base.host);
  rec.has_host = base.has_host;
  rec.port = base.port;
}

void copy_query(Record& rec, const BaseView& base) {
  rec.query.assign(base.query);
  rec.has_query = base.has_query;
}

// Runs the basic URL parser over `in`, which has already lost its surrounding C0 controls and
// spaces and its tabs and newlines. The input is walked byte by byte: every code point the state
// machine looks at is ASCII, and other code points only ever pass through percent-encoding.
Failure run_state_machine(std::string_view in, const BaseView* base, Record& rec) {
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  // The cast to unsigned char matters: a plain char holding 0xFF could be negative and be mistaken
  // for kEof. Reading past either end gives kEof, so the states can look ahead with at(p + 1)
  // without a bounds check.
  const auto at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(i)]) : kEof;
  };
  const auto rest = [&](std::ptrdiff_t i) { return in.substr(static_cast<std::size_t>(i)); };

  // The caller passes a freshly reset Record. On failure a message is returned and the Record is
  // left half filled, so its contents are usable only after a null result.
  State state = State::SchemeStart;
  Buffer buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  const auto start_query = [&] {
    rec.query.clear();
    rec.has_query = true;
    state = State::Query;
  };
  const auto start_fragment = [&] {
    rec.fragment.clear();
    rec.has_fragment = true;
    state = State::Fragment;
  };

  // Each pass handles the byte at p. A state that wants its successor to see the same byte does
  // --p, which the loop's ++p undoes. There is no bound in the loop header because the states also
  // need a pass with c == kEof, at p == n, to flush what they have buffered.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push(p);
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push(p);
        } else if (c == ':') {
          // The scheme is lowered before it is classified or compared with the base's, since
          // classify_scheme matches lower-case names only. "HTTP:" therefore ends up as "http".
          rec.scheme.clear();
          for (char ch : buffer.view(in)) rec.scheme.push_back(ascii_lower(ch));
          rec.kind = url::classify_scheme(rec.scheme);
          buffer.clear();
          if (rec.kind == SchemeKind::File) {
            state = State::File;
          } else if (rec.special() && base != nullptr && base->scheme == rec.scheme) {
            // A special scheme equal to the base's may still be relative: against an http base,
            // "http:x" resolves like "x". Without such a base, "http:x" takes the next branch and
            // "x" becomes the host.
            state = State::SpecialRelativeOrAuthority;
          } else if (rec.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            // Skips the slash just looked at, so PathOrAuthority sees the byte after it: a second
            // "/" starts an authority, anything else a path.
            ++p;
          } else {
            rec.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          // Not a scheme after all: start over, reading the input as relative.
          buffer.clear();
          state = State::NoScheme;
          // The loop's ++p brings this back to 0, so the whole input is read again from its first
          // byte.
          p = -1;
        }
        break;

      case State::NoScheme:
        if (base == nullptr) return "relative URL without a base";
        if (base->opaque_path && c != '#')
          return "relative URL against a base URL with an opaque path";
        // Only a fragment can be resolved against an opaque path, so everything but the fragment
        // is taken from the base.
        if (base->opaque_path) {
          rec.scheme.assign(base->scheme);
          rec.kind = base->kind;
          rec.path.assign(base->path);
          rec.opaque_path = true;
          copy_query(rec, *base);
          start_fragment();
        } else {
          state = base->kind == SchemeKind::File ? State::File : State::Relative;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        // base is not null here: NoScheme has already rejected a null base, and
        // SpecialRelativeOrAuthority is entered only with one.
        rec.scheme.assign(base->scheme);
        rec.kind = base->kind;
        if (c == '/' || (rec.special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          copy_authority(rec, *base);
          rec.path.assign(base->path);
          copy_query(rec, *base);
          // "?x" keeps the base's path and replaces its query, while "#x" keeps both. Empty input
          // also keeps both and ends the parse here.
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != kEof) {
            // New path text replaces the base's last segment and drops its query: "c" against
            // "/a/b?q" shortens the path to "/a", and the path state then makes "/a/c".
            rec.query.clear();
            rec.has_query = false;
            rec.shorten_path();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (rec.special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // A single leading slash keeps the base's authority but not its path, so rec.path stays
          // empty and is built from the input alone.
          copy_authority(rec, *base);
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // Everything before the last "@" is credentials; earlier "@"s become part of them.
          if (at_sign_seen) (password_token_seen ? rec.password : rec.username).append("%40");
          at_sign_seen = true;
          std::string_view credentials = buffer.view(in);
          // Only the first colon separates username from password. Later ones belong to the
          // password and are escaped, so "u:p:q@h" gives the password "p%3Aq". In "a@b@h" the
          // second pass appends "%40" and "b", giving the username "a%40b".
          if (!password_token_seen) {
            const auto colon = credentials.find(':');
            append_percent_encoded(rec.username, credentials.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::string_view::npos) {
              password_token_seen = true;
              credentials.remove_prefix(colon + 1);
              append_percent_encoded(rec.password, credentials, EncodeSet::Userinfo);
            }
          } else {
            append_percent_encoded(rec.password, credentials, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (rec.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return "credentials without a host";
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          // Takes everything up to the next significant byte at once. p is left on the last byte
          // taken, so the next pass starts at the delimiter or at the end of input.
          std::ptrdiff_t q = p + 1;
          for (; q < n; ++q) {
            const int d = at(q);
            if (d == '@' || d == '/' || d == '?' || d == '#' || (d == '\\' && rec.special())) break;
          }
          buffer.extend_to(p, q);
          p = q - 1;
        }
        break;

      case State::Host:
        // Inside brackets a colon is part of an IPv6 address, not the start of a port, so
        // "[::1]:80" is split only at the colon after "]".
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return "missing host";
          rec.host.clear();
          if (Failure failure = url::parse_host(buffer.view(in), rec.special(), rec.host))
            return failure;
          rec.has_host = true;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (rec.special() && c == '\\')) {
          // Leaves the delimiter for PathStart, which must tell a slash from "?", "#" or the end
          // of input.
          --p;
          if (rec.special() && buffer.empty()) return "missing host";
          rec.host.clear();
          if (Failure failure = url::parse_host(buffer.view(in), rec.special(), rec.host))
            return failure;
          rec.has_host = true;
          buffer.clear();
          state = State::PathStart;
        } else {
          // The scan below stops at either bracket, so each one arrives here as c and the flag is
          // right before a colon is examined.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          std::ptrdiff_t q = p + 1;
          for (; q < n; ++q) {
            const int d = at(q);
            if (d == ':' || d == '/' || d == '?' || d == '#' || d == '[' || d == ']' ||
                (d == '\\' && rec.special()))
              break;
          }
          buffer.extend_to(p, q);
          p = q - 1;
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push(p);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (rec.special() && c == '\\')) {
          if (!buffer.empty()) {
            int port = 0;
            for (char digit : buffer.view(in)) {
              // The range is checked after each digit, so port is at most 65535 before the
              // multiplication and cannot overflow however many digits follow. Leading zeros are
              // harmless: "0080" gives 80.
              port = port * 10 + (digit - '0');
              if (port > 65535) return "port out of range";
            }
            rec.port = port == url::default_port(rec.kind) ? -1 : port;
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return "invalid port";
        }
        break;

      case State::File:
        rec.scheme.assign("file");
        rec.kind = SchemeKind::File;
        rec.host.clear();
        rec.has_host = true;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->kind == SchemeKind::File) {
          rec.host.assign(base->host);
          rec.has_host = base->has_host;
          rec.path.assign(base->path);
          copy_query(rec, *base);
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != kEof) {
            rec.query.clear();
            rec.has_query = false;
            if (!starts_with_windows_drive_letter(rest(p))) {
              rec.shorten_path();
            } else {
              rec.path.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base != nullptr && base->kind == SchemeKind::File) {
            rec.host.assign(base->host);
            rec.has_host = base->has_host;
            if (!starts_with_windows_drive_letter(rest(p)) &&
                first_segment_is_normalized_drive_letter(base->path)) {
              rec.path.assign(base->path.substr(0, 3));
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer.view(in))) {
            // "file://C:/": the drive letter is the path's first segment, not a host. The buffer
            // stays for the path state to take.
            state = State::Path;
          } else {
            rec.host.clear();
            rec.has_host = true;
            if (!buffer.empty()) {
              if (Failure failure = url::parse_host(buffer.view(in), true, rec.host))
                return failure;
              if (rec.host == "localhost") rec.host.clear();
            }
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push(p);
        }
        break;

      case State::PathStart:
        if (rec.special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path: {
        const bool slash = c == '/' || (rec.special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          const std::string_view segment = buffer.view(in);
          if (is_double_dot_segment(segment)) {
            // When ".." ends the path, the slash added below leaves an empty last segment:
            // "/a/b/.." becomes "/a/". If a slash follows, the next segment brings its own, so
            // "/a/../b" becomes "/b".
            rec.shorten_path();
            if (!slash) rec.path.push_back('/');
          } else if (is_single_dot_segment(segment)) {
            if (!slash) rec.path.push_back('/');
          } else {
            // Noted before the slash is pushed, because only the first segment of a file path may
            // be a drive letter. There "C|" is written as "C:".
            const bool path_was_empty = rec.path.empty();
            rec.path.push_back('/');
            if (rec.kind == SchemeKind::File && path_was_empty &&
                is_windows_drive_letter(segment)) {
              rec.path.push_back(segment[0]);
              rec.path.push_back(':');
            } else {
              append_percent_encoded(rec.path, segment, EncodeSet::Path);
            }
          }
          buffer.clear();
          if (c == '?') start_query();
          if (c == '#') start_fragment();
        } else {
          // Take the whole segment at once; it is encoded when it ends.
          std::ptrdiff_t q = p + 1;
          for (; q < n; ++q) {
            const int d = at(q);
            if (d == '/' || d == '?' || d == '#' || (d == '\\' && rec.special())) break;
          }
          buffer.extend_to(p, q);
          p = q - 1;
        }
        break;
      }

      case State::OpaquePath:
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c == ' ') {
          // A space just before the query or fragment is escaped so that it survives as part of
          // the path when the URL is serialised and read again.
          const int next = at(p + 1);
          // Only the last space of a run is escaped, since only it stands directly before the
          // delimiter: "a:b #c" becomes "a:b%20#c".
          rec.path.append(next == '?' || next == '#' ? "%20" : " ");
        } else if (c != kEof) {
          std::ptrdiff_t q = p + 1;
          while (q < n && at(q) != '?' && at(q) != '#' && at(q) != ' ') ++q;
          append_percent_encoded(
              rec.path, in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(q - p)),
              EncodeSet::C0Control);
          p = q - 1;
        }
        break;

      case State::Query:
        // The query is encoded in one piece when it ends. A special scheme's query also has its
        // apostrophes escaped.
        if (c == '#' || c == kEof) {
          append_percent_encoded(rec.query, buffer.view(in),
                                 rec.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') start_fragment();
        } else {
          const auto hash = in.find('#', static_cast<std::size_t>(p));
          const std::ptrdiff_t q =
              hash == std::string_view::npos ? n : static_cast<std::ptrdiff_t>(hash);
          buffer.extend_to(p, q);
          p = q - 1;
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          // Nothing can end a fragment but the input, so the whole rest is taken, further "#"
          // bytes included.
          append_percent_encoded(rec.fragment, rest(p), EncodeSet::Fragment);
          p = n - 1;
        }
        break;
    }
    // Reached with p == n only when the state accepted the end of input. A state that stepped back
    // leaves p at n - 1 and gets another pass for its successor.
    if (p >= n) break;
  }
  return nullptr;
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// base may be null. The input is trimmed at both ends, then lines up with the state machine's
// expectations once tabs and newlines are gone. An error returns before any part of the Url is
// built, except for the length check, which needs the finished href.
Result<Url> UrlParser::parse(std::string_view input, const Url* base) {
  // Scratch space reused by every parse on this thread, so that a parse allocates little more
  // than the resulting href.
  thread_local Record rec;
  thread_local std::string cleaned;

  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  // The common input without tabs or newlines is parsed in place. The first such byte found causes
  // one filtered copy, and `in` then points into `cleaned`, which must not change until the state
  // machine is done.
  std::string_view in = input;
  for (char c : input) {
    if (is_tab_or_newline(c)) {
      cleaned.clear();
      for (char d : input) {
        if (!is_tab_or_newline(d)) cleaned.push_back(d);
      }
      in = cleaned;
      break;
    }
  }

  BaseView base_view;
  if (base != nullptr) {
    base_view.scheme = base->scheme();
    base_view.kind = static_cast<SchemeKind>(base->scheme_kind_);
    base_view.username = base->username_view();
    base_view.password = base->password_view();
    base_view.host = base->hostname_view();
    base_view.has_host = base->has_host_;
    base_view.port = base->port_ ? *base->port_ : -1;
    base_view.path = base->path_view();
    base_view.opaque_path = base->opaque_path_;
    base_view.query = base->query_view();
    base_view.has_query = base->query_begin_ != Url::kNone;
  }

  rec.reset();
  const Failure failure = run_state_machine(in, base != nullptr ? &base_view : nullptr, rec);
  // Safe to free only now that nothing reads `in` any more.
  if (cleaned.capacity() > 16 * 1024) std::string().swap(cleaned);
  if (failure != nullptr) {
    rec.release_if_large();
    return Error{ErrorKind::Url, failure};
  }

  // Serialise, noting where each component lands.
  Url url;
  std::string& href = url.href_;
  const bool credentials = !rec.username.empty() || !rec.password.empty();
  // The guard is needed only without a host: "a:/..//x" leaves the path "//x" and is written as
  // "a:/.//x".
  const bool path_guard =
      !rec.has_host && !rec.opaque_path && rec.path.size() > 1 && rec.path[1] == '/';
  // An upper bound, so that the appends below need no reallocation. The 6 covers the longest port
  // text, ":65535".
  href.reserve(rec.scheme.size() + 1 +
               (rec.has_host
                    ? 2 + rec.username.size() + 1 + rec.password.size() + 1 + rec.host.size() + 6
                    : 0) +
               (path_guard ? 2 : 0) + rec.path.size() + (rec.has_query ? 1 + rec.query.size() : 0) +
               (rec.has_fragment ? 1 + rec.fragment.size() : 0));
  href.append(rec.scheme);
  url.scheme_end_ = static_cast<std::uint32_t>(href.size());
  href.push_back(':');
  if (rec.has_host) {
    href.append("//");
    href.append(rec.username);
    // The username's end is recorded even if it is empty. Url::password_view looks at the byte
    // here: ":" means a password follows.
    url.username_end_ = static_cast<std::uint32_t>(href.size());
    if (!rec.password.empty()) {
      href.push_back(':');
      href.append(rec.password);
    }
    if (credentials) href.push_back('@');
    url.host_begin_ = static_cast<std::uint32_t>(href.size());
    href.append(rec.host);
    url.host_end_ = static_cast<std::uint32_t>(href.size());
    if (rec.port >= 0) {
      href.push_back(':');
      href.append(std::to_string(rec.port));
      url.port_ = static_cast<std::uint16_t>(rec.port);
    }
  } else {
    // Without a host the three offsets coincide, which makes the hostname view empty.
    url.username_end_ = url.host_begin_ = url.host_end_ = static_cast<std::uint32_t>(href.size());
  }
  // A path that begins with an empty segment would read as a host once serialised; "/." keeps
  // it a path.
  if (path_guard) href.append("/.");
  // Taken after the "/." guard, so the guard shows in the href but not in the path read back from
  // the Url.
  url.path_begin_ = static_cast<std::uint32_t>(href.size());
  href.append(rec.path);
  if (rec.has_query) {
    url.query_begin_ = static_cast<std::uint32_t>(href.size());
    href.push_back('?');
    href.append(rec.query);
  }
  if (rec.has_fragment) {
    url.fragment_begin_ = static_cast<std::uint32_t>(href.size());
    href.push_back('#');
    href.append(rec.fragment);
  }
  url.scheme_kind_ = static_cast<std::uint8_t>(rec.kind);
  url.has_host_ = rec.has_host;
  url.opaque_path_ = rec.opaque_path;
  rec.release_if_large();
  // Below this length each stored offset is smaller than kNone, the marker for an absent
  // component. A longer href could also have had its offsets truncated by the 32-bit casts, so the
  // Url is discarded.
  if (href.size() >= Url::kNone) return Error{ErrorKind::Url, "URL too long"};
  return url;
}

}  // namespace oriel
