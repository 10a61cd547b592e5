// PipelineError: the one error of the scan run and the comparison.
#pragma once

#include <string>

#include "engine/cache/cache_error.h"

namespace quendry::pipeline {

inline constexpr const char kForeignSessionText[] =
    "refusing to group matches produced by a different comparison session";
inline constexpr const char kSetMismatchText[] =
    "refusing to materialize a group whose indices do not fit this session's set";

struct PipelineError {
  enum class Kind { Cache, ForeignSession, SetMismatch };
  Kind kind = Kind::Cache;
  cache::CacheError cache_error;  // Cache only

  static PipelineError cache(cache::CacheError e) { return {Kind::Cache, std::move(e)}; }
  static PipelineError foreign_session() { return {Kind::ForeignSession, {}}; }
  static PipelineError set_mismatch() { return {Kind::SetMismatch, {}}; }

  // "cache: {}" around the cache error's text, or the fixed text of the other kinds.
  std::string text() const;
};

}  // namespace quendry::pipeline
