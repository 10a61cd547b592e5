// CacheError: the one error value of the fingerprint cache, with the texts users see inside
// the pipeline's "cache: {}".
#pragma once

#include <cstdint>
#include <string>

#include "engine/platform/sqlite.h"

namespace quendry::cache {

// In display order; the page and the pipeline read the kind, never the text.
enum class CacheErrorKind {
  Sqlite,
  Io,
  NetworkStorage,
  HardLinked,
  PhaseRefused,
  HeldByLiveWriter,
  CompletionRejected,
  WriterLeaseLost,
};

struct CacheError {
  CacheErrorKind kind = CacheErrorKind::Io;
  // Sqlite: SQLite's own error text. Io: the system's text. NetworkStorage, HardLinked: the
  // path. PhaseRefused, HeldByLiveWriter, WriterLeaseLost: the lease token.
  // CompletionRejected: the reason.
  std::string detail;
  uint32_t links = 0;  // HardLinked only

  CacheError() = default;
  CacheError(CacheErrorKind k, std::string d, uint32_t l = 0)
      : kind(k), detail(std::move(d)), links(l) {}
  // An SQLite failure is the Sqlite kind with SQLite's own text, so cache code can QUENDRY_TRY
  // an SQLite call directly; a full disk is said to be one, with the caches folder it holds.
  CacheError(const sqlite::Failure& f);

  static CacheError sqlite(std::string text) { return {CacheErrorKind::Sqlite, std::move(text)}; }
  static CacheError io(std::string text) { return {CacheErrorKind::Io, std::move(text)}; }
  static CacheError network_storage(std::string path) {
    return {CacheErrorKind::NetworkStorage, std::move(path)};
  }
  static CacheError hard_linked(std::string path, uint32_t links) {
    return {CacheErrorKind::HardLinked, std::move(path), links};
  }
  static CacheError phase_refused(std::string lease) {
    return {CacheErrorKind::PhaseRefused, std::move(lease)};
  }
  static CacheError held_by_live_writer(std::string lease) {
    return {CacheErrorKind::HeldByLiveWriter, std::move(lease)};
  }
  static CacheError completion_rejected(std::string reason) {
    return {CacheErrorKind::CompletionRejected, std::move(reason)};
  }
  static CacheError writer_lease_lost(std::string lease) {
    return {CacheErrorKind::WriterLeaseLost, std::move(lease)};
  }

  std::string text() const;
};

}  // namespace quendry::cache
