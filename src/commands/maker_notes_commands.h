// The maker-notes command: reads one photo's maker notes with ExifTool off the catalog lock.
#pragma once

#include "commands/command.h"
#include "exiftool/maker_notes.h"

Result<MakerNotes> get_maker_notes(CatalogMutex& catalog_mutex, int64_t photo_id);

Reply cmd_get_maker_notes(CommandContext& c);
