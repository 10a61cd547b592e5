// Tooltips shared by the inspector, the comparison overlay and focus mode.
export const PROTECTED_REMOVE_TIP = (path: string) =>
  `Protected folder (${path}) — this file can never be marked for removal; remove the role in the Folders panel first`;
export const LEAVE_ONE_TIP =
  "Leave-one: every group must keep at least one file; the last survivor cannot be marked for removal";
