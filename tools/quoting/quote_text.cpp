// One walk over the text that finds each control, UTF-8 decoded where the
// bytes are UTF-8, and writes it escaped.
#include "quote_text.h"

#include "utf8.h"

namespace kelvoran::host {
namespace {

bool IsControl(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
}

void AppendHex(std::string_view bytes, std::string *out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    *out += "\\x";
    *out += kHex[byte >> 4];
    *out += kHex[byte & 0xF];
  }
}

enum class Form { kQuoted, kTerminal };

// Appends `text` to *out in the form; each control escaped as \xNN, byte
// by byte, unless the form has a shorter escape for it.
void AppendEscaped(std::string_view text, Form form, std::string *out) {
  while (!text.empty()) {
    char32_t code = 0;
    size_t length = Utf8Length(text, &code);
    // A byte that is no UTF-8 character stands for itself.
    if (length == 0) {
      code = static_cast<unsigned char>(text[0]);
      length = 1;
    }
    std::string_view character = text.substr(0, length);
    text.remove_prefix(length);
    if (form == Form::kQuoted && (code == '"' || code == '\\')) {
      *out += '\\';
      *out += character;
    } else if (code == '\t') {
      *out += form == Form::kQuoted ? "\\t" : "\t";
    } else if (IsControl(code)) {
      AppendHex(character, out);
    } else {
      *out += character;
    }
  }
}

}  // namespace

std::string QuoteText(std::string_view text, size_t limit) {
  std::string quoted = "\"";
  AppendEscaped(text.substr(0, limit), Form::kQuoted, &quoted);
  if (text.size() > limit) quoted += "...";
  return quoted + "\"";
}

std::string EscapeControls(std::string_view text) {
  std::string shown;
  AppendEscaped(text, Form::kTerminal, &shown);
  return shown;
}

}  // namespace kelvoran::host
