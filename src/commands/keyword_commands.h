// Keyword commands (a photo's list, batches, the vocabulary) and the keyword sets kept in the
// catalog for quick tagging.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command.h"
#include "commands/replies.h"

// The plain functions do the keyword work on an open Catalog with typed arguments and return
// Result or Status, while the cmd_ handlers take a CommandContext and return a Reply. Both set
// types are values that own their strings, so a returned KeywordSet carries its items with it. The
// ids in these structs are the handles that the later rename, delete, remove and reorder calls
// take.
struct KeywordSetItem {
  int64_t id = 0;
  std::string keyword;
  int64_t position = 0;
};

struct KeywordSet {
  int64_t id = 0;
  std::string name;
  int64_t position = 0;
  std::vector<KeywordSetItem> items;
};

Result<Photo> set_photo_keywords(Catalog& catalog, int64_t photo_id, const std::vector<std::string>& keywords);
Result<UpdateCounts> add_keywords_to_photos(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                            const std::vector<std::string>& keywords);
Result<UpdateCounts> set_keywords_for_photos(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                             const std::vector<std::string>& keywords);
Result<std::vector<std::string>> get_keyword_vocabulary(Catalog& catalog);
Result<std::vector<KeywordSet>> get_keyword_sets(Catalog& catalog);
// Hands back the whole set, not just a status, so the caller has the id that the other set calls
// need.
Result<KeywordSet> create_keyword_set(Catalog& catalog, std::string_view name);
Status rename_keyword_set(Catalog& catalog, int64_t id, std::string_view name);
Status delete_keyword_set(Catalog& catalog, int64_t id);
Result<KeywordSetItem> add_keyword_set_item(Catalog& catalog, int64_t set_id, std::string_view keyword);
// Takes KeywordSetItem::id alone; passing a set's id compiles just as well, since both are
// int64_t.
Status remove_keyword_set_item(Catalog& catalog, int64_t item_id);
// The list holds item ids, not keywords or positions.
Status reorder_keyword_set_items(Catalog& catalog, int64_t set_id, const std::vector<int64_t>& item_ids);

Reply cmd_set_photo_keywords(CommandContext& c);
Reply cmd_add_keywords_to_photos(CommandContext& c);
Reply cmd_set_keywords_for_photos(CommandContext& c);
Reply cmd_get_keyword_vocabulary(CommandContext& c);
Reply cmd_get_keyword_sets(CommandContext& c);
Reply cmd_create_keyword_set(CommandContext& c);
Reply cmd_rename_keyword_set(CommandContext& c);
Reply cmd_delete_keyword_set(CommandContext& c);
Reply cmd_add_keyword_set_item(CommandContext& c);
Reply cmd_remove_keyword_set_item(CommandContext& c);
Reply cmd_reorder_keyword_set_items(CommandContext& c);
