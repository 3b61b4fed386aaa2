// What Velmora and UpDate share about releases: the address of the published release page, the
// values it carries between its marker pairs, and the local version file.
//
// The local version file "皮肤图片\版本.txt" (relative to the current directory) holds the version
// text as GBK bytes; everything up to its first zero byte counts, nothing is trimmed, so a
// trailing line break belongs to the version. Neither program writes it.
#pragma once

#include <string_view>

#include "common/text.h"

namespace common {

// The compiled-in release page address, unless the environment variable VELMORA_RELEASE_URL
// holds a non-empty address (tests, the demo and mirrors use it).
Text ReleasePageUrl();

// "皮肤图片\版本.txt"
Text LocalVersionPath();

// The version text of the local file: its bytes up to the first zero byte; empty when the file is
// missing or empty.
Text ReadLocalVersion(const Text& path = LocalVersionPath());

// Values of a release page, each the text between the first start marker and the next end marker
// after it (TextBetween with its default options); empty when either marker is missing.
// The newest version: "版本前" … "版本后".
Text RemoteVersionOf(std::string_view page);
// The share page of the update notes: "文本前" … "文本后" (without its scheme, "&" written as
// "我").
Text NotesShareValue(std::string_view page);
// The share page of the update package: "发表前" … "发表后" (written the same way).
Text PackageShareValue(std::string_view page);

}  // namespace common
