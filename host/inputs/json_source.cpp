#include "host/inputs/json_source.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace gaugehost {

namespace {

// Walks text that the JSON parser has already accepted and records the line of every
// value by its field path: members at their key, array items at their first character.
class LineScanner {
 public:
  LineScanner(const std::string& text, std::map<std::string, int>& lines) : t_(text), lines_(lines) {}
  void scan() {
    if (t_.compare(0, 3, "\xEF\xBB\xBF") == 0) i_ = 3;
    space();
    value("", line_);
  }

 private:
  void space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\r' || t_[i_] == '\n')) {
      if (t_[i_] == '\n') ++line_;
      ++i_;
    }
  }
  // The string at i_ (on its opening quote), its escapes undone as far as keys need.
  std::string string() {
    std::string out;
    for (++i_; i_ < t_.size() && t_[i_] != '"'; ++i_) {
      if (t_[i_] == '\\' && i_ + 1 < t_.size()) {
        char c = t_[++i_];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'u' ? '?' : c;
        if (c == 'u') i_ += 4;
      } else {
        out += t_[i_];
      }
    }
    ++i_;
    return out;
  }
  void value(const std::string& field, int line) {
    lines_.emplace(field, line);
    if (i_ >= t_.size()) return;
    if (t_[i_] == '{') {
      ++i_;
      for (space(); i_ < t_.size() && t_[i_] != '}';) {
        int keyLine = line_;
        std::string key = string();
        space();
        ++i_;  // ':'
        space();
        value(JsonSource::Member(field, key), keyLine);
        space();
        if (i_ < t_.size() && t_[i_] == ',') ++i_, space();
      }
      ++i_;
    } else if (t_[i_] == '[') {
      ++i_;
      size_t n = 0;
      for (space(); i_ < t_.size() && t_[i_] != ']'; ++n) {
        value(JsonSource::Item(field, n), line_);
        space();
        if (i_ < t_.size() && t_[i_] == ',') ++i_, space();
      }
      ++i_;
    } else if (t_[i_] == '"') {
      string();
    } else {
      while (i_ < t_.size() && std::string(",]} \t\r\n").find(t_[i_]) == std::string::npos) ++i_;
    }
  }

  const std::string& t_;
  std::map<std::string, int>& lines_;
  size_t i_ = 0;
  int line_ = 1;
};

std::string TypeName(const JsonSource::Json& v) {
  return v.is_number()    ? "a number"
         : v.is_string()  ? "a string"
         : v.is_array()   ? "an array"
         : v.is_object()  ? "an object"
         : v.is_boolean() ? "true or false"
                          : "null";
}

// Arrays and objects nest at most this deep in a file of ours, and an object has at most so
// many members: a deeper or larger one is refused before it is parsed, so that neither the
// parser nor the line scanner goes deeper, and the parser's objects (which keep their members
// in file order, found by a search through them) never grow to where adding one costs more
// than the file took to read. No file of ours needs more than a few hundred of either.
constexpr int MaxNesting = 64;
constexpr int MaxMembers = 10000;
constexpr std::streamoff MaxFileBytes = 64 << 20;

// The first place where the text nests deeper than MaxNesting or an object holds more than
// MaxMembers members: its line and what is wrong; line 0 when there is none.
std::pair<int, std::string> TooLarge(const std::string& text) {
  struct Open {
    bool object;
    int members;
  };
  std::vector<Open> open;
  int line = 1;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') ++line;
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (open.size() >= MaxNesting)
        return {line, "arrays and objects nest deeper than " + std::to_string(MaxNesting) + " levels"};
      open.push_back({c == '{', 0});
    } else if (c == ']' || c == '}') {
      if (!open.empty()) open.pop_back();
    } else if (c == ':' && !open.empty() && open.back().object && ++open.back().members > MaxMembers) {
      return {line,
              "an object of more than " + std::to_string(MaxMembers) + " members, more than any file of ours has"};
    }
  }
  return {0, ""};
}

}  // namespace

