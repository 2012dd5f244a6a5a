/*
 * Binds the values read from a file to a statement by parameter name, using the field table to
 * find both the name and the member. One routine thus serves statements that name different sets
 * of columns.
 */
#include "catalog/photo_fields.h"

namespace {

// A value held by the file with the parameter it binds, for each such field.
struct FileParameter {
  const PhotoField* field;
  std::string name;  // ":" and the column
};

const std::vector<FileParameter>& file_parameters() {
  // Built on the first call and kept, so the names stay valid for c_str() and are not put together
  // again for each photo.
  static const std::vector<FileParameter> parameters = [] {
    std::vector<FileParameter> out;
    for (const auto& field : PHOTO_FIELDS) {
      if (held_by_file(field)) out.push_back({&field, ":" + std::string(field.column)});
    }
    return out;
  }();
  return parameters;
}

template <class T>
void bind_value(Stmt& stmt, int parameter, const std::optional<T>& value) {
  stmt.bind(parameter, value);
}
void bind_value(Stmt& stmt, int parameter, bool value) { stmt.bind(parameter, value ? 1 : 0); }

}  // namespace

void bind_file_values(Stmt& stmt, const FileMetadata& values) {
  for (const auto& [field, name] : file_parameters()) {
    int parameter = stmt.parameter_index(name.c_str());
    // SQLite gives index 0 for a name the statement lacks: the re-read has no :has_serial_numbers,
    // so that value is passed over.
    if (parameter == 0) continue;
    std::visit(
        [&](auto member) {
          if constexpr (HELD_BY_FILE<decltype(member)>) bind_value(stmt, parameter, values.*member);
        },
        field->member);
  }
}
