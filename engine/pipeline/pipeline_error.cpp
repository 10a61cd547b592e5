// Display texts of PipelineError.
#include "engine/pipeline/pipeline_error.h"

namespace quendry::pipeline {

std::string PipelineError::text() const {
  switch (kind) {
    case Kind::Cache:
      return "cache: " + cache_error.text();
    case Kind::ForeignSession:
      return kForeignSessionText;
    case Kind::SetMismatch:
      return kSetMismatchText;
  }
  // Reached only for a kind outside the three enumerators, such as one made by a cast; it yields
  // an empty text.
  return {};
}

}  // namespace quendry::pipeline
