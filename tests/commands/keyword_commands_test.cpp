/*
 * Sends keyword commands through call_ok and call_err and compares the replies with exact JSON or
 * error text, then counts rows by SQL where the reply does not show the effect. The normalisation
 * test calls normalize_keywords directly and needs no database. The others share one fixture class
 * that inserts photo rows and splices their ids into the arguments. Two rules of equality meet
 * here: a single request drops duplicates by Unicode case, while the stored vocabulary and the
 * keyword sets match under NOCASE, which folds ASCII letters only.
 */
#include <gtest/gtest.h>

#include "catalog/keywords.h"
#include "support/photo_rows.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

class Keywords : public AppFixture {
 protected:
  // Returns the row id that commands take as photoId. Photo paths are unique in the catalog, so
  // photos within one test need different names.
  int64_t add_photo(const std::string& name) { return insert_photo_row(*state, home->path() / "p" / name); }
  // Builds the ids as JSON array text. The text starts as "[", so its size exceeds 1 only after
  // the first id, and that decides the comma: 1, 999, 2 gives "[1,999,2]" and no ids give "[]".
  std::string ids(std::initializer_list<int64_t> list) {
    std::string out = "[";
    for (auto id : list) out += (out.size() > 1 ? "," : "") + std::to_string(id);
    return out + "]";
  }
  // Reads the first column of the first row, so the query must yield a row; COUNT(*) does so even
  // when nothing matches. The statement is declared after the guard and is therefore destroyed
  // while the lock is still held.
  int64_t scalar(const std::string& sql) {
    auto guard = state->db.lock();
    auto stmt = guard->db().prepare(sql);
    EXPECT_TRUE(*stmt->step()) << sql;
    return *stmt->integer(0);
  }
};

}  // namespace

TEST(KeywordNormalization, TrimsDropsEmptyAndUnicodeDuplicates) {
  using V = std::vector<std::string>;
  // The spelling that comes first wins: " Beach " is trimmed and kept, and the later "beach" and
  // "BEACH" are dropped against it.
  EXPECT_EQ(normalize_keywords(V{" Beach ", "beach", "", "BEACH", "Sunset"}), (V{"Beach", "Sunset"}));
  EXPECT_EQ(normalize_keywords(V{"Äpfel", "äpfel", "ÄPFEL"}), (V{"Äpfel"}));
  // U+3000 is a wide space, so trimming has to know Unicode blanks for that entry to vanish. ΟΔΟΣ
  // and οδος match only if the word-final form of sigma counts as lower case of Σ. Zebra stays
  // before apple: the input order is kept, not sorted.
  EXPECT_EQ(normalize_keywords(V{"Москва", "москва", "ΟΔΟΣ", "οδος", "\u3000 ", "Zebra", "apple"}),
            (V{"Москва", "ΟΔΟΣ", "Zebra", "apple"}));
  // I with dot above lower-cases to i and a combining dot, not to a plain i.
  EXPECT_EQ(normalize_keywords(V{"İstanbul", "istanbul", "i\u0307stanbul", "İSTANBUL"}), (V{"İstanbul", "istanbul"}));
}

TEST_F(Keywords, SetPhotoKeywordsNormalisesAndRepliesInNameOrder) {
  int64_t a = add_photo("a.jpg");
  auto reply = call_ok("set_photo_keywords", R"({"photoId":)" + std::to_string(a) +
                                                 R"(,"keywords":[" Beach ","beach","","BEACH","Sunset","apple"]})");
  // The reply is sorted without regard to case; byte order would put Beach before apple.
  EXPECT_NE(reply.find(R"("keywords":["apple","Beach","Sunset"])"), std::string::npos) << reply;
  EXPECT_NE(reply.find(R"("dirty":true)"), std::string::npos);
  // Six entries were sent and three links remain, as the duplicates and the empty entry never
  // reach the table.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM photo_keywords"), 3);
}

