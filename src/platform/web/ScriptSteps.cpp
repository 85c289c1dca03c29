/*
 * Rewrites a page script so that loops and functions call the step function as they run. The
 * source is cut into rough tokens, brackets are paired, and one pass over the tokens notes where
 * text must go in; the notes are then sorted by position and merged with the source. This is no
 * full parser: it knows just enough to keep words inside strings, comments and regular expressions
 * from being taken for code. What it cannot pair or recognise is left unchanged for the engine to
 * judge.
 */
#include "platform/web/ScriptSteps.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::platform::web {
namespace {

// Keywords are Name tokens too. Literal covers strings, numbers and regular expressions, and Punct
// is one character, so "&&" makes two tokens.
enum class TokenKind { Name, Punct, Literal };

// `begin` and `end` are byte offsets in the source, with `end` just past the token. `text` points
// into the source string, which must outlive the tokens.
struct Token {
  TokenKind kind;
  size_t begin, end;
  std::string_view text;
};

// Bytes from 0x80 up count as name characters, which keeps UTF-8 identifiers whole. The backslash
// is here for names written with Unicode escapes; instrument refuses a script that has one.
bool nameStart(unsigned char c) {
  return std::isalpha(c) || c == '_' || c == '$' || c == '\\' || c >= 0x80;
}
bool namePart(unsigned char c) {
  return nameStart(c) || std::isdigit(c);
}

// Whether a "/" after `prev` starts a regular expression (else it divides).
bool regexMayFollow(const Token* prev) {
  // These words are followed by an operand, so in `return /a/` the slash opens a regular
  // expression, while after an ordinary name, as in `a / b`, it divides.
  static const std::set<std::string_view> kOperatorWords = {"return", "typeof", "instanceof", "in",    "of",
                                                            "new",    "delete", "void",       "throw", "case",
                                                            "do",     "else",   "yield"};
  if (!prev) return true;
  if (prev->kind == TokenKind::Literal) return false;
  if (prev->kind == TokenKind::Name) return kOperatorWords.count(prev->text) > 0;
  // A closing ")" or "]" ends a value, as in `(a + b) / 2`; after other punctuation, such as "="
  // or ",", an operand must come.
  return prev->text != ")" && prev->text != "]";
}

// Skips a quoted literal from its opening quote; returns the position after it.
size_t skipQuoted(const std::string& s, size_t i) {
  char quote = s[i++];
  while (i < s.size() && s[i] != quote && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
  // A backslash as the last character moves `i` past the end, so the result is capped at the
  // source length.
  return std::min(i + 1, s.size());
}

// A slash inside square brackets does not end the expression: for `/[/]/g` the slash at offset 2
// is passed over, the one at 4 closes, and with the flag the result is 6.
size_t skipRegex(const std::string& s, size_t i) {
  bool inClass = false;
  for (++i; i < s.size() && s[i] != '\n'; ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '[') {
      inClass = true;
    } else if (s[i] == ']') {
      inClass = false;
    } else if (s[i] == '/' && !inClass) {
      ++i;
      while (i < s.size() && namePart(static_cast<unsigned char>(s[i]))) ++i;  // flags
      return i;
    }
  }
  return i;
}

// Blanks and comments leave no token, so neighbours in the list may lie apart in the source. Look
// at neighbours through the list, but place inserts by the offsets.
std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  // Also moves `i` to the token's end, which is what carries the main loop forward.
  auto add = [&](TokenKind kind, size_t begin, size_t end) {
    out.push_back({kind, begin, end, std::string_view(s).substr(begin, end - begin)});
    i = end;
  };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      size_t e = s.find('\n', i);
      i = e == std::string::npos ? s.size() : e;
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t e = s.find("*/", i + 2);
      i = e == std::string::npos ? s.size() : e + 2;
    } else if (c == '"' || c == '\'' || c == '`') {
      add(TokenKind::Literal, i, skipQuoted(s, i));
    } else if (std::isdigit(c) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t e = i + 1;
      // A sign belongs to the number only right after an "e": `1e+5` is one literal, `1+5` is
      // three tokens.
      while (e < s.size() && (namePart(static_cast<unsigned char>(s[e])) || s[e] == '.' ||
                              ((s[e] == '+' || s[e] == '-') && (s[e - 1] == 'e' || s[e - 1] == 'E'))))
        ++e;
      add(TokenKind::Literal, i, e);
    } else if (nameStart(c)) {
      size_t e = i + 1;
      while (e < s.size() && namePart(static_cast<unsigned char>(s[e]))) ++e;
      add(TokenKind::Name, i, e);
    } else if (c == '/' && regexMayFollow(out.empty() ? nullptr : &out.back())) {
      add(TokenKind::Literal, i, skipRegex(s, i));
    } else {
      add(TokenKind::Punct, i, i + 1);
    }
  }
  return out;
}

// For each opening bracket token, the index of its closing one (or the token count).
std::vector<size_t> matchBrackets(const std::vector<Token>& t) {
  // The token count marks "no partner", for openers never closed and for tokens that are not
  // openers. Callers must test for it before using an entry as an index. A closer with nothing
  // open is ignored.
  std::vector<size_t> match(t.size(), t.size()), open;
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k].kind != TokenKind::Punct) continue;
    char c = t[k].text[0];
    if (c == '(' || c == '[' || c == '{') {
      open.push_back(k);
    } else if ((c == ')' || c == ']' || c == '}') && !open.empty()) {
      match[open.back()] = k;
      open.pop_back();
    }
  }
  return match;
}

