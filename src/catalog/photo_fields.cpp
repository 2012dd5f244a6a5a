#include "catalog/photo_fields.h"

namespace {

// The members a statement binds from what a file holds: every one a read's PhotoMeta has too.
template <class Member>
inline constexpr bool BOUND_FROM_FILE = false;
template <class T>
inline constexpr bool BOUND_FROM_FILE<std::optional<T> FileMetadata::*> = true;
template <>
inline constexpr bool BOUND_FROM_FILE<bool FileMetadata::*> = true;

constexpr bool bound_from_file(const PhotoField& field) {
  return std::visit([](auto member) { return BOUND_FROM_FILE<decltype(member)>; }, field.member);
}
static_assert(std::ranges::all_of(PHOTO_FIELDS, [](const PhotoField& field) {
  return (field.scan_parameter < 0 && field.reread_parameter < 0) || bound_from_file(field);
}));

// A parameter of a statement that the caller binds, and the column it fills.
struct OtherParameter {
  int parameter;
  std::string_view column;
};

constexpr auto SCAN_OTHER_PARAMETERS = std::to_array<OtherParameter>({
    {SCAN_FOLDER_ID, "folder_id"},
    {SCAN_PATH, "path"},
    {SCAN_FILENAME, "filename"},
    {SCAN_EXTENSION, "extension"},
    {SCAN_FILE_SIZE, "file_size"},
    {SCAN_FILE_MTIME, "file_mtime"},
    {SCAN_IMPORTED_AT, "imported_at"},
    {SCAN_ORIENTATION, "orientation"},
    {SCAN_RAW_EXIF_JSON, "raw_exif_json"},
    {SCAN_READ_VALUES, "read_values"},
});

constexpr auto REREAD_OTHER_PARAMETERS = std::to_array<OtherParameter>({
    {REREAD_RAW_EXIF_JSON, "raw_exif_json"},
    {REREAD_PHOTO_ID, "id"},
    {REREAD_READ_VALUES, "read_values"},
});

// The columns of a statement's parameters ?1, ?2, ...: those of the fields and those the caller
// binds. A parameter given twice leaves another one empty.
template <int PhotoField::*Parameter, size_t N>
constexpr auto columns_by_parameter(const std::array<OtherParameter, N>& others) {
  constexpr auto fields = photo_fields_ordered_by<Parameter>();
  std::array<std::string_view, fields.size() + N> out{};
  for (const PhotoField* field : fields) out.at(field->*Parameter - 1) = field->column;
  for (const auto& other : others) out.at(other.parameter - 1) = other.column;
  return out;
}

template <size_t N>
constexpr bool every_parameter_bound(const std::array<std::string_view, N>& columns) {
  return std::ranges::none_of(columns, [](std::string_view column) { return column.empty(); });
}

constexpr auto SCAN_COLUMNS = columns_by_parameter<&PhotoField::scan_parameter>(SCAN_OTHER_PARAMETERS);
static_assert(every_parameter_bound(SCAN_COLUMNS));
static_assert(every_parameter_bound(columns_by_parameter<&PhotoField::reread_parameter>(REREAD_OTHER_PARAMETERS)));

// Columns a scan gives a new photo only: a photo already in the catalog keeps them.
constexpr bool kept_on_rescan(std::string_view column) {
  return column == "path" || column == "imported_at" || column == "copyright" || column == "artist";
}

constexpr FixedText<2048> scan_upsert_text() {
  FixedText<2048> text;
  text.add("INSERT INTO photos (");
  for (size_t i = 0; i < SCAN_COLUMNS.size(); ++i) {
    if (i) text.add(", ");
    text.add(SCAN_COLUMNS[i]);
  }
  text.add(") VALUES (");
  for (size_t i = 0; i < SCAN_COLUMNS.size(); ++i) {
    if (i) text.add(", ");
    text.add("?");
    text.add_number(static_cast<int>(i + 1));
  }
  text.add(") ON CONFLICT(path) DO UPDATE SET ");
  bool first = true;
  for (std::string_view column : SCAN_COLUMNS) {
    if (kept_on_rescan(column)) continue;
    if (!first) text.add(", ");
    first = false;
    text.add(column);
    text.add(" = excluded.");
    text.add(column);
  }
  text.add(" WHERE dirty = 0");
  return text;
}

// The assignments keep the line breaks they were first written with: six to a line.
struct Assignments {
  FixedText<1024> text;
  int count = 0;
  constexpr void next() {
    if (count) text.add(count % 6 == 0 ? ",\n         " : ", ");
    ++count;
  }
  constexpr void parameter(std::string_view column, int parameter) {
    next();
    text.add(column);
    text.add(" = ?");
    text.add_number(parameter);
  }
  constexpr void value(std::string_view assignment) {
    next();
    text.add(assignment);
  }
};

constexpr FixedText<1024> reread_update_text() {
  Assignments set;
  set.text.add("UPDATE photos SET ");
  for (const PhotoField* field : photo_fields_ordered_by<&PhotoField::reread_parameter>()) {
    set.parameter(field->column, field->reread_parameter);
  }
  set.parameter("raw_exif_json", REREAD_RAW_EXIF_JSON);
  set.value("place = NULL");
  set.value("dirty = 0");
  set.parameter("read_values", REREAD_READ_VALUES);
  set.text.add(" WHERE id = ?");
  set.text.add_number(REREAD_PHOTO_ID);
  return set.text;
}

constexpr auto SCAN_UPSERT = scan_upsert_text();
constexpr auto REREAD_UPDATE = reread_update_text();

template <class T>
void bind_value(Stmt& stmt, int parameter, const std::optional<T>& value) {
  stmt.bind(parameter, value);
}
void bind_value(Stmt& stmt, int parameter, bool value) { stmt.bind(parameter, value ? 1 : 0); }

template <int PhotoField::*Parameter>
void bind_fields(Stmt& stmt, const FileMetadata& values) {
  static constexpr auto fields = photo_fields_ordered_by<Parameter>();
  for (const PhotoField* field : fields) {
    std::visit(
        [&](auto member) {
          if constexpr (BOUND_FROM_FILE<decltype(member)>) bind_value(stmt, field->*Parameter, values.*member);
        },
        field->member);
  }
}

}  // namespace

const std::string_view PHOTO_SCAN_UPSERT_SQL = SCAN_UPSERT.view();
const std::string_view PHOTO_REREAD_UPDATE_SQL = REREAD_UPDATE.view();

void bind_scan_fields(Stmt& stmt, const FileMetadata& values) {
  bind_fields<&PhotoField::scan_parameter>(stmt, values);
}

void bind_reread_fields(Stmt& stmt, const FileMetadata& values) {
  bind_fields<&PhotoField::reread_parameter>(stmt, values);
}
