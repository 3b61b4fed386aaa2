// The date texts of the package list: "%d年%d月%d日" of a file's last change in local time.
#pragma once

#include "common/text.h"

namespace platform {

// "%d年%d月%d日", for example 2013年3月15日.
common::Text DateText(int year, int month, int day);

// The date shown for a file that is not found: 100年1月1日.
common::Text MissingFileDateText();

}  // namespace platform