TEST_F(Keywords, VocabularyKeepsFirstFormAndAsciiOnlyNocase) {
  int64_t a = add_photo("a.jpg"), b = add_photo("b.jpg");
  call_ok("set_photo_keywords", R"({"photoId":)" + std::to_string(a) + R"(,"keywords":["Beach","Äpfel"]})");
  auto reply =
      call_ok("set_photo_keywords", R"({"photoId":)" + std::to_string(b) + R"(,"keywords":["beach","äpfel"]})");
  // beach links to the stored Beach; äpfel differs from Äpfel under NOCASE.
  EXPECT_NE(reply.find(R"("keywords":["Beach","äpfel"])"), std::string::npos) << reply;
  // All non-ASCII letters sort after ASCII ones here, and Ä comes before ä by its bytes.
  EXPECT_EQ(call_ok("get_keyword_vocabulary"), R"(["Beach","Äpfel","äpfel"])");
}

TEST_F(Keywords, MissingPhoto) {
  // The error depends on the list: a keyword makes a link row whose photo is absent, which the
  // foreign key refuses. An empty list inserts nothing, so the failure is a lookup that finds no
  // row.
  EXPECT_EQ(call_err("set_photo_keywords", R"({"photoId":999,"keywords":["x"]})"), "FOREIGN KEY constraint failed");
  EXPECT_EQ(call_err("set_photo_keywords", R"({"photoId":999,"keywords":[]})"), "Query returned no rows");
  // Clearing the links of an absent photo is no error in the batch command, so the id counts as
  // updated.
  EXPECT_EQ(call_ok("set_keywords_for_photos", R"({"photoIds":[999],"keywords":[]})"), R"({"updated":1,"failed":0})");
  EXPECT_EQ(call_ok("set_keywords_for_photos", R"({"photoIds":[999],"keywords":["x"]})"),
            R"({"updated":0,"failed":1})");
}

TEST_F(Keywords, BatchFailureOfOnePhotoKeepsTheOthers) {
  int64_t a = add_photo("a.jpg"), b = add_photo("b.jpg");
  // The second command runs on the first one's result: x is already linked to both photos, so the
  // counts below stay at 2.
  for (const char* command : {"set_keywords_for_photos", "add_keywords_to_photos"}) {
    SCOPED_TRACE(command);
    // The unknown id stands between the two good ones, so its failure may neither undo a nor stop
    // b.
    EXPECT_EQ(call_ok(command, R"({"photoIds":)" + ids({a, 999, b}) + R"(,"keywords":["x"]})"),
              R"({"updated":2,"failed":1})");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photo_keywords"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos WHERE dirty = 1"), 2);
    {
      // The block ends the guard before the next command needs the database.
      auto guard = state->db.lock();
      EXPECT_FALSE(guard->db().in_transaction());
    }
  }
  // Nothing left open: the next edit commits by itself.
  call_ok("set_photo_keywords", R"({"photoId":)" + std::to_string(a) + R"(,"keywords":[]})");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM photo_keywords"), 1);
}

TEST_F(Keywords, AddKeepsExistingFormAndMarksDirty) {
  int64_t a = add_photo("a.jpg"), b = add_photo("b.jpg");
  call_ok("set_photo_keywords", R"({"photoId":)" + std::to_string(a) + R"(,"keywords":["Dog"]})");
  {
    auto guard = state->db.lock();
    // Setting the keywords marked photo a dirty; clearing the flag lets the count below show what
    // happens afterwards.
    ASSERT_TRUE(guard->db().exec("UPDATE photos SET dirty = 0"));
  }
  // "dog" matches the stored Dog on photo a, which therefore gains just Cat; photo b had no
  // keywords and gains both.
  EXPECT_EQ(call_ok("add_keywords_to_photos", R"({"photoIds":)" + ids({a, b}) + R"(,"keywords":["dog","Cat"]})"),
            R"({"updated":2,"failed":0})");
  auto photo_a =
      call_ok("set_photo_keywords", "{\"photoId\":" + std::to_string(a) + ",\"keywords\":[\"Cat\",\"Dog\"]}");
  EXPECT_NE(photo_a.find(R"("keywords":["Cat","Dog"])"), std::string::npos) << photo_a;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM photos WHERE dirty = 1"), 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM photo_keywords WHERE photo_id = " + std::to_string(b)), 2);
}

