
CREATE TABLE IF NOT EXISTS meta (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS files (
  path              TEXT PRIMARY KEY,
  file_id           TEXT,
  size_bytes        INTEGER NOT NULL,
  mtime_ns          INTEGER NOT NULL,
  schema_version    INTEGER NOT NULL,
  pipeline_id       TEXT NOT NULL,
  algo_version      TEXT NOT NULL,
  last_seen_epoch   INTEGER,
  scan_state        TEXT NOT NULL CHECK (scan_state IN ('ok','error')),
  error             TEXT,
  orientation       INTEGER,
  icc_converted     INTEGER,
  authoritative     INTEGER NOT NULL,
  fp_rotations      BLOB,
  color_sig         BLOB,
  texture           BLOB,
  sharpness         BLOB,
  texture_guard     BLOB,
  bit_mix_guard     INTEGER,
  image_featureless INTEGER,
  width             INTEGER,
  height            INTEGER,
  captured_ns       INTEGER,
  checksum          INTEGER NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS idx_files_pipeline ON files(pipeline_id);
CREATE INDEX IF NOT EXISTS idx_files_seen ON files(last_seen_epoch);
CREATE TABLE IF NOT EXISTS checkpoints (
  scan_id  TEXT PRIMARY KEY,
  seq      INTEGER NOT NULL,
  payload  TEXT NOT NULL
) STRICT;
