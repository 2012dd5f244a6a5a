/*
 * Changes the keywords of photos and keeps named, ordered keyword sets in the catalog. Each
 * command body reads its arguments, runs one catalog function under the catalog lock and turns the
 * result into JSON, a photo, counts or null. Keyword texts are checked before the first write. The
 * two batch commands share one transaction loop and differ only in the list they store for a
 * photo. Sets and their items carry a position that fixes their order: new ones go to the end, and
 * reordering renumbers the items.
 */
#include "commands/keyword_commands.h"

#include "catalog/keywords.h"
#include "catalog/rows.h"
#include "util/path_text.h"
#include "util/unicode.h"

namespace {

void write_item(JsonWriter& w, const KeywordSetItem& item) {
  w.begin_object();
  w.field("id", item.id);
  w.field("keyword", item.keyword);
  w.field("position", item.position);
  w.end_object();
}

void write_set(JsonWriter& w, const KeywordSet& set) {
  w.begin_object();
  w.field("id", set.id);
  w.field("name", set.name);
  w.field("position", set.position);
  w.key("items");
  w.begin_array();
  for (const auto& item : set.items) write_item(w, item);
  w.end_array();
  w.end_object();
}

// A batch runs in one transaction so that the disk is synced once, not several times per
// photo. A photo that fails on its own (not found, a constraint) is counted and the batch goes
// on; a full disk, an I/O error or a failed commit keeps nothing, and the command fails with
// that error.
template <class PerPhoto>
Result<UpdateCounts> run_keyword_batch(Db& db, const std::vector<int64_t>& photo_ids, PerPhoto per_photo) {
  auto transaction = TRY(Transaction::begin(db));
  UpdateCounts counts;
  for (int64_t id : photo_ids) {
    // The change runs inside the batch's transaction, so what it writes lasts only once the commit
    // below succeeds.
    Status done = per_photo(id);
    // This comes before the counting: an error that must end the batch returns here, and only a
    // photo's own failure reaches the failed count.
    TRY_VOID(transaction.keep_going(done));
    done ? ++counts.updated : ++counts.failed;
  }
  TRY_VOID(transaction.commit());
  return counts;
}

// Creating and renaming a set both go through here, so a name of blanks alone is refused and
// surrounding blanks are not stored.
Result<std::string> trimmed_set_name(std::string_view name) {
  auto trimmed = trim_unicode(name);
  if (trimmed.empty()) return fail(std::string("Set name can't be empty"));
  TRY_VOID(check_metadata_text(trimmed, "set name"));
  // The trimmed view points into the caller's text; the copy lets the result outlive it.
  return std::string(trimmed);
}

}  // namespace

Result<Photo> set_photo_keywords(Catalog& catalog, int64_t photo_id, const std::vector<std::string>& keywords) {
  TRY_VOID(check_keyword_texts(keywords));
  TRY_VOID(update_photo_keywords(catalog.db(), photo_id, keywords));
  // The photo is read again after the update, so the caller gets what the catalog now holds and
  // not the list it passed in.
  return load_photo(catalog.db(), photo_id);
}

Result<UpdateCounts> add_keywords_to_photos(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                            const std::vector<std::string>& keywords) {
  // The keywords are the same for all photos, so a bad one fails the whole command here, before a
  // transaction is begun, instead of once per photo.
  TRY_VOID(check_keyword_texts(keywords));
  Db& db = catalog.db();
  return run_keyword_batch(db, photo_ids, [&](int64_t id) -> Status {
    auto current = TRY(load_photo_keywords(db, id));
    // The update takes the full list, so the new keywords are appended to the photo's present
    // ones; passing only the new ones would drop the rest. A photo with {a, b} given {c} is stored
    // from {a, b, c}.
    current.insert(current.end(), keywords.begin(), keywords.end());
    return update_photo_keywords(db, id, current);
  });
}

Result<UpdateCounts> set_keywords_for_photos(Catalog& catalog, const std::vector<int64_t>& photo_ids,
                                             const std::vector<std::string>& keywords) {
  TRY_VOID(check_keyword_texts(keywords));
  Db& db = catalog.db();
  // The given list replaces what the photo had, so its present keywords are not read first.
  return run_keyword_batch(db, photo_ids, [&](int64_t id) { return update_photo_keywords(db, id, keywords); });
}

Result<std::vector<std::string>> get_keyword_vocabulary(Catalog& catalog) {
  // NOCASE folds only the ASCII letters, so "apple" sorts before "Bird", while accented letters
  // keep their byte order.
  auto stmt = TRY(catalog->prepare("SELECT name FROM keywords ORDER BY name COLLATE NOCASE"));
  return collect_string_column(stmt);
}

