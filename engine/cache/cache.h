// The fingerprint cache's public interface in one include.
#pragma once

#include "engine/cache/cache_error.h"
#include "engine/cache/cache_path.h"
#include "engine/cache/file_outcome.h"
#include "engine/cache/phase.h"
#include "engine/cache/row_checksum.h"
#include "engine/cache/rows.h"
#include "engine/cache/store.h"
#include "engine/cache/writer.h"