TEST_F(Keywords, SetForPhotosWithEmptyListClearsButVocabularyStays) {
  int64_t a = add_photo("a.jpg"), b = add_photo("b.jpg");
  call_ok("set_keywords_for_photos", R"({"photoIds":)" + ids({a, b}) + R"(,"keywords":["x","y"]})");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM photo_keywords"), 4);
  EXPECT_EQ(call_ok("set_keywords_for_photos", R"({"photoIds":)" + ids({a, b}) + R"(,"keywords":[]})"),
            R"({"updated":2,"failed":0})");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM photo_keywords"), 0);
  EXPECT_EQ(call_ok("get_keyword_vocabulary"), R"(["x","y"])");
}

TEST_F(Keywords, KeywordSetsLifecycle) {
  EXPECT_EQ(call_ok("create_keyword_set", R"({"name":"  Birds "})"),
            R"({"id":1,"name":"Birds","position":0,"items":[]})");
  EXPECT_EQ(call_err("create_keyword_set", R"({"name":"  "})"), "Set name can't be empty");
  {
    auto guard = state->db.lock();
    // With a position of 5, the next set shows how positions are given: one above the highest
    // gives 6, while counting the sets would give 1.
    ASSERT_TRUE(guard->db().exec("UPDATE keyword_sets SET position = 5"));
  }
  EXPECT_EQ(call_ok("create_keyword_set", R"({"name":"Birds"})"), R"({"id":2,"name":"Birds","position":6,"items":[]})");
  EXPECT_EQ(call_ok("rename_keyword_set", R"({"id":2,"name":" Trees "})"), "null");
  EXPECT_EQ(call_err("rename_keyword_set", R"({"id":2,"name":""})"), "Set name can't be empty");
  // Renaming an unknown id changes no row and still answers null, unlike an empty name.
  EXPECT_EQ(call_ok("rename_keyword_set", R"({"id":99,"name":"x"})"), "null");

  EXPECT_EQ(call_ok("add_keyword_set_item", R"({"setId":1,"keyword":" heron "})"),
            R"({"id":1,"keyword":"heron","position":0})");
  EXPECT_EQ(call_ok("add_keyword_set_item", R"({"setId":1,"keyword":"egret"})"),
            R"({"id":2,"keyword":"egret","position":1})");
  EXPECT_EQ(call_ok("add_keyword_set_item", R"({"setId":1,"keyword":"sunset"})"),
            R"({"id":3,"keyword":"sunset","position":2})");
  // Already in the set by NOCASE: the stored item's id and position, the keyword as sent, nothing added.
  EXPECT_EQ(call_ok("add_keyword_set_item", R"({"setId":1,"keyword":"SUNSET"})"),
            R"({"id":3,"keyword":"SUNSET","position":2})");
  EXPECT_EQ(call_err("add_keyword_set_item", R"({"setId":1,"keyword":" "})"), "Keyword can't be empty");
  EXPECT_EQ(call_err("add_keyword_set_item", R"({"setId":42,"keyword":"x"})"), "FOREIGN KEY constraint failed");

  // Partial reorder: listed items get 0, 1; the rest keep their positions; other sets' ids do nothing.
  EXPECT_EQ(call_ok("reorder_keyword_set_items", R"({"setId":1,"itemIds":[3,1,77]})"), "null");
  // Items 3 and 1 now have positions 0 and 1, and item 2 keeps its 1. The tie is listed by id,
  // heron before egret, not by the alphabet.
  EXPECT_EQ(call_ok("get_keyword_sets"),
            R"([{"id":1,"name":"Birds","position":5,"items":[{"id":3,"keyword":"sunset","position":0},)"
            R"({"id":1,"keyword":"heron","position":1},{"id":2,"keyword":"egret","position":1}]},)"
            R"({"id":2,"name":"Trees","position":6,"items":[]}])");

  EXPECT_EQ(call_ok("remove_keyword_set_item", R"({"itemId":1})"), "null");
  // Removing an item that is already gone is no error.
  EXPECT_EQ(call_ok("remove_keyword_set_item", R"({"itemId":1})"), "null");
  EXPECT_EQ(call_ok("delete_keyword_set", R"({"id":1})"), "null");
  EXPECT_EQ(call_ok("get_keyword_sets"), R"([{"id":2,"name":"Trees","position":6,"items":[]}])");
  // Items 2 and 3 were still in set 1 and went with it.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM keyword_set_items"), 0);
}
