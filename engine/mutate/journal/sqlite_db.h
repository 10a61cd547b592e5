// The journal's SQLite connection and statement owners: the platform's, whose failures (extended
// result code and message) this layer keeps as they are and maps in journal_error.
#pragma once

#include "engine/platform/sqlite.h"

namespace quendry::mutate {

using SqliteFailure = sqlite::Failure;
using SqliteDb = sqlite::Connection;
using Statement = sqlite::Statement;

}  // namespace quendry::mutate
