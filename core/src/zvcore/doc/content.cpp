// The one content encoding shared by everything the library draws, and the
// readers of existing page content that drawing over it needs.
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "zvcore/doc.h"
#include "zvcore/doc/limits.h"

namespace zv::doc {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// True for the bytes that a name must write as #xx: besides delimiters and white space, '#'
// itself, control bytes and everything above '~'.
bool is_pdf_delimiter_or_space(unsigned char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '\f':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
    case '#':
      return true;
    default:
      return c < '!' || c > '~';
  }
}

// Numbers, booleans, null and references need a space before them when they
// follow another item; names, strings, arrays and dictionaries delimit
// themselves.
bool needs_space_before(const Operand& o) {
  return std::holds_alternative<std::nullptr_t>(o.value) || std::holds_alternative<bool>(o.value) ||
         std::holds_alternative<std::int64_t>(o.value) || std::holds_alternative<float>(o.value) ||
         std::holds_alternative<ObjectRef>(o.value);
}

}  // namespace

std::string format_real(float v) {
  // Enough for the longest fixed form of a finite float: the smallest denormal, 1e-45, takes 47
  // characters.
  char buf[64];
  // Shortest round-trip form in positional notation.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  std::string text(buf, end);
  // Readers take a number without a point as an integer, and refuse one
  // past the integer range (1e30 would make the file unreadable): those
  // keep a point.
  constexpr double kIntegerLimit = 2147483647.0;
  // Compared as double because 2147483647 has no exact float. The float just below, 2147483520,
  // stays without a point; the next one up becomes "2147483648.0".
  if (std::fabs(static_cast<double>(v)) > kIntegerLimit && text.find('.') == std::string::npos) {
    text += ".0";
  }
  return text;
}

void append_name(std::string& out, std::string_view name) {
  out.push_back('/');
  // The bytes are taken as unsigned so that c >> 4 stays a valid index into kHex for values above
  // 127. The name "A B#" is written as /A#20B#23.
  for (unsigned char c : name) {
    if (is_pdf_delimiter_or_space(c)) {
      out.push_back('#');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

void append_literal_string(std::string& out, std::string_view bytes) {
  // Mark the parentheses that have a partner; only the others are escaped.
  std::vector<bool> balanced(bytes.size(), false);
  // A stack of the positions of '(' still waiting for a partner. In "a(b)c)" the first two
  // parentheses pair up and the last finds the stack empty, so the result is (a(b)c\)). Whatever
  // is left on the stack at the end is escaped too.
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '(') {
      open.push_back(i);
    } else if (bytes[i] == ')' && !open.empty()) {
      balanced[open.back()] = true;
      balanced[i] = true;
      open.pop_back();
    }
  }
  out.push_back('(');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if ((c == '(' || c == ')') && !balanced[i]) {
      out.push_back('\\');
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  out.push_back(')');
}

void append_hex_string(std::string& out, std::string_view bytes) {
  out.push_back('<');
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  }
  out.push_back('>');
}

void append_operand(std::string& out, const Operand& operand) {
  struct Visitor {
    std::string& out;
    void operator()(std::nullptr_t) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::int64_t i) const { out += std::to_string(i); }
    void operator()(float f) const { out += format_real(f); }
    void operator()(const Name& n) const { append_name(out, n.bytes); }
    void operator()(const LiteralString& s) const { append_literal_string(out, s.bytes); }
    void operator()(const HexString& s) const { append_hex_string(out, s.bytes); }
    void operator()(const OperandArray& a) const {
      out.push_back('[');
      for (std::size_t i = 0; i < a.size(); ++i) {
        // The first item follows '[' and needs no space. The integers 1 and 2, the string "a", the
        // name F and the integer 3 are written as [1 2(a)/F 3].
        if (i > 0 && needs_space_before(a[i])) out.push_back(' ');
        append_operand(out, a[i]);
      }
      out.push_back(']');
    }
    void operator()(const OperandDict& d) const {
      out += "<<";
      for (const auto& [key, value] : d) {
        append_name(out, key);
        // The value follows a name, which would swallow a number written directly after it: /Size
        // 3 needs the space, /W[1 2] does not.
        if (needs_space_before(value)) out.push_back(' ');
        append_operand(out, value);
      }
      out += ">>";
    }
    void operator()(const ObjectRef& r) const {
      out += std::to_string(r.number);
      out.push_back(' ');
      out += std::to_string(r.generation);
      out += " R";
    }
  };
  std::visit(Visitor{out}, operand.value);
}

