#pragma once
// Text from outside (a server's reply, a certificate's names, the system's proxy answers, a
// launcher's stored values) on the maker's terminal: a carriage return, a line feed or an escape
// sequence among it could overwrite or forge the tool's own lines, or drive the terminal. Both of
// the tool's modes show such text through these, so each line is one line and says only what it
// says.

#include <string>

// One byte as C writes it: \r, \n, \t or \xHH.
std::string EscapedByte(unsigned char Byte);

// Whether a terminal may act on the byte rather than show it: the C0 controls, DEL and the C1
// controls (0x9B starts an escape sequence where bytes are read as Latin-1).
bool IsTerminalControl(unsigned char Byte);

// Text with every such byte escaped, the rest as it is.
std::string TerminalText(const std::string& Text);

// UTF-8 text (as CheckUtf8 accepts it) for a terminal that reads UTF-8: the C0 controls, DEL and
// the C1 controls (U+0080 to U+009F, two bytes each) escaped byte by byte as above, every other
// character as it is, so a message in any script reads as it was written. In text that is not
// UTF-8 every byte above 0x7E is escaped as well: no broken sequence reaches the terminal.
std::string TerminalUtf8Text(const std::string& Text);
