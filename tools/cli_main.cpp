// velmora-cli: the command-line face of the GUI-free logic of Velmora and UpDate.
//   velmora-cli [--gbk] tables|scan|script|resolve|sign ...
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/console.h"
#include "tools/commands.h"

namespace {

// Pure ASCII, so its bytes are the same in UTF-8 and GBK and it can go to WriteOut or WriteErr
// without conversion.
const char kUsage[] =
    "usage: velmora-cli [--gbk] COMMAND [ARGS...]\n"
    "\n"
    "Commands:\n"
    "  tables decode FILE               print the deciphered lines of a name table\n"
    "  tables encode PLAIN OUT          encipher a UTF-8 list, one entry per line, into OUT\n"
    "  tables build-official FOLDER OUT make the official name list from a clean FOLDER\n"
    "  scan [--cross-server] [--data DIR] FOLDER\n"
    "                                   list the unofficial packages of FOLDER, as the\n"
    "                                   cleanup window does\n"
    "  script FOLDER                    print the patch script for a texture FOLDER\n"
    "  resolve [--value] ADDRESS        print the link record of a share page, as UpDate\n"
    "                                   resolves it (link|encoded*name|size|md5)\n"
    "  sign --key PRIVATE.pem ARCHIVE VERSION\n"
    "                                   print the release page's signature of an update\n"
    "                                   archive (the text between its signature markers)\n"
    "\n"
    "Options:\n"
    "  --gbk    write every output as raw GBK bytes instead of the console's code page (UTF-8\n"
    "           on Linux; anywhere on the line)\n"
    "  --help   this text; 'velmora-cli COMMAND --help' describes one command\n"
    "\n"
    "Exit codes: 0 done, 1 failed, 2 wrong usage, 3 no official name list.\n";

}  // namespace

int main(int argc, char** argv) {
  platform::UseRawStandardOutput();
  cli::Options options;
  std::vector<std::string> args;
  // "--gbk" is taken out wherever it stands, before the command word is picked, so "velmora-cli
  // scan --gbk X" and "velmora-cli --gbk scan X" behave alike.
  for (const std::string& arg : platform::Utf8Arguments(argc, argv)) {
    if (arg == "--gbk") {
      options.gbk = true;
    } else {
      args.push_back(arg);
    }
  }
  // No command is wrong usage: exit code 2, with the usage text on stderr.
  if (args.empty()) {
    cli::WriteErr("velmora-cli: no command given\n", options);
    cli::WriteErr(kUsage, options);
    return 2;
  }
  const std::string command = args.front();
  // The command gets only the words after its own name.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // Asking for help prints to stdout and exits 0, unlike the error paths, which print to stderr
  // and exit 2.
  if (command == "--help" || command == "-h" || command == "help") {
    cli::WriteOut(kUsage, options);
    return 0;
  }
  // Each command returns the process exit code itself.
  if (command == "tables") return cli::RunTablesCommand(rest, options);
  if (command == "scan") return cli::RunScanCommand(rest, options);
  if (command == "script") return cli::RunScriptCommand(rest, options);
  if (command == "resolve") return cli::RunResolveCommand(rest, options);
  if (command == "sign") return cli::RunSignCommand(rest, options);
  // Arguments arrive as UTF-8, but WriteErr takes GBK, so the echoed word is converted first.
  cli::WriteErr("velmora-cli: unknown command '" + common::Utf8ToGbkText(command) + "'\n", options);
  cli::WriteErr(kUsage, options);
  return 2;
}
