// The fingerprint cache's public interface in one include.
#pragma once

#include "crates/cache/cache_error.h"
#include "crates/cache/cache_path.h"
#include "crates/cache/file_outcome.h"
#include "crates/cache/phase.h"
#include "crates/cache/row_checksum.h"
#include "crates/cache/rows.h"
#include "crates/cache/store.h"
#include "crates/cache/writer.h"
