// The command line and the console of a console program.
#pragma once

#include <string>
#include <vector>

#include "common/text.h"

namespace platform {

// The program's arguments (without the program name) as UTF-8, whatever the system gives: on
// Windows they are read from the wide command line, so that no character is lost to the ANSI
// code page.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// A program text (GBK) as the console shows it: UTF-8 on Linux; on Windows in the console's output
// code page (the ANSI code page when there is no console). Characters the code page lacks become
// "?".
std::string ConsoleText(const common::Text& gbk);

// Standard output and error carry the bytes written, unchanged: no line-end translation (on
// Windows "\n" would become "\r\n" and the printed script would differ from its file).
void UseRawStandardOutput();

}  // namespace platform
