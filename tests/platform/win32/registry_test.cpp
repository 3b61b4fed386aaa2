// The HKEY_CURRENT_USER text read against values that reg.exe of the Wine prefix writes, the way
// `wine reg add` does: REG_SZ as stored, REG_EXPAND_SZ expanded, every other type empty.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/platform/win32/win32_support.h"

namespace {

using namespace common::literals;

// A key of its own under HKCU\Software for every run of this binary, removed afterwards.
class RegistryTest : public ::testing::Test {
 protected:
  // Runs once before the suite. The environment variable is set in this process so that the
  // REG_EXPAND_SZ values have something to expand to when read.
  static void SetUpTestSuite() {
    root_ = L"Software\\VelmoraTest" + std::to_wstring(GetCurrentProcessId());
    SetEnvironmentVariableW(L"VELMORA_GAME_ROOT", L"C:\\games");
    struct Value {
      std::wstring key;   // below root_
      std::wstring name;  // empty: the key's default value
      std::wstring type;
      std::wstring data;
    };
    const std::vector<Value> values = {
        {L"DNF", L"Path", L"REG_SZ", L"D:\\Games\\地下城\\Game"},
        {L"DNF", L"Slashes", L"REG_SZ", L"D:/Games/Game"},
        {L"DNF", L"Expand", L"REG_EXPAND_SZ", L"%VELMORA_GAME_ROOT%\\DNF"},
        {L"DNF", L"ExpandFolded", L"REG_EXPAND_SZ", L"%velmora_game_root%\\DNF"},
        {L"DNF", L"ExpandUnknown", L"REG_EXPAND_SZ", L"%VELMORA_NOT_SET%\\x"},
        {L"DNF", L"Percent", L"REG_SZ", L"100%"},
        {L"DNF", L"Number", L"REG_DWORD", L"1"},
        {L"DNF", L"Binary", L"REG_BINARY", L"443a5c"},
        {L"DNF", L"Multi", L"REG_MULTI_SZ", L"a\\0b"},
        {L"DNF", L"Empty", L"REG_SZ", L""},
        {L"DNF", L"Euro", L"REG_SZ", L"\u20ac5"},
        {L"DNF", L"Emoji", L"REG_SZ", L"a\U0001F600b"},
        {L"DNF", L"Korean", L"REG_SZ", L"a한b"},
        {L"DNF", L"名字", L"REG_SZ", L"中文名"},
        {L"DNF", L"", L"REG_SZ", L"default"},
        {L"DNFTest", L"Path", L"REG_SZ", L"E:\\Test"},
        {L"DNF\\Sub", L"Inner", L"REG_SZ", L"inner"},
        {L"地下城", L"Path", L"REG_SZ", L"F:\\地下城"},
    };
    for (const auto& v : values) {
      // "/ve" addresses the key's default value. Any other name is quoted so names with spaces or
      // Chinese pass as one argument.
      const std::wstring name = v.name.empty() ? L"/ve" : L"/v \"" + v.name + L"\"";
      // For example, the first entry becomes: reg.exe add "HKCU\<root_>\DNF" /v "Path" /t REG_SZ
      // /d "D:\Games\地下城\Game" /f, where /f overwrites without asking.
      const std::wstring command = L"reg.exe add \"HKCU\\" + root_ + L"\\" + v.key + L"\" " + name +
                                   L" /t " + v.type + L" /d \"" + v.data + L"\" /f";
      // An assertion failure returns from the set-up at the first value reg.exe rejects.
      ASSERT_EQ(win32_test::RunAndWait(command), 0) << "reg.exe failed for " << v.type;
    }
  }
  static void TearDownTestSuite() {
    // Removes the whole key tree for this run, including sub-keys.
    win32_test::RunAndWait(L"reg.exe delete \"HKCU\\" + root_ + L"\" /f");
  }

  // The full name of a value under the test key, as the programs write it (GBK).
  static common::Text Name(const std::wstring& relative) {
    return platform::win32::FromWide(root_ + L"\\" + relative);
  }

  static std::wstring root_;
};

// The static member needs this definition outside the class.
std::wstring RegistryTest::root_;

TEST_F(RegistryTest, GivesTheTextOfEachValue) {
  struct Case {
    const char* what;
    std::wstring name;
    common::Text expected;
  };
  // The text after the last backslash names the value. "DNF\" therefore asks for the default
  // value, and "DNF\Inner" looks in DNF itself, where Inner does not exist, since it lives only
  // under DNF\Sub.
  const std::vector<Case> cases = {
      {"REG_SZ with Chinese", L"DNF\\Path", "D:\\Games\\地下城\\Game"_gbk},
      {"REG_SZ as stored", L"DNF\\Slashes", "D:/Games/Game"},
      {"key and name ignore case", L"dnf\\pATH", "D:\\Games\\地下城\\Game"_gbk},
      {"same name in another key", L"DNFTest\\Path", "E:\\Test"},
      {"REG_EXPAND_SZ expanded", L"DNF\\Expand", "C:\\games\\DNF"},
      {"variable names ignore case", L"DNF\\ExpandFolded", "C:\\games\\DNF"},
      {"unknown variable stays", L"DNF\\ExpandUnknown", "%VELMORA_NOT_SET%\\x"},
      {"REG_SZ is not expanded", L"DNF\\Percent", "100%"},
      {"REG_DWORD is no text", L"DNF\\Number", ""},
      {"REG_BINARY is no text", L"DNF\\Binary", ""},
      {"REG_MULTI_SZ is no text", L"DNF\\Multi", ""},
      {"empty value", L"DNF\\Empty", ""},
      {"euro sign is 0x80", L"DNF\\Euro",
       "\x80"
       "5"},
      {"one ? per UTF-16 unit outside GBK", L"DNF\\Emoji", "a??b"},
      {"character outside GBK", L"DNF\\Korean", "a?b"},
      {"Chinese value name", L"DNF\\名字", "中文名"_gbk},
      {"Chinese key", L"地下城\\Path", "F:\\地下城"_gbk},
      {"default value", L"DNF\\", "default"},
      {"value of a sub-key only", L"DNF\\Inner", ""},
      {"sub-key", L"DNF\\Sub\\Inner", "inner"},
      {"missing value", L"DNF\\Nothing", ""},
      {"missing key", L"Other\\Path", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ReadRegistryText(Name(c.name)), c.expected) << c.what;
  }
}

// A name with no key part reads as empty text: plain "Path", empty text, and "\Path" with an empty
// key.
TEST_F(RegistryTest, NameWithoutKeyPartIsEmpty) {
  EXPECT_EQ(platform::ReadRegistryText("Path"), "");
  EXPECT_EQ(platform::ReadRegistryText(""), "");
  EXPECT_EQ(platform::ReadRegistryText("\\Path"), "");
}

}  // namespace