Result<std::vector<KeywordSet>> get_keyword_sets(Catalog& catalog) {
  Db& db = catalog.db();
  std::vector<KeywordSet> sets;
  {
    // The sets are read to the end and this statement goes out of scope before the items are
    // queried, one query per set below.
    auto stmt = TRY(db.prepare("SELECT id, name, position FROM keyword_sets ORDER BY position"));
    while (TRY(stmt.step())) {
      KeywordSet set;
      set.id = TRY(stmt.integer(0));
      set.name = TRY(stmt.text(1));
      set.position = TRY(stmt.integer(2));
      sets.push_back(std::move(set));
    }
  }
  for (auto& set : sets) {
    auto stmt =
        TRY(db.prepare("SELECT id, keyword, position FROM keyword_set_items WHERE set_id = ?1 ORDER BY position"));
    // A set without items gives no rows here and keeps its empty list.
    stmt.bind(1, set.id);
    while (TRY(stmt.step())) {
      KeywordSetItem item;
      item.id = TRY(stmt.integer(0));
      item.keyword = TRY(stmt.text(1));
      item.position = TRY(stmt.integer(2));
      set.items.push_back(std::move(item));
    }
  }
  return sets;
}

Result<KeywordSet> create_keyword_set(Catalog& catalog, std::string_view name) {
  Db& db = catalog.db();
  KeywordSet set;
  set.name = TRY(trimmed_set_name(name));
  {
    // MAX over an empty table is NULL, which COALESCE turns into 0 for the first set. Otherwise
    // the new set goes after the highest position: with 0, 1 and 4 in use it gets 5, and gaps are
    // not filled.
    auto next = TRY(db.prepare("SELECT COALESCE(MAX(position) + 1, 0) FROM keyword_sets"));
    set.position = TRY(query_row(next, [](Stmt& row) { return row.integer(0); }));
  }
  auto insert = TRY(db.prepare("INSERT INTO keyword_sets (name, position) VALUES (?1, ?2)"));
  TRY_VOID(insert.bind(1, set.name).bind(2, set.position).run());
  // The row id is that of the connection's latest insert, so it has to be read before another
  // insert runs.
  set.id = db.last_insert_rowid();
  return set;
}

Status rename_keyword_set(Catalog& catalog, int64_t id, std::string_view name) {
  auto trimmed = TRY(trimmed_set_name(name));
  auto update = TRY(catalog->prepare("UPDATE keyword_sets SET name = ?1 WHERE id = ?2"));
  // An id that matches no set changes no row.
  return update.bind(1, trimmed).bind(2, id).run();
}

Status delete_keyword_set(Catalog& catalog, int64_t id) {
  auto remove = TRY(catalog->prepare("DELETE FROM keyword_sets WHERE id = ?1"));
  return remove.bind(1, id).run();
}

Result<KeywordSetItem> add_keyword_set_item(Catalog& catalog, int64_t set_id, std::string_view keyword) {
  Db& db = catalog.db();
  auto trimmed = trim_unicode(keyword);
  if (trimmed.empty()) return fail(std::string("Keyword can't be empty"));
  TRY_VOID(check_metadata_text(trimmed, "keyword"));
  KeywordSetItem item;
  item.keyword = std::string(trimmed);
  {
    // A set holds a keyword once, whatever its ASCII case: adding "Sunset" where "sunset" is
    // present inserts nothing and returns the id and position of the row already there.
    auto existing =
        TRY(db.prepare("SELECT id, position FROM keyword_set_items WHERE set_id = ?1 AND keyword = ?2 COLLATE NOCASE"));
    existing.bind(1, set_id).bind(2, item.keyword);
    if (TRY(existing.step())) {
      item.id = TRY(existing.integer(0));
      item.position = TRY(existing.integer(1));
      return item;
    }
  }
  {
    // Positions count within one set, so the first item of each set gets 0 even when other sets
    // have items.
    auto next = TRY(db.prepare("SELECT COALESCE(MAX(position) + 1, 0) FROM keyword_set_items WHERE set_id = ?1"));
    next.bind(1, set_id);
    item.position = TRY(query_row(next, [](Stmt& row) { return row.integer(0); }));
  }
  auto insert = TRY(db.prepare("INSERT INTO keyword_set_items (set_id, keyword, position) VALUES (?1, ?2, ?3)"));
  TRY_VOID(insert.bind(1, set_id).bind(2, item.keyword).bind(3, item.position).run());
  item.id = db.last_insert_rowid();
  return item;
}

