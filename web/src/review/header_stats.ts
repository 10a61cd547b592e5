// What the review reports to the header: the bytes marked for removal that are ready to go, and
// those that still wait on their byte check (null: nothing of that kind).
export interface HeaderStats {
  readyBytes: number | null;
  needsVerifyBytes: number | null;
}