// Looking past the last token is allowed and gives false. A string such as "(" keeps its quotes in
// `text`, so it is not mistaken for the bracket.
bool is(const std::vector<Token>& t, size_t k, std::string_view text) {
  return k < t.size() && t[k].text == text;
}

}  // namespace

// `while(a||b)c()` becomes `while(__lumo_step()&&(a||b))c()`. The added brackets keep the whole
// condition behind the step call, whatever operators it has. The step function must return a true
// value while budget is left, or the loops would end early.
std::optional<std::string> ScriptSteps::instrument(const std::string& source) {
  const std::string step = std::string(kStepFunction) + "()";
  auto t = tokenize(source);
  auto match = matchBrackets(t);
  // Inserts are kept as offsets in the untouched source and applied at the end, so the token
  // positions stay valid during the pass.
  std::vector<std::pair<size_t, std::string>> inserts;
  for (size_t k = 0; k < t.size(); ++k) {
    if (t[k].kind != TokenKind::Name) continue;
    // An escaped name could spell the step function or a keyword unseen. This test comes before
    // the property test below, so `x.__lumo_step` is refused as well.
    if (t[k].text == kStepFunction || t[k].text.find('\\') != std::string_view::npos) return std::nullopt;
    if (k > 0 && t[k - 1].text == ".") continue;  // a property name
    const auto word = t[k].text;
    if (word == "with" && is(t, k + 1, "(")) return std::nullopt;
    if (word == "while" && is(t, k + 1, "(")) {
      // The closing while of a do loop has the same form and is counted here too.
      size_t close = match[k + 1];
      if (close == t.size()) continue;
      inserts.emplace_back(t[k + 1].end, close == k + 2 ? step : step + "&&(");
      if (close != k + 2) inserts.emplace_back(t[close].begin, ")");
    } else if (word == "for" && is(t, k + 1, "(")) {
      size_t close = match[k + 1];
      if (close == t.size()) continue;
      std::vector<size_t> semicolons;
      // Only semicolons of the loop head itself count. Jumping from an opener to its closer passes
      // over those in a function body, as in `for(var f=function(){a;b;};;)`.
      for (size_t j = k + 2; j < close; ++j) {
        if (t[j].text == ";") semicolons.push_back(j);
        if (match[j] != t.size() && t[j].kind == TokenKind::Punct) j = match[j];  // nested brackets
      }
      if (semicolons.size() != 2) continue;  // for-in walks a finite set of keys
      size_t a = semicolons[0], b = semicolons[1];
      // The step goes into the test between the two semicolons: `for(;;)` becomes
      // `for(;__lumo_step();)`, and `for(i=0;i<3;i++)` becomes
      // `for(i=0;__lumo_step()&&(i<3);i++)`.
      inserts.emplace_back(t[a].end, b == a + 1 ? step : step + "&&(");
      // "get" and "set" are ordinary names elsewhere, so they count only after "{" or "," and
      // before a property name: `{get x(){}}` matches, `{get: 1}` does not.
      if (b != a + 1) inserts.emplace_back(t[b].begin, ")");
    } else if (word == "function" ||
               ((word == "get" || word == "set") && k > 0 && (t[k - 1].text == "{" || t[k - 1].text == ",") &&
                k + 1 < t.size() && t[k + 1].kind != TokenKind::Punct)) {
      // A function, or an accessor of an object literal.
      size_t j = k + 1;
      // Steps over the name, if there is one; an anonymous function has its bracket right here.
      if (j < t.size() && t[j].kind != TokenKind::Punct) ++j;
      if (!is(t, j, "(") || match[j] == t.size() || !is(t, match[j] + 1, "{")) continue;
      size_t body = match[j] + 1;
      // After the directive prologue ("use strict" must stay first).
      size_t at = body;
      // Each round passes one string and its semicolon, so in `{"use strict";x()}` the call goes
      // in before `x()`. Placed earlier, it would turn the directive into a plain expression and
      // switch strict mode off.
      while (at + 2 < t.size() && t[at + 1].kind == TokenKind::Literal &&
             (t[at + 1].text[0] == '"' || t[at + 1].text[0] == '\'') && t[at + 2].text == ";")
        at += 2;
      // `at` is the body's opening brace or the semicolon of the last directive passed.
      inserts.emplace_back(t[at].end, step + ";");
    }
  }
  // Inserts are not noted in source order: the bracket closing a loop test is noted before those
  // of a function inside that test. The merge below needs rising offsets.
  std::stable_sort(inserts.begin(), inserts.end(), [](auto& x, auto& y) { return x.first < y.first; });
  std::string out;
  // Sixteen is the length of the longest insert, the step call followed by "&&(", so the text fits
  // without growing again.
  out.reserve(source.size() + inserts.size() * 16);
  // `from` is the end of the source copied so far; each round copies up to the next insert, adds
  // it and moves on without dropping a source character.
  size_t from = 0;
  for (auto& [at, text] : inserts) {
    out.append(source, from, at - from);
    out += text;
    from = at;
  }
  out.append(source, from, std::string::npos);
  return out;
}

}  // namespace lumo::platform::web