Status remove_keyword_set_item(Catalog& catalog, int64_t item_id) {
  auto remove = TRY(catalog->prepare("DELETE FROM keyword_set_items WHERE id = ?1"));
  return remove.bind(1, item_id).run();
}

Status reorder_keyword_set_items(Catalog& catalog, int64_t set_id, const std::vector<int64_t>& item_ids) {
  for (size_t i = 0; i < item_ids.size(); ++i) {
    // An item's place in the list becomes its position: ids {7, 3, 9} give 7 position 0, 3
    // position 1 and 9 position 2. The set_id condition keeps an id from another set from being
    // moved, and items that are not listed keep their old position.
    auto update = TRY(catalog->prepare("UPDATE keyword_set_items SET position = ?1 WHERE id = ?2 AND set_id = ?3"));
    TRY_VOID(update.bind(1, static_cast<int64_t>(i)).bind(2, item_ids[i]).bind(3, set_id).run());
  }
  return {};
}

Reply cmd_set_photo_keywords(CommandContext& c) {
  auto id = TRY(c.args.integer("photoId"));
  auto keywords = TRY(c.args.texts("keywords"));
  return respond_photo(c.state.db.with_lock(set_photo_keywords, id, keywords));
}

namespace {

using KeywordBatch = Result<UpdateCounts> (*)(Catalog&, const std::vector<int64_t>&, const std::vector<std::string>&);

// The batch keyword commands share their arguments and reply; only the change differs.
Reply run_keyword_batch_command(CommandContext& c, KeywordBatch batch) {
  // Both argument lists are read before the lock is taken, so a malformed call never waits for the
  // catalog.
  auto ids = TRY(c.args.integers("photoIds"));
  auto keywords = TRY(c.args.texts("keywords"));
  return respond_update_counts(c.state.db.with_lock(batch, ids, keywords));
}

}  // namespace

Reply cmd_add_keywords_to_photos(CommandContext& c) { return run_keyword_batch_command(c, add_keywords_to_photos); }
Reply cmd_set_keywords_for_photos(CommandContext& c) { return run_keyword_batch_command(c, set_keywords_for_photos); }

Reply cmd_get_keyword_vocabulary(CommandContext& c) {
  // The names are copied out under the lock; the JSON is built after it is released.
  auto names = TRY(c.state.db.with_lock(get_keyword_vocabulary));
  JsonWriter w;
  w.begin_array();
  for (const auto& name : names) w.string(name);
  w.end_array();
  return w.take();
}

Reply cmd_get_keyword_sets(CommandContext& c) {
  auto sets = TRY(c.state.db.with_lock(get_keyword_sets));
  JsonWriter w;
  w.begin_array();
  for (const auto& set : sets) write_set(w, set);
  w.end_array();
  return w.take();
}

Reply cmd_create_keyword_set(CommandContext& c) {
  auto name = TRY(c.args.text("name"));
  auto set = TRY(c.state.db.with_lock(create_keyword_set, name));
  // The new set is written with its id, its trimmed name and an empty items array, in the same
  // shape as the entries of the full list.
  JsonWriter w;
  write_set(w, set);
  return w.take();
}

Reply cmd_rename_keyword_set(CommandContext& c) {
  auto id = TRY(c.args.integer("id"));
  auto name = TRY(c.args.text("name"));
  return reply_null(c.state.db.with_lock(rename_keyword_set, id, name));
}

Reply cmd_delete_keyword_set(CommandContext& c) {
  auto id = TRY(c.args.integer("id"));
  return reply_null(c.state.db.with_lock(delete_keyword_set, id));
}

Reply cmd_add_keyword_set_item(CommandContext& c) {
  auto set_id = TRY(c.args.integer("setId"));
  auto keyword = TRY(c.args.text("keyword"));
  auto item = TRY(c.state.db.with_lock(add_keyword_set_item, set_id, keyword));
  JsonWriter w;
  write_item(w, item);
  return w.take();
}

Reply cmd_remove_keyword_set_item(CommandContext& c) {
  auto id = TRY(c.args.integer("itemId"));
  return reply_null(c.state.db.with_lock(remove_keyword_set_item, id));
}

Reply cmd_reorder_keyword_set_items(CommandContext& c) {
  auto set_id = TRY(c.args.integer("setId"));
  auto ids = TRY(c.args.integers("itemIds"));
  return reply_null(c.state.db.with_lock(reorder_keyword_set_items, set_id, ids));
}