Bytes encode_operations(std::span<const Operation> ops) {
  std::string out;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Line feeds go only between operations, so the result does not end with one and an empty list
    // gives no bytes. Code that joins encoded pieces has to put a separator between them.
    if (i > 0) out.push_back('\n');
    for (const auto& operand : ops[i].operands) {
      append_operand(out, operand);
      out.push_back(' ');
    }
    out += ops[i].op;
  }
  return Bytes(out.begin(), out.end());
}

QNesting q_nesting(std::string_view content) {
  try {
    // The buffer only reads from the view.
    Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                  content.size());
    // The input source does not own the buffer, which therefore has to stay in scope for the whole
    // loop.
    auto input = std::make_shared<BufferInputSource>("content", &buffer);
    QPDFTokenizer tokenizer;
    // Makes the end of the data a token of its own instead of an error; the loop ends on it.
    tokenizer.allowEOF();
    long long depth = 0;
    long long lowest = 0;
    for (;;) {
      auto token = tokenizer.readToken(input, "content", true);
      switch (token.getType()) {
        case QPDFTokenizer::tt_eof:
          // lowest starts at 0 and only falls, so its negation counts the Q's that had no q before
          // them. "Q q q" goes through -1, 0 and 1 and gives one excess close and a final depth of
          // 1.
          return {-lowest, depth};
        case QPDFTokenizer::tt_bad:
          return {};
        // Only bare words count; a q within a string or a name arrives as another token type.
        case QPDFTokenizer::tt_word:
          if (token.getValue() == "q") {
            ++depth;
          } else if (token.getValue() == "Q") {
            --depth;
            lowest = std::min(lowest, depth);
          } else if (token.getValue() == "ID") {
            // Inline image data is binary: skip the one white-space byte
            // after ID and read the data up to EI as one token.
            char ch = 0;
            input->read(&ch, 1);
            tokenizer.expectInlineImage(input);
            if (tokenizer.readToken(input, "content", true).getType() !=
                QPDFTokenizer::tt_inline_image) {
              return {};
            }
          }
          break;
        default:
          break;
      }
    }
  } catch (const std::exception&) {
    return {};
  }
}

// The extra q's in front absorb the unmatched Q's, so the content cannot pop the state saved by
// the first q. For one excess close and final depth 1 that is 2 q's before and 3 Q's after.
// final_depth may be negative but not below -excess_closes, so at least one Q is written.
QIsolation q_isolation(const QNesting& nesting) {
  const auto repeated = [](std::string_view line, long long times) {
    std::string out;
    for (long long i = 0; i < times; ++i) out += line;
    return out;
  };
  return {repeated("q\n", 1 + nesting.excess_closes),
          repeated("Q\n", 1 + nesting.excess_closes + nesting.final_depth)};
}

std::vector<QPDFObjectHandle> page_content_streams(PdfDocument& doc, QPDFObjectHandle page) {
  std::vector<QPDFObjectHandle> out;
  auto contents = page.getKey("/Contents");
  if (contents.isIndirect()) {
    // Reached through a reference, /Contents may be one stream or an array; the array case goes on
    // to the loop below.
    auto target = resolve(doc, contents);
    if (!target) return out;
    if (target->isStream()) {
      out.push_back(*target);
      return out;
    }
    contents = *target;
  }
  if (!contents.isArray()) return out;
  for (const auto& item : contents.getArrayAsVector()) {
    // Streams are always indirect objects, so a direct item cannot be one and is skipped. A stream
    // listed twice is returned twice, as its content is drawn twice.
    if (!item.isIndirect()) continue;
    auto stream = resolve(doc, item);
    if (stream && stream->isStream()) out.push_back(*stream);
  }
  return out;
}

Result<std::string> joined_content(std::span<QPDFObjectHandle> streams) {
  std::string out;
  for (auto& stream : streams) {
    auto data = decode_stream(stream);
    if (data) {
      out.append(data->begin(), data->end());
    } else if (data.error().kind == CoreErrorKind::LimitExceeded) {
      return fail(data.error());
    } else {
      try {
        auto raw = stream.getRawStreamData();
        out.append(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
      } catch (const std::exception& e) {
        return fail(error::from_pdf_error(e));
      }
    }
    // Keeps the last token of one stream from merging with the first of the next.
    out.push_back('\n');
    // Checked after each stream, not once at the end, so that a long list stops growing the string
    // soon after the cap is passed.
    if (out.size() > kMaxDecodedStreamBytes) return fail(decode_limit_error());
  }
  return out;
}

}  // namespace zv::doc
