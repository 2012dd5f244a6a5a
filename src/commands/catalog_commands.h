// The catalog-wide commands and the library sort setting.
#pragma once

#include <string>
#include <vector>

#include "catalog/rows.h"
#include "commands/command.h"

// Every folder and photo row, photos with their keywords.
struct CatalogListing {
  std::vector<Folder> folders;
  std::vector<Photo> photos;
};

Result<CatalogListing> load_catalog(Catalog& catalog);
std::string catalog_json(const CatalogListing& listing);
// Empties the catalog's folders, photos and keywords; the thumbnail files are the caller's.
Status clear_catalog(Catalog& catalog);
// Removes the thumbnail files (not folders) of `thumbnails_dir`; a missing folder is no error.
Status remove_thumbnail_files(const std::filesystem::path& thumbnails_dir);
// {"key", "direction"}, or null unless both are stored.
Reply get_library_sort(Catalog& catalog);
Status set_library_sort(Catalog& catalog, std::string_view key, std::string_view direction);

Reply cmd_get_catalog(CommandContext& c);
Reply cmd_clear_library(CommandContext& c);
Reply cmd_get_library_sort(CommandContext& c);
Reply cmd_set_library_sort(CommandContext& c);
