#pragma once

// Where quorvtool's text meets the terminal. Arguments arrive and output leaves in
// the encoding of the user's locale; the store, index files and version
// resources hold 8-bit Windows-1252 text. JSON output is UTF-8 whatever the
// locale and does not pass through here.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvtool {

// An argument that is no text of the locale's encoding, or that holds a character
// Windows-1252 cannot hold. main() prints the message and exits 2.
class TextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes the character encoding from the environment (LC_ALL, LC_CTYPE, LANG).
void useEnvironmentLocale();

// `argument`, in the locale's encoding, as 8-bit text. Throws TextError.
std::string ansiArgument(const std::string& argument);

// 8-bit text in the locale's encoding; a character the encoding lacks, and every
// control character (line breaks and tabs too), becomes '?'.
std::string terminalText(std::string_view ansi);

} // namespace quorvtool
