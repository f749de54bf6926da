// Parsing definition texts, strictly: a library whose table says anything
// else is refused rather than guessed at.
#include "function_signature.h"

#include "text_format.h"

namespace kelvoran::host {
namespace {

// Takes a type name off the front of *text.
bool TakeType(std::string_view *text, ValueType *type) {
  // Neither name is the beginning of the other, so the order of the candidates does not matter.
  // Only the name itself is taken: "Numbers" passes here and is refused by the caller's next
  // check, which wants a space, a comma or a parenthesis.
  for (ValueType candidate : {ValueType::kNumber, ValueType::kString}) {
    std::string_view name = TypeName(candidate);
    if (text->substr(0, name.size()) == name) {
      text->remove_prefix(name.size());
      *type = candidate;
      return true;
    }
  }
  return false;
}

// On a mismatch *text stays as it was, which lets ParseSignature try ")" first and then ", " at
// the same place.
bool TakeText(std::string_view *text, std::string_view expected) {
  if (text->substr(0, expected.size()) != expected) return false;
  text->remove_prefix(expected.size());
  return true;
}

bool Refuse(std::string *error, const char *what) {
  *error = what;
  return false;
}

}  // namespace

const char *TypeName(ValueType type) {
  return type == ValueType::kNumber ? "Number" : "String";
}

bool ParseSignature(std::string_view text, Signature *signature,
                    std::string *error) {
  if (!TakeType(&text, &signature->result))
    return Refuse(error, "the result type is neither Number nor String");
  if (!TakeText(&text, " "))
    return Refuse(error, "no space after the result type");
  size_t length = 0;
  while (length < text.size() && IsWordChar(text[length])) ++length;
  // The length is tested first, as an empty rest has no text[0] to look at.
  if (length == 0 || !IsWordStart(text[0]))
    return Refuse(error, "no function name after the result type");
  signature->name = std::string(text.substr(0, length));
  text.remove_prefix(length);
  if (!TakeText(&text, " (")) return Refuse(error, "no \" (\" after the name");
  signature->parameters.clear();
  if (TakeText(&text, ")"))
    return text.empty() || Refuse(error, "text after the closing parenthesis");
  // Each round takes one type and then either ends at ")" or goes on after ", ". A comma thus has
  // to be followed by a type: "(Number, )" is refused by TakeType in the second round.
  for (;;) {
    ValueType type;
    if (!TakeType(&text, &type))
      return Refuse(error, "a parameter type is neither Number nor String");
    signature->parameters.push_back(type);
    if (TakeText(&text, ")"))
      return text.empty() ||
             Refuse(error, "text after the closing parenthesis");
    if (!TakeText(&text, ", "))
      return Refuse(error, "parameter types not separated by \", \"");
  }
}

}  // namespace kelvoran::host