JsonSource::JsonSource(const std::string& path) : path_(path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) throw InputError(path + ": cannot read the file");
  if (const std::streamoff size = f.tellg(); size > MaxFileBytes)
    throw InputError(path + ": a file of " + std::to_string(size) + " bytes, larger than any file of ours (" +
                     std::to_string(MaxFileBytes) + ")");
  f.seekg(0);
  std::ostringstream all;
  all << f.rdbuf();
  text_ = all.str();
  if (auto [line, problem] = TooLarge(text_); line)
    throw InputError(path + ":" + std::to_string(line) + ": " + problem);
  try {
    root_ = Json::parse(text_);
  } catch (const Json::out_of_range& e) {
    // A number beyond a double ("1e999"): the parser names it, not where it stands.
    std::string what = e.what();
    size_t quote = what.find('\'');
    std::string number = quote == std::string::npos ? "" : what.substr(quote + 1, what.rfind('\'') - quote - 1);
    size_t at = number.empty() ? std::string::npos : text_.find(number);
    int line = 1;
    for (size_t i = 0; at != std::string::npos && i < at; ++i) line += text_[i] == '\n';
    throw InputError(path + ":" + std::to_string(line) + ": the number " + (number.empty() ? "" : number + " ") +
                     "is beyond the range of a double");
  } catch (const Json::parse_error& e) {
    size_t end = std::min<size_t>(e.byte ? e.byte - 1 : 0, text_.size());
    int line = 1;
    for (size_t i = 0; i < end; ++i) line += text_[i] == '\n';
    // The parser's own words after its "parse error at line L, column C: ".
    std::string what = e.what();
    size_t colon = what.find(": ", what.find("column"));
    throw InputError(path + ":" + std::to_string(line) + ": " +
                     (colon == std::string::npos ? what : what.substr(colon + 2)));
  }
  LineScanner(text_, lines_).scan();
}

int JsonSource::line(const std::string& field) const {
  for (std::string f = field;;) {
    auto it = lines_.find(f);
    if (it != lines_.end()) return it->second;
    size_t cut = f.find_last_of(".[");
    if (cut == std::string::npos) return f.empty() ? 1 : line("");
    f.resize(cut);
  }
}

void JsonSource::fail(const std::string& field, const std::string& message) const {
  throw InputError(path_ + ":" + std::to_string(line(field)) + ": " + (field.empty() ? "" : field + ": ") + message);
}

void JsonSource::onlyKeys(const Json& object, const std::string& field,
                          std::initializer_list<const char*> known) const {
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool found = false;
    for (const char* k : known) found = found || it.key() == k;
    if (found) continue;
    std::string list;
    for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + "\"" + k + "\"";
    fail(Member(field, it.key()), "unknown field (known here: " + list + ")");
  }
}

const JsonSource::Json& JsonSource::object(const Json& value, const std::string& field) const {
  if (!value.is_object()) fail(field, "expected an object, got " + TypeName(value));
  return value;
}

const JsonSource::Json& JsonSource::array(const Json& value, const std::string& field) const {
  if (!value.is_array()) fail(field, "expected an array, got " + TypeName(value));
  return value;
}

long long JsonSource::integer(const Json& value, const std::string& field, long long lo, long long hi) const {
  double d = value.is_number() ? value.get<double>() : NAN;
  if (!value.is_number() || d != std::floor(d))
    fail(field, "expected an integer, got " + (value.is_number() ? value.dump() : TypeName(value)));
  if (d < double(lo) || d > double(hi))
    fail(field, value.dump() + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
  return static_cast<long long>(d);
}

std::string JsonSource::string(const Json& value, const std::string& field) const {
  if (!value.is_string()) fail(field, "expected a string, got " + TypeName(value));
  const std::string& text = value.get_ref<const std::string&>();
  if (text.find('\0') != std::string::npos) fail(field, "a NUL character inside the text");
  return text;
}

double JsonSource::number(const Json& value, const std::string& field) const {
  if (!value.is_number() || !std::isfinite(value.get<double>()))
    fail(field, "expected a number, got " + (value.is_number() ? value.dump() : TypeName(value)));
  return value.get<double>();
}

bool JsonSource::boolean(const Json& value, const std::string& field) const {
  if (!value.is_boolean()) fail(field, "expected true or false, got " + TypeName(value));
  return value.get<bool>();
}

uint32_t JsonSource::token(const std::string& key, const std::string& field) const {
  char* end = nullptr;
  unsigned long long v = std::strtoull(key.c_str(), &end, 0);
  if (key.empty() || *end || key[0] == '-' || v == 0 || v > 0xffffffffULL)
    fail(field, "not a variable token (a number from 1, decimal or 0x hex)");
  return static_cast<uint32_t>(v);
}

VariableValue JsonSource::variable(const Json& v, const std::string& field) const {
  if (v.is_number()) return {false, v.get<double>(), 0};
  if (v.is_string()) {
    // The same words --set takes after "TOKEN=".
    VariableStore probe;
    try {
      probe.assign("1=" + v.get<std::string>());
      return probe.get(1);
    } catch (const std::invalid_argument&) {
    }
  }
  fail(field, "expected a number, \"nan\", \"inf\", \"-inf\", or an integer as \"0xHEX\" or \"int:N\"");
}

}  // namespace gaugehost
