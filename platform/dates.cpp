/*
 * Builds the package list's date text from year, month and day numbers, appending each number
 * followed by its GBK marker character.
 */
#include "platform/dates.h"

#include <string>

namespace platform {

common::Text DateText(int year, int month, int day) {
  using namespace common::literals;
  static const common::Text kYear = "年"_gbk;
  static const common::Text kMonth = "月"_gbk;
  static const common::Text kDay = "日"_gbk;
  // Numbers are written unpadded, so DateText(2013, 3, 5) gives "2013年3月5日", not "03" or "05".
  common::Text text = std::to_string(year);
  text += kYear;
  text += std::to_string(month);
  text += kMonth;
  text += std::to_string(day);
  text += kDay;
  return text;
}

common::Text MissingFileDateText() { return DateText(100, 1, 1); }

}  // namespace platform
