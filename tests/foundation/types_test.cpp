/*
 * Pins the byte widths of the integer aliases at compile time and the bits that make up two
 * combined message flags.
 */
#include <gtest/gtest.h>

#include "foundation/types.h"

TEST(Types, WidthsAndCommonFlagWords) {
  static_assert(sizeof(U8) == 1 && sizeof(U16) == 2 && sizeof(U32) == 4 && sizeof(U64) == 8);
  static_assert(sizeof(I8) == 1 && sizeof(I32) == 4 && sizeof(I64) == 8);
  EXPECT_EQ(MSG_GUI_ERROR, MSG_FLAG_SRC_GUI | MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_ERROR);
  EXPECT_EQ(MSG_GUI_LOGFILE_INFO, MSG_FLAG_SRC_GUI | MSG_FLAG_LOGFILE | MSG_FLAG_INFO);
}
