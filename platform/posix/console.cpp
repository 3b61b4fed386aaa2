// The command line and the console on Linux: both are UTF-8.
#include "platform/console.h"

namespace platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::string ConsoleText(const common::Text& gbk) { return common::GbkToUtf8(gbk); }

void UseRawStandardOutput() {}

}  // namespace platform
