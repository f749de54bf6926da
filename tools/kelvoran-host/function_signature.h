// What a definition text such as "Number RT (String, String, Number, String)"
// says of a report function: its result type, its name and the types of its
// parameters, in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvoran::host {

enum class ValueType { kNumber, kString };

struct Signature {
  ValueType result = ValueType::kNumber;
  std::string name;
  std::vector<ValueType> parameters;
};

// Parses a definition text of exactly this form: a type, a space, the name,
// a space, then the parameter types in parentheses, separated by a comma
// and a space ("()" for none). The types are Number and String. On a text of
// any other form returns false with *error saying what is wrong.
bool ParseSignature(std::string_view text, Signature *signature,
                    std::string *error);

// "Number" or "String".
const char *TypeName(ValueType type);

}  // namespace kelvoran::host
