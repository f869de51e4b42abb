// What the models, the sort/filter proxy, the views, the item delegate, the filter header, the painting
// helpers and the windows say to each other about a cell: item-data roles, column flags, an item flag.
#pragma once

enum TABLE_ROLES : int {
  ROLE_SORT_VALUE = 33,
  ROLE_SORT_VALUE_2 = 34,
  ROLE_LAST_VALUE = 35,
  ROLE_CHANGE_LEVEL = 36,
  ROLE_SORT_GROUP = 37,
  ROLE_ROW_ID = 38,
  ROLE_FIT_ON_EXPAND = 41,
  ROLE_FIT_ON_COLLAPSE = 42,
  ROLE_DISPLAY_FORMAT = 43,
  ROLE_REQUEST_STATE = 45,
  ROLE_REFRESH_RATE = 46,
  ROLE_MEMORY_ZONE = 47,
  ROLE_KEY_TEXT = 48,
  ROLE_EXPANDED = 49,
  ROLE_EXPORT_TEXT = 51,
  ROLE_BRANCH_ICON = 52,
  ROLE_FILTER_DESCEND = 54,
  ROLE_FILTER_ACTIVE = 55,
  ROLE_TOTAL_VALUE = 56,
  ROLE_TOTAL_PARTIAL = 57,
  ROLE_HAS_DROP_DOWN = 58,
  ROLE_DROP_DOWN_ITEMS = 59,
  ROLE_SYNTAX_LANGUAGE = 60,
  ROLE_ENTRY_ROW = 62,
  ROLE_COLUMN_FLAGS = 63,
  ROLE_TOTAL_ICON = 64,
  ROLE_TOTAL_AVERAGE = 65,
  ROLE_CHANGE_HIGHLIGHT = 66,
  ROLE_VALUE_COLUMN = 67,
  ROLE_TITLE_COLUMN = 68,
  ROLE_INACTIVE = 1032,
};

// Per-column bits a model answers for ROLE_COLUMN_FLAGS in its horizontal header.
enum COLUMN_FLAGS : int {
  COLUMN_TEXT = 0x1,
  COLUMN_VALUE_FONT = 0x2,
  COLUMN_NUMERIC = 0x4,
  COLUMN_HEX = 0x8,
  COLUMN_DEC = 0x10,
  COLUMN_BIN = 0x20,
  COLUMN_FLOAT = 0x40,
};

// Item flag of an inactive cell; no Qt flag uses the bit.
constexpr int ITEM_FLAG_INACTIVE = 0x400;
