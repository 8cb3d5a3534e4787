#pragma once
// The interface description language that tlbgen reads: a small subset of IDL with one
// library of dual interfaces and coclasses.

#include "automation/typelibmodel.h"

#include <string>
#include <string_view>
#include <variant>

namespace tlbgen {

struct ParseError {
    int line = 0;
    std::string message;
};

// The library that text describes, or the first fault found in it.
std::variant<automation::tlb::Library, ParseError> parse(std::string_view text);

// "file:line: message"
std::string formatError(std::string_view fileName, const ParseError& error);

} // namespace tlbgen
